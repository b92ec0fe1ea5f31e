// Connecting, switching and disconnecting through the application model, and its guards: the
// attempt counter, the connect watchdog and the handshake check, all on the fake clock.

#include "support/AppModelFixture.h"

#include "resources/L10n.h"

#include <QtTest>

using namespace appmodeltest;
using analytics::AnalyticsEvent;
using analytics::ConnectSource;
using analytics::DisconnectReason;

// Drives the application model through a fake connector, catalogue and address lookup, and checks
// its state, its error text and the analytics events it logs. Each test builds its own Fixture, so
// no state passes between tests through it. A call such as toggleConnection() or select() starts
// an attempt, the connector records it in connects, and the test answers with succeed(), fail(), a
// recorded callback or a status report. Timed steps such as the watchdog, the switch wait and the
// handshake check run when the test calls advance().
class TestAppModelConnection : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void connectThenDisconnectEndsDisconnected();
    void lateResultOfOlderAttemptIsDropped();
    void failureEndsDisconnectedWithOneError_data();
    void failureEndsDisconnectedWithOneError();
    void statusNotificationsMoveTheState();
    void reconnectInsideASessionIsCounted();
    void switchWaitsForTheTunnelAtMostFiveSeconds();
    void switchWithoutServerEndsDisconnected();
    void toggleWithoutServerDoesNothingElse();

    void watchdogEndsATunnelStuckConnecting();
    void watchdogEndsAModelStuckConnecting();
    void watchdogHoldsWhileTheUserIsAsked_data();
    void watchdogHoldsWhileTheUserIsAsked();
    void signOutSilencesTheSessionsConnect();
    void watchdogTimeoutLeavesLateCallbacksSilent();

    void handshakeMissesRetryOnceThenFail();
    void handshakeWithoutFreshEndpointFails();
    void handshakeCheckEndsQuietly_data();
    void handshakeCheckEndsQuietly();
    void disconnectDuringEndpointRetryDropsTheAnswer();

    void newestPublicAddressReplyWins();
};

void TestAppModelConnection::connectThenDisconnectEndsDisconnected()
{
    Fixture f;
    AppModel& model = f.make();
    model.toggleConnection(ConnectSource::button);
    QCOMPARE(model.state(), ConnectionState::connecting);
    // The second click of a double click, on the button or in the tray, belongs to the connect.
    f.advance(QApplication::doubleClickInterval() - 1);
    // With a double click interval of 400 ms, these two presses come at 399 ms and are ignored.
    // The press after advance(1) comes at 400 ms and cancels, so the interval's end is already
    // outside the window.
    model.toggleConnection(ConnectSource::button);
    model.toggleConnection(ConnectSource::tray);
    QCOMPARE(model.state(), ConnectionState::connecting);
    QCOMPARE(f.connector->disconnects, 0);
    // A later press cancels it.
    f.advance(1);
    model.toggleConnection(ConnectSource::button);
    QCOMPARE(model.state(), ConnectionState::disconnected);
    QCOMPARE(f.connector->disconnects, 1);
    // Four presses so far but one event: neither the ignored presses nor the cancelling one are
    // logged as a connect.
    QCOMPARE(f.count(AnalyticsEvent::connectButtonPressed), 1);
    // The key shortcut has no double click: it cancels at once.
    model.toggleConnection(ConnectSource::button);
    model.toggleConnection(ConnectSource::shortcut);
    QCOMPARE(model.state(), ConnectionState::disconnected);
    QCOMPARE(f.connector->disconnects, 2);

    // The connector still answers the first attempt afterwards: nothing changes.
    f.connector->connects.at(0).success();
    f.settle();
    QCOMPARE(model.state(), ConnectionState::disconnected);
    QCOMPARE(f.count(AnalyticsEvent::connectionSuccess), 0);
    // A long wait shows that the cancelled attempts left no timer behind that could still raise an
    // error.
    f.advance(120000);
    QCOMPARE(model.state(), ConnectionState::disconnected);
    QVERIFY(!model.connectionError());
}

