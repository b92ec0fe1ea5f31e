/*
 * Serves one fixed appcast over https on a loopback port chosen when the server binds. The
 * constructor makes the certificate, loads it into the server, binds, and only then starts the
 * listening thread; a step that fails leaves its reason in m_error and no thread behind. The
 * destructor therefore also copes with an object whose construction stopped halfway.
 */
#include "UpdateFeed.h"

#include <httplib.h>

#include "../support/LoopbackCertificate.h"

#include <QDir>

namespace testbed::service {

UpdateFeed::UpdateFeed(const QString& folder, const QString& version)
{
    if (!QDir().mkpath(folder)) {
        m_error = QStringLiteral("cannot make ") + folder;
        return;
    }
    const QString key = QDir(folder).filePath(QStringLiteral("key.pem"));
    const QString cert = QDir(folder).filePath(QStringLiteral("cert.pem"));
    m_error = testbed::makeLoopbackCertificate(key, cert, 30);
    if (!m_error.isEmpty())
        return;
    m_server = std::make_unique<httplib::SSLServer>(cert.toLocal8Bit().constData(), key.toLocal8Bit().constData());
    if (!m_server->is_valid()) {
        m_error = QStringLiteral("the feed's certificate was refused");
        return;
    }
    const std::string body = appcast(version).toStdString();
    // The lambda keeps its own copy of body, since requests are answered after the constructor's
    // locals are gone.
    const auto answer = [body](const httplib::Request&, httplib::Response& response) {
        response.set_content(body, "application/rss+xml");
    };
    m_server->Get(path, answer);
    m_port = m_server->bind_to_any_port("127.0.0.1");
    if (m_port <= 0) {
        m_error = QStringLiteral("cannot listen on 127.0.0.1");
        return;
    }
    // The port is bound before the thread starts, so url() is usable once the constructor returns.
    m_thread = std::thread([this] { m_server->listen_after_bind(); });
}

UpdateFeed::~UpdateFeed()
{
    // stop() makes listen_after_bind() return; without it first, join() would wait forever.
    if (m_server)
        m_server->stop();
    if (m_thread.joinable())
        m_thread.join();
}

QString UpdateFeed::url() const
{
    return QStringLiteral("https://127.0.0.1:%1%2").arg(m_port).arg(QLatin1String(path));
}

QByteArray UpdateFeed::appcast(const QString& version)
{
    return QStringLiteral("<?xml version=\"1.0\"?>\n"
                          "<rss version=\"2.0\" xmlns:orvel=\"https://orvel.app/xml/update\"><channel>"
                          "<title>Orvel (testbed)</title>"
                          "<item><title>Orvel %1</title><orvel:version>%1</orvel:version>"
                          "<orvel:shortVersionString>%1</orvel:shortVersionString>"
                          "<enclosure url=\"https://127.0.0.1/Orvel-%1.AppImage\" type=\"application/octet-stream\" orvel:os=\"linux\"/>"
                          "</item></channel></rss>\n")
        .arg(version)
        .toUtf8();
}

} // namespace testbed::service
