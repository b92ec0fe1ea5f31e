#pragma once

#include <QString>

#include <optional>

// What one approve call asks of the service, with its word on the wire.
enum class DeviceApproveAction {
    show,    // "show": describe the waiting device
    approve, // "approve"
    deny,    // "deny"
};

QString wireWord(DeviceApproveAction action);
// None for an unknown word.
std::optional<DeviceApproveAction> deviceApproveAction(const QString& word);

// What the service says about the device waiting behind a code. The name is the television's own
// (at most 40 characters as it sent them): show it as plain text.
struct DeviceShowInfo {
    QString deviceName;
    QString platform;
    qint64 expiresIn = 0; // seconds until the code expires

    // "Apple TV", "Android TV", "Fire TV" (for "firetv" and "vega"), else "TV".
    QString platformName() const { return displayName(platform); }
    // The display name of a platform word, compared exactly.
    static QString displayName(const QString& platform);

    bool operator==(const DeviceShowInfo&) const = default;
};

// The answer to an approve call.
struct DeviceApproveResult {
    enum class Kind { show, approved, denied };
    Kind kind = Kind::denied;
    DeviceShowInfo info; // show only

    static DeviceApproveResult show(DeviceShowInfo info) { return {Kind::show, std::move(info)}; }
    static DeviceApproveResult approved() { return {Kind::approved, {}}; }
    static DeviceApproveResult denied() { return {Kind::denied, {}}; }

    bool operator==(const DeviceApproveResult&) const = default;
};
