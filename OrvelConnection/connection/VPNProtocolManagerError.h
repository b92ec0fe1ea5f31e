#pragma once

#include "core/OrvelError.h"

// Errors raised while a tunnel profile is configured, saved and started. Bridged with
// libraryError(): domain "OrvelConnection.VPNProtocolManagerError", code = case position.
enum class VPNProtocolManagerError {
    wrongConnectionType,
    wrongProtocolConfigurationType,
    noUsername,
    unableToCheckReachability,
    noPublicKey,
    noIdentities,
    serverUnreachable,
};

constexpr const char* errorTypeName(VPNProtocolManagerError) { return "VPNProtocolManagerError"; }
