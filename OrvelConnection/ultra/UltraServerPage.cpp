/*
 * Builds the page of one server from the reply, going down through its people and invites to each
 * person's ports. One list reader drives the nested readers and leaves out items they refuse, so a
 * damaged entry does not cost the page. Numbers and switches that are missing get fixed defaults,
 * while values whose absence matters stay optional. Hash functions for ports, people and invites
 * mix the same fields that their equality compares, and must be extended whenever a field is
 * added.
 */
#include "ultra/UltraServerPage.h"

#include "ultra/Ultra.h"

#include <array>
#include <limits>

namespace {

// In the order of the Proto enumerators, because the lookup goes by position. The words serve
// replies, requests and the stored form alike.
constexpr std::array<const char*, 3> kProtoWords {"tcp", "udp", "both"};

std::optional<QString> text(const QJsonObject& object, const char* key)
{
    return Ultra::text(object.value(QLatin1String(key)));
}

std::optional<qint64> integer(const QJsonObject& object, const char* key)
{
    return Ultra::integer(object.value(QLatin1String(key)));
}

// Missing and unreadable both count as false, so a switch is on only when the reply clearly says
// so.
bool flag(const QJsonObject& object, const char* key)
{
    return Ultra::boolean(object.value(QLatin1String(key))).value_or(false);
}

// "down" plus "up" of a traffic object; a sum beyond 64 bits stops at the largest count.
qint64 bytes(const QJsonObject& traffic)
{
    // A missing direction counts as zero, so a traffic object with just "down" 500 gives 500.
    const qint64 down = integer(traffic, "down").value_or(0);
    const qint64 up = integer(traffic, "up").value_or(0);
    qint64 sum = 0;
    if (!__builtin_add_overflow(down, up, &sum))
        return sum;
    // Overflow needs two numbers of the same sign, so the sign of "down" alone tells which end was
    // passed: the largest value plus 1 stops at the largest value, and two large negative counts
    // stop at the smallest.
    return down > 0 ? std::numeric_limits<qint64>::max() : std::numeric_limits<qint64>::min();
}

// T needs a static from(QJsonObject) that returns an optional. Kept items stay in reply order, and
// the result is an empty list when nothing is usable.
template <typename T>
QList<T> listOf(const QJsonValue& value)
{
    QList<T> out;
    for (const QJsonObject& object : Ultra::objects(value)) {
        if (std::optional<T> item = T::from(object))
            out.append(std::move(*item));
    }
    return out;
}

// The presence flag is hashed along with the value so that none and an empty string, which compare
// as different, also feed different data into the hash.
void hashOptional(size_t& seed, const std::optional<QString>& value)
{
    seed = qHashMulti(seed, value.has_value(), value.value_or(QString()));
}

// Here the flag separates none from a real 0.
void hashOptional(size_t& seed, const std::optional<qint64>& value)
{
    seed = qHashMulti(seed, value.has_value(), value.value_or(0));
}

} // namespace

QString rawValue(UltraPort::Proto proto)
{
    return rawvalue::word(kProtoWords, proto);
}

template <>
std::optional<UltraPort::Proto> fromRawValue<UltraPort::Proto>(const QString& raw)
{
    return rawvalue::find<UltraPort::Proto>(kProtoWords, raw);
}

std::optional<UltraPort> UltraPort::from(const QJsonObject& object)
{
    const std::optional<QString> id = text(object, "id");
    if (!id)
        return std::nullopt;
    const std::optional<qint64> port = integer(object, "port");
    if (!port)
        return std::nullopt;
    UltraPort out;
    out.id = *id;
    out.port = *port;
    out.portEnd = integer(object, "port_end");
    const std::optional<QString> proto = text(object, "proto");
    // The word is matched exactly as read, without lowering. A missing, unknown or upper-case
    // protocol such as "TCP" becomes both, and the port is still kept.
    out.proto = proto ? fromRawValue<Proto>(*proto).value_or(Proto::both) : Proto::both;
    out.cryptoId = integer(object, "crypto_id").value_or(1);
    // Without a device port the outside port is used on the device too: port 8080 alone gives
    // devicePort 8080. For a range this is its first port.
    out.devicePort = integer(object, "device_port").value_or(*port);
    out.isBlocked = flag(object, "blocked");
    return out;
}

UltraPort UltraPort::decode(const json::Object& o)
{
    UltraPort port;
    port.id = o.required<QString>(QStringLiteral("id"));
    port.port = o.required<qint64>(QStringLiteral("port"));
    port.portEnd = o.optional<qint64>(QStringLiteral("portEnd"));
    // The stored form has no fallback: an unknown word, which from() would turn into both, is a
    // failure here.
    const std::optional<Proto> proto = fromRawValue<Proto>(o.required<QString>(QStringLiteral("proto")));
    if (!proto)
        json::detail::fail(json::DecodingError::Kind::dataCorrupted, o.pathTo(QStringLiteral("proto")),
                           QStringLiteral("not a port protocol"));
    port.proto = *proto;
    port.cryptoId = o.required<qint64>(QStringLiteral("cryptoId"));
    port.devicePort = o.required<qint64>(QStringLiteral("devicePort"));
    port.isBlocked = o.required<bool>(QStringLiteral("isBlocked"));
    return port;
}

