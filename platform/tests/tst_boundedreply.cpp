#include <QtTest>

#include "platform/BoundedReply.h"

#include "support/ServiceFixture.h"

#include <QNetworkAccessManager>

using platform::BoundedReply;
using platform::ReadReply;
using testbed::EndpointOverride;

Q_DECLARE_METATYPE(ReadReply::Failure)
Q_DECLARE_METATYPE(EndpointOverride)

namespace {

const QString kPath = QStringLiteral("/bounded/");
constexpr qint64 kLimit = 1024 * 1024;
const QByteArray kBody = QByteArrayLiteral(R"({"status":"success"})");

} // namespace

// Replies from the service stand-in over real sockets: none is read past the limit, counted as it
// arrives and again as it unpacks, and a body that does not unpack is a failure, not a short body.
class TestBoundedReply : public QObject {
    Q_OBJECT

    testbed::ServiceFixture m_service;
    QNetworkAccessManager m_network;

    ReadReply read(qint64 limit = kLimit)
    {
        const QUrl url = m_service.baseUrl().resolved(QUrl(kPath));
        return QCoro::waitFor(BoundedReply::send(m_network, QNetworkRequest(url), "POST", "{}", {limit, {}, {}}));
    }

private Q_SLOTS:
    void initTestCase() { QVERIFY2(m_service.isRunning(), qPrintable(m_service.startError())); }
    void init() { m_service.reset(); }

    void repliesAreReadWithinTheLimit_data()
    {
        QTest::addColumn<EndpointOverride>("shape");
        QTest::addColumn<ReadReply::Failure>("failure");
        QTest::addColumn<qint64>("size"); // of the body read

        const auto shaped = [](qint64 pad, bool chunked, bool pack, const QString& encoding) {
            EndpointOverride override = EndpointOverride::reply(200, kBody);
            override.pad = pad;
            override.chunked = chunked;
            override.pack = pack;
            override.encoding = encoding;
            return override;
        };
        const qint64 fits = kLimit - kBody.size();
        QTest::newRow("at the limit") << shaped(fits, false, false, {}) << ReadReply::Failure::none << kLimit;
        QTest::newRow("over it, by its length") << shaped(fits + 1, false, false, {}) << ReadReply::Failure::tooLarge << 0ll;
        QTest::newRow("chunked, at the limit") << shaped(fits, true, false, {}) << ReadReply::Failure::none << kLimit;
        QTest::newRow("gzip, unpacked at the limit") << shaped(fits, false, true, QStringLiteral("gzip"))
                                                     << ReadReply::Failure::none << kLimit;
        QTest::newRow("gzip bomb") << shaped(64ll << 20, false, true, QStringLiteral("gzip")) << ReadReply::Failure::tooLarge << 0ll;
        QTest::newRow("said gzip, is not") << shaped(0, false, false, QStringLiteral("gzip"))
                                           << ReadReply::Failure::undecodable << 0ll;
        QTest::newRow("brotli, never asked for") << shaped(0, false, false, QStringLiteral("br"))
                                                 << ReadReply::Failure::undecodable << 0ll;
    }
    void repliesAreReadWithinTheLimit()
    {
        QFETCH(EndpointOverride, shape);
        QFETCH(ReadReply::Failure, failure);
        QFETCH(qint64, size);
        m_service.overrideEndpoint(kPath, shape);
        const ReadReply reply = read();
        QCOMPARE(reply.failure, failure);
        QCOMPARE(reply.body.size(), size);
        QCOMPARE(reply.status, 200);
        if (size > 0)
            QVERIFY(reply.body.startsWith(kBody));
        else
            QVERIFY(!reply.errorText.isEmpty());
    }

