// The application model over the application's life: the start-up restore, auto-connect, the
// activation check and the bounded quit, on the fake clock.

#include "support/AppModelFixture.h"

#include "settings/EnvironmentController.h"
#include "settings/KeyChainController.h"

#include <QtTest>

using namespace appmodeltest;
using analytics::AnalyticsEvent;
using analytics::ConnectSource;

namespace {

// Starts the quit disconnect and tells when it returned.
std::shared_ptr<bool> startQuit(AppModel& model)
{
    // Held by both the caller and the coroutine, so the flag stays valid whichever of the two ends
    // first.
    auto done = std::make_shared<bool>(false);
    // Model and flag come in as parameters, not captures: a coroutine keeps its parameters in its
    // frame, while captures would die with this temporary lambda. The dropped task runs on by
    // itself, so the model must outlive it.
    [](AppModel& m, std::shared_ptr<bool> flag) -> QCoro::Task<> {
        // Control goes back to the caller at the first real wait. With nothing to wait for, the
        // flag is already true when startQuit returns, which quitWhenEverythingIsDown relies on.
        co_await m.disconnectForQuit();
        *flag = true;
    }(model, done);
    return done;
}

} // namespace

// Qt Test runs the private slots one by one. Each test builds its own Fixture and moves the clock
// by hand, so the timing checks are exact to the millisecond.
class TestAppModelLifecycle : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void quitWhileConnectedIsBounded();
    void quitEndsEarlyWhenTheTunnelIsDown();
    void quitWhenEverythingIsDown();
    void quitWithAlwaysOnStillDisconnects();
    void quitAfterLanguageRelaunchIsImmediate();

    // Qt Test pairs this with the test of the same name without the _data suffix and runs that
    // test once for each row.
    void restorePicksUpARunningTunnel_data();
    void restorePicksUpARunningTunnel();
    void autoConnectAfterLaunch();
    void autoConnectDoesNotRepeatAManualConnect();
    void statusCheckAtMostOnceAMinute();
    void lostSessionSignsOutOnActivation();
    void activationAsksAFarKeychainAside();
    void passwordKeptForTheLastRunOnlyAsksToSignInAgain();
};

void TestAppModelLifecycle::quitWhileConnectedIsBounded()
{
    Fixture f;
    AppModel& model = f.make();
    f.connectNow();
    // The disconnect request alone must not bring the tunnel down here; otherwise the quit would
    // end before its upper bound.
    f.connector->dropsOnDisconnect = false;
    QVERIFY(model.quitNeedsDisconnect());
    const auto done = startQuit(model);
    // The request goes out and the model shows disconnected before the clock has moved at all;
    // what remains is waiting for the system.
    QCOMPARE(f.connector->disconnects, 1);
    QCOMPARE(model.state(), ConnectionState::disconnected);
    QCOMPARE(f.last(AnalyticsEvent::disconnected)->value(QStringLiteral("reason")).stringValue(),
             std::optional<QString>(QStringLiteral("app_quit")));
    // The longest a quit can take: the first wait, all the further waits, then the closing pause.
    // Changing any of these constants has to keep the sum at 5300 ms or change the check below.
    const int bound = AppModel::quitFirstWaitMs + AppModel::quitFurtherWaits * AppModel::quitWaitMs
        + AppModel::quitFinalPauseMs;
    QCOMPARE(bound, 5300);
    // At 5299 ms the quit is still waiting and at 5300 ms it is over, so the bound is met exactly.
    f.advance(bound - 1);
    QVERIFY(!*done);
    f.advance(1);
    QVERIFY(*done);
}

void TestAppModelLifecycle::quitEndsEarlyWhenTheTunnelIsDown()
{
    Fixture f;
    AppModel& model = f.make();
    f.connectNow();
    f.connector->dropsOnDisconnect = false;
    const auto done = startQuit(model);
    // Takes the quit past its first wait and one further wait, into the repeated checks, before
    // the status changes.
    f.advance(AppModel::quitFirstWaitMs + AppModel::quitWaitMs);
    // Down, but the system still reports disconnecting: keep waiting.
    f.report(VPNConnectionStatus::disconnected, platform::NEVPNStatus::Disconnecting);
    f.advance(AppModel::quitWaitMs + AppModel::quitFinalPauseMs);
    QVERIFY(!*done);
    // Now both the connector's status and the system's agree that the tunnel is down. The next
    // check comes within one wait, so one wait plus the final pause is enough.
    f.report(VPNConnectionStatus::disconnected, platform::NEVPNStatus::Disconnected);
    f.advance(AppModel::quitWaitMs + AppModel::quitFinalPauseMs);
    QVERIFY(*done);
}

