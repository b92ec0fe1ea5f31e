#include "LocalSocketServer.h"

#include "Clock.h"
#include "ProviderSocket.h"

#include <QFile>
#include <QHash>
#include <QLocalSocket>
#include <QLoggingCategory>
#include <QSocketNotifier>

#include <algorithm>
#include <utility>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

Q_LOGGING_CATEGORY(lcLocalServer, "orvel.localserver")

namespace platform {

namespace {
// Accepts taken in one wake-up, so a flood cannot starve the rest of the event loop.
constexpr int kAcceptBatch = 32;

QString errnoText(int number)
{
    return QString::fromLocal8Bit(std::strerror(number));
}

int openSpare()
{
    return ::open("/dev/null", O_RDONLY | O_CLOEXEC);
}

// The lock file at path, held; -1 with errno (EWOULDBLOCK: another process holds it).
int takeLock(const QByteArray& path)
{
    // A holder that is just ending removes the file it locked; whoever opened that file before it
    // went would lock a file no one else sees, so only the file still at the path counts.
    for (int attempt = 0; attempt < 8; ++attempt) {
        const int fd = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd < 0)
            return -1;
        struct stat held {};
        if (::fstat(fd, &held) != 0 || !S_ISREG(held.st_mode) || held.st_uid != ::geteuid()) {
            ::close(fd);
            errno = EPERM;
            return -1;
        }
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            const int number = errno;
            ::close(fd);
            errno = number;
            return -1;
        }
        struct stat current {};
        if (::lstat(path.constData(), &current) == 0 && current.st_dev == held.st_dev && current.st_ino == held.st_ino)
            return fd;
        ::close(fd);
    }
    errno = EWOULDBLOCK;
    return -1;
}
}

LocalSocketServer::LocalSocketServer(Limits limits, QObject* parent)
    : QObject(parent)
    , m_limits(limits)
{
}

LocalSocketServer::~LocalSocketServer()
{
    close();
}

QString LocalSocketServer::lockPathFor(const QString& socketPath)
{
    const QString suffix = QStringLiteral(".sock");
    const QString base = socketPath.endsWith(suffix) ? socketPath.chopped(suffix.size()) : socketPath;
    return base + QStringLiteral(".lock");
}

LocalSocketServer::ListenResult LocalSocketServer::listen(const QString& path, QString* error)
{
    close();
    auto fail = [&](const QString& why, ListenResult result = ListenResult::failed) {
        if (error)
            *error = why;
        close();
        return result;
    };
    const QByteArray encoded = QFile::encodeName(path);
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    if (encoded.isEmpty() || encoded.size() >= qsizetype(sizeof(address.sun_path)))
        return fail(QStringLiteral("%1: the socket path is too long").arg(path));
    std::memcpy(address.sun_path, encoded.constData(), size_t(encoded.size()));

    m_path = path;
    m_lockPath = lockPathFor(path);
    m_lockFd = takeLock(QFile::encodeName(m_lockPath));
    if (m_lockFd < 0) {
        const int number = errno;
        if (number == EWOULDBLOCK)
            return fail(QStringLiteral("another process already listens on %1").arg(path), ListenResult::busy);
        return fail(QStringLiteral("%1: %2").arg(m_lockPath, errnoText(number)));
    }

    // The lock is ours, so a socket at the path was left by a listener that is gone. Only a socket
    // of our own is cleared; anything else stays and is reported.
    struct stat existing {};
    if (::lstat(encoded.constData(), &existing) == 0
        && (!S_ISSOCK(existing.st_mode) || existing.st_uid != ::geteuid() || ::unlink(encoded.constData()) != 0))
        return fail(QStringLiteral("%1 is in the way").arg(path));

    m_fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (m_fd < 0)
        return fail(QStringLiteral("%1: %2").arg(path, errnoText(errno)));
    struct stat bound {};
    if (::bind(m_fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0
        || ::chmod(encoded.constData(), 0600) != 0 || ::listen(m_fd, SOMAXCONN) != 0
        || ::lstat(encoded.constData(), &bound) != 0)
        return fail(QStringLiteral("%1: %2").arg(path, errnoText(errno)));
    m_socketInode = bound.st_ino;
    m_spareFd = openSpare();

    m_notifier = new QSocketNotifier(m_fd, QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &LocalSocketServer::acceptPending);
    return ListenResult::listening;
}

void LocalSocketServer::close()
{
    delete m_notifier;
    m_notifier = nullptr;
    m_backOff = std::chrono::milliseconds(0);
    if (m_fd >= 0) {
        // Only the socket we bound goes, never one that replaced it.
        const QByteArray encoded = QFile::encodeName(m_path);
        struct stat st {};
        if (::lstat(encoded.constData(), &st) == 0 && S_ISSOCK(st.st_mode) && st.st_ino == m_socketInode)
            ::unlink(encoded.constData());
        ::close(m_fd);
        m_fd = -1;
    }
    if (m_lockFd >= 0) {
        // Removed while still held: a later listener checks that the file it locked is still there.
        ::unlink(QFile::encodeName(m_lockPath).constData());
        ::close(m_lockFd);
        m_lockFd = -1;
    }
    if (m_spareFd >= 0) {
        ::close(m_spareFd);
        m_spareFd = -1;
    }
}

int LocalSocketServer::connectionCount() const
{
    return int(std::count_if(m_held.cbegin(), m_held.cend(), [](const Held& held) {
        return held.socket && held.socket->state() == QLocalSocket::ConnectedState;
    }));
}

void LocalSocketServer::acceptPending()
{
    for (int i = 0; i < kAcceptBatch && m_fd >= 0; ++i) {
        const int fd = ::accept4(m_fd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd >= 0) {
            m_backOff = std::chrono::milliseconds(0);
            admit(fd);
            continue;
        }
        const int number = errno;
        if (number == EINTR || number == ECONNABORTED)
            continue;
        if (number == EAGAIN || number == EWOULDBLOCK)
            return;
        if (m_backOff.count() == 0)
            qCWarning(lcLocalServer).noquote() << m_path << "cannot take connections for now:" << errnoText(number);
        dropHead();
        backOff();
        return;
    }
}

void LocalSocketServer::dropHead()
{
    if (m_spareFd < 0)
        return;
    ::close(m_spareFd);
    const int fd = ::accept4(m_fd, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd >= 0)
        ::close(fd);
    m_spareFd = openSpare();
}

void LocalSocketServer::backOff()
{
    m_backOff = m_backOff.count() == 0 ? firstBackOff : std::min(m_backOff * 2, longestBackOff);
    m_notifier->setEnabled(false);
    // Tied to the notifier: a close meanwhile drops the retry.
    Clock::shared().schedule(m_backOff, m_notifier, [this] {
        if (m_spareFd < 0)
            m_spareFd = openSpare();
        m_notifier->setEnabled(true);
    });
}

void LocalSocketServer::admit(int fd)
{
    if (!ProviderSocket::isTrustedPeer(fd)) {
        ++m_refused;
        qCWarning(lcLocalServer).noquote() << m_path << "refused a peer of another user";
        ::close(fd);
        return;
    }
    const pid_t peer = ProviderSocket::peerPid(fd).value_or(0);
    if (!makeRoom(peer)) {
        ::close(fd);
        return;
    }
    m_turningAway = false;
    auto* socket = new QLocalSocket(this);
    if (!socket->setSocketDescriptor(fd, QLocalSocket::ConnectedState, QIODevice::ReadWrite)) {
        ::close(fd);
        delete socket;
        return;
    }
    // A peer that wrote before it was accepted has spoken already.
    char first;
    const bool spoke = ::recv(fd, &first, 1, MSG_PEEK | MSG_DONTWAIT) > 0;
    m_held.append(Held {socket, peer, spoke});
    connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
        for (Held& held : m_held) {
            if (held.socket == socket)
                held.spoke = true;
        }
    });
    Q_EMIT newConnection(socket);
}

