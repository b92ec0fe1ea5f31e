/*
 * Turns the sockets a LocalSocketServer hands over into numbered clients, and their bytes into
 * decoded commands for the command handler. accept enters a client in m_clients; after that read,
 * the line timeout, send and dropClient find it there by id, so a late call for a client that has
 * left does nothing. Clients leave the map through dropClient, which then tells the gone handler.
 */
#include "TunnelProviderListener.h"

#include "Clock.h"
#include "LocalSocketServer.h"
#include "ProviderSocket.h"

#include <QLocalSocket>
#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcListener, "orvel.provider.listener")

namespace platform {

TunnelProviderListener::TunnelProviderListener(QObject* parent)
    : QObject(parent)
{
}

TunnelProviderListener::~TunnelProviderListener() = default;

int TunnelProviderListener::refusedPeers() const
{
    return m_server ? m_server->refusedPeers() : 0;
}

bool TunnelProviderListener::listen(const QString& bundleIdentifier, QString* error)
{
    const QString path = ProviderSocket::path(bundleIdentifier, error);
    if (path.isEmpty() || !ProviderSocket::prepareFolder(error))
        return false;

    // A session opens one connection per profile and speaks at once; more than a few silent ones
    // from one process are leftovers or a flood.
    auto* server = new LocalSocketServer({.silentPerPeer = 4, .perPeer = placesPerProcess, .connections = places}, this);
    // The new server must listen before the old one is deleted, so a failed call leaves the former
    // server and path as they were.
    if (server->listen(path, error) != LocalSocketServer::ListenResult::listening) {
        delete server;
        return false;
    }
    delete m_server;
    m_server = server;
    m_path = path;
    connect(m_server, &LocalSocketServer::newConnection, this, &TunnelProviderListener::accept);
    return true;
}

void TunnelProviderListener::accept(QLocalSocket* socket)
{
    const quint64 id = m_nextClient++;
    auto client = std::make_shared<Client>();
    client->socket = socket;
    client->buffer = std::make_unique<TunnelProviderWire::LineBuffer>();
    m_clients.insert(id, client);
    connect(socket, &QLocalSocket::readyRead, this, [this, id] { read(id); });
    connect(socket, &QLocalSocket::disconnected, this, [this, id] { dropClient(id); });
    // No byte has been read yet, but finishedALine is still false, so the timeout starts with the
    // connection.
    awaitLine(id, *client);
}

void TunnelProviderListener::awaitLine(quint64 id, Client& client)
{
    // After a whole command no wait runs; once four bytes of the next one are buffered a wait
    // begins, and further bytes do not prolong it.
    if (client.lineWait || (client.finishedALine && !client.buffer->holdsPartOfALine()))
        return;
    QObject* wait = new QObject(this);
    client.lineWait = wait;
    Clock::shared().schedule(lineTimeout, wait, [this, id, wait] {
        // What came meanwhile counts, even when a busy event loop has not read it yet.
        read(id);
        // That read may have dropped the client, or finished its line and begun a wait for the
        // next; only the same wait object still means a late line.
        const std::shared_ptr<Client> late = m_clients.value(id);
        if (!late || late->lineWait != wait)
            return;
        qCWarning(lcListener) << "dropped a client that did not finish a line in time";
        dropClient(id);
    });
}

// Deleted later: the timeout's own wait may be the one running now.
void TunnelProviderListener::endLineWait(Client& client)
{
    if (client.lineWait)
        client.lineWait->deleteLater();
    client.lineWait = nullptr;
}

void TunnelProviderListener::read(quint64 id)
{
    // This shared pointer keeps the client and its buffer alive when the command handler drops it;
    // the loop's test of the map then ends the reading.
    std::shared_ptr<Client> client = m_clients.value(id);
    if (!client || !client->socket)
        return;
    client->buffer->append(client->socket->readAll());
    while (m_clients.contains(id)) {
        if (client->buffer->isBroken()) {
            qCWarning(lcListener) << "dropped a client that sent an overlong line";
            dropClient(id);
            return;
        }
        const auto line = client->buffer->takeLine();
        if (!line) {
            awaitLine(id, *client);
            return;
        }
        client->finishedALine = true;
        endLineWait(*client);
        QString why;
        const auto command = TunnelProviderWire::decodeCommand(*line, &why);
        if (!command) {
            qCWarning(lcListener).noquote() << "dropped a client that sent a malformed command:" << why;
            dropClient(id);
            return;
        }
        if (m_onCommand)
            m_onCommand(id, *command);
    }
}

bool TunnelProviderListener::send(quint64 client, const TunnelProviderWire::Event& event)
{
    const std::shared_ptr<Client> c = m_clients.value(client);
    if (!c || !c->socket)
        return false;
    c->socket->write(TunnelProviderWire::encode(event));
    c->socket->flush();
    return true;
}

void TunnelProviderListener::dropClient(quint64 client)
{
    // Taken out of the map first, so a nested call finds nothing and the gone handler runs once
    // per client.
    const std::shared_ptr<Client> c = m_clients.take(client);
    if (!c)
        return;
    endLineWait(*c);
    if (c->socket) {
        // Disconnected before abort, whose disconnected signal would lead back here. Deletion is
        // deferred because the call may come from the socket's own signal.
        c->socket->disconnect(this);
        c->socket->abort();
        c->socket->deleteLater();
    }
    if (m_onGone)
        m_onGone(client);
}

} // namespace platform
