/*
 * Turns the JSON of the two server list replies into descriptors; the signed-in form decodes
 * element by element and passes each result through the address filter, so it can succeed with an
 * empty list.
 */
#include "catalogue/ServerListResponse.h"

#include "catalogue/ServerEndpoints.h"

ServerListResponse ServerListResponse::decode(const json::Object& object)
{
    return ServerListResponse {object.required<QList<ServerDescriptor>>(QStringLiteral("servers"))};
}

ServerListV3Response ServerListV3Response::decode(const json::Object& object)
{
    const QString serversKey = QStringLiteral("servers");
    if (!object.contains(serversKey))
        json::detail::fail(json::DecodingError::Kind::keyNotFound, object.pathTo(serversKey), QStringLiteral("no value for the key"));
    const QJsonValue servers = object.value(serversKey);
    if (!servers.isArray())
        json::detail::typeMismatch("array", servers, object.pathTo(serversKey));

    ServerListV3Response reply;
    const QJsonArray elements = servers.toArray();
    reply.servers.reserve(elements.size());
    for (const QJsonValue& element : elements) {
        Result<ServerDescriptor, json::DecodingError> server = json::decode<ServerDescriptor>(element);
        // The result is tested first because value() holds a descriptor only after a successful
        // decode.
        if (server && keeps(server.value()))
            reply.servers.append(std::move(server).value());
    }
    // Neither field is checked against the kept servers, so an address here may name one dropped
    // above.
    reply.defaultServerAddress = object.lenient<QString>(QStringLiteral("defaultserver"));
    reply.favoriteServerAddresses = object.lenient<QStringList>(QStringLiteral("favoriteservers"));
    return reply;
}

bool ServerListV3Response::keeps(const ServerDescriptor& server)
{
    const QString address = server.address();
    if (address.isEmpty() || ServerEndpoints::isIPv4(address))
        return false;
    // For example, "a.SERVER" without a spare mode is dropped, while "a.example" passes without
    // one.
    return !(ServerEndpoints::isServerID(address) && !server.spare());
}
