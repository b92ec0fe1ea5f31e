#pragma once

#include <QByteArray>
#include <QStandardPaths>
#include <QtGlobal>
#include <QString>
#include <QThread>

#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

// A private X server (Xvfb) for benchmarks that measure what reaches a screen and for tests of what
// only a real X server does; stopped with it.
class XvfbServer {
public:
    XvfbServer() = default;
    XvfbServer(const XvfbServer&) = delete;
    XvfbServer& operator=(const XvfbServer&) = delete;
    ~XvfbServer()
    {
        if (m_pid <= 0)
            return;
        ::kill(m_pid, SIGTERM);
        for (int i = 0; i < 100 && ::waitpid(m_pid, nullptr, WNOHANG) != m_pid; ++i)
            QThread::msleep(50);
    }

    // The display's name (":N") once started.
    QByteArray name() const { return m_name; }

    // Programs started from now on show on this display through Qt's X11 platform, and run on
    // (none quits at its first frame unless its run asks for it).
    void hostPrograms() const
    {
        qputenv("DISPLAY", m_name);
        qputenv("QT_QPA_PLATFORM", "xcb");
        qunsetenv("ORVEL_EXIT_AT_FIRST_PAINT");
    }

    bool start(QString* error, const QByteArray& screen = "1280x1024x24")
    {
        const QByteArray xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb")).toLocal8Bit();
        if (xvfb.isEmpty()) {
            *error = QStringLiteral("Xvfb is not installed");
            return false;
        }
        int ready[2];
        if (::pipe(ready) != 0)
            return false;
        ::fcntl(ready[0], F_SETFD, FD_CLOEXEC);
        const QByteArray fd = QByteArray::number(ready[1]);
        const char* argv[] = {xvfb.constData(), "-displayfd", fd.constData(), "-screen", "0", screen.constData(),
                              "-nolisten", "tcp", nullptr};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
        if (::posix_spawn(&m_pid, argv[0], &actions, nullptr, const_cast<char**>(argv), environ) != 0)
            m_pid = -1;
        posix_spawn_file_actions_destroy(&actions);
        ::close(ready[1]);
        // The number ends with a newline, which may come in a write of its own: the server gives up
        // when it cannot write it, so the pipe stays open until then.
        QByteArray number;
        char c = 0;
        while (m_pid > 0 && ::read(ready[0], &c, 1) == 1 && c != '\n')
            number += c;
        ::close(ready[0]);
        if (m_pid <= 0 || number.isEmpty()) {
            *error = QStringLiteral("Xvfb did not start");
            return false;
        }
        m_name = ":" + number;
        return true;
    }

private:
    pid_t m_pid = -1;
    QByteArray m_name;
};