void TestAppModelConnection::lateResultOfOlderAttemptIsDropped()
{
    Fixture f;
    AppModel& model = f.make();
    model.toggleConnection(ConnectSource::button);
    // The number that tells attempts apart. select() must raise it at once, before the second
    // connect reaches the connector, so that answers in between already count as old.
    const quint64 first = model.connectAttempt();
    // A pick while connecting switches; the first attempt's answers are stale from here on.
    model.select(ServerRow {f.catalogue.list.at(2), false});
    QVERIFY(model.connectAttempt() > first);
    // Both callbacks of the first attempt are called, because either one could otherwise end the
    // second attempt: success with a false connected state, failure with an error.
    f.connector->connects.at(0).success();
    f.connector->connects.at(0).failure(std::nullopt);
    f.settle();
    QCOMPARE(model.state(), ConnectionState::connecting);
    QCOMPARE(f.count(AnalyticsEvent::connectionSuccess), 0);
    QCOMPARE(f.count(AnalyticsEvent::connectionFail), 0);
    QVERIFY(!model.connectionError());

    // The new connect is sent from the switch wait, one tick later, and not from within select().
    f.advance(AppModel::switchTickMs);
    QCOMPARE(f.connector->connects.size(), std::size_t(2));
    QCOMPARE(f.connector->connects.at(1).address, QStringLiteral("jp.test"));
    f.succeed();
    QCOMPARE(model.state(), ConnectionState::connected);
    QCOMPARE(f.count(AnalyticsEvent::connectionSuccess), 1);
}

void TestAppModelConnection::failureEndsDisconnectedWithOneError_data()
{
    QTest::addColumn<QString>("error"); // none, the tunnel's, or a keyring that stayed locked
    QTest::addColumn<bool>("unavailable");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<QString>("spare");
    // Sets an error and the unavailable flag together to show the order of choice: the connector's
    // own text comes before the location text. The spare lookup result is still logged.
    QTest::newRow("connector error wins") << "tunnel" << true << QStringLiteral("tunnel refused") << QStringLiteral("daily_limit");
    // No error is passed here, so the unavailable flag decides the text.
    QTest::newRow("location gone") << "" << true << L10n(AppModel::errorLocationGoneKey) << QStringLiteral("daily_limit");
    QTest::newRow("generic") << "" << false << L10n(AppModel::errorGenericKey) << QString();
    // A keyring error gets a text of its own instead of the generic one.
    QTest::newRow("keyring stayed locked") << "keyring" << false << L10n(AppModel::errorKeyringLockedKey) << QString();
}

void TestAppModelConnection::failureEndsDisconnectedWithOneError()
{
    QFETCH(QString, error);
    QFETCH(bool, unavailable);
    QFETCH(QString, expected);
    QFETCH(QString, spare);
    Fixture f;
    AppModel& model = f.make();
    // Set before the attempt so that it is in place when the failure arrives. The 429 is the same
    // in all rows, yet spare_lookup is expected only where unavailable is true.
    f.connector->failure = VPNConnectFailure(VPNConnectFailure::Stage::start, QStringLiteral("X"), 429, false, unavailable);
    model.toggleConnection(ConnectSource::button);
    if (error == QLatin1String("tunnel"))
        f.fail(OrvelError {QStringLiteral("d"), 1, QStringLiteral("tunnel refused")});
    else if (error == QLatin1String("keyring"))
        f.fail(libraryError(KeychainError::fetchDataFailed, QString::number(platform::KeychainStatus::interactionNotAllowed)));
    else
        f.fail();
    QCOMPARE(model.state(), ConnectionState::disconnected);
    QCOMPARE(model.connectionError(), std::optional<QString>(expected));
    QCOMPARE(f.count(AnalyticsEvent::connectionFail), 1);
    const auto parameters = *f.last(AnalyticsEvent::connectionFail);
    // A parameter that is absent reads as an empty string here, which is what the rows without a
    // spare lookup expect.
    QCOMPARE(parameters.value(QStringLiteral("spare_lookup")).stringValue().value_or(QString()), spare);
    // The watchdog was stopped with the failure: no second error later.
    model.setConnectionError(std::nullopt);
    // The error was cleared by hand just before, so a second one raised during this wait would be
    // visible.
    f.advance(100000);
    QVERIFY(!model.connectionError());
    QCOMPARE(f.count(AnalyticsEvent::connectionFail), 1);
}

