#include "SecretServiceDaemon.h"

#include "Patience.h"
#include "PrivateSessionBus.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusReply>
#include <QDBusServiceWatcher>
#include <QDBusVariant>
#include <QDir>
#include <QEventLoop>
#include <QStandardPaths>
#include <QTimer>

#include <csignal>
#include <sys/prctl.h>

namespace testbed {

namespace {
const QString kName = QStringLiteral("org.freedesktop.secrets");
const QString kPath = QStringLiteral("/org/freedesktop/secrets");
const QString kService = QStringLiteral("org.freedesktop.Secret.Service");
}

SecretServiceDaemon::SecretServiceDaemon(const PrivateSessionBus& bus, Collection collection)
    : m_connectionName(QStringLiteral("secret-service-daemon-%1").arg(quintptr(this)))
    , m_connection(bus.connect(m_connectionName))
{
    const QString program = QStandardPaths::findExecutable(QStringLiteral("gnome-keyring-daemon"));
    if (program.isEmpty()) {
        m_error = QStringLiteral("gnome-keyring-daemon is not installed (package gnome-keyring)");
        return;
    }
    if (!bus.isRunning() || !m_connection.isConnected()) {
        m_error = QStringLiteral("no private bus: %1").arg(bus.startError());
        return;
    }
    if (m_connection.interface()->isServiceRegistered(kName)) {
        m_error = QStringLiteral("another Secret Service already runs on the bus");
        return;
    }

    // Its keyrings, control socket and settings stay in our folder.
    const QDir home(m_home.path());
    for (const char* folder : {"data", "config", "cache", "run"})
        home.mkdir(QString::fromLatin1(folder));
    QFile::setPermissions(home.filePath(QStringLiteral("run")), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus.address());
    env.insert(QStringLiteral("HOME"), home.path());
    env.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), home.filePath(QStringLiteral("cache")));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home.filePath(QStringLiteral("run")));
    m_daemon.setProcessEnvironment(env);
    // It prints its variables for a shell to take; nobody here wants them.
    m_daemon.setStandardOutputFile(QProcess::nullDevice());
    m_daemon.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // The daemon must not outlive a test that crashed.
    m_daemon.setChildProcessModifier([] { prctl(PR_SET_PDEATHSIG, SIGKILL); });
    // --unlock reads the login password from standard input up to its end, and makes the login
    // collection with it; without it there is none.
    QStringList arguments {QStringLiteral("--foreground"), QStringLiteral("--components=secrets")};
    if (collection == Collection::login)
        arguments << QStringLiteral("--unlock");
    m_daemon.start(program, arguments);
    if (!m_daemon.waitForStarted(kPatienceMs)) {
        m_error = QStringLiteral("cannot start gnome-keyring-daemon: %1").arg(m_daemon.errorString());
        return;
    }
    if (collection == Collection::login)
        m_daemon.write("orvel-test-login");
    m_daemon.closeWriteChannel();
    if (!waitForName(true)) {
        m_error = QStringLiteral("gnome-keyring-daemon did not take %1 on the bus").arg(kName);
        return;
    }
    if (collection == Collection::login && defaultCollection().isEmpty())
        m_error = QStringLiteral("gnome-keyring-daemon has no default collection");
}

SecretServiceDaemon::~SecretServiceDaemon()
{
    if (m_daemon.state() != QProcess::NotRunning) {
        m_daemon.terminate();
        if (!m_daemon.waitForFinished(3000)) {
            m_daemon.kill();
            m_daemon.waitForFinished(3000);
        }
        // The next daemon on this bus must find the name free.
        waitForName(false);
    }
    QDBusConnection::disconnectFromBus(m_connectionName);
}

bool SecretServiceDaemon::kill()
{
    if (m_daemon.state() == QProcess::NotRunning)
        return false;
    m_daemon.kill();
    m_daemon.waitForFinished(kPatienceMs);
    return waitForName(false);
}

bool SecretServiceDaemon::waitForName(bool present)
{
    QDBusServiceWatcher watcher(kName, m_connection,
                                present ? QDBusServiceWatcher::WatchForRegistration : QDBusServiceWatcher::WatchForUnregistration);
    QEventLoop loop;
    QObject::connect(&watcher, &QDBusServiceWatcher::serviceRegistered, &loop, &QEventLoop::quit);
    QObject::connect(&watcher, &QDBusServiceWatcher::serviceUnregistered, &loop, &QEventLoop::quit);
    // A daemon that gives up will never take the name.
    if (present)
        QObject::connect(&m_daemon, &QProcess::finished, &loop, &QEventLoop::quit);
    QTimer::singleShot(kPatienceMs, &loop, &QEventLoop::quit);
    // Asked after the watcher is in place, so a change in between is not missed.
    if (m_connection.interface()->isServiceRegistered(kName).value() != present)
        loop.exec();
    return m_connection.interface()->isServiceRegistered(kName).value() == present;
}

QString SecretServiceDaemon::defaultCollection()
{
    QDBusMessage call = QDBusMessage::createMethodCall(kName, kPath, kService, QStringLiteral("ReadAlias"));
    call << QStringLiteral("default");
    const QDBusReply<QDBusObjectPath> reply = m_connection.call(call, QDBus::Block, kPatienceMs);
    return reply.isValid() && reply.value().path() != QLatin1String("/") ? reply.value().path() : QString();
}

bool SecretServiceDaemon::lockDefaultCollection()
{
    const QString collection = defaultCollection();
    if (collection.isEmpty())
        return false;
    QDBusMessage call = QDBusMessage::createMethodCall(kName, kPath, kService, QStringLiteral("Lock"));
    call << QVariant::fromValue(QList<QDBusObjectPath> {QDBusObjectPath(collection)});
    const QDBusMessage reply = m_connection.call(call, QDBus::Block, kPatienceMs);
    if (reply.type() != QDBusMessage::ReplyMessage)
        return false;
    QDBusMessage get = QDBusMessage::createMethodCall(kName, collection, QStringLiteral("org.freedesktop.DBus.Properties"),
                                                      QStringLiteral("Get"));
    get << QStringLiteral("org.freedesktop.Secret.Collection") << QStringLiteral("Locked");
    const QDBusReply<QDBusVariant> locked = m_connection.call(get, QDBus::Block, kPatienceMs);
    return locked.isValid() && locked.value().variant().toBool();
}

} // namespace testbed