QJsonObject UltraPort::toJson() const
{
    json::Writer w;
    w.add(QStringLiteral("id"), id)
        .add(QStringLiteral("port"), port)
        .add(QStringLiteral("portEnd"), portEnd)
        .add(QStringLiteral("proto"), rawValue(proto))
        .add(QStringLiteral("cryptoId"), cryptoId)
        .add(QStringLiteral("devicePort"), devicePort)
        .add(QStringLiteral("isBlocked"), isBlocked);
    return w.object();
}

// Mixes all seven fields. Leaving one out would keep equal ports hashing alike but make ports that
// differ just there collide.
size_t qHash(const UltraPort& port, size_t seed) noexcept
{
    seed = qHashMulti(seed, port.id, port.port);
    hashOptional(seed, port.portEnd);
    return qHashMulti(seed, int(port.proto), port.cryptoId, port.devicePort, port.isBlocked);
}

std::optional<UltraUser> UltraUser::from(const QJsonObject& object)
{
    const std::optional<QString> id = text(object, "id");
    if (!id)
        return std::nullopt;
    UltraUser user;
    user.id = *id;
    user.isYou = flag(object, "you");
    // Comparing the optional text directly makes a missing role a member, as is any word other
    // than "owner". Unlike the membership reader, this neither lowers the case nor refuses an
    // unknown role.
    user.role = text(object, "role") == QLatin1String("owner") ? UltraMembership::Role::owner
                                                               : UltraMembership::Role::member;
    user.email = text(object, "email");
    user.name = text(object, "name");
    user.joined = text(object, "joined");
    user.isConnected = flag(object, "connected");
    user.idsInUse = integer(object, "ids_in_use").value_or(0);
    const QJsonValue month = object.value(QStringLiteral("month"));
    // No "month" object gives 0, so zero can mean either no traffic or no report. The page total
    // keeps these two apart.
    user.monthBytes = month.isObject() ? bytes(month.toObject()) : 0;
    user.ports = listOf<UltraPort>(object.value(QStringLiteral("ports")));
    return user;
}

size_t qHash(const UltraUser& user, size_t seed) noexcept
{
    seed = qHashMulti(seed, user.id, user.isYou, int(user.role));
    hashOptional(seed, user.email);
    hashOptional(seed, user.name);
    hashOptional(seed, user.joined);
    seed = qHashMulti(seed, user.isConnected, user.idsInUse, user.monthBytes, user.ports.size());
    // Each port continues from the hash so far, which makes the result depend on list order, just
    // as QList equality does.
    for (const UltraPort& port : user.ports)
        seed = qHash(port, seed);
    return seed;
}

std::optional<UltraInvite> UltraInvite::from(const QJsonObject& object)
{
    const std::optional<QString> id = text(object, "id");
    if (!id)
        return std::nullopt;
    UltraInvite invite;
    invite.id = *id;
    invite.email = text(object, "email").value_or(QString());
    invite.name = text(object, "name");
    invite.expires = text(object, "expires");
    // A missing or different status leaves the invite open; the match is exact.
    invite.isBlocked = text(object, "status") == QLatin1String("blocked");
    return invite;
}

size_t qHash(const UltraInvite& invite, size_t seed) noexcept
{
    seed = qHashMulti(seed, invite.id, invite.email);
    hashOptional(seed, invite.name);
    hashOptional(seed, invite.expires);
    return qHashMulti(seed, invite.isBlocked);
}

std::optional<UltraServerPage> UltraServerPage::from(const QJsonObject& reply)
{
    // The object must be present but may be empty: {"server": {}} gives a page with 6 seats, all
    // switches off and no people.
    const QJsonValue serverValue = reply.value(QStringLiteral("server"));
    if (!serverValue.isObject())
        return std::nullopt;
    const QJsonObject server = serverValue.toObject();
    UltraServerPage page;
    page.seats = integer(server, "seats").value_or(6);
    // Stays none when the reply does not say, so a caller can tell an unknown count from 0 invites
    // left.
    page.invitesLeft = integer(server, "invites_left");
    page.p2p = flag(server, "p2p");
    page.threatProtection = flag(server, "threat_protection");
    page.ownerName = text(server, "owner_name");
    page.applying = flag(server, "applying");
    page.refused = flag(server, "refused");
    // People, invites and traffic sit beside "server" at the top level of the reply, not inside
    // it.
    page.users = listOf<UltraUser>(reply.value(QStringLiteral("users")));
    page.invites = listOf<UltraInvite>(reply.value(QStringLiteral("invites")));
    const QJsonValue traffic = reply.value(QStringLiteral("traffic"));
    if (traffic.isObject())
        page.monthBytes = bytes(traffic.toObject());
    return page;
}