void LocalSocketServer::prune()
{
    m_held.removeIf([](const Held& held) { return !held.socket || held.socket->state() != QLocalSocket::ConnectedState; });
}

bool LocalSocketServer::makeRoom(pid_t peer)
{
    prune();
    // Closes the oldest connection that passes the test; false when none does.
    auto closeOldest = [this](auto&& matches) {
        const auto it = std::find_if(m_held.begin(), m_held.end(), matches);
        if (it == m_held.end())
            return false;
        const QPointer<QLocalSocket> socket = it->socket;
        m_held.erase(it);
        // Its owner hears "disconnected" and lets it go.
        socket->abort();
        return true;
    };
    auto heldBy = [this](pid_t of, bool silentOnly) {
        return std::count_if(m_held.cbegin(), m_held.cend(),
                             [of, silentOnly](const Held& held) { return held.peer == of && !(silentOnly && held.spoke); });
    };
    // Said once for a run of refusals, so a flood does not flood the log too.
    auto turnAway = [this](const char* why) {
        if (!std::exchange(m_turningAway, true))
            qCWarning(lcLocalServer).noquote() << m_path << "turns connections away:" << why;
        return false;
    };
    const auto silentOfPeer = [peer](const Held& held) { return !held.spoke && held.peer == peer; };
    if (heldBy(peer, true) >= m_limits.silentPerPeer || heldBy(peer, false) >= m_limits.perPeer)
        closeOldest(silentOfPeer);
    if (heldBy(peer, false) >= m_limits.perPeer)
        return turnAway("its process holds all the places one process may");
    if (m_held.size() < m_limits.connections || closeOldest([](const Held& held) { return !held.spoke; }))
        return true;

    // Every place is held by a connection that spoke. The peer holding the most (of equals, the one
    // that got there first) gives its oldest up to a peer holding at least two fewer.
    QHash<pid_t, qsizetype> counts;
    pid_t fullest = 0;
    for (const Held& held : std::as_const(m_held)) {
        const qsizetype count = ++counts[held.peer];
        if (count > counts.value(fullest))
            fullest = held.peer;
    }
    if (counts.value(fullest) >= counts.value(peer) + 2)
        return closeOldest([fullest](const Held& held) { return held.peer == fullest; });
    return turnAway("all places are in use");
}

} // namespace platform
