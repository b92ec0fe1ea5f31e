#include "TunnelProviderListener.h"

#include "ProviderSocket.h"

#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLoggingCategory>

#include <sys/stat.h>
#include <unistd.h>

Q_LOGGING_CATEGORY(lcListener, "orvel.provider.listener")

namespace platform {

TunnelProviderListener::TunnelProviderListener(QObject* parent)
    : QObject(parent)
{
}

TunnelProviderListener::~TunnelProviderListener()
{
    if (m_server) {
        m_server->close();
        QFile::remove(m_path);
    }
}

bool TunnelProviderListener::listen(const QString& bundleIdentifier, QString* error)
{
    const QString path = ProviderSocket::path(bundleIdentifier, error);
    if (path.isEmpty() || !ProviderSocket::prepareFolder(error))
        return false;

    struct stat st {};
    if (::lstat(QFile::encodeName(path).constData(), &st) == 0) {
        QString ignored;
        const int fd = ProviderSocket::connectToProvider(bundleIdentifier, &ignored);
        if (fd >= 0) {
            ::close(fd);
            if (error)
                *error = QStringLiteral("another provider already listens on %1").arg(path);
            return false;
        }
        // Only a stale socket of our own is cleared; the folder is ours and closed to others.
        if ((st.st_mode & S_IFMT) != S_IFSOCK || st.st_uid != ::geteuid() || !QFile::remove(path)) {
            if (error)
                *error = QStringLiteral("%1 is in the way").arg(path);
            return false;
        }
    }

    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!m_server->listen(path)) {
        if (error)
            *error = m_server->errorString();
        delete m_server;
        m_server = nullptr;
        return false;
    }
    m_path = path;
    connect(m_server, &QLocalServer::newConnection, this, &TunnelProviderListener::accept);
    return true;
}

void TunnelProviderListener::accept()
{
    while (QLocalSocket* socket = m_server->nextPendingConnection()) {
        if (!ProviderSocket::isTrustedPeer(int(socket->socketDescriptor()))) {
            ++m_refused;
            qCWarning(lcListener) << "refused a client of another user";
            socket->abort();
            socket->deleteLater();
            continue;
        }
        const quint64 id = m_nextClient++;
        auto client = std::make_shared<Client>();
        client->socket = socket;
        client->buffer = std::make_unique<TunnelProviderWire::LineBuffer>();
        m_clients.insert(id, client);
        connect(socket, &QLocalSocket::readyRead, this, [this, id] { read(id); });
        connect(socket, &QLocalSocket::disconnected, this, [this, id] { dropClient(id); });
        if (socket->bytesAvailable() > 0)
            read(id);
    }
}

void TunnelProviderListener::read(quint64 id)
{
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
        if (!line)
            return;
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
    const std::shared_ptr<Client> c = m_clients.take(client);
    if (!c)
        return;
    if (c->socket) {
        c->socket->disconnect(this);
        c->socket->abort();
        c->socket->deleteLater();
    }
    if (m_onGone)
        m_onGone(client);
}

} // namespace platform
