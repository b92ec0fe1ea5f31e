// A program that has spoken https quits without a word: the service's session goes, and with it
// the network thread and the TLS connections it keeps, while the application object still stands.
#include "api/APIManager.h"

#include "testbed/support/LoopbackCertificate.h"

#include <QProcess>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslServer>
#include <QSslSocket>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>

namespace {

const char kChildSwitch[] = "ORVEL_SESSION_QUIT_CA";

// The program's run in small: one service request over https, kept alive, then a quit.
int runChild(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QSslConfiguration trust = QSslConfiguration::defaultConfiguration();
    trust.addCaCertificates(QSslCertificate::fromPath(qEnvironmentVariable(kChildSwitch)));
    QSslConfiguration::setDefaultConfiguration(trust);
    APIManager::send(APIRequest::firstLaunchServers(), [](const DataReply& reply) {
        std::printf("answered %d\n", reply.status.value_or(0));
        std::fflush(stdout);
        QCoreApplication::quit();
    });
    return app.exec();
}

} // namespace

class TestSessionQuit : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void quittingAfterHttpsWarnsOfNothing();
};

void TestSessionQuit::quittingAfterHttpsWarnsOfNothing()
{
    QTemporaryDir dir;
    const QString keyPath = dir.filePath(QStringLiteral("key.pem"));
    const QString certPath = dir.filePath(QStringLiteral("cert.pem"));
    const QString made = testbed::makeLoopbackCertificate(keyPath, certPath, 2);
    QVERIFY2(made.isEmpty(), qPrintable(made));

    // The service: answers every request on a connection it keeps open.
    QSslServer server;
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    configuration.setLocalCertificate(QSslCertificate::fromPath(certPath).value(0));
    QFile keyFile(keyPath);
    QVERIFY(keyFile.open(QIODevice::ReadOnly));
    configuration.setPrivateKey(QSslKey(keyFile.readAll(), QSsl::Ec));
    server.setSslConfiguration(configuration);
    QObject::connect(&server, &QTcpServer::pendingConnectionAvailable, &server, [&server] {
        while (QTcpSocket* socket = server.nextPendingConnection()) {
            QObject::connect(socket, &QIODevice::readyRead, socket, [socket] {
                if (socket->readAll().contains("\r\n\r\n"))
                    socket->write("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 2\r\n\r\n{}");
            });
        }
    });
    QVERIFY(server.listen(QHostAddress::LocalHost));

    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(kChildSwitch), certPath);
    environment.insert(QStringLiteral("ORVEL_API_BASE_URL"), QStringLiteral("https://127.0.0.1:%1").arg(server.serverPort()));
    child.setProcessEnvironment(environment);
    child.start(QCoreApplication::applicationFilePath(), {});
    QVERIFY(child.waitForStarted(60000));
    QTRY_VERIFY_WITH_TIMEOUT(child.state() == QProcess::NotRunning, 60000);
    const QByteArray output = child.readAllStandardOutput();
    const QByteArray errors = child.readAllStandardError();
    QVERIFY2(output.contains("answered 200"), output.constData());
    QCOMPARE(child.exitStatus(), QProcess::NormalExit);
    QCOMPARE(child.exitCode(), 0);
    QVERIFY2(!errors.contains("QObject::"), errors.constData());
}

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsSet(kChildSwitch))
        return runChild(argc, argv);
    QCoreApplication app(argc, argv);
    TestSessionQuit test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_sessionquit.moc"
