/*
 * Checks how subscription text becomes a billing cycle and an expiration date, and which title key
 * a plan then gets. Two of the tests run once per row of the table filled by the function with the
 * same name plus _data. Text that cannot be read must come back as an empty optional, not as a
 * default, and planTitleKey must still find a title for a plan without a cycle.
 */
#include <QtTest>

#include "app/PlanInfo.h"

// Makes the optional a metatype, so that a table column can hold it and QFETCH can read it back.
Q_DECLARE_METATYPE(std::optional<SubscriptionCycle>)

class TestPlanInfo : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void cycleFromSubscriptionText_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<std::optional<SubscriptionCycle>>("cycle");
        const auto row = [](const char* text, std::optional<SubscriptionCycle> cycle) {
            QTest::newRow(text) << QString::fromUtf8(text) << cycle;
        };
        using C = SubscriptionCycle;
        // Twelve and twenty-four months count as monthly, although "1 year" and "2 years" are
        // annual.
        for (const char* t : {"Monthly", "1-month", "12 months", "24 months"})
            row(t, C::monthly);
        for (const char* t : {"6 months", "6-Month", "Semi-annual", "Semiannually"})
            row(t, C::semiannual);
        for (const char* t : {"3 years", "36-month", "36 Months", "Triennial"})
            row(t, C::triennial);
        for (const char* t : {"Annual", "1 year", "Yearly", "2 years"})
            row(t, C::annual);
        // Unknown and empty texts give an empty optional, not C::none.
        for (const char* t : {"Lifetime", "", "---"})
            row(t, std::nullopt);
    }
    void cycleFromSubscriptionText()
    {
        QFETCH(QString, text);
        QFETCH(std::optional<SubscriptionCycle>, cycle);
        QCOMPARE(PlanInfo::cycleFrom(text), cycle);
    }

    void missingSubscriptionTextHasNoCycle()
    {
        QCOMPARE(PlanInfo::cycleFrom(std::nullopt), std::nullopt);
        QCOMPARE(planTitleKey(PlanInfo {false, PlanInfo::cycleFrom(std::nullopt), std::nullopt}),
                 QStringLiteral("menuPlanPaid"));
    }

    void expirationDateIsLocalMidnight_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QDate>("day");
        QTest::newRow("day") << "2026-12-31" << QDate(2026, 12, 31);
        // An invalid QDate marks a row whose text must be refused.
        QTest::newRow("slashes") << "31/12/2026" << QDate();
        QTest::newRow("with a time") << "2026-12-31T00:00:00Z" << QDate();
        QTest::newRow("no such day") << "2026-02-30" << QDate();
        // The whole text has to match: a pattern ending in $ alone could let this line feed
        // through.
        QTest::newRow("trailing line feed") << "2026-12-31\n" << QDate();
        QTest::newRow("empty") << "" << QDate();
    }
    void expirationDateIsLocalMidnight()
    {
        QFETCH(QString, text);
        QFETCH(QDate, day);
        const auto date = PlanInfo::expirationDate(text);
        if (!day.isValid()) {
            QCOMPARE(date, std::nullopt);
            return;
        }
        // QVERIFY leaves the function on failure, so the lines below dereference only a date that
        // is there.
        QVERIFY(date);
        QCOMPARE(date->timeSpec(), Qt::LocalTime);
        QCOMPARE(date->date(), day);
        QCOMPARE(date->time(), QTime(0, 0));
    }

    void titleKeys()
    {
        using C = SubscriptionCycle;
        QCOMPARE(planTitleKey(std::nullopt), QStringLiteral("menuPlanPaid"));
        // A trial shows as a trial whatever its cycle.
        QCOMPARE(planTitleKey(PlanInfo {true, C::annual, std::nullopt}), QStringLiteral("menuPlanTrial"));
        QCOMPARE(planTitleKey(PlanInfo {false, C::monthly, std::nullopt}), QStringLiteral("menuPlanMonthly"));
        QCOMPARE(planTitleKey(PlanInfo {false, C::semiannual, std::nullopt}), QStringLiteral("menuPlanSemiannual"));
        QCOMPARE(planTitleKey(PlanInfo {false, C::annual, std::nullopt}), QStringLiteral("menuPlanAnnual"));
        QCOMPARE(planTitleKey(PlanInfo {false, C::triennial, std::nullopt}), QStringLiteral("menuPlanTriennial"));
        // C::none is a set optional, yet it ends at the same title as a missing cycle.
        QCOMPARE(planTitleKey(PlanInfo {false, C::none, std::nullopt}), QStringLiteral("menuPlanPaid"));
    }
};

QTEST_GUILESS_MAIN(TestPlanInfo)
#include "tst_planinfo.moc"