void TestAppModelConnection::statusNotificationsMoveTheState()
{
    Fixture f;
    AppModel& model = f.make();
    f.report(VPNConnectionStatus::connecting);
    QCOMPARE(model.state(), ConnectionState::connecting);
    // A tunnel that drops while connecting had no session to end.
    f.report(VPNConnectionStatus::disconnected);
    QCOMPARE(model.state(), ConnectionState::disconnected);
    QCOMPARE(f.count(AnalyticsEvent::disconnected), 0);

    // The second argument is the platform's own status, which the model keeps beside its state and
    // returns from tunnelStatus().
    f.report(VPNConnectionStatus::connected, platform::NEVPNStatus::Connected);
    QCOMPARE(model.state(), ConnectionState::connected);
    QCOMPARE(model.tunnelStatus(), std::optional(platform::NEVPNStatus::Connected));
    f.advance(2500);
    f.report(VPNConnectionStatus::disconnected, platform::NEVPNStatus::Disconnected);
    QCOMPARE(model.state(), ConnectionState::disconnected);
    QCOMPARE(f.count(AnalyticsEvent::disconnected), 1);
    const auto parameters = *f.last(AnalyticsEvent::disconnected);
    // The tunnel went down without a call to disconnect(), so the reason is the system and not the
    // user.
    QCOMPARE(parameters.value(QStringLiteral("reason")).stringValue(), std::optional<QString>(QStringLiteral("system")));
    QCOMPARE(parameters.value(QStringLiteral("session_seconds")).intValue(), std::optional<qint64>(2));

    // Whole seconds, the fraction dropped.
    f.report(VPNConnectionStatus::connected);
    // The session clock starts again with each connection. 900 ms gives 0 whole seconds; added to
    // the earlier 2500 ms it would have been 3400 ms, logged as 3.
    f.advance(900);
    f.report(VPNConnectionStatus::disconnected);
    QCOMPARE(f.last(AnalyticsEvent::disconnected)->value(QStringLiteral("session_seconds")).intValue(),
             std::optional<qint64>(0));
}

// A reconnect is a return to connected after a connecting report within one session. The first
// connect is not counted, so connected, connecting, connected, connecting, connected gives 2,
// logged when the session ends.
void TestAppModelConnection::reconnectInsideASessionIsCounted()
{
    Fixture f;
    AppModel& model = f.make();
    f.connectNow();
    f.report(VPNConnectionStatus::connecting);
    f.report(VPNConnectionStatus::connected);
    f.report(VPNConnectionStatus::connecting);
    f.report(VPNConnectionStatus::connected);
    model.disconnect(DisconnectReason::user);
    const auto parameters = *f.last(AnalyticsEvent::disconnected);
    QCOMPARE(parameters.value(QStringLiteral("reconnects")).intValue(), std::optional<qint64>(2));
    QCOMPARE(parameters.value(QStringLiteral("reason")).stringValue(), std::optional<QString>(QStringLiteral("user")));
}

