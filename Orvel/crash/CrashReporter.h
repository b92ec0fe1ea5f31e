#pragma once

#include <QString>
#include <QStringList>
#include <QUrl>

// Writes a small text report when the app dies of a fatal signal (SIGSEGV, SIGBUS, SIGILL,
// SIGFPE, SIGABRT, SIGTRAP): the app's version, the signal, the faulting address and a backtrace.
// Reports go to "crash" in the per-user data folder, one file per crash ("crash-<time>-<pid>.txt",
// mode 0600); CrashReportOffer offers them for upload at the next start.
//
// The handler runs on its own stack and uses only async-signal-safe calls (open, write, close,
// clock_gettime, backtrace_symbols_fd); everything it needs is prepared by install(). Afterwards
// the signal's default action ends the process as before, so core dumps still happen.
class CrashReporter {
public:
    CrashReporter() = delete;

    // Reports kept at most; older ones are removed at install().
    static constexpr int maxReports = 10;

    // The reporter's configuration call, once at start-up. Creates the folder (0700) and installs
    // the handlers; false when the folder cannot be made or is too long a path.
    static bool install(const QString& folder = defaultFolder());
    // "crash" in the app's per-user data folder.
    static QString defaultFolder();

    // The reports waiting in the folder, oldest first; links are no reports.
    static QStringList pendingReports(const QString& folder = defaultFolder());

    // Where reports are sent: ORVEL_CRASH_REPORT_URL from the environment, else the build setting
    // of the same name; https, or plain http to a loopback host only. Empty when none is usable.
    static QUrl uploadTarget();
};
