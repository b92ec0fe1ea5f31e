#include "ultra/UltraEndpoint.h"

#include "catalogue/ServerDescriptor.h"
#include "ultra/Ultra.h"

UltraEndpoint::UltraEndpoint(QString host, qint64 port, QString pubkey, std::optional<QString> ip)
    : host(std::move(host))
    , port(port)
    , pubkey(std::move(pubkey))
    , ip(ServerDescriptor::normalisedConnectIP(ip))
{
}

std::optional<UltraEndpoint> UltraEndpoint::from(const QJsonValue& value)
{
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject object = value.toObject();
    const QJsonValue host = object.value(QStringLiteral("host"));
    const QJsonValue pubkey = object.value(QStringLiteral("pubkey"));
    if (!host.isString() || host.toString().isEmpty() || !pubkey.isString() || pubkey.toString().isEmpty())
        return std::nullopt;
    const std::optional<qint64> port = Ultra::integer(object.value(QStringLiteral("port")));
    if (!port)
        return std::nullopt;
    const QJsonValue ip = object.value(QStringLiteral("ip"));
    return UltraEndpoint(host.toString(), *port, pubkey.toString(),
                         ip.isString() ? std::optional<QString>(ip.toString()) : std::nullopt);
}
