/*
 * Maps each tunnel option key to its exact word and back, both ways through the single table
 * below.
 */
#include "WGTunnelOptionKey.h"

namespace {
// The words stand in the order of the enumerators, so the sixth, "ServerAddress", belongs to
// serverAddress; a new key needs its word at the same position.
constexpr std::array<const char*, 9> kRawValues {"cryptoId",
                                                 "obfsId",
                                                 "protocolParameters",
                                                 "connectionTypeRawValue",
                                                 "wireguardPublicKey",
                                                 "ServerAddress",
                                                 "isMalwareProtectionEnabled",
                                                 "bypassLocalNetworks",
                                                 "isAdBlockerEnabled"};
}

template <>
std::optional<WGTunnelOptionKey> fromRawValue<WGTunnelOptionKey>(const QString& raw)
{
    return rawvalue::find<WGTunnelOptionKey>(kRawValues, raw);
}

QString rawValue(WGTunnelOptionKey key)
{
    return rawvalue::word(kRawValues, key);
}
