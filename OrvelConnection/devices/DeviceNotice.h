#pragma once

#include <QString>

#include <optional>

// A notice of the television models: one of the model's kinds with its localisation key, or the
// service's own text (kind server), which the screen shows as plain text. Kind is the model's
// enumeration; it has a case `server`, and the model names each key with a function
// `localisationKey(Kind)` that argument-dependent lookup finds.
template <typename K>
struct DeviceNotice {
    using Kind = K;
    Kind kind = Kind::server;
    QString text; // server only

    static DeviceNotice server(QString text) { return {Kind::server, std::move(text)}; }
    static DeviceNotice of(Kind kind) { return {kind, {}}; }
    // A refusal's description, or the given kind when it has none.
    static DeviceNotice described(const QString& description, Kind otherwise)
    {
        return description.isEmpty() ? of(otherwise) : server(description);
    }

    // The localisation key; none for server.
    std::optional<QString> key() const
    {
        if (kind == Kind::server)
            return std::nullopt;
        return localisationKey(kind);
    }
    // The service's text; none for every other kind.
    std::optional<QString> serverText() const
    {
        if (kind == Kind::server)
            return text;
        return std::nullopt;
    }
    bool operator==(const DeviceNotice&) const = default;

    // For the models' properties: the key of a notice, and its text; empty for none.
    static QString keyOf(const std::optional<DeviceNotice>& notice) { return notice ? notice->key().value_or(QString()) : QString(); }
    static QString textOf(const std::optional<DeviceNotice>& notice)
    {
        return notice ? notice->serverText().value_or(QString()) : QString();
    }
};
