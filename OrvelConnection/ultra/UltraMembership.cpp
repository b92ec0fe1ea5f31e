/*
 * Converts a membership between the reply object, the struct and its stored JSON. The reply path
 * lowers the role word and answers none for input it cannot use, while the stored path takes the
 * word exactly and reports a decoding failure. Both look the role up in one table and leave the
 * server part to UltraServer. The writer and the strict reader must keep the same key names, or
 * stored memberships stop reading.
 */
#include "ultra/UltraMembership.h"

#include "ultra/Ultra.h"

#include <array>

namespace {

// Kept in the order of the Role enumerators: position is all that ties a word to its value, so a
// change to one list needs the same change in the other.
constexpr std::array<const char*, 2> kRoleWords {"owner", "member"};

} // namespace

QString rawValue(UltraMembership::Role role)
{
    return rawvalue::word(kRoleWords, role);
}

template <>
std::optional<UltraMembership::Role> fromRawValue<UltraMembership::Role>(const QString& raw)
{
    return rawvalue::find<UltraMembership::Role>(kRoleWords, raw);
}

std::optional<UltraMembership::Parsed> UltraMembership::from(const QJsonObject& object)
{
    const QJsonValue serverValue = object.value(QStringLiteral("server"));
    if (!serverValue.isObject())
        return std::nullopt;
    const QJsonObject serverObject = serverValue.toObject();
    std::optional<UltraServer> server = UltraServer::from(serverObject);
    if (!server)
        return std::nullopt;
    const QJsonValue roleValue = object.value(QStringLiteral("role"));
    // A role that is not a string counts as missing. "Owner" is lowered to "owner" and passes; an
    // unlisted word refuses the whole membership.
    const std::optional<Role> role = roleValue.isString() ? fromRawValue<Role>(roleValue.toString().toLower())
                                                          : std::nullopt;
    if (!role)
        return std::nullopt;
    Parsed parsed;
    parsed.membership.role = *role;
    parsed.membership.limited = Ultra::boolean(object.value(QStringLiteral("limited"))).value_or(false);
    parsed.membership.beta = Ultra::boolean(object.value(QStringLiteral("beta"))).value_or(false);
    parsed.membership.server = std::move(*server);
    // The identity lists sit inside the server object but are not part of UltraServer, so they are
    // read from the JSON again and travel beside the membership.
    parsed.crypto = Ultra::keys(serverObject.value(QStringLiteral("cryptoids")));
    parsed.obfs = Ultra::keys(serverObject.value(QStringLiteral("obfsids")));
    return parsed;
}

UltraMembership UltraMembership::decode(const json::Object& o)
{
    UltraMembership membership;
    const std::optional<Role> role = fromRawValue<Role>(o.required<QString>(QStringLiteral("role")));
    if (!role)
        json::detail::fail(json::DecodingError::Kind::dataCorrupted, o.pathTo(QStringLiteral("role")),
                           QStringLiteral("not a membership role"));
    membership.role = *role;
    membership.limited = o.required<bool>(QStringLiteral("limited"));
    membership.server = o.required<UltraServer>(QStringLiteral("server"));
    membership.beta = o.optional<bool>(QStringLiteral("beta"));
    return membership;
}

QJsonObject UltraMembership::toJson() const
{
    json::Writer w;
    w.add(QStringLiteral("role"), rawValue(role))
        .add(QStringLiteral("limited"), limited)
        .add(QStringLiteral("server"), server)
        .add(QStringLiteral("beta"), beta);
    return w.object();
}