void TestAppModelConnection::switchWaitsForTheTunnelAtMostFiveSeconds()
{
    Fixture f;
    AppModel& model = f.make();
    f.connectNow();
    // The fake tunnel stays up after it is told to disconnect, so the switch cannot end early and
    // has to use its whole wait.
    f.connector->dropsOnDisconnect = false;
    model.select(ServerRow {f.catalogue.list.at(0), false});
    QCOMPARE(model.state(), ConnectionState::connecting);
    // The old session is closed in the analytics as soon as the switch begins, not when the tunnel
    // is finally down.
    QCOMPARE(f.count(AnalyticsEvent::disconnected), 1);

    // The tunnel's own reports do not move the state while the switch waits.
    f.report(VPNConnectionStatus::connected);
    QCOMPARE(model.state(), ConnectionState::connecting);
    // One tick short of the limit there is still only the first connect. The next tick reaches the
    // limit and connects to the new server although the tunnel has not dropped.
    f.advance(AppModel::switchTickMs * (AppModel::switchMaxTicks - 1));
    QCOMPARE(f.connector->connects.size(), std::size_t(1));
    f.advance(AppModel::switchTickMs);
    QCOMPARE(f.connector->connects.size(), std::size_t(2));
    QCOMPARE(f.connector->connects.back().address, QStringLiteral("at.test"));
}

void TestAppModelConnection::switchWithoutServerEndsDisconnected()
{
    Fixture f;
    AppModel& model = f.make();
    f.connectNow();
    model.switchServer();
    // The selection disappears while the switch is waiting, so the server has to be looked up when
    // the wait ends, not when it begins.
    model.setSelectedServer(std::nullopt);
    f.advance(AppModel::switchTickMs * AppModel::switchMaxTicks);
    QCOMPARE(model.state(), ConnectionState::disconnected);
    // The switching flag must be cleared on this path too, as no connect follows that could end
    // the switch.
    QVERIFY(!model.isSwitching());
}

void TestAppModelConnection::toggleWithoutServerDoesNothingElse()
{
    Fixture f;
    // Emptied before make(), so the model finds no server to select at its start.
    f.catalogue.list.clear();
    AppModel& model = f.make();
    QVERIFY(!model.selectedServer());
    model.toggleConnection(ConnectSource::button);
    // The press is logged before the model finds that it has no server, so it counts even though
    // no connect follows.
    QCOMPARE(f.count(AnalyticsEvent::connectButtonPressed), 1);
    QCOMPARE(model.state(), ConnectionState::disconnected);
    QVERIFY(f.connector->connects.empty());
}

// The watchdog has two limits. While the connector says the tunnel is connecting, the attempt ends
// at tick 30; watchdogEndsAModelStuckConnecting() covers the longer one.
void TestAppModelConnection::watchdogEndsATunnelStuckConnecting()
{
    Fixture f;
    AppModel& model = f.make();
    model.toggleConnection(ConnectSource::button);
    // Changes what the connector answers when asked, without sending a report, so the watchdog has
    // to read the status itself.
    f.connector->current = VPNConnectionStatus::connecting;
    f.advance(29 * AppModel::watchdogTickMs);
    QCOMPARE(model.state(), ConnectionState::connecting);
    f.advance(AppModel::watchdogTickMs);
    QCOMPARE(model.state(), ConnectionState::disconnected);
    QCOMPARE(model.connectionError(), std::optional<QString>(L10n(AppModel::errorTimeoutKey)));
    QVERIFY(*model.connectionError() != AppModel::errorTimeoutKey); // a text, not the key
    QCOMPARE(f.last(AnalyticsEvent::connectionFail)->value(QStringLiteral("reason")).stringValue(),
             std::optional<QString>(QStringLiteral("timeout")));
    // The timeout also tells the connector to stop; otherwise the tunnel could come up after the
    // model has given up.
    QCOMPARE(f.connector->disconnects, 1);
}

void TestAppModelConnection::watchdogEndsAModelStuckConnecting()
{
    Fixture f;
    AppModel& model = f.make();
    model.toggleConnection(ConnectSource::button);
    // The connector does not report a connecting tunnel here, so the limit of 30 ticks does not
    // apply. Tick 89 changes nothing and tick 90 ends the attempt.
    f.advance(89 * AppModel::watchdogTickMs);
    QCOMPARE(model.state(), ConnectionState::connecting);
    f.advance(AppModel::watchdogTickMs);
    QCOMPARE(model.state(), ConnectionState::disconnected);
    QCOMPARE(model.connectionError(), std::optional<QString>(L10n(AppModel::errorTimeoutKey)));
}

