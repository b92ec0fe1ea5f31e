/*
 * Forwards both calls to the shared path monitor, fetched anew each time.
 */
#include "DeviceNetwork.h"

#include "platform/NetworkPathMonitor.h"

std::function<bool()> DeviceNetwork::isOnline = [] { return platform::NetworkPathMonitor::shared().isSatisfied(); };

void DeviceNetwork::start()
{
    platform::NetworkPathMonitor::shared().start();
}
