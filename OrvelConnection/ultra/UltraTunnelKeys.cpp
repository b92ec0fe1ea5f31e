#include "ultra/UltraTunnelKeys.h"

#include "platform/StrictReader.h"

#include <QLocale>

namespace {

std::optional<QDateTime> internetDate(const QJsonValue& value)
{
    if (!value.isString())
        return std::nullopt;
    const std::optional<QDateTime> date = platform::StrictReader::dateTime(value.toString());
    // Only instants that can be written back in the same form (four-digit years in UTC).
    if (!date || date->date().year() < 1 || date->date().year() > 9999)
        return std::nullopt;
    return date;
}

QString idText(const json::Object& o)
{
    const QString key = QStringLiteral("id");
    const QJsonValue value = o.value(key);
    if (!value.isDouble())
        return o.required<QString>(key);
    const QVariant number = value.toVariant();
    if (number.typeId() == QMetaType::LongLong)
        return QString::number(number.toLongLong());
    return QString::number(value.toDouble(), 'g', QLocale::FloatingPointShortest);
}

}

UltraKey UltraKey::decode(const json::Object& o)
{
    return UltraKey {
        .id = idText(o),
        .privateKey = o.required<QString>(QStringLiteral("privatekey")),
        .ip = o.required<QString>(QStringLiteral("ip")),
        .lastUsed = internetDate(o.value(QStringLiteral("last_used"))),
    };
}

QJsonObject UltraKey::toJson() const
{
    json::Writer writer;
    writer.add(QStringLiteral("id"), id).add(QStringLiteral("privatekey"), privateKey).add(QStringLiteral("ip"), ip);
    if (lastUsed)
        writer.add(QStringLiteral("last_used"), lastUsed->toUTC().toString(Qt::ISODate));
    return writer.object();
}

bool UltraKey::isInUseElsewhere(const QDateTime& now, bool connectedHereWithIt) const
{
    return lastUsed && !connectedHereWithIt && lastUsed->msecsTo(now) < 180 * 1000;
}

bool UltraTunnelKeys::serves(const QString& address) const
{
    return std::any_of(endpoints.cbegin(), endpoints.cend(), [&](const UltraEndpoint& endpoint) {
        return endpoint.host.compare(address, Qt::CaseInsensitive) == 0;
    });
}

std::optional<std::pair<CryptoId, ObfsId>> UltraTunnelKeys::identities() const
{
    if (crypto.isEmpty() || obfs.isEmpty())
        return std::nullopt;
    const qint64 count = std::min(crypto.size(), obfs.size());
    const qsizetype index = selectedIndex >= 0 && selectedIndex < count ? qsizetype(selectedIndex) : 0;
    const UltraKey& c = crypto.at(index);
    const UltraKey& o = obfs.at(index);
    return std::pair {CryptoId {c.id, c.privateKey, c.ip}, ObfsId {o.id, o.privateKey, o.ip}};
}

std::optional<UltraEndpoint> UltraTunnelKeys::endpoint(WireGuardConnectionType type) const
{
    const auto lookup = [this](const char* word) -> std::optional<UltraEndpoint> {
        const auto found = endpoints.constFind(QLatin1String(word));
        return found == endpoints.cend() ? std::nullopt : std::optional<UltraEndpoint>(*found);
    };
    switch (type) {
    case WireGuardConnectionType::wgStandard:
        return lookup("wg");
    case WireGuardConnectionType::wgLight:
        return lookup("awg");
    case WireGuardConnectionType::amneziaWG:
        break;
    }
    if (auto second = lookup("awg2"))
        return second;
    return lookup("awg");
}

std::optional<UltraTunnel::Parameters> UltraTunnel::parameters(const QString& serverAddress, WireGuardConnectionType type,
                                                               const std::optional<UltraTunnelKeys>& keys,
                                                               const std::optional<UltraTunnelKeys>& seatKeys)
{
    for (const std::optional<UltraTunnelKeys>& set : {keys, seatKeys}) {
        if (!set || !set->serves(serverAddress))
            continue;
        const auto identities = set->identities();
        const std::optional<UltraEndpoint> endpoint = set->endpoint(type);
        if (identities && endpoint)
            return Parameters {identities->first, identities->second, endpoint->pubkey, endpoint->connectHost()};
    }
    return std::nullopt;
}