// Waiting for the user (to approve the tunnel extension, to unlock the keyring) counts nowhere.
void TestAppModelConnection::watchdogHoldsWhileTheUserIsAsked_data()
{
    QTest::addColumn<bool>("approval");
    QTest::newRow("extension approval") << true;
    QTest::newRow("keyring unlock") << false;
}

void TestAppModelConnection::watchdogHoldsWhileTheUserIsAsked()
{
    QFETCH(bool, approval);
    Fixture f;
    AppModel& model = f.make();
    // Gives the handshake check an answer, so that the long wait after succeed() does not end the
    // connection for missing handshakes.
    f.connector->handshakeFallback = TunnelHandshake::at(1.7e9);
    // Each row turns on exactly one of the two holds: the approval here, or the keyring wait on
    // the next line.
    f.awaitsApproval = approval;
    model.setWaitsForKeychain(!approval);
    model.toggleConnection(ConnectSource::button);
    // Longer than the watchdog's full limit by a minute, so ticks counted during the hold would
    // already have ended the attempt.
    f.advance(AppModel::watchdogMaxTicks * AppModel::watchdogTickMs + 60000);
    QCOMPARE(model.state(), ConnectionState::connecting);
    f.awaitsApproval = false;
    model.setWaitsForKeychain(false);
    f.connector->current = VPNConnectionStatus::connecting;
    // Both holds are off and the tunnel is connecting, so ticks count again. The attempt survives
    // because counting goes on from before the hold and does not include the time spent waiting.
    f.advance(20000);
    QCOMPARE(model.state(), ConnectionState::connecting);
    f.succeed();
    // Success must stop the watchdog, or this wait would end a working connection.
    f.advance(100000);
    QCOMPARE(model.state(), ConnectionState::connected);
    QVERIFY(!model.connectionError());
}

// A sign-out ends the connect it finds pending, and nothing of it reports afterwards: not a late
// failure, not its alert.
void TestAppModelConnection::signOutSilencesTheSessionsConnect()
{
    Fixture f;
    AppModel& model = f.make();
    // An older error is in place before the connect, so the check after the sign-out also shows
    // that nothing of it remains.
    model.setConnectionError(QStringLiteral("an earlier failure"));
    model.toggleConnection(ConnectSource::button);
    QCOMPARE(model.state(), ConnectionState::connecting);
    model.signOut(true);
    f.settle();
    QCOMPARE(f.connector->disconnects, 1);
    QVERIFY(!model.connectionError());
    // The connector answers the attempt that the sign-out ended. Its failure must not bring an
    // error back, and neither may the watchdog during the wait that follows.
    f.fail(OrvelError {QStringLiteral("d"), 2, QStringLiteral("late")});
    f.advance(AppModel::watchdogMaxTicks * AppModel::watchdogTickMs);
    QCOMPARE(model.state(), ConnectionState::disconnected);
    QVERIFY(!model.connectionError());
}

void TestAppModelConnection::watchdogTimeoutLeavesLateCallbacksSilent()
{
    Fixture f;
    AppModel& model = f.make();
    model.toggleConnection(ConnectSource::button);
    f.advance(AppModel::watchdogMaxTicks * AppModel::watchdogTickMs);
    QCOMPARE(model.state(), ConnectionState::disconnected);
    // Both outcomes arrive after the timeout. The late error must not replace the timeout text or
    // be logged as a second failure, and the late success must not connect.
    f.fail(OrvelError {QStringLiteral("d"), 2, QStringLiteral("late")});
    f.connector->connects.at(0).success();
    f.settle();
    QCOMPARE(model.state(), ConnectionState::disconnected);
    QCOMPARE(model.connectionError(), std::optional<QString>(L10n(AppModel::errorTimeoutKey)));
    QCOMPARE(f.count(AnalyticsEvent::connectionFail), 1);
}

