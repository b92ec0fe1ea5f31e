#include <QtTest>

#include "platform/Clock.h"
#include "platform/NotificationCenter.h"

#include <qcoro/qcorotask.h>

#include <memory>

using namespace std::chrono_literals;

class TestClockAndNotifications : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Work falls due in time order within one advance, with now() at each due time,
    // including work scheduled by work that ran earlier in the same advance.
    void fakeClockRunsDueWorkInOrder()
    {
        platform::FakeClock clock;
        const QDateTime start = clock.now();
        QObject context;
        QStringList ran;
        clock.schedule(300ms, &context, [&] { ran << QStringLiteral("c@%1").arg(start.msecsTo(clock.now())); });
        clock.schedule(100ms, &context, [&] {
            ran << QStringLiteral("a@%1").arg(start.msecsTo(clock.now()));
            clock.schedule(50ms, &context, [&] { ran << QStringLiteral("b@%1").arg(start.msecsTo(clock.now())); });
        });
        clock.schedule(1000ms, &context, [&] { ran << QStringLiteral("late"); });
        clock.advance(500ms);
        QCOMPARE(ran, (QStringList {QStringLiteral("a@100"), QStringLiteral("b@150"), QStringLiteral("c@300")}));
        QCOMPARE(start.msecsTo(clock.now()), 500);
        QCOMPARE(clock.pendingCount(), 1);
        QCOMPARE(clock.nextDueInMs(), 500);
    }

    void fakeClockSkipsWorkOfDestroyedContext()
    {
        platform::FakeClock clock;
        bool ran = false;
        {
            QObject context;
            clock.schedule(10ms, &context, [&] { ran = true; });
        }
        QCOMPARE(clock.pendingCount(), 0);
        QCOMPARE(clock.nextDueInMs(), -1);
        clock.advance(1s);
        QVERIFY(!ran);
    }

    // A wait is dropped with its context: it neither runs nor stays behind to wake the process.
    void realClockDropsTheWaitOfADeletedContext()
    {
        platform::RealClock clock;
        int ran = 0;
        auto dropped = std::make_unique<QObject>();
        QObject kept;
        clock.schedule(20ms, dropped.get(), [&] { ran += 1; });
        clock.schedule(40ms, &kept, [&] { ran += 10; });
        QCOMPARE(dropped->findChildren<QTimer*>().size(), 1); // the wait is the context's own
        dropped.reset();
        QTRY_COMPARE(ran, 10);
    }

    void sleepSuspendsUntilTheFakeClockMoves()
    {
        platform::ScopedFakeClock fake;
        int stage = 0;
        // The state goes in as an argument: the closure is gone after this statement, the frame is not.
        auto task = [](int& stage) -> QCoro::Task<> {
            stage = 1;
            co_await platform::Clock::shared().sleep(2s);
            stage = 2;
            co_await platform::Clock::shared().sleep(1s);
            stage = 3;
        }(stage);
        QCOMPARE(stage, 1);
        fake.clock.advance(1999ms);
        QCOMPARE(stage, 1);
        fake.clock.advance(1ms);
        QCOMPARE(stage, 2);
        fake.clock.advance(5s);
        QCOMPARE(stage, 3);
        QVERIFY(task.isReady());
    }

    // A clock that goes with a sleep still scheduled ends the sleep, so the coroutine finishes
    // (and frees its frame) instead of staying suspended for good.
    void sleepEndsWhenItsClockGoes()
    {
        int stage = 0;
        auto fake = std::make_unique<platform::ScopedFakeClock>();
        auto task = [](int& stage) -> QCoro::Task<> {
            co_await platform::Clock::shared().sleep(1h);
            stage = 1;
        }(stage);
        fake.reset();
        QCOMPARE(stage, 1);
        QVERIFY(task.isReady());
    }

    void realClockSleeps()
    {
        bool done = false;
        auto task = [](bool& done) -> QCoro::Task<> {
            co_await platform::Clock::shared().sleep(1ms);
            done = true;
        }(done);
        QTRY_VERIFY(done);
    }

    void notificationsFilterByNameAndSender()
    {
        auto& center = platform::NotificationCenter::defaultCenter();
        QObject context;
        int sender = 0;
        QList<QVariantMap> any, filtered;
        center.addObserver(QStringLiteral("n"), &context, [&](const platform::Notification& n) { any << n.userInfo; });
        center.addObserver(QStringLiteral("n"), &context, [&](const platform::Notification& n) { filtered << n.userInfo; }, &sender);
        center.post(QStringLiteral("n"), {{QStringLiteral("k"), 1}});
        center.post(QStringLiteral("n"), {{QStringLiteral("k"), 2}}, &sender);
        center.post(QStringLiteral("other"));
        QCOMPARE(any.size(), 2);
        QCOMPARE(filtered.size(), 1);
        QCOMPARE(filtered.first().value(QStringLiteral("k")).toInt(), 2);
        center.removeObservers(&context);
    }

    void observerEndsWithItsContextAndCanRemoveOthers()
    {
        auto& center = platform::NotificationCenter::defaultCenter();
        int calls = 0;
        {
            QObject context;
            center.addObserver(QStringLiteral("gone"), &context, [&](const platform::Notification&) { ++calls; });
        }
        center.post(QStringLiteral("gone"));
        QCOMPARE(calls, 0);

        QObject context;
        quint64 second = 0;
        center.addObserver(QStringLiteral("x"), &context, [&](const platform::Notification&) {
            ++calls;
            center.removeObserver(second);
        });
        second = center.addObserver(QStringLiteral("x"), &context, [&](const platform::Notification&) { calls += 100; });
        center.post(QStringLiteral("x"));
        QCOMPARE(calls, 1);
        center.removeObservers(&context);
    }

    void queuedDeliveryRunsOnTheContextThread()
    {
        auto& center = platform::NotificationCenter::defaultCenter();
        QObject context;
        QThread* seen = nullptr;
        center.addObserver(QStringLiteral("q"), &context, [&](const platform::Notification&) { seen = QThread::currentThread(); },
                           nullptr, platform::NotificationCenter::Delivery::Queued);
        QThread* poster = QThread::create([&] { center.post(QStringLiteral("q")); });
        poster->start();
        poster->wait();
        delete poster;
        QTRY_COMPARE(seen, QThread::currentThread());
        center.removeObservers(&context);
    }
};

QTEST_GUILESS_MAIN(TestClockAndNotifications)
#include "tst_clock.moc"
