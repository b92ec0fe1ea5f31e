#pragma once

#include "connection/VPNConnectionType.h"

#include <QMetaType>

#include <array>

// The user's protocol choice. Stored in the settings store as the connection type amneziaWG
// (stealth) or wireguard (wireGuard).
enum class MacProtocol { stealth = 0, wireGuard = 1 };

inline constexpr std::array<MacProtocol, 2> allMacProtocols {MacProtocol::stealth, MacProtocol::wireGuard};

inline VPNConnectionType connectionType(MacProtocol protocol)
{
    return protocol == MacProtocol::wireGuard ? VPNConnectionType::wireguard : VPNConnectionType::amneziaWG;
}

inline MacProtocol macProtocolOf(VPNConnectionType type)
{
    return type == VPNConnectionType::wireguard ? MacProtocol::wireGuard : MacProtocol::stealth;
}

Q_DECLARE_METATYPE(MacProtocol)