void TestAppModelConnection::handshakeMissesRetryOnceThenFail()
{
    Fixture f;
    AppModel& model = f.make();
    // The connector will answer that it has a fresh endpoint, which makes the model reconnect
    // instead of failing.
    f.connector->endpointRetryAnswer = true;
    f.connectNow();
    // Four misses are tolerated; the fifth query, one interval later, asks for the fresh endpoint.
    f.advance(4 * AppModel::handshakeIntervalMs);
    QCOMPARE(f.connector->endpointRetries, 0);
    f.advance(AppModel::handshakeIntervalMs);
    QCOMPARE(f.connector->handshakeQueries, 5);
    QCOMPARE(f.connector->endpointRetries, 1);
    // The retry reconnects through the fresh endpoint without a message.
    QCOMPARE(model.state(), ConnectionState::connecting);
    // The failure is logged even though the user sees no message, and the session that had no
    // handshake is closed with the reason error.
    QCOMPARE(f.last(AnalyticsEvent::connectionFail)->value(QStringLiteral("reason")).stringValue(),
             std::optional<QString>(QStringLiteral("handshake")));
    QCOMPARE(f.last(AnalyticsEvent::disconnected)->value(QStringLiteral("reason")).stringValue(),
             std::optional<QString>(QStringLiteral("error")));
    // The reconnect takes the same path as a server switch, so the second connect appears after
    // one switch tick.
    f.advance(AppModel::switchTickMs);
    QCOMPARE(f.connector->connects.size(), std::size_t(2));
    f.succeed();
    QVERIFY(!model.connectionError());

    // Five more misses on the new connection. endpointRetries stays at 1, so the retry is not
    // offered again and the user now gets the error.
    f.advance(5 * AppModel::handshakeIntervalMs);
    QCOMPARE(f.connector->endpointRetries, 1);
    QCOMPARE(model.state(), ConnectionState::disconnected);
    QCOMPARE(model.connectionError(), std::optional<QString>(L10n(AppModel::errorNoHandshakeKey)));
}

void TestAppModelConnection::handshakeWithoutFreshEndpointFails()
{
    Fixture f;
    AppModel& model = f.make();
    f.connectNow();
    f.advance(5 * AppModel::handshakeIntervalMs);
    // The fake offers no fresh endpoint unless told to, so the model asks once and then fails for
    // good, with one error and one logged failure.
    QCOMPARE(f.connector->endpointRetries, 1);
    QCOMPARE(model.state(), ConnectionState::disconnected);
    QCOMPARE(model.connectionError(), std::optional<QString>(L10n(AppModel::errorNoHandshakeKey)));
    QCOMPARE(f.count(AnalyticsEvent::connectionFail), 1);
}

void TestAppModelConnection::handshakeCheckEndsQuietly_data()
{
    QTest::addColumn<bool>("online");
    QTest::addColumn<int>("first");   // 0 none, 1 unavailable, 2 at
    QTest::addColumn<int>("queries"); // queries made before the check ended
    // Misses while offline say nothing about the tunnel, so they do not add up to a failure. The
    // check still stops after its highest number of queries.
    QTest::newRow("offline misses do not count") << false << 0 << AppModel::handshakeMaxQueries;
    // Five answers that the handshake cannot be read also end the check, but without a retry or an
    // error, unlike five answers that there was none.
    QTest::newRow("unavailable at the fifth miss") << true << 1 << 5;
    QTest::newRow("a handshake ends the check") << true << 2 << 1;
}

