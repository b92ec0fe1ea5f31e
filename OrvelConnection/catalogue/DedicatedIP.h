#pragma once

#include "catalogue/Server.h"
#include "catalogue/ServerDescriptor.h"
#include "connection/VPNConnectionType.h"
#include "json/Json.h"

#include <QDateTime>
#include <QHashFunctions>
#include <QJsonObject>
#include <QList>
#include <QMetaType>

#include <optional>

// One dedicated IP or personal server of the signed-in account, connectable like any server.
// Personal servers carry ids that begin with "ultra-".
//
// Invariant: connectIP() is none or a strict dotted-quad IPv4 address without surrounding
// blanks; every way of making a record enforces it.
class DedicatedIP final : public Server {
public:
    // The twenty fields, in their order. Build a record with designated initialisers:
    // DedicatedIP({.id = "7", .title = "Germany", .hostname = "de7.example", ...}).
    struct Fields {
        QString id {}; // identity within the account
        QString title {}; // "Germany" or "Germany - Berlin", as sent
        std::optional<QString> countryCode {}; // upper-case region code as sent
        QString flag {}; // flag image URL as sent; may be empty
        QString hostname {}; // the host to connect to; empty while pending
        QString ip {}; // the public address shown to the user; may be empty
        std::optional<QString> connectIP {};
        std::optional<QString> wireguardPublicKey {};
        std::optional<double> latitude {};
        std::optional<double> longitude {};
        bool isEnding = false; // the subscription ends at `expires`
        std::optional<QString> expires {}; // "yyyy-MM-dd"
        bool isPending = false; // ordered but not yet usable
        bool isTrial = false;
        bool isChangingIP = false;
        bool isUltra = false; // a personal server, not a dedicated IP
        bool isPaused = false; // a paused personal server
        bool isShared = false; // a personal server someone shared with the user
        std::optional<QString> ownerName {};
        std::optional<QString> serverName {}; // the name given to the personal server on the service

        bool operator==(const Fields&) const = default;
    };

    DedicatedIP() = default;
    explicit DedicatedIP(Fields fields);
    DedicatedIP(const DedicatedIP&) = default;
    DedicatedIP& operator=(const DedicatedIP&) = default;

    const Fields& fields() const { return m; }
    QString id() const { return m.id; }
    QString title() const { return m.title; }
    std::optional<QString> countryCode() const { return m.countryCode; }
    QString hostname() const { return m.hostname; }
    QString ip() const { return m.ip; }
    std::optional<double> latitude() const { return m.latitude; }
    std::optional<double> longitude() const { return m.longitude; }
    bool isEnding() const { return m.isEnding; }
    std::optional<QString> expires() const { return m.expires; }
    bool isPending() const { return m.isPending; }
    bool isTrial() const { return m.isTrial; }
    bool isChangingIP() const { return m.isChangingIP; }
    bool isUltra() const { return m.isUltra; }
    bool isPaused() const { return m.isPaused; }
    bool isShared() const { return m.isShared; }
    std::optional<QString> ownerName() const { return m.ownerName; }
    std::optional<QString> serverName() const { return m.serverName; }

    // Server: the display name as country, the host name as address and remote identity, the
    // flag field as stored.
    QString country() const override { return displayName(); }
    QString address() const override { return m.hostname; }
    QString flag() const override { return m.flag; }
    QString remoteId() const override { return m.hostname; }
    bool isDefault() const override { return false; }
    std::optional<QString> wireguardPublicKey() const override { return m.wireguardPublicKey; }
    std::optional<QString> connectIP() const override { return m.connectIP; }

    // One entry of the "dedicated" array of an account reply; none when it lacks what its
    // status needs or has an unknown status. Types are read exactly: a numeric id becomes its
    // decimal text, a boolean id rejects the entry, out-of-range coordinates are dropped.
    static std::optional<DedicatedIP> fromReply(const QJsonObject& entry);
    // The "dedicated" array: none when the value is not an array. Bad elements are skipped; of
    // two elements with one id the first wins, and so does the first of two usable entries with
    // one host name (letter case ignored); pending entries are all kept.
    static std::optional<QList<DedicatedIP>> list(const QJsonValue& value);

    // Dedicated IPs work over the WireGuard group only.
    static bool works(VPNConnectionType type);

    // The user's own name for the entry (not for a shared personal server), else the server's
    // name, else defaultName().
    QString displayName() const;
    // The country code (or the built-in place's code), a blank and the address when usable;
    // the title when no code is known.
    QString defaultName() const;
    // The title's part before / after its last " - " (trimmed); the whole title when that is empty.
    QString countryName() const;
    QString city() const;
    // The flag as sent, else the flag of the country code, else the built-in place's flag.
    QString flagURL() const;
    // The start (UTC) of the day in `expires`; none unless it reads "yyyy-MM-dd".
    std::optional<QDateTime> endDate() const;
    // The end date as day and abbreviated month in the user's locale ("5 Mar" or "Mar 5").
    std::optional<QString> endDateText() const;
    // The entry as a catalogue server.
    ServerDescriptor descriptor() const;

    // Stored form: one object keyed by the field names; optional fields only when present.
    // Reading requires "id", "title", "flag", "hostname", "ip" (texts) and "isEnding"; a present
    // key of the wrong kind fails the record.
    static DedicatedIP decode(const json::Object& object);
    QJsonObject toJson() const;
    // Whether the stored form can hold the record (the coordinates are finite numbers).
    bool isEncodable() const;
    // The stored JSON bytes; none when a record is not encodable.
    std::optional<QByteArray> encoded() const;
    static std::optional<QByteArray> encoded(const QList<DedicatedIP>& entries);

    friend bool operator==(const DedicatedIP& a, const DedicatedIP& b) { return a.m == b.m; }
    friend bool operator!=(const DedicatedIP& a, const DedicatedIP& b) { return !(a == b); }
    friend size_t qHash(const DedicatedIP& entry, size_t seed) noexcept;

private:
    Fields m;
};

Q_DECLARE_METATYPE(DedicatedIP)
