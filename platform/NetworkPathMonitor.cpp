#include "NetworkPathMonitor.h"

#include <QNetworkInformation>

#include <atomic>

namespace platform {

namespace {
std::atomic<NetworkPathMonitor*> g_override {nullptr};
std::atomic<int> g_reachability {int(QNetworkInformation::Reachability::Unknown)};
}

NetworkPathMonitor& NetworkPathMonitor::shared()
{
    static SystemNetworkPathMonitor system;
    NetworkPathMonitor* m = g_override.load();
    return m ? *m : system;
}

void NetworkPathMonitor::setShared(NetworkPathMonitor* monitor)
{
    g_override.store(monitor);
}

void SystemNetworkPathMonitor::start()
{
    if (m_started)
        return;
    m_started = true;
    if (!QNetworkInformation::loadBackendByName(QStringLiteral("networkmanager"))
        && !QNetworkInformation::loadBackendByName(QStringLiteral("glib"))
        && !QNetworkInformation::loadBackendByFeatures(QNetworkInformation::Feature::Reachability))
        return;
    QNetworkInformation* info = QNetworkInformation::instance();
    g_reachability.store(int(info->reachability()));
    // The value is mirrored into an atomic so readers on any thread see it without touching the object.
    QObject::connect(info, &QNetworkInformation::reachabilityChanged, info,
                     [](QNetworkInformation::Reachability r) { g_reachability.store(int(r)); });
}

bool SystemNetworkPathMonitor::isSatisfied() const
{
    return g_reachability.load() != int(QNetworkInformation::Reachability::Disconnected);
}

} // namespace platform
