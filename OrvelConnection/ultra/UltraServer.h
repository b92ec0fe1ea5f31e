#pragma once

#include "catalogue/DedicatedIP.h"
#include "core/RawValue.h"
#include "json/Json.h"
#include "ultra/UltraEndpoint.h"

#include <QJsonObject>
#include <QMap>
#include <QString>

#include <optional>

// One personal server: identity, place, state, the endpoints of its tunnel protocols and names.
// It arrives as the "server" object of a membership in the account replies and is stored with
// the membership.
struct UltraServer {
    enum class Status { pending, active, ending, paused };

    QString id;    // never empty
    QString title; // never empty
    std::optional<QString> countryCode;
    QString flag; // empty when the reply has none
    QString ip;   // empty when the reply has none
    std::optional<double> latitude;
    std::optional<double> longitude;
    Status status = Status::pending;
    std::optional<QString> expires; // as sent
    QMap<QString, UltraEndpoint> endpoints; // by protocol word: "wg", "awg", "awg2"
    std::optional<QString> replaces; // id of the dedicated IP this server replaces
    std::optional<QString> ownerName;
    std::optional<QString> name;
    std::optional<bool> ipChangePending; // true or absent

    // The reply reader: none without an "id", a "title" or a known "status" (any letter case,
    // blanks trimmed); unusable endpoints are dropped one by one, other values fall back.
    static std::optional<UltraServer> from(const QJsonObject& reply);

    // Active or ending, with a "wg" endpoint.
    bool isConnectable() const;
    // "ultra-" followed by the id: the id of the server's dedicated-IP entry.
    QString entryId() const;
    // The server as a connectable entry; shared says someone else owns it. Never fails.
    DedicatedIP dedicatedEntry(bool shared = false) const;

    // Stored form, keys named as the fields; read strictly (exact status words).
    static UltraServer decode(const json::Object& object);
    QJsonObject toJson() const;

    bool operator==(const UltraServer&) const = default;
};

// "pending", "active", "ending", "paused" (exact letter case).
QString rawValue(UltraServer::Status status);
template <>
std::optional<UltraServer::Status> fromRawValue<UltraServer::Status>(const QString& raw);
