#pragma once

#include "core/RawValue.h"

// The connection's state as the application shows it and the settings store keeps it.
enum class VPNConnectionStatus { disconnected = 0, connecting = 1, connected = 2 };

template <>
std::optional<VPNConnectionStatus> fromRawValue<VPNConnectionStatus>(qint64 raw);
inline qint64 rawValue(VPNConnectionStatus status) { return static_cast<qint64>(status); }
