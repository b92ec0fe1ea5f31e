// TLS is set up on a thread of its own when the first https request is about to go out (or, held,
// once released); http requests never wait for it, and https ones wait their turn, in order, and
// then go out.
#include "api/APIManager.h"
#include "api/SecureTransport.h"

#include "testbed/support/ScopedEnv.h"

#include <QSslSocket>
#include <QTcpServer>
#include <QTest>

class TestSecureTransport : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void httpsRequestsWaitForTheSetUpInOrder();
    void anHttpsServiceRequestGoesOutOnceSetUp();
};

void TestSecureTransport::httpsRequestsWaitForTheSetUpInOrder()
{
    QStringList ran;
    SecureTransport::whenReadyFor(QUrl(QStringLiteral("http://127.0.0.1:9/")), [&] { ran << QStringLiteral("http"); });
    QCOMPARE(ran, QStringList {QStringLiteral("http")});
    QVERIFY(!SecureTransport::isSetUp());

    // Held, as through the start's first frame: the set-up and the https requests wait for the release.
    SecureTransport::holdSetUp();
    const QUrl secure(QStringLiteral("https://example.test/"));
    SecureTransport::whenReadyFor(secure, [&] { ran << QStringLiteral("first"); });
    QTest::qWait(300);
    QCOMPARE(ran, QStringList {QStringLiteral("http")});
    QVERIFY(!SecureTransport::isSetUp());
    SecureTransport::whenReadyFor(secure, [&] {
        ran << QStringLiteral("second");
        // Asked again from a waiting one: TLS is ready by now.
        SecureTransport::whenReadyFor(secure, [&] { ran << QStringLiteral("nested"); });
    });
    SecureTransport::releaseSetUp();
    QCOMPARE(ran.size(), 1); // nothing waits on the calling thread
    QTRY_COMPARE(ran, (QStringList {QStringLiteral("http"), QStringLiteral("first"), QStringLiteral("second"),
                                    QStringLiteral("nested")}));
    QVERIFY(SecureTransport::isSetUp());
    QVERIFY(QSslSocket::supportsSsl());

    SecureTransport::whenReadyFor(secure, [&] { ran << QStringLiteral("after"); });
    QCOMPARE(ran.last(), QStringLiteral("after"));
    bool resumed = false;
    [&]() -> QCoro::Task<> {
        co_await SecureTransport::readyFor(secure);
        resumed = true;
    }();
    QVERIFY(resumed);
}

// The whole path of a service request to an https address: it goes out and its answer (here a
// refused connection) comes back.
void TestSecureTransport::anHttpsServiceRequestGoesOutOnceSetUp()
{
    QTcpServer closed;
    QVERIFY(closed.listen(QHostAddress::LocalHost));
    const quint16 port = closed.serverPort();
    closed.close(); // nothing listens there now: the connection is refused
    const testbed::ScopedEnv base("ORVEL_API_BASE_URL", QByteArray("https://127.0.0.1:") + QByteArray::number(port));
    std::optional<DataReply> reply;
    APIManager::send(APIRequest::status({}), [&](const DataReply& got) { reply = got; });
    QTRY_VERIFY(reply.has_value());
    QVERIFY(reply->transportFailed);
    QVERIFY(SecureTransport::isSetUp());
}

QTEST_GUILESS_MAIN(TestSecureTransport)
#include "tst_securetransport.moc"
