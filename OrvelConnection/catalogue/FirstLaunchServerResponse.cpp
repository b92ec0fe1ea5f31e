#include "catalogue/FirstLaunchServerResponse.h"

namespace {
const QString kDefaultServer = QStringLiteral("defaultserver");
const QString kFavoriteServers = QStringLiteral("favoriteservers");
}

ServerConfig ServerConfig::decode(const json::Object& object)
{
    ServerConfig config;
    config.defaultServerAddress = object.required<QString>(kDefaultServer);
    config.favoriteServerAddresses = object.required<QList<QString>>(kFavoriteServers);
    return config;
}

QJsonObject ServerConfig::toJson() const
{
    return json::Writer().add(kDefaultServer, defaultServerAddress).add(kFavoriteServers, QList<QString>(favoriteServerAddresses)).object();
}
