#pragma once

#include <QByteArray>
#include <QString>

#include <sys/types.h>

namespace testbed {

// A peer in a process of its own that opens `count` connections to a local socket and holds them
// until the object goes. They stay silent, or each sends `greeting` and waits for the server's first
// answer (or its close) before the next one comes, as clients that take turns do. It waits while
// the server's queue is full, and gives up only when the server takes nothing for several seconds.
class LocalSocketFlood {
public:
    LocalSocketFlood(const QString& path, int count, const QByteArray& greeting = {});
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
