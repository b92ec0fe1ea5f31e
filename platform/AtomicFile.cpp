#include "AtomicFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

// Temporary files are named ".<target>.orvel-tmp-<pid>-<random>", so the clean-up at start can
// tell them apart and see whether their writer still runs.
constexpr char kTempMarker[] = ".orvel-tmp-";
// Leaves room for the marker, a pid and the random part within a file name's 255 bytes.
constexpr qsizetype kMaxTargetNameBytes = 200;
constexpr qint64 kAbandonedAfterSeconds = 3600;

bool fail(QString* error, const QString& what, int code)
{
    if (error)
        *error = QStringLiteral("%1: %2").arg(what, QString::fromLocal8Bit(std::strerror(code)));
    return false;
}

int closeChecked(int fd)
{
    // A close interrupted by a signal has still released the descriptor on Linux: never retry.
    return ::close(fd) == 0 || errno == EINTR ? 0 : errno;
}

bool writeAll(int fd, const QByteArray& data, int* code)
{
    const char* next = data.constData();
    qsizetype left = data.size();
    while (left > 0) {
        const ssize_t written = ::write(fd, next, size_t(std::min<qsizetype>(left, 1 << 30)));
        if (written < 0) {
            if (errno == EINTR)
                continue;
            *code = errno;
            return false;
        }
        if (written == 0) {
            *code = ENOSPC;
            return false;
        }
        next += written;
        left -= written;
    }
    return true;
}

// The folder entry of a rename reaches the disk only when the folder itself is flushed. Some file
// systems refuse to flush a folder; the file's own contents are safe either way.
void syncFolder(const QByteArray& folder)
{
    const int fd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    ::fsync(fd);
    ::close(fd);
}

QByteArray temporaryPath(const QByteArray& folder, QString name)
{
    while (QFile::encodeName(name).size() > kMaxTargetNameBytes)
        name.chop(1);
    static constexpr char alphabet[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    QByteArray random(6, '\0');
    for (char& c : random)
        c = alphabet[QRandomGenerator::global()->bounded(int(sizeof alphabet - 1))];
    return folder + "/." + QFile::encodeName(name) + kTempMarker + QByteArray::number(::getpid()) + '-' + random;
}

bool writeAtomically(const QString& path, const QByteArray& data, bool flush, QString* error)
{
    const QFileInfo info(path);
    const QString folder = info.absolutePath();
    if (info.fileName().isEmpty()) {
        if (error)
            *error = QStringLiteral("%1: not a file name").arg(path);
        return false;
    }
    if (!QFileInfo(folder).isDir() && !makePrivateDirectory(folder, error))
        return false;
    const QByteArray target = QFile::encodeName(info.absoluteFilePath());
    const QByteArray encodedFolder = QFile::encodeName(folder);

    QByteArray temporary;
    int fd = -1;
    for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {
        temporary = temporaryPath(encodedFolder, info.fileName());
        // O_EXCL never follows a link: a name already taken, whatever it is, means another name.
        fd = ::open(temporary.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0 && errno != EEXIST)
            return fail(error, QStringLiteral("Could not create a file beside %1").arg(path), errno);
    }
    if (fd < 0)
        return fail(error, QStringLiteral("Could not create a file beside %1").arg(path), EEXIST);

    int code = 0;
    // The umask may have taken bits from 0600; the file gets exactly 0600.
    bool ok = ::fchmod(fd, 0600) == 0 || (code = errno, false);
    ok = ok && writeAll(fd, data, &code);
    // Some file systems report a full disk only when the data is flushed.
    ok = ok && (!flush || ::fsync(fd) == 0 || (code = errno, false));
    const int closeError = closeChecked(fd);
    if (ok && closeError != 0) {
        ok = false;
        code = closeError;
    }
    // rename() replaces a link at the target by the new file and leaves what it pointed to alone.
    ok = ok && (::rename(temporary.constData(), target.constData()) == 0 || (code = errno, false));
    if (!ok) {
        ::unlink(temporary.constData());
        return fail(error, QStringLiteral("Could not write %1").arg(path), code);
    }
    if (flush)
        syncFolder(encodedFolder);
    return true;
}

bool isProcessGone(qint64 pid)
{
    if (pid <= 0 || pid == ::getpid())
        return false;
    return ::kill(pid_t(pid), 0) != 0 && errno == ESRCH;
}

} // namespace

