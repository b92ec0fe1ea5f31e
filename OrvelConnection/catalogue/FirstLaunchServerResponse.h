#pragma once

#include "json/Json.h"

#include <QStringList>

// The first-launch network preferences: the account-independent default server and favourites.
// Both keys are required; other keys of the document are ignored here.
// Decode with json::decode<ServerConfig>(body).
struct ServerConfig {
    QString defaultServerAddress;        // "defaultserver"
    QStringList favoriteServerAddresses; // "favoriteservers"

    static ServerConfig decode(const json::Object& object);
    QJsonObject toJson() const;

    friend bool operator==(const ServerConfig&, const ServerConfig&) = default;
};
