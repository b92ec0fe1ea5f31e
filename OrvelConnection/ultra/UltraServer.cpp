/*
 * Reads a personal server from a reply, stores and restores it, and turns it into the dedicated-IP
 * entry that the rest of the program connects to. The reply reader refuses a server without its
 * identifying values and lets other bad values fall back, whereas the stored reader fails on a
 * missing required key. Whether the server can be connected to is decided in one place,
 * isConnectable(), and the entry's host, address, key and pending mark all follow from that
 * answer.
 */
#include "ultra/UltraServer.h"

#include "catalogue/ServerDescriptor.h"
#include "ultra/Ultra.h"

#include <array>
#include <cmath>

namespace {

// Same order as the Status enumerators, since a word and its value are matched by position. These
// words are also written to the stored form, so renaming one makes older stored servers
// unreadable.
constexpr std::array<const char*, 4> kStatusWords {"pending", "active", "ending", "paused"};
const QString kWireGuard = QStringLiteral("wg");

// A number too large for a double reads as infinite, which no stored form can hold.
std::optional<double> finite(std::optional<double> value)
{
    return value && std::isfinite(*value) ? value : std::nullopt;
}

} // namespace

QString rawValue(UltraServer::Status status)
{
    return rawvalue::word(kStatusWords, status);
}

template <>
std::optional<UltraServer::Status> fromRawValue<UltraServer::Status>(const QString& raw)
{
    return rawvalue::find<UltraServer::Status>(kStatusWords, raw);
}

std::optional<UltraServer> UltraServer::from(const QJsonObject& reply)
{
    // Captures the reply by reference, so it must not outlive this call. Key names passed to it
    // have to be Latin-1.
    const auto text = [&reply](const char* key) { return Ultra::text(reply.value(QLatin1String(key))); };
    UltraServer server;
    const std::optional<QString> id = text("id");
    if (!id)
        return std::nullopt;
    const std::optional<QString> title = text("title");
    if (!title)
        return std::nullopt;
    const std::optional<QString> statusWord = text("status");
    // Lowering happens here because the lookup is exact: "Active" reads as active, while an
    // unlisted word gives none and refuses the server rather than guessing a state.
    const std::optional<Status> status = statusWord ? fromRawValue<Status>(statusWord->toLower()) : std::nullopt;
    if (!status)
        return std::nullopt;
    server.id = *id;
    server.title = *title;
    server.status = *status;

    const QJsonValue endpoints = reply.value(QStringLiteral("endpoints"));
    if (endpoints.isObject()) {
        const QJsonObject map = endpoints.toObject();
        for (auto it = map.begin(); it != map.end(); ++it) {
            // A bad endpoint costs just its own protocol. If "wg" is unusable and "awg" is good,
            // the server still reads but isConnectable() is false.
            if (std::optional<UltraEndpoint> endpoint = UltraEndpoint::from(it.value()))
                server.endpoints.insert(it.key(), *endpoint);
        }
    }
    server.countryCode = text("country");
    server.flag = text("flag").value_or(QString());
    server.ip = text("ip").value_or(QString());
    // An unreadable or infinite coordinate becomes none without losing the server. The two are
    // judged separately, so one may be present without the other.
    server.latitude = finite(Ultra::number(reply.value(QStringLiteral("lat"))));
    server.longitude = finite(Ultra::number(reply.value(QStringLiteral("lon"))));
    server.expires = text("expires");
    server.replaces = text("replaces");
    server.ownerName = text("owner_name");
    // Comparing the optional with true fails for both none and false, so a reply saying false
    // leaves the field absent. Two servers that differ just in "false" against a missing key
    // therefore compare equal.
    if (Ultra::boolean(reply.value(QStringLiteral("ip_change_pending"))) == true)
        server.ipChangePending = true;
    server.name = text("name");
    return server;
}

bool UltraServer::isConnectable() const
{
    // A server that is ending still accepts connections. Pending and paused ones do not, even when
    // their endpoints are already known.
    return (status == Status::active || status == Status::ending) && endpoints.contains(kWireGuard);
}

