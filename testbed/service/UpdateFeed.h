#pragma once

#include <QString>

#include <memory>
#include <thread>

namespace httplib {
class SSLServer;
}

namespace testbed::service {

// The demo's update feed: https on 127.0.0.1 with a certificate made at start (trusted by the
// app through ORVEL_TESTBED_CA), serving an appcast whose newest release is the app's own
// version, so a check for updates reaches the testbed and finds nothing newer. Runs on a thread
// of its own beside the service.
class UpdateFeed {
public:
    // The appcast's path on the feed's host.
    static constexpr const char* path = "/app/linux/appcast.xml";

    // Makes the key and certificate (cert.pem) in folder and listens; error() says why not.
    UpdateFeed(const QString& folder, const QString& version);
    ~UpdateFeed();

    bool isRunning() const { return m_port > 0; }
    QString error() const { return m_error; }
    // The appcast's https address.
    QString url() const;
    // The appcast itself.
    static QByteArray appcast(const QString& version);

private:
    std::unique_ptr<httplib::SSLServer> m_server;
    std::thread m_thread;
    int m_port = 0;
    QString m_error;
};

} // namespace testbed::service
