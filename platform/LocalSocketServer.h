#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <chrono>
#include <sys/types.h>

class QLocalSocket;
class QSocketNotifier;

namespace platform {

// A local socket server that keeps listening whatever its peers do.
//
// Qt's own server stops for good at the first failed accept (running out of descriptors, say) and
// deletes its socket file, so a long-lived server takes its connections here instead:
// - One listener per path: a lock file beside the socket is taken (flock) before a socket left
//   there is replaced, so two processes started together cannot both listen on one path. The lock
//   goes with the process, so a crash leaves nothing that blocks the next start.
// - A failed accept never ends listening: the connection at the head of the queue is dropped (a
//   spare descriptor makes room to take and close it, so its peer hears at once) and accepting
//   pauses for a back-off on the shared clock that grows while accepts keep failing.
// - Only peers of our own uid are taken (SO_PEERCRED); others are closed unheard.
// - Connections are bounded per peer process, those that have not sent anything yet more tightly,
//   so no one process takes every place; all connections together are bounded too. To make room
//   the oldest silent connection is closed (of the newcomer's peer when that peer is at its
//   bound). When every place is taken by a connection that spoke, the peer holding the most gives
//   up its oldest if it holds at least two more than the newcomer's peer, so a process holding
//   one connection or none (the app's session) is never kept out by a busier one; otherwise the
//   newcomer is turned away.
// - close() and the destructor remove the socket file and the lock file.
class LocalSocketServer : public QObject {
    Q_OBJECT
public:
    struct Limits {
        int silentPerPeer = 4;
        int perPeer = 8;
        int connections = 64;
    };
    enum class ListenResult {
        listening,
        busy,  // another process holds the lock: it listens there, or is about to
        failed // the reason is in the error text
    };

    static constexpr std::chrono::milliseconds firstBackOff {50};
    static constexpr std::chrono::milliseconds longestBackOff {2000};

    explicit LocalSocketServer(Limits limits, QObject* parent = nullptr);
    ~LocalSocketServer() override;

    // Listens on path, a socket open to our own user only (0600) in a folder the caller has made
    // safe. A socket file already there is replaced once the lock is ours; anything else there is
    // refused.
    ListenResult listen(const QString& path, QString* error);
    void close();
    bool isListening() const { return m_fd >= 0; }
    QString path() const { return m_path; }

    // "x.sock" locks "x.lock"; another name gets ".lock" added.
    static QString lockPathFor(const QString& socketPath);

    int connectionCount() const;
    int refusedPeers() const { return m_refused; }

Q_SIGNALS:
    // A peer of our own uid connected. The socket is a child of the server; whoever takes it
    // deletes it when done (deleteLater on disconnected).
    void newConnection(QLocalSocket* socket);

private:
    struct Held {
        QPointer<QLocalSocket> socket;
        pid_t peer = 0;
        bool spoke = false;
    };
    void acceptPending();
    void admit(int fd);
    bool makeRoom(pid_t peer);
    void dropHead();
    void backOff();
    void prune();

    Limits m_limits;
    QString m_path;
    QString m_lockPath;
    int m_fd = -1;
    int m_lockFd = -1;
    int m_spareFd = -1;
    ino_t m_socketInode = 0;
    QSocketNotifier* m_notifier = nullptr;
    std::chrono::milliseconds m_backOff {0};
    QList<Held> m_held;
    int m_refused = 0;
    bool m_turningAway = false;
};

} // namespace platform
