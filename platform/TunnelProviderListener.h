#pragma once

#include "TunnelProviderWire.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>

class QLocalSocket;

namespace platform {

class LocalSocketServer;

// The provider's end of the tunnel protocol: listens on the provider's socket (see ProviderSocket)
// through a server that survives floods and running out of descriptors (see LocalSocketServer),
// accepts only peers of our own uid, splits their lines into commands and sends events back.
//
// A session sends its first command as it connects and each command whole, so a client must finish
// its first line within lineTimeout of connecting, and every later line within lineTimeout of its
// first byte; one that does not is dropped, so half lines cannot hold the socket's places. Between
// lines a client may wait for events as long as it likes.
class TunnelProviderListener : public QObject {
    Q_OBJECT
public:
    using CommandHandler = std::function<void(quint64 client, const TunnelProviderWire::Command& command)>;
    using ClientHandler = std::function<void(quint64 client)>;

    static constexpr std::chrono::milliseconds lineTimeout {2000};
    // The socket's places, and how many of them one process may hold: the app's session finds a
    // place while another process holds all it may.
    static constexpr int places = 64;
    static constexpr int placesPerProcess = 8;

    explicit TunnelProviderListener(QObject* parent = nullptr);
    ~TunnelProviderListener() override;

    // False (with the reason) when the folder is not safe, the identifier is not valid, or another
    // provider already listens on the socket (or is about to). A stale socket file of ours is
    // replaced. The socket and its lock go with the listener.
    bool listen(const QString& bundleIdentifier, QString* error);
    QString socketPath() const { return m_path; }

    void setCommandHandler(CommandHandler handler) { m_onCommand = std::move(handler); }
    // Called when a client goes away, also when it was dropped for a malformed line.
    void setClientGoneHandler(ClientHandler handler) { m_onGone = std::move(handler); }

    bool send(quint64 client, const TunnelProviderWire::Event& event);
    void dropClient(quint64 client);
    int clientCount() const { return int(m_clients.size()); }
    int refusedPeers() const;

private:
    struct Client {
        QPointer<QLocalSocket> socket;
        std::unique_ptr<TunnelProviderWire::LineBuffer> buffer;
        bool finishedALine = false;
        QPointer<QObject> lineWait; // the line under way's timeout; none between lines
    };
    void accept(QLocalSocket* socket);
    void read(quint64 id);
    // Starts the timeout of a line under way unless one runs; a finished line ends it (endLineWait).
    void awaitLine(quint64 id, Client& client);
    static void endLineWait(Client& client);

    LocalSocketServer* m_server = nullptr;
    QString m_path;
    QHash<quint64, std::shared_ptr<Client>> m_clients;
    quint64 m_nextClient = 1;
    CommandHandler m_onCommand;
    ClientHandler m_onGone;
};

} // namespace platform
