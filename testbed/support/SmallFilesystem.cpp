#include "SmallFilesystem.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

namespace testbed {

namespace {
constexpr char kInnerVariable[] = "ORVEL_SMALL_FILESYSTEM_RUN";
constexpr char kFiller[] = "/.filler";
}

SmallFilesystem::SmallFilesystem(qint64 bytes)
{
    if (qEnvironmentVariableIsSet(kInnerVariable)) {
        m_outer = false;
        mount(bytes);
    } else {
        runInner();
    }
}

SmallFilesystem::~SmallFilesystem()
{
    if (m_mounted)
        ::umount2(QFile::encodeName(m_dir.path()).constData(), MNT_DETACH);
}

void SmallFilesystem::runInner()
{
    const QString unshare = QStandardPaths::findExecutable(QStringLiteral("unshare"));
    if (unshare.isEmpty()) {
        m_error = QStringLiteral("no small file system: unshare(1) is not installed");
        return;
    }
    QString function = QString::fromLatin1(QTest::currentTestFunction());
    if (const char* tag = QTest::currentDataTag(); tag && *tag)
        function += QLatin1Char(':') + QString::fromUtf8(tag);
    // As root a mount namespace is enough; otherwise a user namespace makes us root inside it.
    QStringList arguments = ::geteuid() == 0 ? QStringList {QStringLiteral("-m")} : QStringList {QStringLiteral("-r"), QStringLiteral("-m")};
    arguments << QStringLiteral("--propagation") << QStringLiteral("private") << QCoreApplication::applicationFilePath() << function;

    QProcess inner;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(kInnerVariable), QStringLiteral("1"));
    inner.setProcessEnvironment(environment);
    inner.setProcessChannelMode(QProcess::MergedChannels);
    inner.start(unshare, arguments);
    const bool finished = inner.waitForFinished(120000);
    m_output = QString::fromLocal8Bit(inner.readAll());
    // Without the test's banner it was unshare that failed: no namespaces for us here.
    if (!m_output.contains(QLatin1String("Start testing"))) {
        m_error = QStringLiteral("no small file system: %1").arg(m_output.trimmed());
        return;
    }
    m_started = true;
    if (m_output.contains(QLatin1String("SKIP   :"))) {
        m_skipped = true;
        m_error = m_output.trimmed();
        return;
    }
    m_passed = finished && inner.exitStatus() == QProcess::NormalExit && inner.exitCode() == 0;
}

void SmallFilesystem::mount(qint64 bytes)
{
    if (!m_dir.isValid()) {
        m_error = QStringLiteral("no temporary folder");
        return;
    }
    const QByteArray options = "size=" + QByteArray::number(bytes) + ",mode=0700";
    if (::mount("tmpfs", QFile::encodeName(m_dir.path()).constData(), "tmpfs", MS_NOSUID | MS_NODEV, options.constData()) != 0) {
        m_error = QStringLiteral("no small file system: mount: %1").arg(QString::fromLocal8Bit(std::strerror(errno)));
        return;
    }
    m_mounted = true;
}

bool SmallFilesystem::fill(qint64 leave)
{
    const QByteArray filler = QFile::encodeName(m_dir.path() + QLatin1String(kFiller));
    const int fd = ::open(filler.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    const QByteArray chunk(4096, 'f');
    qint64 size = 0;
    bool full = false;
    for (;;) {
        const ssize_t written = ::write(fd, chunk.constData(), size_t(chunk.size()));
        if (written <= 0) {
            full = written < 0 && errno == ENOSPC;
            break;
        }
        size += written;
    }
    if (full && leave > 0)
        full = ::ftruncate(fd, std::max<qint64>(0, size - leave)) == 0;
    ::close(fd);
    return full;
}

void SmallFilesystem::release()
{
    QFile::remove(m_dir.path() + QLatin1String(kFiller));
}

} // namespace testbed
