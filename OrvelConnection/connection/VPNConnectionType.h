#pragma once

#include "core/RawValue.h"

// The connection type the user chose; its raw value is what the settings store keeps.
enum class VPNConnectionType { ikev2 = 0, ipsec = 1, wireguard = 2, wireguardObfs = 3, amneziaWG = 4 };

// The family of a connection type; only the wireguard group can be configured as a tunnel.
enum class VPNConnectionGroup { appleStandard, wireguard };

// The protocol flavour handed to the tunnel provider; case positions are the connection
// type's raw value minus 2.
enum class WireGuardConnectionType { wgStandard = 0, wgLight = 1, amneziaWG = 2 };

template <>
std::optional<VPNConnectionType> fromRawValue<VPNConnectionType>(qint64 raw);
inline qint64 rawValue(VPNConnectionType type) { return static_cast<qint64>(type); }

// wireguard for every raw value above 1, appleStandard for ikev2 and ipsec.
VPNConnectionGroup group(VPNConnectionType type);

// The flavour made from a connection type of the wireguard group; none for the others.
std::optional<WireGuardConnectionType> wireGuardConnectionType(VPNConnectionType type);

// "wgStandard", "wgLight", "amneziaWG" (exact letter case).
template <>
std::optional<WireGuardConnectionType> fromRawValue<WireGuardConnectionType>(const QString& raw);
QString rawValue(WireGuardConnectionType type);
