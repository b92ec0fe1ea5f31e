#pragma once

#include "support/PrivateSessionBus.h"

#include <QDBusContext>
#include <QDBusVariant>
#include <QHash>
#include <QMutex>
#include <QObject>
#include <QThread>

#include <atomic>

// The settings interface of the desktop portal, served from its own thread so that blocking
// calls made on the test's thread get answered.
class FakePortalSettings : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Settings")
public:
    void setValue(const QString& nameSpace, const QString& key, const QVariant& value);
    void setStuck(bool stuck) { m_stuck = stuck; }

public Q_SLOTS:
    QDBusVariant Read(const QString& nameSpace, const QString& key);

Q_SIGNALS:
    void SettingChanged(const QString& nameSpace, const QString& key, const QDBusVariant& value);

private:
    QMutex m_mutex;
    QHash<QString, QVariant> m_values;
    std::atomic<bool> m_stuck = false;
};

// A private session bus (its own dbus-daemon) on which a fake portal can be started.
class FakePortal {
public:
    FakePortal();
    ~FakePortal();
    FakePortal(const FakePortal&) = delete;
    FakePortal& operator=(const FakePortal&) = delete;

    QString address() const { return m_bus.address(); }
    bool busRunning() const { return m_bus.isRunning(); }

    // Claims the portal's name and serves the settings object.
    bool startPortal();
    // Sets a value; with announce the portal also emits SettingChanged.
    void set(const QString& nameSpace, const QString& key, const QVariant& value, bool announce);
    // A stuck portal never answers Read in time.
    void setStuck(bool stuck);

private:
    testbed::PrivateSessionBus m_bus;
    QThread m_thread;
    FakePortalSettings* m_settings = nullptr;
};
