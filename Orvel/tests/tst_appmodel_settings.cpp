// Settings of the application model, the first-run defaults, the tunnel identities and sign-out.

#include "support/AppModelFixture.h"

#include "breach/BreachScannerStore.h"
#include "app/MenuExtras.h"
#include "app/IntroStoryReporter.h"

#include "catalogue/DedicatedIPNames.h"
#include "settings/EnvironmentController.h"
#include "settings/KeyChainController.h"
#include "settings/StorageKeys.h"

#include <QtTest>

using namespace appmodeltest;
using analytics::AnalyticsEvent;
using analytics::AnalyticsUserProperty;

namespace {

// The same store the model reads and writes, so a test can seed a key before the model is built
// and look afterwards at what the model left there.
platform::UserDefaults& standard()
{
    return platform::UserDefaults::standard();
}

} // namespace

// Tests seed the settings, keychain and defaults through a Fixture, then call make(), because the
// model takes its starting values from them while it is built. From there they call the model's
// setters and check the results on several sides: the getter, the store behind it, the fake
// connector and the events held by the analytics spy.
class TestAppModelSettings : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void startsFromTheStores();
    void switchesStoreAlwaysReportOnlyChanges();
    void firstRunDefaultsAreQuiet();
    void identityChoice_data();
    void identityChoice();
    void alwaysOnFollowsTheConnector();
    void signOutClearsTheAccount();
    void signOutWithAlwaysOnStillDisconnects();
    void introStoriesReportEachStoryOnce();
};

void TestAppModelSettings::startsFromTheStores()
{
    {
        Fixture f;
        EnvironmentController::setVPNConnectionType(VPNConnectionType::wireguard);
        EnvironmentController::setAdBlockerStatus(true);
        standard().set(AppModel::startInMenuBarKey, true);
        AppModel& model = f.make();
        // The menu's traffic and plan part works with the model's own analytics facade.
        QCOMPARE(model.extras().analytics().get(), model.analytics().get());
        QCOMPARE(model.macProtocol(), MacProtocol::wireGuard);
        QVERIFY(model.adBlocker());
        QVERIFY(model.startInMenuBar());
        // Nothing was stored for automatic connection and nobody signed in, so both read as off.
        QVERIFY(!model.autoConnect());
        QVERIFY(!model.isLoggedIn());
        // The app open of a first run, and the theme as shown.
        QCOMPARE(f.last(AnalyticsEvent::appOpened)->value(QStringLiteral("first_open")).boolValue(), std::optional(true));
        // The theme is reported twice: the setting itself ("system") and the look it comes out as
        // ("light").
        const auto properties = f.spy->userProperties();
        QCOMPARE(properties.value(AnalyticsUserProperty::theme).stringValue(), std::optional<QString>(QStringLiteral("system")));
        QCOMPARE(properties.value(AnalyticsUserProperty::themeShown).stringValue(),
                 std::optional<QString>(QStringLiteral("light")));
    }
    {
        // A stored type other than wireguard reads as stealth.
        Fixture f;
        EnvironmentController::setVPNConnectionType(VPNConnectionType::ikev2);
        QCOMPARE(f.make().macProtocol(), MacProtocol::stealth);
    }
}

void TestAppModelSettings::switchesStoreAlwaysReportOnlyChanges()
{
    Fixture f;
    AppModel& model = f.make();
    // Counted once the model is up, so that a later difference can come from the setters alone.
    const int before = f.count(AnalyticsEvent::featureToggled);
    model.setThreatProtection(true); // already on after the first-run defaults
    // Off is already the value read when nothing is stored. The setter therefore reports no
    // change, but it still has to write the key.
    model.setAutoConnect(false);
    QCOMPARE(f.count(AnalyticsEvent::featureToggled), before);
    // Checks presence and not the value, because a missing key and a stored false both read as
    // off.
    QVERIFY(standard().contains(AppModel::autoConnectKey));

    QSignalSpy changes(&model, &AppModel::adBlockerChanged);
    model.setAdBlocker(true);
    QVERIFY(EnvironmentController::adBlockerStatus());
    QCOMPARE(changes.size(), 1);
    QCOMPARE(f.last(AnalyticsEvent::featureToggled)->value(QStringLiteral("feature")).stringValue(),
             std::optional<QString>(QStringLiteral("ad_blocker")));

    model.setMacProtocol(MacProtocol::wireGuard);
    // The model's protocol and the stored connection type are separate enums; this checks the
    // mapping between them on the way out.
    QCOMPARE(EnvironmentController::vpnConnectionType(), VPNConnectionType::wireguard);
    QCOMPARE(f.last(AnalyticsEvent::protocolChanged)->value(QStringLiteral("protocol")).stringValue(),
             std::optional<QString>(QStringLiteral("wireguard")));

    // The source has to be set before the switch, since the event is reported from within
    // setPostQuantum() and carries the source known at that time.
    model.setPostQuantumSource(analytics::AnalyticsQuantumSafeSource::whatsNew);
    model.setPostQuantum(true);
    QVERIFY(EnvironmentController::postQuantumOption());
    QCOMPARE(f.last(AnalyticsEvent::featureToggled)->value(QStringLiteral("source")).stringValue(),
             std::optional<QString>(QStringLiteral("whats_new")));
}

