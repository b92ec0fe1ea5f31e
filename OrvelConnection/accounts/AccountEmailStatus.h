#pragma once

#include <QString>

#include <optional>

// What the service knows of the account's e-mail address, as the last status reply said.
// Stored as its raw text under "account.emailStatus" in the standard defaults; every change in
// meaning posts "accountEmailStatusDidChange" on the main thread.
class AccountEmailStatus {
public:
    enum class Value { confirmed, unconfirmed, placeholder, bounced, undeliverable };

    static const QString defaultsKey;       // "account.emailStatus"
    static const QString didChangeNotification; // "accountEmailStatusDidChange"

    AccountEmailStatus() = delete;

    // Exactly one of the five texts (case matters); none for any other.
    static std::optional<Value> fromRawValue(const QString& text);
    static QString rawValue(Value value);
    // Placeholder, bounced and undeliverable need a working address.
    static bool needsWorkingEmail(Value value);

    // The stored status; none when absent or not one of the five.
    static std::optional<Value> current();
    // Records a status the service reported (none: it reported none). An unknown text counts as
    // none; a stored text that names no status is left alone by none. Posts only on a change.
    static void record(const std::optional<QString>& value);
    // Removes the stored entry without a notification.
    static void clear();
};
