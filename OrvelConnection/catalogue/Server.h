#pragma once

#include <QString>

#include <optional>

// How the spare-address lookup is used for a server.
enum class SpareMode {
    first,    // ask for a spare address before connecting
    fallback, // connect normally; ask only after the connect failed
};

// The JSON word of a mode ("first", "fallback").
QString spareModeRawValue(SpareMode mode);
// "first" and "fallback" map to the two modes; any other text gives none.
std::optional<SpareMode> spareModeFromRawValue(const QString& text);

// Anything connectable: a catalogue server or one of the account's dedicated IPs.
class Server {
public:
    virtual ~Server() = default;

    // The place name shown for the server ("Austria", "Austria - Vienna").
    virtual QString country() const = 0;
    // The server's identity and its default connect host.
    virtual QString address() const = 0;
    virtual QString flag() const = 0;
    virtual QString remoteId() const = 0;
    virtual bool isDefault() const = 0;
    virtual std::optional<QString> wireguardPublicKey() const = 0;
    // A dotted IPv4 address to connect to instead of the address.
    virtual std::optional<QString> connectIP() const { return std::nullopt; }
    virtual std::optional<SpareMode> spare() const { return std::nullopt; }

protected:
    Server() = default;
    Server(const Server&) = default;
    Server& operator=(const Server&) = default;
};
