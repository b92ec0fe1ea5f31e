#include "LocalSocketFlood.h"

#include <QFile>

#include <cstring>
#include <ctime>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

namespace testbed {

LocalSocketFlood::LocalSocketFlood(const QString& path, int count, const QByteArray& greeting)
{
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    const QByteArray encoded = QFile::encodeName(path);
    std::memcpy(address.sun_path, encoded.constData(), qMin(size_t(encoded.size()), sizeof(address.sun_path) - 1));
    int control[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, control) != 0)
        return;
    m_pid = ::fork();
    if (m_pid == 0) {
        // Only system calls from here on, as in any fork of a threaded process. The child takes
        // whatever descriptor limit the system allows, whatever the test set for itself.
        ::close(control[0]);
        rlimit limit {};
        ::getrlimit(RLIMIT_NOFILE, &limit);
        limit.rlim_cur = limit.rlim_max;
        ::setrlimit(RLIMIT_NOFILE, &limit);
        int connected = 0;
        const timespec pause {0, 1'000'000};
        for (int retries = 0; connected < count && retries < 5000;) {
            const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0);
            if (fd < 0)
                break;
            if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0) {
                // A few bytes fit in the socket's buffer before the server takes the connection.
                if (!greeting.isEmpty()
                    && ::send(fd, greeting.constData(), size_t(greeting.size()), MSG_NOSIGNAL) == greeting.size()) {
                    pollfd answer {fd, POLLIN, 0};
                    [[maybe_unused]] const int ready = ::poll(&answer, 1, 60000);
                }
                ++connected;
                continue;
            }
            ::close(fd);
            ++retries;
            ::nanosleep(&pause, nullptr);
        }
        [[maybe_unused]] const ssize_t written = ::write(control[1], &connected, sizeof(connected));
        char end;
        [[maybe_unused]] const ssize_t read = ::read(control[1], &end, 1);
        ::_exit(0);
    }
    ::close(control[1]);
    if (m_pid < 0)
        ::close(control[0]);
    else
        m_control = control[0];
}

LocalSocketFlood::~LocalSocketFlood()
{
    if (m_control >= 0)
        ::close(m_control);
    if (m_pid > 0)
        ::waitpid(m_pid, nullptr, 0);
}

int LocalSocketFlood::connected()
{
    if (m_connected < 0 && m_control >= 0)
        ::recv(m_control, &m_connected, sizeof(m_connected), MSG_DONTWAIT);
    return m_connected;
}

} // namespace testbed
