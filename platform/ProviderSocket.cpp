#include "ProviderSocket.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QSysInfo>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace platform::ProviderSocket {

namespace {
std::atomic<qint64> g_expectedPeerUid {-1};

void setError(QString* error, const QString& text)
{
    if (error)
        *error = text;
}

QString errnoText()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}

// lstat: a link in place of the folder or socket is refused, never followed.
bool checkOwnedPath(const QString& path, mode_t expectedType, bool privateMode, QString* error)
{
    struct stat st {};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0) {
        setError(error, QStringLiteral("%1: %2").arg(path, errnoText()));
        return false;
    }
    if ((st.st_mode & S_IFMT) != expectedType) {
        setError(error, QStringLiteral("%1 is not of the expected kind").arg(path));
        return false;
    }
    if (st.st_uid != ::geteuid()) {
        setError(error, QStringLiteral("%1 belongs to another user").arg(path));
        return false;
    }
    if (privateMode && (st.st_mode & 077) != 0) {
        setError(error, QStringLiteral("%1 is open to other users").arg(path));
        return false;
    }
    return true;
}
}

bool isValidBundleIdentifier(const QString& bundleIdentifier)
{
    static const QRegularExpression pattern(QStringLiteral("^[A-Za-z0-9-]+(\\.[A-Za-z0-9-]+)*$"));
    return !bundleIdentifier.isEmpty() && bundleIdentifier.size() <= 255
        && pattern.match(bundleIdentifier).hasMatch();
}

QString folder()
{
    const QString runtime = QFile::decodeName(qgetenv("XDG_RUNTIME_DIR"));
    if (runtime.isEmpty() || !runtime.startsWith(QLatin1Char('/')))
        return {};
    return runtime + QStringLiteral("/orvel");
}

QString path(const QString& bundleIdentifier, QString* error)
{
    if (!isValidBundleIdentifier(bundleIdentifier)) {
        setError(error, QStringLiteral("the provider bundle identifier is not valid"));
        return {};
    }
    const QString dir = folder();
    if (dir.isEmpty()) {
        setError(error, QStringLiteral("XDG_RUNTIME_DIR is not set"));
        return {};
    }
    const QString result = dir + QLatin1Char('/') + bundleIdentifier + QStringLiteral(".sock");
    static_assert(maxPathLength < qsizetype(sizeof(sockaddr_un::sun_path)));
    if (QFile::encodeName(result).size() > maxPathLength) {
        setError(error, QStringLiteral("the provider socket path is too long"));
        return {};
    }
    return result;
}

bool checkFolder(QString* error)
{
    const QString dir = folder();
    if (dir.isEmpty()) {
        setError(error, QStringLiteral("XDG_RUNTIME_DIR is not set"));
        return false;
    }
    return checkOwnedPath(dir, S_IFDIR, true, error);
}

bool prepareFolder(QString* error)
{
    const QString dir = folder();
    if (dir.isEmpty()) {
        setError(error, QStringLiteral("XDG_RUNTIME_DIR is not set"));
        return false;
    }
    return preparePrivateFolder(dir, error);
}

namespace {
// Where the fallback folder's name is kept: beside the sockets in the runtime folder, or, without
// one, in our cache folder under a name of this host (a home may be shared between machines,
// each with its own /tmp).
QString fallbackRecord(QString* error)
{
    if (!folder().isEmpty())
        return prepareFolder(error) ? folder() + QStringLiteral("/socket-folder") : QString();
    const QString cache = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
    if (!cache.startsWith(QLatin1Char('/')) || !QDir().mkpath(cache)) {
        setError(error, QStringLiteral("neither XDG_RUNTIME_DIR nor a cache folder is usable"));
        return {};
    }
    const QString dir = cache + QStringLiteral("/orvel");
    if (!preparePrivateFolder(dir, error))
        return {};
    static const QRegularExpression unsafe(QStringLiteral("[^A-Za-z0-9.-]"));
    const QString host = QSysInfo::machineHostName().replace(unsafe, QStringLiteral("_")).left(64);
    return dir + QStringLiteral("/socket-folder-") + (host.isEmpty() ? QStringLiteral("localhost") : host);
}

// Only a name mkdtemp gave us is taken from the record, never another folder written there.
bool isFallbackName(const QString& dir)
{
    const QRegularExpression pattern(QStringLiteral("^/tmp/orvel-%1-[A-Za-z0-9]{6}$").arg(::geteuid()));
    return pattern.match(dir).hasMatch();
}
}

