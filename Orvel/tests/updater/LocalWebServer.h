/*
 * Serves canned replies from a socket server that the constructor sets up, with TLS if asked, and
 * starts on a free port picked by the system. accept() gives each connection its own buffer, waits
 * until the headers and body are complete, records the request and hands it to respond(), which
 * looks up the path, writes the reply and closes the connection. Callers check isListening()
 * first, since url() reads the port from the server, and fill the routes before the client asks.
 */
#pragma once

// A small web server on loopback for the updater and crash-report tests: https with a
// certificate made at test time (trusted by this process only), or plain http. Answers GET, HEAD
// and POST from a table of routes and records what it was asked.

#include "support/LoopbackCertificate.h"

#include <QByteArray>
#include <QFile>
#include <QHostAddress>
#include <QList>
#include <QMap>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslServer>
#include <QSslSocket>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QUrl>

#include <memory>

class LocalWebServer : public QObject {
public:
    struct Route {
        int status = 200;
        QByteArray body;
        QByteArray location; // a redirect's target
    };
    struct Request {
        QByteArray method;
        QByteArray path;
        QByteArray body;
    };

    explicit LocalWebServer(bool tls)
        : m_tls(tls)
    {
        // If the certificate can't be made, the constructor returns with m_server still null, so
        // isListening() is false and url() must not be called.
        if (tls) {
            if (!makeCertificate())
                return;
            auto* server = new QSslServer(this);
            QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
            configuration.setLocalCertificate(m_certificate);
            configuration.setPrivateKey(m_key);
            server->setSslConfiguration(configuration);
            m_server = server;
            // The client side of this process trusts the made-up certificate, and only it.
            QSslConfiguration client = QSslConfiguration::defaultConfiguration();
            // This changes the default configuration of the whole process: connections opened
            // later pick it up, while existing ones don't.
            client.addCaCertificate(m_certificate);
            QSslConfiguration::setDefaultConfiguration(client);
        } else {
            m_server = new QTcpServer(this);
        }
        // With TLS, this signal comes once the handshake is done and the socket is in the queue,
        // so accept() reads decrypted bytes.
        connect(m_server, &QTcpServer::pendingConnectionAvailable, this, &LocalWebServer::accept);
        m_server->listen(QHostAddress::LocalHost, 0);
    }

    bool isListening() const { return m_server && m_server->isListening(); }
    QString error() const { return m_error.isEmpty() && m_server ? m_server->errorString() : m_error; }
    QUrl url(const QString& path) const
    {
        return QUrl(QStringLiteral("%1://127.0.0.1:%2%3")
                        .arg(m_tls ? QStringLiteral("https") : QStringLiteral("http"))
                        .arg(m_server->serverPort())
                        .arg(path));
    }

    void setRoute(const QByteArray& path, const Route& route) { m_routes[path] = route; }
    void clear()
    {
        m_routes.clear();
        m_requests.clear();
    }
    QList<Request> requests() const { return m_requests; }
    // An empty method selects every request; the order of arrival and repeats are kept.
    QList<QByteArray> paths(const QByteArray& method = {}) const
    {
        QList<QByteArray> out;
        for (const Request& r : m_requests) {
            if (method.isEmpty() || r.method == method)
                out.append(r.path);
        }
        return out;
    }

private:
    bool makeCertificate()
    {
        const QString key = m_dir.filePath(QStringLiteral("key.pem"));
        const QString cert = m_dir.filePath(QStringLiteral("cert.pem"));
        m_error = testbed::makeLoopbackCertificate(key, cert, 2);
        if (!m_error.isEmpty())
            return false;
        QFile keyFile(key);
        QFile certFile(cert);
        if (!keyFile.open(QIODevice::ReadOnly) || !certFile.open(QIODevice::ReadOnly))
            return false;
        m_key = QSslKey(keyFile.readAll(), QSsl::Ec);
        m_certificate = QSslCertificate(certFile.readAll());
        return !m_key.isNull() && !m_certificate.isNull();
    }

    void accept()
    {
        while (QTcpSocket* socket = m_server->nextPendingConnection()) {
            // The buffer has to last across several readyRead signals, so the handler shares
            // ownership of it and it is freed along with the connection.
            auto buffer = std::make_shared<QByteArray>();
            connect(socket, &QTcpSocket::readyRead, socket, [this, socket, buffer] {
                buffer->append(socket->readAll());
                // TCP may deliver a request in pieces, so the handler returns and waits for more
                // until the blank line has arrived.
                const qsizetype headerEnd = buffer->indexOf("\r\n\r\n");
                if (headerEnd < 0)
                    return;
                const QList<QByteArray> lines = buffer->left(headerEnd).split('\n');
                const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
                qsizetype length = 0;
                for (const QByteArray& line : lines) {
                    // Header names ignore case, hence the lower-case match; 15 is the length of
                    // "content-length:". Without this header the length stays 0.
                    if (line.toLower().startsWith("content-length:"))
                        length = line.mid(15).trimmed().toLongLong();
                }
                // The 4 covers the blank line's bytes: with headerEnd at 60 and a length of 10,
                // the request is complete at 74 bytes.
                if (buffer->size() < headerEnd + 4 + length)
                    return;
                Request request {first.value(0), first.value(1), buffer->mid(headerEnd + 4, length)};
                m_requests.append(request);
                respond(socket, request);
            });
            connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        }
    }

    void respond(QTcpSocket* socket, const Request& request)
    {
        // The match is on the request target as sent, query included; an unknown path gets a 404.
        const Route route = m_routes.value(request.path, Route {404, QByteArrayLiteral("not found"), {}});
        QByteArray head = "HTTP/1.1 " + QByteArray::number(route.status) + " X\r\n";
        // HEAD gets the same length as GET, although no body follows.
        head += "Content-Length: " + QByteArray::number(route.body.size()) + "\r\n";
        head += "Content-Type: application/octet-stream\r\nConnection: close\r\n";
        if (!route.location.isEmpty())
            head += "Location: " + route.location + "\r\n";
        head += "\r\n";
        socket->write(head);
        if (request.method != "HEAD")
            socket->write(route.body);
        // Closing waits until the written bytes have gone out; the disconnected signal then
        // deletes the socket.
        socket->disconnectFromHost();
    }

    bool m_tls;
    QTemporaryDir m_dir;
    QTcpServer* m_server = nullptr;
    QSslCertificate m_certificate;
    QSslKey m_key;
    QString m_error;
    QMap<QByteArray, Route> m_routes;
    QList<Request> m_requests;
};
