#pragma once

#include "core/RawValue.h"
#include "json/Json.h"
#include "ultra/UltraMembership.h"

#include <QHashFunctions>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

// What the personal-server API tells about one server beyond the membership: the page with its
// seats, switches, people, invites and traffic, and the preview of a server an invite leads to.
// Every reader is lenient: it gives none only without an identifying value, drops unusable list
// items one by one, and fills other missing values with fixed defaults.

// A port opened on the server for one person.
struct UltraPort {
    enum class Proto { tcp, udp, both };

    QString id;
    qint64 port = 0; // the first port of the range
    std::optional<qint64> portEnd;
    Proto proto = Proto::both;
    qint64 cryptoId = 1;   // the crypto identity the port is opened for
    qint64 devicePort = 0; // the device-side port
    bool isBlocked = false;

    // None without an "id" or a "port".
    static std::optional<UltraPort> from(const QJsonObject& object);
    // Stored form {"id", "port", "portEnd"?, "proto", "cryptoId", "devicePort", "isBlocked"}, read strictly.
    static UltraPort decode(const json::Object& object);
    QJsonObject toJson() const;

    bool operator==(const UltraPort&) const = default;
};
size_t qHash(const UltraPort& port, size_t seed = 0) noexcept;

// "tcp", "udp", "both" (exact letter case).
QString rawValue(UltraPort::Proto proto);
template <>
std::optional<UltraPort::Proto> fromRawValue<UltraPort::Proto>(const QString& raw);

// One person on the server.
struct UltraUser {
    QString id;
    bool isYou = false;
    UltraMembership::Role role = UltraMembership::Role::member;
    std::optional<QString> email;
    std::optional<QString> name;
    std::optional<QString> joined; // as sent
    bool isConnected = false;
    qint64 idsInUse = 0;
    qint64 monthBytes = 0; // down and up together
    QList<UltraPort> ports;

    // None without an "id"; only the exact role "owner" makes an owner.
    static std::optional<UltraUser> from(const QJsonObject& object);
    bool operator==(const UltraUser&) const = default;
};
size_t qHash(const UltraUser& user, size_t seed = 0) noexcept;

// An invitation not yet accepted.
struct UltraInvite {
    QString id;
    QString email; // empty when the reply has none
    std::optional<QString> name;
    std::optional<QString> expires; // as sent
    bool isBlocked = false;

    // None without an "id"; blocked exactly when "status" is "blocked".
    static std::optional<UltraInvite> from(const QJsonObject& object);
    bool operator==(const UltraInvite&) const = default;
};
size_t qHash(const UltraInvite& invite, size_t seed = 0) noexcept;

// The page of one server.
struct UltraServerPage {
    qint64 seats = 6;
    std::optional<qint64> invitesLeft;
    bool p2p = false;
    bool threatProtection = false;
    std::optional<QString> ownerName;
    bool applying = false;
    bool refused = false;
    QList<UltraUser> users;
    QList<UltraInvite> invites;
    std::optional<qint64> monthBytes; // absent without a top-level "traffic" object

    // The whole reply of the server call; none without a top-level "server" object.
    static std::optional<UltraServerPage> from(const QJsonObject& reply);
    bool operator==(const UltraServerPage&) const = default;
};

// What an invite leads to, before joining.
struct UltraJoinPreview {
    QString title;
    std::optional<QString> countryCode;
    std::optional<QString> ip;
    std::optional<QString> ownerName;
    std::optional<qint64> seatsLeft;
    bool hasLogin = false;

    bool operator==(const UltraJoinPreview&) const = default;
};
