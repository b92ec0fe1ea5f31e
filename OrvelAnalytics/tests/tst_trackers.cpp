#include <QtTest>

#include "AnalyticsManagerSpy.h"
#include "trackers/AppOpenTracker.h"
#include "trackers/QuantumSafePromptRecord.h"
#include "trackers/UpdateTracker.h"

#include "platform/Clock.h"
#include "platform/UserDefaults.h"
#include "support/Recorders.h"
#include "support/TestHome.h"

#include <sys/stat.h>

using namespace analytics;
using namespace std::chrono_literals;

class TestTrackers : public QObject {
    Q_OBJECT

    std::unique_ptr<testbed::TestHome> home;
    std::shared_ptr<AnalyticsManagerSpy> spy;
    platform::FakeClock clock;

    platform::UserDefaults& defaults() { return platform::UserDefaults::standard(); }
    AppOpenTracker tracker() { return AppOpenTracker(spy, defaults(), [this] { return clock.now(); }); }

    QList<bool> opensReported() const
    {
        QList<bool> result;
        for (const auto& event : spy->events()) {
            if (event.event == AnalyticsEvent::appOpened)
                result.append(parameter(event, QStringLiteral("first_open"))->boolValue().value());
        }
        return result;
    }

private Q_SLOTS:
    void init()
    {
        home = std::make_unique<testbed::TestHome>();
        platform::UserDefaults::resetForTesting();
        spy = std::make_shared<AnalyticsManagerSpy>();
    }
    void cleanup()
    {
        platform::UserDefaults::resetForTesting();
        home.reset();
        QuantumSafePromptRecord::shared().reset();
    }

    void secondOpenWithinHalfAnHourIsQuiet()
    {
        QVERIFY(tracker().appDidOpen());
        clock.advance(10min);
        QVERIFY(!tracker().appDidOpen());
        QCOMPARE(opensReported(), (QList<bool> {true}));
        QCOMPARE(defaults().boolean(AppOpenTracker::firstOpenReportedKey()), std::optional<bool>(true));
    }

    void windowClosesAtHalfAnHour_data()
    {
        QTest::addColumn<qint64>("elapsedMs");
        QTest::addColumn<bool>("reported");
        QTest::newRow("1799 s") << qint64(1799000) << false;
        QTest::newRow("1799.999 s") << qint64(1799999) << false;
        QTest::newRow("1800 s") << qint64(1800000) << true;
        QTest::newRow("one hour") << qint64(3600000) << true;
        // The clock was moved back: a last report in the future lets the open through.
        QTest::newRow("last report an hour ahead") << qint64(-3600000) << true;
    }

    void windowClosesAtHalfAnHour()
    {
        QFETCH(qint64, elapsedMs);
        QFETCH(bool, reported);
        defaults().set(AppOpenTracker::lastReportKey(), clock.now().addMSecs(-elapsedMs));
        defaults().set(AppOpenTracker::firstOpenReportedKey(), true);
        QCOMPARE(tracker().appDidOpen(), reported);
        QCOMPARE(opensReported(), reported ? QList<bool> {false} : QList<bool> {});
        if (reported)
            QCOMPARE(defaults().date(AppOpenTracker::lastReportKey()), std::optional<QDateTime>(clock.now()));
    }

    void storedLastReportOfAnotherKindCountsAsAbsent()
    {
        defaults().set(AppOpenTracker::lastReportKey(), QStringLiteral("yesterday"));
        QVERIFY(tracker().appDidOpen());
    }

    void givenFirstOpenWinsAndStillSetsTheFlag()
    {
        QVERIFY(tracker().appDidOpen(false));
        QCOMPARE(opensReported(), (QList<bool> {false}));
        QCOMPARE(defaults().boolean(AppOpenTracker::firstOpenReportedKey()), std::optional<bool>(true));
    }

    void markedFirstOpenReportsNotFirst()
    {
        tracker().markFirstOpenReported();
        QVERIFY(tracker().appDidOpen());
        QCOMPARE(opensReported(), (QList<bool> {false}));
    }

    // Opens reported at the same moment from several threads make one event.
    void concurrentOpensReportOnce()
    {
        AppOpenTracker shared(spy, defaults(), [this] { return clock.now(); });
        std::atomic<int> reported {0};
        QList<QThread*> threads;
        for (int i = 0; i < 8; ++i)
            threads.append(QThread::create([&] { reported += shared.appDidOpen() ? 1 : 0; }));
        for (QThread* thread : threads)
            thread->start();
        for (QThread* thread : threads) {
            thread->wait();
            delete thread;
        }
        QCOMPARE(reported.load(), 1);
        QCOMPARE(opensReported().size(), 1);
    }

    void updateIsReportedOnceAndDowngradesCount()
    {
        UpdateTracker tracker(spy, defaults());
        QCOMPARE(tracker.checkAtLaunch(QStringLiteral("2.0")), std::nullopt); // first launch
        QCOMPARE(tracker.checkAtLaunch(QStringLiteral("2.1")), std::optional<QString>(QStringLiteral("2.0")));
        QCOMPARE(defaults().string(UpdateTracker::lastRunVersionKey()), std::optional<QString>(QStringLiteral("2.1")));
        QCOMPARE(tracker.checkAtLaunch(QStringLiteral("2.1")), std::nullopt);
        QCOMPARE(tracker.checkAtLaunch(QStringLiteral("1.9")), std::optional<QString>(QStringLiteral("2.1")));
        const auto events = spy->events();
        QCOMPARE(events.size(), std::size_t(2));
        QVERIFY(parameter(events[0], QStringLiteral("from_version")) == AnalyticsValue("2.0"));
        QVERIFY(parameter(events[0], QStringLiteral("to_version")) == AnalyticsValue("2.1"));
        QVERIFY(parameter(events[1], QStringLiteral("to_version")) == AnalyticsValue("1.9"));
    }

    // Neither an empty version nor a launch of the same version touches the store's file.
    void emptyOrSameVersionChangesNothing()
    {
        UpdateTracker tracker(spy, defaults());
        tracker.checkAtLaunch(QStringLiteral("3.0"));
        QVERIFY(defaults().flush());
        const QString path = defaults().filePath();
        const auto stamp = [&] {
            struct stat st {};
            return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? std::pair(st.st_ino, st.st_mtim.tv_nsec) : std::pair(ino_t(0), 0L);
        };
        const auto written = stamp();
        QVERIFY(written.first != 0);
        QCOMPARE(tracker.checkAtLaunch(QString()), std::nullopt);
        platform::UserDefaults::resetForTesting(); // the next launch
        QCOMPARE(UpdateTracker(spy, defaults()).checkAtLaunch(QStringLiteral("3.0")), std::nullopt);
        QVERIFY(defaults().flush());
        QVERIFY(stamp() == written);
        QCOMPARE(defaults().string(UpdateTracker::lastRunVersionKey()), std::optional<QString>(QStringLiteral("3.0")));
        QVERIFY(spy->events().empty());
    }

    void promptRecordCountsSourcesSeparately()
    {
        QuantumSafePromptRecord& record = QuantumSafePromptRecord::shared();
        QVERIFY(record.firstTime(AnalyticsQuantumSafeSource::settings));
        QVERIFY(!record.firstTime(AnalyticsQuantumSafeSource::settings));
        QVERIFY(record.firstTime(AnalyticsQuantumSafeSource::whatsNew));
        record.reset();
        QVERIFY(record.firstTime(AnalyticsQuantumSafeSource::settings));
    }
};

QTEST_GUILESS_MAIN(TestTrackers)
#include "tst_trackers.moc"
