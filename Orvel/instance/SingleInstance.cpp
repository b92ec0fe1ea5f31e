#include "instance/SingleInstance.h"

#include "platform/Clock.h"
#include "platform/ProviderSocket.h"

#include <QDeadlineTimer>
#include <QFileInfo>
#include <QLocalSocket>
#include <QThread>

#include <algorithm>
#include <chrono>
#include <unistd.h>

namespace {
// The socket sits beside the tunnel providers' and gets the same folder, owner and peer checks.
const QString kSocketName = QStringLiteral("app.orvel.Orvel.instance");

// A primary holds the lock a moment before it listens; a later start retries this often.
constexpr int kConnectRetryMs = 100;

// The request: "activate", one "url <encoded URL>" line per link, then "end"; the answer "ok".
const QByteArray kActivate = QByteArrayLiteral("activate");
const QByteArray kUrlPrefix = QByteArrayLiteral("url ");
const QByteArray kEnd = QByteArrayLiteral("end");
const QByteArray kOk = QByteArrayLiteral("ok\n");

bool isOrvelUrl(const QUrl& url)
{
    return url.isValid() && url.scheme().compare(QLatin1String("orvel"), Qt::CaseInsensitive) == 0;
}
}

SingleInstance::SingleInstance(QObject* parent)
    : QObject(parent)
{
    connect(&m_server, &platform::LocalSocketServer::newConnection, this, &SingleInstance::accept);
}

SingleInstance::~SingleInstance() = default;

std::optional<QList<QUrl>> SingleInstance::parseRequest(const QByteArray& request)
{
    const QList<QByteArray> lines = request.split('\n');
    // The request ends with "end\n", which leaves one empty piece after the split.
    if (lines.size() < 3 || lines.first() != kActivate || !lines.last().isEmpty() || lines.at(lines.size() - 2) != kEnd)
        return std::nullopt;
    QList<QUrl> urls;
    for (qsizetype i = 1; i < lines.size() - 2; ++i) {
        const QByteArray& line = lines.at(i);
        if (!line.startsWith(kUrlPrefix))
            return std::nullopt;
        const QUrl url = QUrl::fromEncoded(line.mid(kUrlPrefix.size()), QUrl::StrictMode);
        if (!isOrvelUrl(url))
            return std::nullopt;
        urls.append(url);
    }
    return urls;
}

QString SingleInstance::socketPath(QString* error)
{
    const QString inRuntimeFolder = platform::ProviderSocket::path(kSocketName);
    if (!inRuntimeFolder.isEmpty())
        return inRuntimeFolder;
    // No runtime folder, or its path leaves no room for the socket's name.
    const QString folder = platform::ProviderSocket::fallbackFolder(error);
    return folder.isEmpty() ? QString() : folder + QLatin1Char('/') + kSocketName + QStringLiteral(".sock");
}

QString SingleInstance::lockPath()
{
    const QString socket = socketPath();
    return socket.isEmpty() ? QString() : platform::LocalSocketServer::lockPathFor(socket);
}

QList<QUrl> SingleInstance::urlsFromArguments(const QStringList& arguments)
{
    QList<QUrl> urls;
    for (const QString& argument : arguments) {
        const QUrl url(argument, QUrl::StrictMode);
        if (isOrvelUrl(url))
            urls.append(url);
    }
    return urls;
}

QByteArray SingleInstance::request(const QList<QUrl>& urls, qsizetype* leftOut)
{
    const QByteArray end = kEnd + '\n';
    QByteArray request = kActivate + '\n';
    qsizetype left = 0;
    for (const QUrl& url : urls) {
        if (!isOrvelUrl(url))
            continue;
        const QByteArray line = kUrlPrefix + url.toEncoded() + '\n';
        if (request.size() + line.size() + end.size() > maximumRequestBytes)
            ++left;
        else
            request += line;
    }
    if (leftOut)
        *leftOut = left;
    return request + end;
}

SingleInstance::Role SingleInstance::claim(const QList<QUrl>& urls)
{
    const QString path = socketPath(&m_error);
    if (path.isEmpty())
        return Role::unavailable;
    if (!platform::ProviderSocket::preparePrivateFolder(QFileInfo(path).path(), &m_error))
        return Role::unavailable;
    const QByteArray handed = request(urls, &m_linksLeftOut);
    // The primary may be just starting (locked, not yet listening) or just ending (its lock about
    // to go): keep trying to hand over, and take its place once the lock is free.
    const QDeadlineTimer deadline(claimTimeoutMs);
    do {
        switch (m_server.listen(path, &m_error)) {
        case platform::LocalSocketServer::ListenResult::listening:
            return Role::primary;
        case platform::LocalSocketServer::ListenResult::failed:
            return Role::unavailable;
        case platform::LocalSocketServer::ListenResult::busy:
            break;
        }
        if (handOver(path, handed, std::min(requestTimeoutMs, int(deadline.remainingTime())), &m_error))
            return Role::handedOver;
        QThread::msleep(kConnectRetryMs);
    } while (!deadline.hasExpired());
    m_error = QStringLiteral("Orvel is already running but does not answer (%1)").arg(m_error);
    return Role::unreachable;
}

void SingleInstance::accept(QLocalSocket* socket)
{
    connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    // A peer that stalls is dropped; so is one that sends more than a request can hold.
    platform::Clock::shared().schedule(std::chrono::milliseconds(requestTimeoutMs), socket, [socket] { socket->abort(); });
    auto request = std::make_shared<QByteArray>();
    connect(socket, &QLocalSocket::readyRead, this, [this, socket, request] {
        request->append(socket->readAll());
        if (request->size() > maximumRequestBytes) {
            socket->abort();
            return;
        }
        if (!request->endsWith('\n' + kEnd + '\n'))
            return;
        const std::optional<QList<QUrl>> urls = parseRequest(*request);
        if (!urls) {
            socket->abort();
            return;
        }
        request->clear();
        socket->write(kOk);
        socket->disconnectFromServer();
        Q_EMIT activationRequested();
        if (!urls->isEmpty())
            Q_EMIT urlsReceived(*urls);
    });
}

bool SingleInstance::handOver(const QString& path, const QByteArray& request, int timeoutMs, QString* error)
{
    const int fd = platform::ProviderSocket::connectToSocket(path, error);
    if (fd < 0)
        return false;
    QLocalSocket socket;
    if (!socket.setSocketDescriptor(fd)) {
        ::close(fd);
        *error = socket.errorString();
        return false;
    }
    socket.write(request);

    QDeadlineTimer deadline(timeoutMs);
    QByteArray reply;
    while (!reply.contains('\n') && !deadline.hasExpired()) {
        if (socket.bytesToWrite() > 0)
            socket.waitForBytesWritten(int(deadline.remainingTime()));
        else if (socket.waitForReadyRead(int(deadline.remainingTime())))
            reply += socket.readAll();
        else
            break;
    }
    if (reply != kOk) {
        *error = QStringLiteral("the running instance did not take the request");
        return false;
    }
    return true;
}
