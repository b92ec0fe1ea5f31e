#pragma once

#include "ScopedEnv.h"
#include "SocketTempDir.h"

#include <QDBusConnection>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

#include <optional>

namespace testbed {

// A bus daemon of the test's own for the life of the object, so bus tests never touch the user's
// session bus. With exportAddress DBUS_SESSION_BUS_ADDRESS points at it meanwhile, for child
// processes too; without, only connections made to address() reach it.
class PrivateSessionBus {
public:
    explicit PrivateSessionBus(bool exportAddress = true);
    ~PrivateSessionBus();
    PrivateSessionBus(const PrivateSessionBus&) = delete;
    PrivateSessionBus& operator=(const PrivateSessionBus&) = delete;

    bool isRunning() const { return !m_address.isEmpty(); }
    QString startError() const { return m_error; }
    QString address() const { return m_address; }

    // A new connection of this process to the bus, under its own name.
    QDBusConnection connect(const QString& name) const;

private:
    SocketTempDir m_dir; // the bus socket lives here
    QProcess m_daemon;
    QString m_address;
    QString m_error;
    std::optional<testbed::ScopedEnv> m_addressEnv;
};

} // namespace testbed
