#pragma once

#include "catalogue/ServerDescriptor.h"
#include "json/Json.h"

#include <QList>
#include <QStringList>

#include <optional>

// The open server list reply: {"servers": [descriptor, ...]}. Strict: one bad element fails the
// whole reply. Order as sent, nothing filtered. Decode with json::decode<ServerListResponse>(body).
struct ServerListResponse {
    QList<ServerDescriptor> servers;

    static ServerListResponse decode(const json::Object& object);
};

// The signed-in server list reply. Lenient per element: an element that does not read is dropped,
// and so is one whose address is empty, a bare IPv4 address, or a ".server" identifier without a
// spare mode. Only a missing or non-array "servers" fails the reply.
// Decode with json::decode<ServerListV3Response>(body).
struct ServerListV3Response {
    QList<ServerDescriptor> servers;
    std::optional<QString> defaultServerAddress;        // "defaultserver"
    std::optional<QStringList> favoriteServerAddresses; // "favoriteservers"

    static ServerListV3Response decode(const json::Object& object);

    // Whether a signed-in list keeps this server (the filter above).
    static bool keeps(const ServerDescriptor& server);
};
