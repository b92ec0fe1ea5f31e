#include <QtTest>

#include "AnalyticsManagerImpl.h"
#include "AnalyticsManagerMock.h"
#include "AnalyticsManagerSpy.h"
#include "AppAnalytics.h"
#include "backend/AmplitudeBackend.h"
#include "session/AnalyticsEnvironment.h"
#include "session/AnalyticsServer.h"
#include "session/AnalyticsSessionRestorer.h"
#include "session/AnalyticsUserId.h"

#include "platform/Clock.h"
#include "platform/UserDefaults.h"
#include "support/Recorders.h"
#include "support/TestHome.h"

#include <QCryptographicHash>
#include <QDirIterator>
#include <QStandardPaths>

using namespace analytics;

Q_DECLARE_METATYPE(std::optional<QString>)

namespace {
QString sha256Hex(const QByteArray& bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

// Every file below the test home, except the user-defaults store.
QStringList filesUnder(const QString& root)
{
    QStringList files;
    QDirIterator it(root, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        files.append(it.next());
    return files;
}
}

class TestSession : public QObject {
    Q_OBJECT

    std::unique_ptr<testbed::TestHome> home;

    platform::UserDefaults& defaults() { return platform::UserDefaults::standard(); }

private Q_SLOTS:
    void init()
    {
        home = std::make_unique<testbed::TestHome>();
        platform::UserDefaults::resetForTesting();
    }
    void cleanup()
    {
        AppAnalytics::setShared(std::make_shared<AnalyticsManagerMock>());
        platform::UserDefaults::resetForTesting();
        home.reset();
    }

    void sharedStartsAsTheDoNothingFacade()
    {
        QVERIFY(dynamic_cast<AnalyticsManagerMock*>(AppAnalytics::shared().get()));
    }

    // Sending off: the do-nothing facade, no identity, no flag, and not one file written.
    void disabledConfigurationTouchesNothing()
    {
        AppAnalytics::configure(AnalyticsPlatform::macos, AnalyticsChannel::macDirect, AnalyticsFormFactor::desktop,
                                QStringLiteral("0123456789abcdef0123456789abcdef"), false);
        QVERIFY(dynamic_cast<AnalyticsManagerMock*>(AppAnalytics::shared().get()));
        AppAnalytics::restoreSession(QStringLiteral("someone@example.com"));
        AppAnalytics::shared()->appOpened(true);
        AppAnalytics::shared()->setTheme(AnalyticsTheme::dark, AnalyticsTheme::dark);
        QVERIFY(!defaults().contains(AnalyticsSessionRestorer::retiredUserPropertiesUnsetKey()));
        QCOMPARE(filesUnder(home->path()), QStringList());
    }

    void missingKeyKeepsSendingOff()
    {
        QTest::ignoreMessage(QtInfoMsg, "No analytics API key in this build: sending is off");
        AppAnalytics::configure(AnalyticsPlatform::macos, AnalyticsChannel::macDirect, AnalyticsFormFactor::desktop,
                                QString(), true);
        QVERIFY(dynamic_cast<AnalyticsManagerMock*>(AppAnalytics::shared().get()));
    }

    void enabledConfigurationInstallsOneBackend()
    {
        platform::ScopedFakeClock clock;
        AppAnalytics::configure(AnalyticsPlatform::macos, AnalyticsChannel::macDirect, AnalyticsFormFactor::desktop,
                                QStringLiteral("0123456789abcdef0123456789abcdef"), true);
        auto* impl = dynamic_cast<AnalyticsManagerImpl*>(AppAnalytics::shared().get());
        QVERIFY(impl);
        QCOMPARE(impl->backends().size(), std::size_t(1));
        QVERIFY(dynamic_cast<AmplitudeBackend*>(impl->backends().front().get()));
        AppAnalytics::setShared(std::make_shared<AnalyticsManagerMock>());
    }

    void restoreSessionRunsOverTheConfiguredFacade()
    {
        auto spy = std::make_shared<AnalyticsManagerSpy>();
        AppAnalytics::use(spy);
        AppAnalytics::restoreSession(QStringLiteral(" Someone@Example.com\n"));
        QCOMPARE(spy->userId(), std::optional<std::optional<QString>>(sha256Hex("someone@example.com")));
        QCOMPARE(defaults().boolean(AnalyticsSessionRestorer::retiredUserPropertiesUnsetKey()), std::optional<bool>(true));
    }

    // First run: id, one unset call with the sixteen retired names, "logged_in", the flag;
    // a second run only sets the id again.
    void restorerCleansUpOnce()
    {
        auto spy = std::make_shared<AnalyticsManagerSpy>();
        AnalyticsSessionRestorer restorer(spy, defaults());
        restorer.restore(QStringLiteral("  User@Example.COM "));
        const QString id = sha256Hex("user@example.com");
        QCOMPARE(spy->userId(), std::optional<std::optional<QString>>(id));
        QCOMPARE(spy->unsetUserProperties(), AnalyticsSessionRestorer::retiredUserProperties());
        QCOMPARE(spy->unsetUserProperties().size(), 16);
        QCOMPARE(spy->unsetUserProperties().first(), QStringLiteral("email"));
        QCOMPARE(spy->unsetUserProperties().last(), QStringLiteral("onboarding_progress"));
        QVERIFY(spy->userProperties().find(AnalyticsUserProperty::loggedIn).value() == AnalyticsValue(true));

        auto second = std::make_shared<AnalyticsManagerSpy>();
        AnalyticsSessionRestorer(second, defaults()).restore(QStringLiteral("user@example.com"));
        QCOMPARE(second->userId(), std::optional<std::optional<QString>>(id));
        QVERIFY(second->unsetUserProperties().isEmpty());
        QVERIFY(second->userProperties().isEmpty());
    }

    void blankNameLeavesTheIdAndReportsLoggedOut_data()
    {
        QTest::addColumn<std::optional<QString>>("name");
        QTest::newRow("absent") << std::optional<QString>();
        QTest::newRow("blanks") << std::optional<QString>(QStringLiteral(" \t\n"));
    }

    void blankNameLeavesTheIdAndReportsLoggedOut()
    {
        QFETCH(std::optional<QString>, name);
        auto spy = std::make_shared<AnalyticsManagerSpy>();
        AnalyticsSessionRestorer(spy, defaults()).restore(name);
        QVERIFY(!spy->userId().has_value());
        QVERIFY(spy->userProperties().find(AnalyticsUserProperty::loggedIn).value() == AnalyticsValue(false));
    }

    void userIdIgnoresCaseAndBlanks()
    {
        const QString id = AnalyticsUserId::make(QStringLiteral("name@example.com"));
        QCOMPARE(AnalyticsUserId::make(QStringLiteral("NAME@EXAMPLE.COM")), id);
        QCOMPARE(AnalyticsUserId::make(QStringLiteral(" name@example.com")), id);
        QCOMPARE(AnalyticsUserId::make(QStringLiteral("name@example.com\n")), id);
        QCOMPARE(id.size(), 64);
        QVERIFY(QRegularExpression(QStringLiteral("^[0-9a-f]{64}$")).match(id).hasMatch());
        QCOMPARE(AnalyticsUserId::make(QString()), sha256Hex(QByteArray()));
        // Full Unicode lower-casing, whatever the locale.
        QCOMPARE(AnalyticsUserId::make(QStringLiteral("ÄÖÜ")), sha256Hex(QStringLiteral("äöü").toUtf8()));
    }

    void sendingIsOffUnderTests()
    {
        const QByteArray saved = qgetenv("ORVEL_TESTBED_DIR");
        qunsetenv("ORVEL_TESTBED_DIR");
        QVERIFY(AnalyticsEnvironment::sendsEvents());
        qputenv("ORVEL_TESTBED_DIR", "");
        QVERIFY(!AnalyticsEnvironment::sendsEvents());
        qunsetenv("ORVEL_TESTBED_DIR");
        if (!saved.isNull())
            qputenv("ORVEL_TESTBED_DIR", saved);
    }

    void serverRuleWithTheInstalledTest()
    {
        QCOMPARE(AnalyticsServer::reported(QStringLiteral("1.2.3.4")), QStringLiteral("1.2.3.4"));
        AnalyticsServer::setIsPersonal([](const QString& address) { return address.startsWith(u"10."); });
        QCOMPARE(AnalyticsServer::reported(QStringLiteral("10.0.0.1")), QStringLiteral("personal"));
        QCOMPARE(AnalyticsServer::reported(QStringLiteral("1.2.3.4")), QStringLiteral("1.2.3.4"));
        AnalyticsServer::setIsPersonal({});
        QCOMPARE(AnalyticsServer::reported(QStringLiteral("10.0.0.1")), QStringLiteral("10.0.0.1"));
    }
};

QTEST_GUILESS_MAIN(TestSession)
#include "tst_session.moc"