bool writeFileAtomically(const QString& path, const QByteArray& data, QString* error)
{
    return writeAtomically(path, data, true, error);
}

bool writeFileAtomicallyUnflushed(const QString& path, const QByteArray& data, QString* error)
{
    return writeAtomically(path, data, false, error);
}

bool syncFile(const QString& path, QString* error)
{
    const QByteArray encoded = QFile::encodeName(path);
    const int fd = ::open(encoded.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return fail(error, QStringLiteral("Could not open %1").arg(path), errno);
    const int code = ::fsync(fd) == 0 ? 0 : errno;
    ::close(fd);
    if (code != 0)
        return fail(error, QStringLiteral("Could not flush %1").arg(path), code);
    syncFolder(QFile::encodeName(QFileInfo(path).absolutePath()));
    return true;
}

bool makePrivateDirectory(const QString& path, QString* error)
{
    const QString absolute = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    const QStringList parts = absolute.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    QString prefix;
    for (qsizetype i = 0; i < parts.size(); ++i) {
        prefix += QLatin1Char('/') + parts.at(i);
        const QByteArray encoded = QFile::encodeName(prefix);
        const bool leaf = i == parts.size() - 1;
        struct stat st {};
        if (::lstat(encoded.constData(), &st) != 0) {
            if (errno != ENOENT)
                return fail(error, prefix, errno);
            if (::mkdir(encoded.constData(), 0700) != 0 && errno != EEXIST)
                return fail(error, QStringLiteral("Could not create %1").arg(prefix), errno);
            // The umask may have taken bits from 0700.
            if (::lstat(encoded.constData(), &st) != 0)
                return fail(error, prefix, errno);
            if (S_ISDIR(st.st_mode) && (st.st_mode & 07777) != 0700 && st.st_uid == ::geteuid())
                ::chmod(encoded.constData(), 0700);
            continue;
        }
        if (S_ISLNK(st.st_mode)) {
            // A link the user put in place of a folder is theirs: follow it, but change nothing.
            if (::stat(encoded.constData(), &st) != 0)
                return fail(error, prefix, errno);
            if (!S_ISDIR(st.st_mode))
                return fail(error, prefix, ENOTDIR);
            continue;
        }
        if (!S_ISDIR(st.st_mode))
            return fail(error, prefix, ENOTDIR);
        // Only the folder asked for is ours to close; its parents (home, ~/.config) are the user's.
        if (leaf && st.st_uid == ::geteuid() && (st.st_mode & 077) != 0 && ::chmod(encoded.constData(), 0700) != 0)
            return fail(error, QStringLiteral("Could not close %1 to other users").arg(prefix), errno);
    }
    return true;
}

int removeInterruptedWrites(const QString& folder)
{
    static const QRegularExpression pattern(QStringLiteral("^\\..+\\.orvel-tmp-([0-9]+)-[A-Za-z0-9]{6}$"));
    const QDir dir(folder);
    const QStringList names = dir.entryList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    const qint64 now = qint64(std::time(nullptr));
    int removed = 0;
    for (const QString& name : names) {
        const QRegularExpressionMatch match = pattern.match(name);
        if (!match.hasMatch())
            continue;
        const QByteArray encoded = QFile::encodeName(dir.filePath(name));
        struct stat st {};
        if (::lstat(encoded.constData(), &st) != 0 || st.st_uid != ::geteuid())
            continue;
        // A writer that still runs may be between its write and its rename.
        if (!isProcessGone(match.captured(1).toLongLong()) && now - qint64(st.st_mtime) < kAbandonedAfterSeconds)
            continue;
        if (::unlink(encoded.constData()) == 0)
            ++removed;
    }
    return removed;
}

} // namespace platform
