// Feeds arbitrary bytes to the server cache reader: whatever it reads must write back to bytes
// that read as the same list, and the endpoint table built from it must answer for every server.
#include "catalogue/ServerDescriptor.h"
#include "catalogue/ServerEndpoints.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const QList<ServerDescriptor> servers = ServerDescriptor::fromCacheFileBytes(bytes);
    if (servers.isEmpty())
        return 0;

    const std::optional<QString> defaultAddress = servers.first().address();
    QList<ServerDescriptor> expected;
    for (const ServerDescriptor& server : servers)
        expected.append(server.withIsDefault(ServerDescriptor::sameText(server.address(), *defaultAddress)));
    if (ServerDescriptor::fromCacheFileBytes(ServerDescriptor::cacheFileBytes(servers, defaultAddress)) != expected)
        std::abort();

    const ServerEndpoints::Table table(servers);
    for (const ServerDescriptor& server : servers) {
        if (table.host(server).isEmpty() && !server.address().isEmpty())
            std::abort();
        ServerEndpoints::retryStep(server, {server.address(), false}, table);
    }
    return 0;
}