void TestAppModelLifecycle::quitWhenEverythingIsDown()
{
    Fixture f;
    AppModel& model = f.make();
    QVERIFY(!model.quitNeedsDisconnect());
    const auto done = startQuit(model);
    // True without any advance of the clock: the quit neither waits nor pauses when there is
    // nothing to take down, and it reports no ended session.
    QVERIFY(*done);
    QCOMPARE(f.connector->disconnects, 0);
    QCOMPARE(f.count(AnalyticsEvent::disconnected), 0);
}

void TestAppModelLifecycle::quitWithAlwaysOnStillDisconnects()
{
    Fixture f;
    AppModel& model = f.make();
    // Nothing was connected, yet always-on by itself makes a disconnect necessary at quit.
    model.setAlwaysOn(true);
    QVERIFY(model.quitNeedsDisconnect());
    const auto done = startQuit(model);
    QCOMPARE(f.connector->disconnects, 1);
    // The tunnel is already down at the first check, so no further waits are spent, but the final
    // pause still applies.
    f.advance(AppModel::quitFirstWaitMs + AppModel::quitFinalPauseMs);
    QVERIFY(*done);
}

void TestAppModelLifecycle::quitAfterLanguageRelaunchIsImmediate()
{
    Fixture f;
    AppModel& model = f.make();
    f.connectNow();
    // The same connected model gives opposite answers: the argument true marks a quit that follows
    // a language relaunch, where the tunnel is left running.
    QVERIFY(model.quitNeedsDisconnect(false));
    QVERIFY(!model.quitNeedsDisconnect(true));
}

void TestAppModelLifecycle::restorePicksUpARunningTunnel_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("selected");
    QTest::newRow("a server of the list") << QStringLiteral("jp.test") << QStringLiteral("jp.test");
    // A running tunnel to an unknown address still counts as connected, but the selection falls to
    // the default server, de.test.
    QTest::newRow("an address no row has") << QStringLiteral("elsewhere.test") << QStringLiteral("de.test");
}

void TestAppModelLifecycle::restorePicksUpARunningTunnel()
{
    QFETCH(QString, address);
    QFETCH(QString, selected);
    Fixture f;
    // Built by hand and not through make(), because the tunnel must already be up when the model's
    // constructor runs.
    auto connector = std::make_unique<FakeConnector>();
    connector->current = VPNConnectionStatus::connected;
    connector->serverAddress = std::optional<QString>(address);
    // The raw pointer is taken before the move; afterwards the model owns the connector and the
    // fixture only looks at it.
    f.connector = connector.get();
    f.model = std::make_unique<AppModel>(std::move(connector), f.catalogue, nullptr, &f.catalogue, f.theme, f.spy,
                                         f.services());
    bool finished = false;
    [](AppModel& m, bool& flag) -> QCoro::Task<> {
        co_await m.waitForRestore();
        flag = true;
    }(*f.model, finished);
    f.settle();
    QVERIFY(finished);
    QVERIFY(!f.model->isRestoring());
    QCOMPARE(f.model->selectedServer()->address(), selected);
    QCOMPARE(f.model->state(), ConnectionState::connected);
    // The running tunnel is adopted as it is, without a connect of its own.
    QVERIFY(f.connector->connects.empty());
}

void TestAppModelLifecycle::autoConnectAfterLaunch()
{
    Fixture f;
    AccountSandbox::signIn(QStringLiteral("alice@example.com"));
    AppModel& model = f.make();
    model.setAutoConnect(true);
    model.autoConnectAfterLaunch();
    f.advance(AppModel::autoConnectDelayMs - 1);
    QVERIFY(f.connector->connects.empty());
    f.advance(1);
    QCOMPARE(f.connector->connects.size(), std::size_t(1));
    // An automatic connect is not reported as a button press.
    QCOMPARE(f.count(AnalyticsEvent::connectButtonPressed), 0);
    f.succeed();
    // The fake clock stands still between the connect and its success, so the measured duration is
    // exactly 0.
    QCOMPARE(f.last(AnalyticsEvent::connectionSuccess)->value(QStringLiteral("duration_ms")).intValue(),
             std::optional<qint64>(0));
}

void TestAppModelLifecycle::autoConnectDoesNotRepeatAManualConnect()
{
    Fixture f;
    AccountSandbox::signIn(QStringLiteral("alice@example.com"));
    AppModel& model = f.make();
    model.setAutoConnect(true);
    model.autoConnectAfterLaunch();
    f.advance(500);
    model.toggleConnection(ConnectSource::button);
    // A full delay after the manual connect the automatic one is certainly due, and it must find
    // the connect already made.
    f.advance(AppModel::autoConnectDelayMs);
    QCOMPARE(f.connector->connects.size(), std::size_t(1));
}

