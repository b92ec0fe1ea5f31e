#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

namespace testbed {

// A testbed program (a loopback server) run for the life of the object: started with
// "--port-file PATH" and the given arguments, ready once it has written its port there;
// terminated on destruction, and by the system when the test process dies.
class PeerProcess {
public:
    // `program` is relative to the testbed's build folder, such as "collector/orvel-testbed-collector".
    explicit PeerProcess(const QString& program, const QStringList& arguments = {});
    ~PeerProcess();
    PeerProcess(const PeerProcess&) = delete;
    PeerProcess& operator=(const PeerProcess&) = delete;

    bool isRunning() const { return m_port > 0; }
    QString startError() const { return m_error; }
    quint16 port() const { return m_port; }

    // One HTTP/1.1 exchange over a blocking socket; returns the reply body (empty on failure).
    // No event loop runs meanwhile, so timers and replies of the code under test stay put.
    QByteArray exchange(const QByteArray& method, const QString& path, const QByteArray& body = {}) const;

private:
    QTemporaryDir m_dir;
    QProcess m_process;
    quint16 m_port = 0;
    QString m_error;
};

} // namespace testbed
