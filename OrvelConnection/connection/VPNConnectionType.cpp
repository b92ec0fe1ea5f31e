/*
 * Converts connection types from stored integers, sorts them into families and derives the tunnel
 * flavour, whose words come from one table used in both directions.
 */
#include "connection/VPNConnectionType.h"

namespace {
// Indexed by case position, so the order here must match WireGuardConnectionType.
constexpr std::array<const char*, 3> kFlavourWords {"wgStandard", "wgLight", "amneziaWG"};
}

template <>
std::optional<VPNConnectionType> fromRawValue<VPNConnectionType>(qint64 raw)
{
    return rawvalue::inRange(raw, VPNConnectionType::ikev2, VPNConnectionType::amneziaWG);
}

VPNConnectionGroup group(VPNConnectionType type)
{
    return rawValue(type) > 1 ? VPNConnectionGroup::wireguard : VPNConnectionGroup::appleStandard;
}

std::optional<WireGuardConnectionType> wireGuardConnectionType(VPNConnectionType type)
{
    // wireguardObfs (3) becomes 1, wgLight; ipsec (1) becomes -1, which falls below the range and
    // gives none.
    return rawvalue::inRange(rawValue(type) - 2, WireGuardConnectionType::wgStandard, WireGuardConnectionType::amneziaWG);
}

template <>
std::optional<WireGuardConnectionType> fromRawValue<WireGuardConnectionType>(const QString& raw)
{
    return rawvalue::find<WireGuardConnectionType>(kFlavourWords, raw);
}

QString rawValue(WireGuardConnectionType type)
{
    return rawvalue::word(kFlavourWords, type);
}
