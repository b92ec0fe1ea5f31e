// Feeds arbitrary bytes to the three server-list reply decoders and the built-in list parser.
// A decoded reply must keep its invariants (connect IPs are strict IPv4, the signed-in filter
// holds) and survive encoding and decoding unchanged.
#include "catalogue/BundledServerList.h"
#include "catalogue/FirstLaunchServerResponse.h"
#include "catalogue/ServerEndpoints.h"
#include "catalogue/ServerListResponse.h"

#include <cstdint>
#include <cstdlib>

namespace {

void check(bool condition)
{
    if (!condition)
        std::abort();
}

void checkServers(const QList<ServerDescriptor>& servers)
{
    for (const ServerDescriptor& server : servers) {
        if (server.connectIP())
            check(ServerEndpoints::isIPv4(*server.connectIP()));
        const auto again = json::decode<ServerDescriptor>(QJsonValue(server.toJson()));
        check(again && again.value() == server);
    }
    QList<ServerDescriptor> sorted = ServerDescriptor::sortedByCountry(servers);
    check(sorted.size() == servers.size());
    for (qsizetype i = 1; i < sorted.size(); ++i)
        check(ServerDescriptor::compareScalarValues(sorted.at(i - 1).country(), sorted.at(i).country()) <= 0);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));

    if (const auto open = json::decode<ServerListResponse>(bytes))
        checkServers(open.value().servers);
    else
        open.error().message();

    if (const auto signedIn = json::decode<ServerListV3Response>(bytes)) {
        checkServers(signedIn.value().servers);
        for (const ServerDescriptor& server : signedIn.value().servers)
            check(ServerListV3Response::keeps(server));
    }

    if (const auto config = json::decode<ServerConfig>(bytes)) {
        const auto again = json::decode<ServerConfig>(QJsonValue(config.value().toJson()));
        check(again && again.value() == config.value());
    }

    const QString text = QString::fromUtf8(bytes);
    checkServers(BundledServerList::parse(text));
    BundledPlaces::place(text);
    return 0;
}