QString fallbackFolder(QString* error)
{
    const QString record = fallbackRecord(error);
    if (record.isEmpty())
        return {};
    const int fd = ::open(QFile::encodeName(record).constData(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        setError(error, QStringLiteral("%1: %2").arg(record, errnoText()));
        return {};
    }
    const auto closeRecord = qScopeGuard([fd] { ::close(fd); });
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid() || (st.st_mode & 077) != 0) {
        setError(error, QStringLiteral("%1 is not a private file of ours").arg(record));
        return {};
    }
    // Held until the record is closed: a start at the same moment reads what this one wrote.
    while (::flock(fd, LOCK_EX) != 0) {
        if (errno != EINTR) {
            setError(error, QStringLiteral("%1: %2").arg(record, errnoText()));
            return {};
        }
    }
    char recorded[128];
    const ssize_t length = ::pread(fd, recorded, sizeof(recorded), 0);
    const QString kept = length > 0 ? QFile::decodeName(QByteArray(recorded, length).trimmed()) : QString();
    if (isFallbackName(kept) && checkOwnedPath(kept, S_IFDIR, true, nullptr))
        return kept;

    QByteArray made = QFile::encodeName(QStringLiteral("/tmp/orvel-%1-XXXXXX").arg(::geteuid()));
    if (!::mkdtemp(made.data())) {
        setError(error, QStringLiteral("cannot make a socket folder in /tmp: %1").arg(errnoText()));
        return {};
    }
    const QByteArray line = made + '\n';
    if (::ftruncate(fd, 0) != 0 || ::pwrite(fd, line.constData(), size_t(line.size()), 0) != line.size()) {
        setError(error, QStringLiteral("%1: %2").arg(record, errnoText()));
        ::rmdir(made.constData());
        return {};
    }
    return QFile::decodeName(made);
}

bool preparePrivateFolder(const QString& dir, QString* error)
{
    if (::mkdir(QFile::encodeName(dir).constData(), 0700) != 0 && errno != EEXIST) {
        setError(error, QStringLiteral("%1: %2").arg(dir, errnoText()));
        return false;
    }
    return checkOwnedPath(dir, S_IFDIR, true, error);
}

namespace {
std::optional<struct ucred> peerCredentials(int fd)
{
    struct ucred cred {};
    socklen_t len = sizeof(cred);
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || len != sizeof(cred))
        return std::nullopt;
    return cred;
}
}

std::optional<uid_t> peerUid(int fd)
{
    const auto cred = peerCredentials(fd);
    return cred ? std::optional<uid_t>(cred->uid) : std::nullopt;
}

std::optional<pid_t> peerPid(int fd)
{
    const auto cred = peerCredentials(fd);
    return cred && cred->pid > 0 ? std::optional<pid_t>(cred->pid) : std::nullopt;
}

bool isTrustedPeer(int fd)
{
    const auto uid = peerUid(fd);
    const qint64 expected = g_expectedPeerUid.load();
    return uid && qint64(*uid) == (expected >= 0 ? expected : qint64(::geteuid()));
}

void setExpectedPeerUidForTesting(std::optional<uid_t> uid)
{
    g_expectedPeerUid.store(uid ? qint64(*uid) : -1);
}

int connectToProvider(const QString& bundleIdentifier, QString* error)
{
    const QString socketPath = path(bundleIdentifier, error);
    return socketPath.isEmpty() ? -1 : connectToSocket(socketPath, error);
}

int connectToSocket(const QString& socketPath, QString* error)
{
    const QByteArray encoded = QFile::encodeName(socketPath);
    if (encoded.size() > maxPathLength) {
        setError(error, QStringLiteral("the socket path is too long"));
        return -1;
    }
    if (!checkOwnedPath(QFileInfo(socketPath).path(), S_IFDIR, true, error)
        || !checkOwnedPath(socketPath, S_IFSOCK, false, error))
        return -1;

    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        setError(error, errnoText());
        return -1;
    }
    sockaddr_un addr {};
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, encoded.constData(), size_t(encoded.size()));
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof(addr)) != 0) {
        setError(error, QStringLiteral("%1: %2").arg(socketPath, errnoText()));
        ::close(fd);
        return -1;
    }
    if (!isTrustedPeer(fd)) {
        setError(error, QStringLiteral("the provider runs as another user"));
        ::close(fd);
        return -1;
    }
    return fd;
}

} // namespace platform::ProviderSocket
