#pragma once

#include "TunnelProviderWire.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>

class QLocalServer;
class QLocalSocket;

namespace platform {

// The provider's end of the tunnel protocol: listens on the provider's socket (see ProviderSocket),
// accepts only peers of our own uid, splits their lines into commands and sends events back.
class TunnelProviderListener : public QObject {
    Q_OBJECT
public:
    using CommandHandler = std::function<void(quint64 client, const TunnelProviderWire::Command& command)>;
    using ClientHandler = std::function<void(quint64 client)>;

    explicit TunnelProviderListener(QObject* parent = nullptr);
    ~TunnelProviderListener() override;

    // False (with the reason) when the folder is not safe, the identifier is not valid, or another
    // provider already answers on the socket. A stale socket file of ours is replaced.
    bool listen(const QString& bundleIdentifier, QString* error);
    QString socketPath() const { return m_path; }

    void setCommandHandler(CommandHandler handler) { m_onCommand = std::move(handler); }
    // Called when a client goes away, also when it was dropped for a malformed line.
    void setClientGoneHandler(ClientHandler handler) { m_onGone = std::move(handler); }

    bool send(quint64 client, const TunnelProviderWire::Event& event);
    void dropClient(quint64 client);
    int clientCount() const { return int(m_clients.size()); }
    int refusedPeers() const { return m_refused; }

private:
    struct Client {
        QPointer<QLocalSocket> socket;
        std::unique_ptr<TunnelProviderWire::LineBuffer> buffer;
    };
    void accept();
    void read(quint64 id);

    QLocalServer* m_server = nullptr;
    QString m_path;
    QHash<quint64, std::shared_ptr<Client>> m_clients;
    quint64 m_nextClient = 1;
    int m_refused = 0;
    CommandHandler m_onCommand;
    ClientHandler m_onGone;
};

} // namespace platform
