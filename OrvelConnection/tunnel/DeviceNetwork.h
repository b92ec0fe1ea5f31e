#pragma once

#include <functional>

// Whether the device itself is online, as the path monitor sees it. The connection controller
// starts the monitor at every connect so it has seen the network by the time anyone asks.
class DeviceNetwork {
public:
    DeviceNetwork() = delete;

    // Default: the shared path monitor's current path is usable (platform::NetworkPathMonitor).
    // Settable, for tests and callers that know better.
    static std::function<bool()> isOnline;

    // Starts the path monitor if that has not happened yet; nothing else. Main thread.
    static void start();
};
