#include "platform/LowPowerMode.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>
#include <QDBusVariant>
#include <QPointer>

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

// Asks the first running service for its profile, without starting one.
void LowPowerMode::read()
{
    QDBusConnectionInterface* names = m_bus.interface();
    QString running;
    for (const char* service : kServices) {
        const QString name = QString::fromLatin1(service);
        if (names && names->isServiceRegistered(name).value()) {
            running = name;
            break;
        }
    }
    if (running.isEmpty()) {
        set(false);
        return;
    }
    QDBusMessage get = QDBusMessage::createMethodCall(running, pathOf(running), QStringLiteral("org.freedesktop.DBus.Properties"),
                                                      QStringLiteral("Get"));
    get << running << QStringLiteral("ActiveProfile");
    get.setAutoStartService(false);
    auto* call = new QDBusPendingCallWatcher(m_bus.asyncCall(get), this);
    connect(call, &QDBusPendingCallWatcher::finished, this, [this, running](QDBusPendingCallWatcher* watcher) {
        watcher->deleteLater();
        const QDBusPendingReply<QDBusVariant> reply = *watcher;
        m_service = reply.isError() ? QString() : running;
        set(!reply.isError() && reply.value().variant().toString() == QLatin1String(kSaverProfile));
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
