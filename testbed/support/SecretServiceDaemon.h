#pragma once

#include <QDBusConnection>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

namespace testbed {

class PrivateSessionBus;

// A real Secret Service for the life of the object: gnome-keyring's secrets component on the given
// private bus, its login collection created and unlocked with a password of its own and kept in a
// throw-away folder (or, asked so, with no collection at all: storing would need a new keyring's
// password). Ready once its name is on the bus; ended on destruction, and by the system when the
// test process dies.
class SecretServiceDaemon {
public:
    enum class Collection { login, none };
    explicit SecretServiceDaemon(const PrivateSessionBus& bus, Collection collection = Collection::login);
    ~SecretServiceDaemon();
    SecretServiceDaemon(const SecretServiceDaemon&) = delete;
    SecretServiceDaemon& operator=(const SecretServiceDaemon&) = delete;

    bool isRunning() const { return m_error.isEmpty(); }
    QString startError() const { return m_error; }

    // Locks the default collection through the service's own interface, as a screen lock or the
    // user would; true once the collection reports itself locked.
    bool lockDefaultCollection();
    // Ends the daemon at once, as a crash would, and waits until its name has left the bus.
    bool kill();

private:
    bool waitForName(bool present);
    QString defaultCollection();

    QTemporaryDir m_home;
    QProcess m_daemon;
    QString m_connectionName;
    QDBusConnection m_connection;
    QString m_error;
};

} // namespace testbed
