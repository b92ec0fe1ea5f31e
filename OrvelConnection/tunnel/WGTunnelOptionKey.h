#pragma once

#include "core/RawValue.h"

// The keys of the tunnel options handed to the tunnel provider at start.
enum class WGTunnelOptionKey {
    cryptoId,
    obfsId,
    protocolParameters,
    connectionTypeRawValue,
    wireguardPublicKey,
    serverAddress, // "ServerAddress"; declared for the provider, never written by the library
    isMalwareProtectionEnabled,
    bypassLocalNetworks,
    isAdBlockerEnabled,
};

// Exact texts; "ServerAddress" has a capital S.
template <>
std::optional<WGTunnelOptionKey> fromRawValue<WGTunnelOptionKey>(const QString& raw);
QString rawValue(WGTunnelOptionKey key);
