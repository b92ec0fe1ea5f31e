#pragma once

#include "core/RawValue.h"
#include "json/Json.h"
#include "ultra/UltraServer.h"
#include "ultra/UltraTunnelKeys.h"

#include <QJsonObject>
#include <QList>

#include <optional>

// One membership of the user in one personal server.
struct UltraMembership {
    enum class Role { owner, member };

    Role role = Role::member;
    bool limited = false; // the account may use only its personal server
    UltraServer server;
    std::optional<bool> beta; // none only when a stored form lacks it

    bool isOwner() const { return role == Role::owner; }
    bool isBeta() const { return beta.value_or(false); }
    // The server as a connectable entry, shared exactly when the user is a member.
    DedicatedIP dedicatedEntry() const { return server.dedicatedEntry(role == Role::member); }

    struct Parsed;
    // The object under "ultra" or "ultra_shared": none unless "server" reads and "role" is
    // owner or member (any letter case). "limited" and "beta" read as booleans, false otherwise.
    static std::optional<Parsed> from(const QJsonObject& object);

    // Stored form {"role", "limited", "server", "beta"?}, read strictly.
    static UltraMembership decode(const json::Object& object);
    QJsonObject toJson() const;

    bool operator==(const UltraMembership&) const = default;
};

// A reply membership object with the identity lists found inside its "server" object.
// A none list keeps the identities an account holds; an empty one removes them.
struct UltraMembership::Parsed {
    UltraMembership membership;
    std::optional<QList<UltraKey>> crypto;
    std::optional<QList<UltraKey>> obfs;
};

// "owner", "member" (exact letter case).
QString rawValue(UltraMembership::Role role);
template <>
std::optional<UltraMembership::Role> fromRawValue<UltraMembership::Role>(const QString& raw);
