#include <QtTest>

#include "app/TrafficHistory.h"

#include <limits>

namespace {
TrafficHistory history(std::initializer_list<std::pair<double, qint64>> readings)
{
    TrafficHistory h;
    for (const auto& [time, bytes] : readings)
        h.append(bytes, time);
    return h;
}
}

class TestTrafficHistory : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void emptyAndSingleSampleGiveNothing()
    {
        for (const TrafficHistory& h : {TrafficHistory(), history({{10, 5000}})}) {
            QCOMPARE(h.rate(10), 0.0);
            QCOMPARE(h.rate(0), 0.0);
            QVERIFY(h.rateSeries().isEmpty());
            QCOMPARE(h.activityLevel(10), 0.0);
        }
    }

    void twoSamplesTwoSecondsApart()
    {
        const TrafficHistory h = history({{0, 0}, {2, 2000}});
        // No sample is 10 s old, so the oldest is used.
        QCOMPARE(h.rate(10), 1000.0);
        QCOMPARE(h.rateSeries(), (QList<TrafficHistory::RatePoint> {{1, 1000}}));
        // 1,000 B/s is not above the threshold.
        QCOMPARE(h.activityLevel(1), 0.0);
    }

    void rateUsesTheNewestSampleAtLeastTheWindowOld()
    {
        const TrafficHistory h = history({{0, 0}, {2, 100}, {4, 300}, {6, 600}, {8, 1000}});
        QCOMPARE(h.rate(4), (1000.0 - 300) / 4);
        QCOMPARE(h.rate(3), (1000.0 - 300) / 4); // the sample at 4 is the newest one 3 s old or more
        QCOMPARE(h.rate(2), (1000.0 - 600) / 2);
        QCOMPARE(h.rate(0), 0.0); // the newest itself: no elapsed time
    }

    // The tunnel restarted (counter went down) or a reading did not move time on: start afresh.
    void restartOrStalledTimeLeavesOnlyTheNewReading_data()
    {
        QTest::addColumn<double>("time");
        QTest::addColumn<qint64>("bytes");
        QTest::newRow("counter went down") << 8.0 << qint64(10);
        QTest::newRow("same time") << 6.0 << qint64(9000);
        QTest::newRow("time went back") << 5.0 << qint64(9000);
    }
    void restartOrStalledTimeLeavesOnlyTheNewReading()
    {
        QFETCH(double, time);
        QFETCH(qint64, bytes);
        TrafficHistory h = history({{2, 1000}, {4, 2000}, {6, 5000}});
        h.append(bytes, time);
        QCOMPARE(h.samples(), (QList<TrafficHistory::Sample> {{time, bytes}}));
        QCOMPARE(h.rate(10), 0.0);
        h.append(bytes + 400, time + 2);
        QCOMPARE(h.rate(10), 200.0);
    }

    void rollingWindowKeepsOneSampleAtOrBeforeItsStart()
    {
        TrafficHistory h;
        for (int i = 0; i <= 300; ++i) // every 2 s for 10 minutes
            h.append(qint64(i) * 1000, i * 2.0);
        const auto& s = h.samples();
        QCOMPARE(s.constLast().time, 600.0);
        // The window starts at 300 s; the reading before it stays so the window is covered.
        QCOMPARE(s.constFirst().time, 298.0);
        QCOMPARE(s.at(1).time, 300.0);
        QCOMPARE(s.size(), 152);
        h.append(301000, 602);
        QCOMPARE(h.samples().constFirst().time, 300.0);
        QCOMPARE(h.samples().size(), 152);
    }

    void twoReadingsFarApartBothStay()
    {
        const TrafficHistory h = history({{0, 0}, {1000, 5000}});
        QCOMPARE(h.samples().size(), 2);
        QCOMPARE(h.rate(10), 5.0);
    }

    void probesOutsideTheHistory()
    {
        // 0..10 s at 10 kB/s, 10..20 s at 1 MB/s.
        const TrafficHistory h = history({{0, 0}, {10, 100000}, {20, 10100000}});
        // Every probe before the oldest sample gives 0; the whole history's rate still counts.
        const double whole = 10100000.0 / 20;
        const double wholeLevel = 0.4 * ((std::log10(whole) - 3) / 4);
        QCOMPARE(h.activityLevel(-100), wholeLevel);
        // Probes at or after the newest sample all use the newest interval (1 MB/s, level 0.75).
        QCOMPARE(h.activityLevel(1000), 0.6 * 0.75 + wholeLevel);
    }

    void activityLevelWeighsNineProbes()
    {
        // A steady 100 kB/s over a minute: every probe inside sees it.
        TrafficHistory h;
        for (int i = 0; i <= 30; ++i)
            h.append(qint64(i) * 200000, i * 2.0);
        QCOMPARE(h.activityLevel(30), 0.6 * 0.5 + 0.4 * 0.5);
        // At the first sample, the four earlier probes (weights 1+2+3+4) see nothing.
        const double mean = 100000.0 * 15 / 25;
        QVERIFY(qFuzzyCompare(h.activityLevel(0), 0.6 * ((std::log10(mean) - 3) / 4) + 0.4 * 0.5));
        // Capped at 1 above 10 MB/s.
        QCOMPARE(history({{0, 0}, {1, 100000000}}).activityLevel(0.5), 1.0);
    }

    // Counters at the ends of the 64-bit range never overflow a rate nor make it negative.
    void extremeCountersStayFiniteAndNonNegative()
    {
        const qint64 max = std::numeric_limits<qint64>::max();
        const qint64 min = std::numeric_limits<qint64>::min();
        TrafficHistory h = history({{0, min}, {2, max}});
        QVERIFY(h.rate(10) > 0 && std::isfinite(h.rate(10)));
        QVERIFY(h.rateSeries().constFirst().rate > 0);
        QVERIFY(h.activityLevel(1) <= 1.0);
        h.append(0, 4); // a counter reset after saturation restarts the history
        h.append(max, 6);
        QVERIFY(h.rate(10) > 0);
        for (const auto& point : h.rateSeries())
            QVERIFY(point.rate >= 0);
    }

    void referenceSecondsRoundTrip()
    {
        const QDateTime reference(QDate(2001, 1, 1), QTime(0, 0), Qt::UTC);
        QCOMPARE(referenceSeconds(reference), 0.0);
        const QDateTime later = reference.addMSecs(123456789);
        QCOMPARE(referenceSeconds(later), 123456.789);
        QCOMPARE(fromReferenceSeconds(123456.789), later);
        QVERIFY(!fromReferenceSeconds(std::numeric_limits<double>::infinity()).isValid());
        QVERIFY(!fromReferenceSeconds(1e300).isValid());
    }
};

QTEST_GUILESS_MAIN(TestTrafficHistory)
#include "tst_traffichistory.moc"