void TestAppModelConnection::handshakeCheckEndsQuietly()
{
    QFETCH(bool, online);
    QFETCH(int, first);
    QFETCH(int, queries);
    Fixture f;
    AppModel& model = f.make();
    f.online = online;
    f.connector->handshakeFallback = first == 0 ? TunnelHandshake::none()
        : first == 1                            ? TunnelHandshake::unavailable()
                                                : TunnelHandshake::at(1.7e9);
    f.connectNow();
    // Long enough for the check to end in all rows, so an exact query count also proves that no
    // further queries follow.
    f.advance(60 * AppModel::handshakeIntervalMs);
    QCOMPARE(f.connector->handshakeQueries, queries);
    QCOMPARE(model.state(), ConnectionState::connected);
    QCOMPARE(f.connector->endpointRetries, 0);
    QVERIFY(!model.connectionError());
}

void TestAppModelConnection::disconnectDuringEndpointRetryDropsTheAnswer()
{
    Fixture f;
    AppModel& model = f.make();
    f.connector->endpointRetryAnswer = true;
    // The delay keeps the endpoint request open after the fifth miss, so that disconnect() falls
    // between the question and its answer.
    f.connector->endpointRetryDelay = std::chrono::milliseconds(1000);
    f.connectNow();
    f.advance(5 * AppModel::handshakeIntervalMs);
    QCOMPARE(f.connector->endpointRetries, 1);
    model.disconnect(DisconnectReason::user);
    // The positive answer arrives after 1000 ms, within this wait. It belongs to an ended session,
    // so no second connect is sent and no failure is logged.
    f.advance(10000);
    QCOMPARE(model.state(), ConnectionState::disconnected);
    QCOMPARE(f.connector->connects.size(), std::size_t(1));
    QCOMPARE(f.count(AnalyticsEvent::connectionFail), 0);
}

void TestAppModelConnection::newestPublicAddressReplyWins()
{
    Fixture f;
    AppModel& model = f.make();
    // The fixture's first lookup has already been answered once make() returns, so the test starts
    // with a known address.
    QCOMPARE(model.ipInfo()->ip, QStringLiteral("203.0.113.7"));
    QVERIFY(!model.isLoadingIP());

    // A slow answer seen through the tunnel, overtaken by a newer one: the newer one stays.
    f.geolocationDelayMs = 1000;
    f.geolocation = Response<GeolocationData>::success({QStringLiteral("192.0.2.1"), {}, {}, {}});
    // This reply is due after 1000 ms and the next request's after 10 ms. At 10 ms the newer
    // address is shown; the older reply arrives later and must be dropped.
    model.refreshIPInfo();
    QVERIFY(model.isLoadingIP());
    f.geolocationDelayMs = 10;
    f.geolocation = Response<GeolocationData>::success({QStringLiteral("203.0.113.9"), {}, {}, {}});
    model.refreshIPInfo();
    f.advance(10);
    // Loading ends with the newest reply, although the older request is still open.
    QVERIFY(!model.isLoadingIP());
    QCOMPARE(model.ipInfo()->ip, QStringLiteral("203.0.113.9"));
    f.advance(1000);
    QCOMPARE(model.ipInfo()->ip, QStringLiteral("203.0.113.9"));

    // A locale without a language asks in English.
    QLocale::setDefault(QLocale::c());
    model.refreshIPInfo();
    // The fake notes the locale when the request is made, so it can be checked before the reply
    // arrives.
    QCOMPARE(f.lastLocale, QStringLiteral("en"));
    QLocale::setDefault(QLocale(QLocale::German));
    model.refreshIPInfo();
    // The default locale belongs to the whole process, so it is put back before the test goes on.
    QLocale::setDefault(QLocale::system());
    QCOMPARE(f.lastLocale, QStringLiteral("de"));
    // Lets the pending replies arrive, so that the failed lookup below is the only request in
    // progress.
    f.advance(10);

    // A failed lookup keeps the address shown and ends the loading state.
    f.geolocation = Response<GeolocationData>::noConnection();
    model.refreshIPInfo();
    QVERIFY(model.isLoadingIP());
    f.advance(10);
    QVERIFY(!model.isLoadingIP());
    QCOMPARE(model.ipInfo()->ip, QStringLiteral("203.0.113.9"));
}

QTEST_MAIN(TestAppModelConnection)
#include "tst_appmodel_connection.moc"