void TestAppModelSettings::firstRunDefaultsAreQuiet()
{
    Fixture f;
    AppModel& model = f.make();
    // Threat protection is on although no test code asked for it: building the model on empty
    // stores turns it on and saves it. No toggle event goes with it, as the user did not touch a
    // switch.
    QVERIFY(model.threatProtection());
    QVERIFY(EnvironmentController::malwareProtectionStatus());
    QVERIFY(standard().boolValue(AppModel::didApplyFirstRunDefaultsKey));
    QCOMPARE(f.count(AnalyticsEvent::featureToggled), 0);

    // Not again on a later start: a user who switched it off keeps it off.
    model.setThreatProtection(false);
    // Drops the model but keeps the fixture, so the second make() finds the stores as the first
    // model left them, as after a restart of the app.
    f.model.reset();
    QVERIFY(!f.make().threatProtection());
}

void TestAppModelSettings::identityChoice_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("stored"); // -1: nothing stored
    QTest::addColumn<int>("expected"); // -1: any index below count
    QTest::newRow("random among several") << 3 << -1 << -1;
    QTest::newRow("stored choice kept") << 3 << 2 << 2;
    // With two identities the last index is 1, so a stored 5 is out of range. The expected choice
    // is exactly 0, neither the nearest valid index nor a random one.
    QTest::newRow("stored choice out of range") << 2 << 5 << 0;
    QTest::newRow("one identity") << 1 << -1 << 0;
    // With no identities the index is 0 as well, so an index of 0 does not prove that there is an
    // entry to read.
    QTest::newRow("none") << 0 << 1 << 0;
}

void TestAppModelSettings::identityChoice()
{
    QFETCH(int, count);
    QFETCH(int, stored);
    QFETCH(int, expected);
    Fixture f;
    // Saving an empty list may report failure, which the row without identities accepts.
    QVERIFY(KeyChainController::saveCryptoIds(identities(count)) || count == 0);
    // A row with -1 leaves the key absent, which is a different case from a stored index that is
    // out of range.
    if (stored >= 0)
        standard().set(StorageKeys::selectedCryptoId, stored);
    AppModel& model = f.make();
    QCOMPARE(model.cryptoIDs().size(), count);
    const int index = model.selectedCryptoIndex();
    if (expected >= 0)
        QCOMPARE(index, expected);
    else
        QVERIFY(index >= 0 && index < count);
    // Whatever index was chosen, at random or not, is written for the second kind of identity too,
    // so both selections stay on the same position.
    QCOMPARE(standard().integer(StorageKeys::selectedObfsId), std::optional<qint64>(index));
}

void TestAppModelSettings::alwaysOnFollowsTheConnector()
{
    Fixture f;
    AppModel& model = f.make();
    QVERIFY(!model.alwaysOn());
    model.setAlwaysOn(true);
    QCOMPARE(f.connector->onDemand, std::optional(true));
    QCOMPARE(f.spy->userProperties().value(AnalyticsUserProperty::alwaysOn).boolValue(), std::optional(true));
    // Asking for the value it has already does not flip it.
    model.setAlwaysOn(true);
    // The connector is driven by flips and not by a set value, so the setter has to compare first:
    // a second flip here would have turned on-demand off.
    QCOMPARE(f.connector->onDemandFlips, 1);

    // Unknown to the connector: a flip that lands on the other value is flipped back.
    f.connector->onDemand = true;
    model.setAlwaysOn(false);
    // With no known value there is nothing to compare with, so the setter has to flip and look at
    // the result. If the flip gives true while false was asked for, a second flip brings it to
    // false.
    f.connector->onDemand = std::nullopt;
    model.setAlwaysOn(false);
    QCOMPARE(f.connector->onDemand, std::optional(false));
    QVERIFY(!model.alwaysOn());
}

