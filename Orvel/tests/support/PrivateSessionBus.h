#pragma once

#include "support/ScopedEnv.h"

#include <QDBusConnection>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

#include <optional>

// A bus daemon of the test's own for the life of the object, so bus tests never touch the user's
// session bus. DBUS_SESSION_BUS_ADDRESS points at it meanwhile, for child processes too.
class PrivateSessionBus {
public:
    PrivateSessionBus();
    ~PrivateSessionBus();
    PrivateSessionBus(const PrivateSessionBus&) = delete;
    PrivateSessionBus& operator=(const PrivateSessionBus&) = delete;

    bool isRunning() const { return !m_address.isEmpty(); }
    QString startError() const { return m_error; }
    QString address() const { return m_address; }

    // A new connection of this process to the bus, under its own name.
    QDBusConnection connect(const QString& name) const;

private:
    QTemporaryDir m_dir;
    QProcess m_daemon;
    QString m_address;
    QString m_error;
    std::optional<testbed::ScopedEnv> m_addressEnv;
};
