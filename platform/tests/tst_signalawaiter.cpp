#include <QtTest>

#include "platform/SignalAwaiter.h"

#include <qcoro/qcorotask.h>

namespace {
class Sender : public QObject {
    Q_OBJECT
Q_SIGNALS:
    void ping();
};

// Waits for one ping; what the wait came to is written when its frame goes.
QCoro::Task<> waitOnce(Sender* sender, QStringList& seen)
{
    struct Unwound {
        QStringList& seen;
        ~Unwound() { seen << QStringLiteral("frame gone"); }
    } unwound {seen};
    platform::SignalAwaiter pinged(sender, &Sender::ping);
    co_await pinged;
    seen << QStringLiteral("resumed");
}
}

class TestSignalAwaiter : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The waiter goes on once, from the event loop, however many emissions were queued before it
    // ran: the ones after the first find the wait over (and no freed awaiter). A sender that goes
    // first, before or after emitting, ends the wait as cancelled and its frame is freed.
    void waitEndsOnce_data()
    {
        QTest::addColumn<int>("emissions");
        QTest::addColumn<bool>("senderGoes");
        QTest::addColumn<QStringList>("expected");
        const QStringList resumed {QStringLiteral("resumed"), QStringLiteral("frame gone")};
        const QStringList cancelled {QStringLiteral("frame gone")};
        QTest::newRow("one emission") << 1 << false << resumed;
        QTest::newRow("emissions queued behind the first") << 3 << false << resumed;
        QTest::newRow("sender goes") << 0 << true << cancelled;
        QTest::newRow("sender goes with its emission queued") << 1 << true << cancelled;
    }
    void waitEndsOnce()
    {
        QFETCH(int, emissions);
        QFETCH(bool, senderGoes);
        QFETCH(QStringList, expected);
        auto sender = std::make_unique<Sender>();
        QStringList seen;
        {
            QCoro::Task<> waiting = waitOnce(sender.get(), seen);
            QVERIFY(seen.isEmpty());
            for (int i = 0; i < emissions; ++i)
                Q_EMIT sender->ping();
            QVERIFY2(seen.isEmpty(), "resumed inside the emission");
            if (senderGoes)
                sender.reset();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
        }
        QCOMPARE(seen, expected);
    }

    // A sender already gone is no wait at all: the co_await ends at once, cancelled.
    void goneSenderCancelsAtOnce()
    {
        QStringList seen;
        QCoro::Task<> waiting = waitOnce(nullptr, seen);
        QCOMPARE(seen, QStringList {QStringLiteral("frame gone")});
    }
};

QTEST_GUILESS_MAIN(TestSignalAwaiter)
#include "tst_signalawaiter.moc"
