#pragma once

#include <QString>

#include <sys/types.h>

namespace testbed {

// A peer in a process of its own that opens `count` connections to a local socket and holds them,
// silent, until the object goes. It waits while the server's queue is full, and gives up only when
// the server takes nothing for several seconds.
class LocalSocketFlood {
public:
    LocalSocketFlood(const QString& path, int count);
    ~LocalSocketFlood();
    LocalSocketFlood(const LocalSocketFlood&) = delete;
    LocalSocketFlood& operator=(const LocalSocketFlood&) = delete;

    // How many connections the peer made, once it is done making them; -1 before.
    int connected();

private:
    pid_t m_pid = -1;
    int m_control = -1;
    int m_connected = -1;
};

} // namespace testbed
