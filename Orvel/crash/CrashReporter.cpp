#include "CrashReporter.h"

#include "api/MainBundle.h"
#include "platform/AtomicFile.h"
#include "platform/UrlPolicy.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <execinfo.h>
#include <fcntl.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#ifndef ORVEL_CRASH_REPORT_URL
#define ORVEL_CRASH_REPORT_URL ""
#endif

namespace {

constexpr int kSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT, SIGTRAP};
constexpr int kMaxFrames = 64;

// Prepared by install(), read by the handler; the handler never allocates.
char g_folder[1024];
char g_header[512];
size_t g_headerLength = 0;
alignas(16) char g_altStack[64 * 1024];

// Async-signal-safe text helpers over a fixed buffer.
struct Line {
    char text[256];
    size_t length = 0;

    void add(const char* s)
    {
        while (*s && length < sizeof text)
            text[length++] = *s++;
    }
    void add(unsigned long long value, unsigned base = 10)
    {
        char digits[32];
        int count = 0;
        do {
            digits[count++] = "0123456789abcdef"[value % base];
            value /= base;
        } while (value && count < int(sizeof digits));
        while (count && length < sizeof text)
            text[length++] = digits[--count];
    }
};

void writeAll(int fd, const char* data, size_t length)
{
    while (length > 0) {
        const ssize_t written = ::write(fd, data, length);
        if (written <= 0)
            return;
        data += written;
        length -= size_t(written);
    }
}

const char* signalName(int sig)
{
    switch (sig) {
    case SIGSEGV: return "SIGSEGV";
    case SIGBUS: return "SIGBUS";
    case SIGILL: return "SIGILL";
    case SIGFPE: return "SIGFPE";
    case SIGABRT: return "SIGABRT";
    case SIGTRAP: return "SIGTRAP";
    default: return "signal";
    }
}

void onFatalSignal(int sig, siginfo_t* info, void*)
{
    const int savedErrno = errno;
    timespec now {};
    ::clock_gettime(CLOCK_REALTIME, &now);

    char path[sizeof g_folder + 64];
    size_t folderLength = std::strlen(g_folder);
    std::memcpy(path, g_folder, folderLength);
    Line name;
    name.add("/crash-");
    name.add(static_cast<unsigned long long>(now.tv_sec));
    name.add("-");
    name.add(static_cast<unsigned long long>(::getpid()));
    name.add(".txt");
    std::memcpy(path + folderLength, name.text, name.length);
    path[folderLength + name.length] = '\0';

    const int fd = ::open(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0) {
        writeAll(fd, g_header, g_headerLength);
        Line line;
        line.add("time: ");
        line.add(static_cast<unsigned long long>(now.tv_sec));
        line.add("\nsignal: ");
        line.add(static_cast<unsigned long long>(sig));
        line.add(" ");
        line.add(signalName(sig));
        line.add("\naddress: 0x");
        line.add(static_cast<unsigned long long>(reinterpret_cast<quintptr>(info ? info->si_addr : nullptr)), 16);
        line.add("\nbacktrace:\n");
        writeAll(fd, line.text, line.length);
        void* frames[kMaxFrames];
        const int count = ::backtrace(frames, kMaxFrames);
        ::backtrace_symbols_fd(frames, count, fd);
        ::close(fd);
    }

    // Let the default action end the process: at once for a raised signal, or when the faulting
    // instruction runs again.
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    ::sigemptyset(&fallback.sa_mask);
    ::sigaction(sig, &fallback, nullptr);
    ::raise(sig);
    errno = savedErrno;
}

void pruneOldReports(const QString& folder)
{
    const QStringList reports = CrashReporter::pendingReports(folder);
    for (qsizetype i = 0; i + CrashReporter::maxReports < reports.size(); ++i)
        QFile::remove(reports.at(i));
}

} // namespace

QString CrashReporter::defaultFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/crash");
}

bool CrashReporter::install(const QString& folder)
{
    const QByteArray encoded = QFile::encodeName(QDir(folder).absolutePath());
    if (encoded.isEmpty() || size_t(encoded.size()) >= sizeof g_folder)
        return false;
    if (!platform::makePrivateDirectory(folder))
        return false;
    pruneOldReports(folder);

    std::memcpy(g_folder, encoded.constData(), size_t(encoded.size()));
    g_folder[encoded.size()] = '\0';
    const MainBundle::Info bundle = MainBundle::info();
    const QByteArray header = QStringLiteral("Orvel crash report\nversion: %1 (%2)\n")
                                  .arg(bundle.shortVersion.value_or(QStringLiteral("unknown")),
                                       bundle.build.value_or(QStringLiteral("unknown")))
                                  .toUtf8()
                                  .left(qsizetype(sizeof g_header));
    std::memcpy(g_header, header.constData(), size_t(header.size()));
    g_headerLength = size_t(header.size());

    // The first backtrace() loads the unwinder, which allocates: done here, not in the handler.
    void* warmUp[1];
    ::backtrace(warmUp, 1);

    stack_t stack {};
    stack.ss_sp = g_altStack;
    stack.ss_size = sizeof g_altStack;
    ::sigaltstack(&stack, nullptr);

    struct sigaction action {};
    action.sa_sigaction = onFatalSignal;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    ::sigemptyset(&action.sa_mask);
    for (int sig : kSignals)
        ::sigaction(sig, &action, nullptr);
    return true;
}

QStringList CrashReporter::pendingReports(const QString& folder)
{
    QDir dir(folder);
    const QFileInfoList files =
        dir.entryInfoList({QStringLiteral("crash-*.txt")}, QDir::Files | QDir::NoSymLinks, QDir::Time | QDir::Reversed);
    QStringList paths;
    for (const QFileInfo& file : files)
        paths.append(file.absoluteFilePath());
    return paths;
}

QUrl CrashReporter::uploadTarget()
{
    QString text = qEnvironmentVariable("ORVEL_CRASH_REPORT_URL");
    if (text.isEmpty())
        text = QStringLiteral(ORVEL_CRASH_REPORT_URL);
    const QUrl url(text, QUrl::StrictMode);
    if (!url.userInfo().isEmpty() || !platform::isSecureOrLoopbackUrl(url))
        return {};
    return url;
}
