#include "PeerProcess.h"
#include "Patience.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QTcpSocket>
#include <QThread>

#include <csignal>
#include <sys/prctl.h>

namespace testbed {

PeerProcess::PeerProcess(const QString& program, const QStringList& arguments)
{
    const QString portFile = m_dir.filePath(QStringLiteral("port"));
    // What a peer says on stdout (its address, for a person) stays out of the test's output.
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // A peer must not outlive a test that crashed.
    m_process.setChildProcessModifier([] { prctl(PR_SET_PDEATHSIG, SIGTERM); });
    m_process.start(QStringLiteral(ORVEL_TESTBED_BIN_DIR "/") + program,
                    QStringList {QStringLiteral("--port-file"), portFile} + arguments);
    if (!m_process.waitForStarted(kPatienceMs)) {
        m_error = QStringLiteral("cannot start %1: %2").arg(program, m_process.errorString());
        return;
    }
    const QDeadlineTimer deadline(kPatienceMs);
    while (!deadline.hasExpired() && m_process.state() == QProcess::Running) {
        QFile file(portFile);
        if (file.open(QIODevice::ReadOnly)) {
            m_port = quint16(file.readAll().trimmed().toUInt());
            if (m_port > 0)
                return;
        }
        QThread::msleep(20);
    }
    m_error = QStringLiteral("%1 did not report its port").arg(program);
}

PeerProcess::~PeerProcess()
{
    if (m_process.state() == QProcess::NotRunning)
        return;
    m_process.terminate();
    if (!m_process.waitForFinished(3000)) {
        m_process.kill();
        m_process.waitForFinished(3000);
    }
}

QByteArray PeerProcess::exchange(const QByteArray& method, const QString& path, const QByteArray& body) const
{
    if (!isRunning())
        return {};
    QTcpSocket socket;
    socket.connectToHost(QStringLiteral("127.0.0.1"), m_port);
    if (!socket.waitForConnected(kPatienceMs))
        return {};
    socket.write(method + ' ' + path.toUtf8() + " HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                 + "Content-Type: application/json\r\nContent-Length: " + QByteArray::number(body.size())
                 + "\r\nConnection: close\r\n\r\n" + body);
    QByteArray reply;
    const QDeadlineTimer deadline(kPatienceMs);
    while (!deadline.hasExpired()) {
        if (socket.waitForReadyRead(int(deadline.remainingTime())))
            reply += socket.readAll();
        else if (socket.state() != QAbstractSocket::ConnectedState)
            break;
    }
    reply += socket.readAll();
    const qsizetype split = reply.indexOf("\r\n\r\n");
    return split < 0 ? QByteArray() : reply.mid(split + 4);
}

} // namespace testbed
