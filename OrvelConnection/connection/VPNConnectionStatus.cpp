/*
 * Accepts stored integers 0 to 2 as a connection status; 3 or -1 gives none.
 */
#include "connection/VPNConnectionStatus.h"

template <>
std::optional<VPNConnectionStatus> fromRawValue<VPNConnectionStatus>(qint64 raw)
{
    return rawvalue::inRange(raw, VPNConnectionStatus::disconnected, VPNConnectionStatus::connected);
}
