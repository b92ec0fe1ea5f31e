#include "platform/LowPowerMode.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>
#include <QDBusVariant>

#include <algorithm>
#include <iterator>

namespace platform {

namespace {

LowPowerMode* g_override = nullptr;

QString pathOf(const QString& service)
{
    return u'/' + QString(service).replace(u'.', u'/');
}

} // namespace

LowPowerMode& LowPowerMode::shared()
{
    if (g_override)
        return *g_override;
    static LowPowerMode* instance = new LowPowerMode(QDBusConnection::systemBus());
    return *instance;
}

void LowPowerMode::setShared(LowPowerMode* mode)
{
    g_override = mode;
}

LowPowerMode::LowPowerMode(QDBusConnection bus, QObject* parent)
    : QObject(parent), m_bus(std::move(bus)), m_watcher(new QDBusServiceWatcher(this))
{
    if (!m_bus.isConnected())
        return;
    m_watcher->setConnection(m_bus);
    m_watcher->setWatchMode(QDBusServiceWatcher::WatchForRegistration | QDBusServiceWatcher::WatchForUnregistration);
    for (const char* service : kServices) {
        const QString name = QString::fromLatin1(service);
        m_watcher->addWatchedService(name);
        m_bus.connect(name, pathOf(name), QStringLiteral("org.freedesktop.DBus.Properties"),
                      QStringLiteral("PropertiesChanged"), this,
                      SLOT(propertiesChanged(QString, QVariantMap, QStringList)));
    }
    connect(m_watcher, &QDBusServiceWatcher::serviceRegistered, this, [this] { read(); });
    connect(m_watcher, &QDBusServiceWatcher::serviceUnregistered, this, [this](const QString& service) {
        if (service == m_service) {
            m_service.clear();
            read();
        }
    });
    read();
}

void LowPowerMode::read()
{
    ask(0, ++m_reads);
}

// Asks the services in turn for the active profile, starting none of them and never waiting on
// the bus: the first that answers tells; when none does, the device is not in low-power mode.
void LowPowerMode::ask(size_t service, quint64 generation)
{
    if (service == std::size(kServices)) {
        m_service.clear();
        set(false);
        return;
    }
    const QString name = QString::fromLatin1(kServices[service]);
    QDBusMessage get = QDBusMessage::createMethodCall(name, pathOf(name), QStringLiteral("org.freedesktop.DBus.Properties"),
                                                      QStringLiteral("Get"));
    get << name << QStringLiteral("ActiveProfile");
    get.setAutoStartService(false);
    auto* call = new QDBusPendingCallWatcher(m_bus.asyncCall(get), this);
    connect(call, &QDBusPendingCallWatcher::finished, this, [this, name, service, generation](QDBusPendingCallWatcher* watcher) {
        watcher->deleteLater();
        if (generation != m_reads)
            return;
        const QDBusPendingReply<QDBusVariant> reply = *watcher;
        if (reply.isError()) {
            ask(service + 1, generation);
            return;
        }
        m_service = name;
        set(reply.value().variant().toString() == QLatin1String(kSaverProfile));
    });
}

void LowPowerMode::propertiesChanged(const QString& interface, const QVariantMap& changed, const QStringList& invalidated)
{
    const bool ours = std::any_of(std::begin(kServices), std::end(kServices),
                                  [&](const char* service) { return interface == QLatin1String(service); });
    if (!ours)
        return;
    if (changed.contains(QStringLiteral("ActiveProfile")))
        set(changed.value(QStringLiteral("ActiveProfile")).toString() == QLatin1String(kSaverProfile));
    else if (invalidated.contains(QStringLiteral("ActiveProfile")))
        read();
}

void LowPowerMode::set(bool on)
{
    m_isOn = on;
    Q_EMIT isOnChanged(on);
}

} // namespace platform