void TestAppModelSettings::signOutClearsTheAccount()
{
    Fixture f;
    QVERIFY(AccountSandbox::signIn(QStringLiteral("alice@example.com")));
    QVERIFY(KeyChainController::saveCryptoIds(identities(3)));
    standard().set(AppModel::breachSignUpCardOwedKey, true);
    DedicatedIPNames::set(QStringLiteral("My server"), QStringLiteral("4"));
    // The entry has the same id, 4, as the custom name set above, so sign-out has both a dedicated
    // server and its name to remove.
    f.dedicated.apply({DedicatedIP({.id = QStringLiteral("4"), .title = QStringLiteral("Germany"),
                                    .hostname = QStringLiteral("dip.test"), .ip = QStringLiteral("198.51.100.4")})});
    AppModel& model = f.make();
    QVERIFY(model.isLoggedIn());
    model.setAlwaysOn(true);
    f.connectNow();
    // Moves the choice away from 0, so that the 0 expected after sign-out shows a reset.
    model.setSelectedCryptoIndex(2);
    // Makes sure there is something to clear; otherwise the empty list checked later would prove
    // nothing.
    QVERIFY(!model.recents().isEmpty());

    model.signOut(true);
    f.settle();
    QVERIFY(!model.isLoggedIn());
    QCOMPARE(model.state(), ConnectionState::disconnected);
    QCOMPARE(f.connector->current, VPNConnectionStatus::disconnected);
    // On-demand stays off, so the tunnel of the account that left cannot come back by itself.
    QCOMPARE(f.connector->onDemand, std::optional(false));
    QVERIFY(!model.alwaysOn());
    QCOMPARE(f.last(AnalyticsEvent::disconnected)->value(QStringLiteral("reason")).stringValue(),
             std::optional<QString>(QStringLiteral("sign_out")));
    QCOMPARE(f.count(AnalyticsEvent::signOutPressed), 1);
    // The spy counts the reset but keeps its events, which is why the sign-out events can still be
    // read at this point.
    QCOMPARE(f.spy->resetCount(), 1);
    QCOMPARE(f.spy->userProperties().value(AnalyticsUserProperty::loggedIn).boolValue(), std::optional(false));

    QVERIFY(model.recents().isEmpty());
    QVERIFY(model.cryptoIDs().isEmpty());
    QCOMPARE(model.selectedCryptoIndex(), 0);
    // The model's getters are not enough here: a key left in the defaults would be read again by
    // the next model.
    for (const QString& key : {AppModel::recentServersKey, AppModel::breachSignUpCardOwedKey,
                               QString(StorageKeys::selectedCryptoId), QString(StorageKeys::selectedObfsId)})
        QVERIFY2(!standard().contains(key), qPrintable(key));
    QVERIFY(!EnvironmentController::hasUsername());
    QVERIFY(!KeyChainController::passwordText(QStringLiteral("alice@example.com")));
    QVERIFY(f.dedicated.entries().isEmpty());
    QVERIFY(!DedicatedIPNames::name(QStringLiteral("4")));
    QVERIFY(!model.extras().plan());
    QVERIFY(!model.extras().planRequested());
}

void TestAppModelSettings::signOutWithAlwaysOnStillDisconnects()
{
    Fixture f;
    AccountSandbox::signIn(QStringLiteral("alice@example.com"));
    AppModel& model = f.make();
    model.setAlwaysOn(true);
    model.signOut(false);
    // No connection was made in this test, yet sign-out still asks the connector to disconnect
    // once.
    QCOMPARE(f.connector->disconnects, 1);
    // The argument decides whether a press is reported: signOut(true) counts one in the test
    // above, signOut(false) counts none.
    QCOMPARE(f.count(AnalyticsEvent::signOutPressed), 0);
    QCOMPARE(f.connector->onDemand, std::optional(false));
}

void TestAppModelSettings::introStoriesReportEachStoryOnce()
{
    Fixture f;
    AppModel& model = f.make();
    // Compares addresses: both calls must return the same reporter, since it remembers which
    // stories were seen. A new one for each call would count quantum twice.
    QCOMPARE(&model.introStories(), &model.introStories());
    model.introStories().report(analytics::AnalyticsIntroStory::quantum);
    model.introStories().report(analytics::AnalyticsIntroStory::since2010);
    model.introStories().report(analytics::AnalyticsIntroStory::quantum);
    QCOMPARE(f.count(AnalyticsEvent::introStoryViewed), 2);
    // The repeated quantum story adds no event, so the last one is still that of since2010, with
    // index 8.
    QCOMPARE(f.last(AnalyticsEvent::introStoryViewed)->value(QStringLiteral("index")).intValue(), std::optional<qint64>(8));
}

QTEST_MAIN(TestAppModelSettings)
#include "tst_appmodel_settings.moc"