QString UltraServer::entryId() const
{
    // The prefix keeps these entries apart from other dedicated-IP ids; anything that looks an
    // entry up by id has to use this form, not the bare server id.
    return QStringLiteral("ultra-") + id;
}

DedicatedIP UltraServer::dedicatedEntry(bool shared) const
{
    const bool connectable = isConnectable();
    // The endpoint is taken only after the connectable check, because QMap::value would quietly
    // return a default endpoint for a missing key. With none here, the host stays empty and the
    // connect address and public key stay absent.
    const std::optional<UltraEndpoint> wg = connectable ? std::optional<UltraEndpoint>(endpoints.value(kWireGuard))
                                                        : std::nullopt;
    // Pending means "cannot be connected to", not the status word: an active server without "wg"
    // is pending, and a paused one is both pending and paused. The owner's name is passed on just
    // for a shared server, so an owner's own entry never carries it.
    return DedicatedIP({
        .id = entryId(),
        .title = title,
        .countryCode = countryCode,
        .flag = flag,
        .hostname = wg ? wg->host : QString(),
        .ip = ip,
        .connectIP = wg ? wg->ip : std::nullopt,
        .wireguardPublicKey = wg ? std::optional<QString>(wg->pubkey) : std::nullopt,
        .latitude = latitude,
        .longitude = longitude,
        .isEnding = status == Status::ending,
        .expires = expires,
        .isPending = !connectable,
        .isTrial = false,
        .isChangingIP = ipChangePending.value_or(false),
        .isUltra = true,
        .isPaused = status == Status::paused,
        .isShared = shared,
        .ownerName = shared ? ownerName : std::nullopt,
        .serverName = name,
    });
}

UltraServer UltraServer::decode(const json::Object& o)
{
    UltraServer server;
    server.id = o.required<QString>(QStringLiteral("id"));
    server.title = o.required<QString>(QStringLiteral("title"));
    server.countryCode = o.optional<QString>(QStringLiteral("countryCode"));
    server.flag = o.required<QString>(QStringLiteral("flag"));
    server.ip = o.required<QString>(QStringLiteral("ip"));
    server.latitude = o.optional<double>(QStringLiteral("latitude"));
    server.longitude = o.optional<double>(QStringLiteral("longitude"));
    const QString status = o.required<QString>(QStringLiteral("status"));
    // No lowering on this side: toJson() writes the exact words, so "Active" in a stored form is a
    // decoding failure, though the reply reader would accept it.
    const std::optional<Status> known = fromRawValue<Status>(status);
    if (!known)
        json::detail::fail(json::DecodingError::Kind::dataCorrupted, o.pathTo(QStringLiteral("status")),
                           QStringLiteral("not a server status"));
    server.status = *known;
    server.expires = o.optional<QString>(QStringLiteral("expires"));
    server.endpoints = o.required<QMap<QString, UltraEndpoint>>(QStringLiteral("endpoints"));
    server.replaces = o.optional<QString>(QStringLiteral("replaces"));
    server.ownerName = o.optional<QString>(QStringLiteral("ownerName"));
    server.name = o.optional<QString>(QStringLiteral("name"));
    server.ipChangePending = o.optional<bool>(QStringLiteral("ipChangePending"));
    return server;
}

// The keys are the field names, not those of the reply: "latitude" here is "lat" there, and
// "countryCode" is "country". Output of this method can be read by decode() but not by from().
QJsonObject UltraServer::toJson() const
{
    json::Writer w;
    w.add(QStringLiteral("id"), id)
        .add(QStringLiteral("title"), title)
        .add(QStringLiteral("countryCode"), countryCode)
        .add(QStringLiteral("flag"), flag)
        .add(QStringLiteral("ip"), ip)
        .add(QStringLiteral("latitude"), latitude)
        .add(QStringLiteral("longitude"), longitude)
        .add(QStringLiteral("status"), rawValue(status))
        .add(QStringLiteral("expires"), expires)
        .add(QStringLiteral("endpoints"), endpoints)
        .add(QStringLiteral("replaces"), replaces)
        .add(QStringLiteral("ownerName"), ownerName)
        .add(QStringLiteral("name"), name)
        .add(QStringLiteral("ipChangePending"), ipChangePending);
    return w.object();
}