void TestAppModelLifecycle::statusCheckAtMostOnceAMinute()
{
    Fixture f;
    AccountSandbox::signIn(QStringLiteral("alice@example.com"));
    AppModel& model = f.make();
    model.applicationDidBecomeActive();
    QCOMPARE(f.statusChecks, 1);
    // The spacing counts from the last check, not the last activation. Activations at 0, 30 and 61
    // seconds give checks at 0 and 61, though the last two are just 31 seconds apart.
    f.advance(30000);
    model.applicationDidBecomeActive();
    QCOMPARE(f.statusChecks, 1);
    f.advance(31000);
    model.applicationDidBecomeActive();
    QCOMPARE(f.statusChecks, 2);
    // The catalogue refresh has no such spacing: three activations, three refreshes.
    QCOMPARE(f.catalogue.refreshes, 3);
}

void TestAppModelLifecycle::lostSessionSignsOutOnActivation()
{
    Fixture f;
    // A username without a password: the model starts as logged in, and the activation finds out
    // that the session is gone.
    EnvironmentController::setUsername(QStringLiteral("alice@example.com"));
    AppModel& model = f.make();
    QVERIFY(model.isLoggedIn());
    model.applicationDidBecomeActive();
    QVERIFY(!model.isLoggedIn());
    QVERIFY(!EnvironmentController::hasUsername());
    QCOMPARE(f.statusChecks, 0);
    // The user pressed nothing, so this sign-out is not reported as a press.
    QCOMPARE(f.count(AnalyticsEvent::signOutPressed), 0);
}

// A keychain that answers from another process is asked aside: the activation's steps follow once
// its answer is in, and a password removed from outside between two activations is still noticed.
void TestAppModelLifecycle::activationAsksAFarKeychainAside()
{
    Fixture f;
    f.sandbox.answerFromAfar();
    const QString alice = QStringLiteral("alice@example.com");
    AccountSandbox::signIn(alice);
    AppModel& model = f.make();
    model.applicationDidBecomeActive();
    // The activation returns before the answer is in, so nothing that depends on it has happened
    // yet.
    QCOMPARE(f.catalogue.refreshes, 0);
    QTRY_COMPARE(f.statusChecks, 1);
    QCOMPARE(f.catalogue.refreshes, 1);
    QVERIFY(model.isLoggedIn());

    KeyChainController::setPassword(std::nullopt, alice);
    // Makes the next status check due again. That the count still ends at 1 shows the sign-out
    // came instead of the check.
    f.advance(AppModel::statusCheckSpacingSeconds * 1000);
    model.applicationDidBecomeActive();
    QVERIFY(model.isLoggedIn());
    QTRY_VERIFY(!model.isLoggedIn());
    QVERIFY(!EnvironmentController::hasUsername());
    QCOMPARE(f.statusChecks, 1);
}

// A password that only the last run's memory held (no keyring took it) did not survive that run:
// the first activation signs out and names the account to sign in again. Another account's mark,
// or one made in this run, signs nobody out.
void TestAppModelLifecycle::passwordKeptForTheLastRunOnlyAsksToSignInAgain()
{
    Fixture f;
    const QString alice = QStringLiteral("alice@example.com");
    AccountSandbox::signIn(alice);
    platform::UserDefaults& defaults = platform::UserDefaults::standard();
    defaults.set(AppModel::keptForSessionOnlyKey, QStringLiteral("bob@example.com"));
    {
        AppModel& model = f.make();
        model.applicationDidBecomeActive();
        f.settle();
        QVERIFY(model.isLoggedIn());
        // Written while this model is running, so it belongs to the present run and the second
        // activation leaves the session alone.
        defaults.set(AppModel::keptForSessionOnlyKey, alice);
        model.applicationDidBecomeActive();
        f.settle();
        QVERIFY(model.isLoggedIn());
    }
    // A second model stands for a restart: the user defaults carry alice's mark over from the run
    // before.
    AppModel& restarted = f.make();
    restarted.applicationDidBecomeActive();
    f.settle();
    QVERIFY(!restarted.isLoggedIn());
    QCOMPARE(defaults.string(AppModel::signInAgainKey), std::optional<QString>(alice));
    // The mark is used up by the sign-out and replaced by the sign-in-again entry, so it cannot
    // sign the account out a second time.
    QVERIFY(!defaults.string(AppModel::keptForSessionOnlyKey));
}

// Supplies main() for the test. The moc include below it is needed because the Q_OBJECT class is
// defined in a .cpp file.
QTEST_MAIN(TestAppModelLifecycle)
#include "tst_appmodel_lifecycle.moc"
