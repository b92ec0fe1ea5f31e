#include <QtTest>

#include "platform/Offload.h"

#include <qcoro/qcorotask.h>

#include <QSemaphore>

namespace {
// Hops to the pool and back; what the wait came to is written when its frame goes.
QCoro::Task<> hopOnce(QThreadPool& pool, QStringList& seen)
{
    struct Unwound {
        QStringList& seen;
        ~Unwound() { seen << QStringLiteral("frame gone"); }
    } unwound {seen};
    platform::PoolHop hop(pool, [&seen] { seen << QStringLiteral("work"); });
    co_await hop;
    seen << QStringLiteral("resumed");
}
}

class TestOffload : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The waiter goes on once the work ran and its thread's events ran the resumption; when the
    // resumption goes unrun (the pool drops the work, the thread's queue drops the hop back) the
    // waiter ends there and its frame is freed.
    void hopEndsItsWaiterOnce_data()
    {
        QTest::addColumn<QString>("fate");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("resumed") << QStringLiteral("resumed")
                                 << QStringList {QStringLiteral("work"), QStringLiteral("resumed"), QStringLiteral("frame gone")};
        QTest::newRow("work dropped") << QStringLiteral("work dropped") << QStringList {QStringLiteral("frame gone")};
        QTest::newRow("hop back dropped") << QStringLiteral("hop back dropped")
                                          << QStringList {QStringLiteral("work"), QStringLiteral("frame gone")};
    }
    void hopEndsItsWaiterOnce()
    {
        QFETCH(QString, fate);
        QFETCH(QStringList, expected);
        QThreadPool pool;
        pool.setMaxThreadCount(1);
        QSemaphore busy;
        pool.start([&busy] { busy.acquire(); }); // holds the pool's one thread until released
        QStringList seen;
        {
            QCoro::Task<> waiting = hopOnce(pool, seen);
            if (fate == QLatin1String("work dropped"))
                pool.clear();
            busy.release();
            pool.waitForDone();
            if (fate == QLatin1String("hop back dropped"))
                QCoreApplication::removePostedEvents(nullptr, QEvent::MetaCall);
            else
                QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
        }
        QCOMPARE(seen, expected);
    }
};

QTEST_GUILESS_MAIN(TestOffload)
#include "tst_offload.moc"
