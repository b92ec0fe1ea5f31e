// The debug switch: without ORVEL_DEBUG (or with 0) debug and info lines are off, Qt's logging and
// the "DEBUG: " diagnostics alike, while warnings still show; with it they all show.
#include "core/Diagnostics.h"

#include "CapturedStdout.h"
#include "support/ScopedEnv.h"

#include <QLoggingCategory>
#include <QTest>

namespace {
Q_LOGGING_CATEGORY(lcSample, "orvel.sample")
}

class TestDiagnostics : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void cleanup() { QLoggingCategory::setFilterRules({}); }

    void debugSwitch_data()
    {
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<bool>("shown");
        QTest::newRow("unset") << QByteArray() << false;
        QTest::newRow("0") << QByteArray("0") << false;
        QTest::newRow("1") << QByteArray("1") << true;
    }
    void debugSwitch()
    {
        QFETCH(QByteArray, value);
        QFETCH(bool, shown);
        const testbed::ScopedEnv debug("ORVEL_DEBUG", value);
        applyDebugSwitch();
        QCOMPARE(lcSample().isDebugEnabled(), shown);
        QCOMPARE(lcSample().isInfoEnabled(), shown);
        QCOMPARE(QLoggingCategory::defaultCategory()->isDebugEnabled(), shown);
        QVERIFY(lcSample().isWarningEnabled());
        QCOMPARE(capturedStdout([] { debugLine(QStringLiteral("probe")); }), shown ? QByteArray("DEBUG: probe\n") : QByteArray());
    }
};

QTEST_GUILESS_MAIN(TestDiagnostics)
#include "tst_diagnostics.moc"