    // An endless body is refused as it comes: the service gets to send little more than the limit
    // and what the sockets hold, however fast it sends, also while the reading thread is busy.
    void anEndlessBodyIsCutOffAsItArrives()
    {
        EndpointOverride endless = EndpointOverride::reply(200, kBody);
        endless.pad = qint64(256) << 20;
        endless.chunked = true;
        m_service.overrideEndpoint(kPath, endless);
        const QUrl url = m_service.baseUrl().resolved(QUrl(kPath));
        std::optional<ReadReply> reply;
        BoundedReply::send(m_network, QNetworkRequest(url), "POST", "{}", {kLimit, {}, {}},
                           [&reply](const ReadReply& read) { reply = read; });
        QTRY_VERIFY_WITH_TIMEOUT(m_service.streamedBytes() > 0, 60000);
        QThread::msleep(1500); // busy, as with a long paint
        QTRY_VERIFY_WITH_TIMEOUT(reply.has_value(), 60000);
        QCOMPARE(reply->failure, ReadReply::Failure::tooLarge);
        QVERIFY2(m_service.streamedBytes() < 16 * kLimit, qPrintable(QString::number(m_service.streamedBytes())));
    }

    // A gzipped body unpacks into the same bytes, and so does an unpacked one of any size within the
    // limit; the request asks for what the reader unpacks, and for nothing else.
    void packedRepliesUnpack()
    {
        EndpointOverride packed = EndpointOverride::reply(200, kBody);
        packed.pack = true;
        packed.encoding = QStringLiteral("gzip");
        m_service.overrideEndpoint(kPath, packed);
        const ReadReply reply = read();
        QCOMPARE(reply.failure, ReadReply::Failure::none);
        QCOMPARE(reply.body, kBody);
        QCOMPARE(m_service.requests(kPath).constLast().header(QStringLiteral("Accept-Encoding")), QStringLiteral("gzip, deflate"));
    }

    // A body of megabytes arrives in many pieces, which are put together aside: it comes whole and
    // in order, plain, chunked and packed alike.
    void aLargeBodyComesWholeAndInOrder_data()
    {
        QTest::addColumn<bool>("chunked");
        QTest::addColumn<bool>("pack");
        QTest::newRow("plain") << false << false;
        QTest::newRow("chunked") << true << false;
        QTest::newRow("gzip") << false << true;
    }
    void aLargeBodyComesWholeAndInOrder()
    {
        QFETCH(bool, chunked);
        QFETCH(bool, pack);
        QByteArray large;
        for (int line = 0; large.size() < 3 * kLimit; ++line)
            large += "line " + QByteArray::number(line) + '\n';
        EndpointOverride shape = EndpointOverride::reply(200, large);
        shape.chunked = chunked;
        shape.pack = pack;
        if (pack)
            shape.encoding = QStringLiteral("gzip");
        m_service.overrideEndpoint(kPath, shape);
        const ReadReply reply = read(4 * kLimit);
        QCOMPARE(reply.failure, ReadReply::Failure::none);
        QCOMPARE(reply.body.size(), large.size());
        QVERIFY(reply.body == large);
    }

    // A transfer that breaks off keeps its status but is a failure, with no half body.
    void aBrokenTransferIsAFailure()
    {
        EndpointOverride truncated = EndpointOverride::reply(200, kBody + QByteArray(4096, ' '));
        truncated.truncate = true;
        m_service.overrideEndpoint(kPath, truncated);
        const ReadReply reply = read();
        QCOMPARE(reply.failure, ReadReply::Failure::transfer);
        QVERIFY(reply.body.isEmpty());
    }

    // An error status is an answer: its body is read like any other.
    void anErrorStatusIsReadAsAnAnswer()
    {
        m_service.overrideEndpoint(kPath, EndpointOverride::reply(404, kBody));
        const ReadReply reply = read();
        QCOMPARE(reply.failure, ReadReply::Failure::none);
        QCOMPARE(reply.status, 404);
        QCOMPARE(reply.body, kBody);
    }
};

QTEST_GUILESS_MAIN(TestBoundedReply)
#include "tst_boundedreply.moc"
