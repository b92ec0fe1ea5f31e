/*
 * Checks the same intents over a real AppModel, reached through AppModelIntents::lookup, with a
 * test connector in place of the tunnel. A test builds the model in a Fixture, starts an intent
 * with run() and lets f.settle() or f.advance() carry the work forward before it reads the
 * outcome. f.succeed() brings the pending connection up, so the tests decide between which two
 * polls that happens. The fixture owns the model, and the lookup asks it afresh each time.
 */
#include "intents/AppModelIntents.h"
#include "intents/VoiceIntents.h"

#include "support/AppModelFixture.h"
#include "support/IntentRun.h"

#include <QTest>

#include <memory>

using namespace appmodeltest;
using namespace std::chrono_literals;

using intenttest::Outcome;
using intenttest::run;

namespace {
// Gives any outcome as text, including one still pending, so a test can assert that nothing has
// been answered without dereferencing an empty optional.
QString dialogOf(const Outcome& outcome)
{
    if (!outcome->has_value())
        return QStringLiteral("(no answer yet)");
    // The first star reaches the optional, the second the result inside it, and get_if wants a
    // pointer to that.
    if (const auto* answer = std::get_if<IntentAnswer>(&**outcome))
        return answer->dialog;
    return QStringLiteral("error: ") + std::get<SiriIntentError>(**outcome).text();
}
}

// The intents over the real central model, through the binding the app uses.
class TestIntentsAppModel : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void connectStatusAndDisconnect();
    void connectToALocationSwitchesTheRunningConnection();
    void aLocationTheModelDoesNotListIsRefused();
    void signedOutAndGoneModelsRefuse();
};

void TestIntentsAppModel::connectStatusAndDisconnect()
{
    Fixture f;
    AppModel& model = f.make();
    model.setIsLoggedIn(true);
    f.settle();
    // The lambda fetches the pointer on each call and does not keep it, so a model that is
    // replaced or reset is noticed.
    const IntentModelLookup lookup = AppModelIntents::lookup([&f] { return f.model.get(); });

    const Outcome before = run(VPNStatusIntent::perform(lookup));
    f.settle();
    QCOMPARE(**before, IntentResult(IntentAnswer {QStringLiteral("Orvel is not connected."), false}));

    const Outcome connect = run(ConnectVPNIntent::perform(lookup));
    f.settle();
    // The intent has passed the request on, but the connector has not reported success, so the
    // model stays in connecting.
    QCOMPARE(model.state(), ConnectionState::connecting);
    QCOMPARE(f.connector->connects.size(), size_t(1));
    QCOMPARE(f.connector->connects.back().address, QStringLiteral("de.test"));
    // This reaches the first poll, which sees connecting and goes on waiting. Success is reported
    // after it, so the poll 500 ms later is the one that answers.
    f.advance(500);
    QCOMPARE(dialogOf(connect), QStringLiteral("(no answer yet)"));
    f.succeed();
    f.advance(500);
    QCOMPARE(dialogOf(connect), QStringLiteral("Orvel is connected to Germany."));

    const Outcome status = run(VPNStatusIntent::perform(lookup));
    f.settle();
    QCOMPARE(**status, IntentResult(IntentAnswer {QStringLiteral("Orvel is connected to Germany."), true}));

    const Outcome disconnect = run(DisconnectVPNIntent::perform(lookup));
    f.settle();
    QCOMPARE(dialogOf(disconnect), QStringLiteral("Orvel is disconnected."));
    // Counted after the dialog check, because the answer does not wait for the tunnel; the
    // connector still has to have been told exactly once.
    QCOMPARE(f.connector->disconnects, 1);
}

void TestIntentsAppModel::connectToALocationSwitchesTheRunningConnection()
{
    Fixture f;
    AppModel& model = f.make();
    model.setIsLoggedIn(true);
    // The running connection has to exist first, since the test is about leaving it for another
    // server.
    f.connectNow();
    QCOMPARE(model.state(), ConnectionState::connected);
    const IntentModelLookup lookup = AppModelIntents::lookup([&f] { return f.model.get(); });

    const Outcome outcome = run(ConnectToLocationIntent::perform(lookup, {QStringLiteral("jp.test"), QStringLiteral("Japan")}));
    f.settle();
    // The selection moves to the new server as soon as the request is handled, before any tunnel
    // to it is up.
    QCOMPARE(model.selectedServer()->address(), QStringLiteral("jp.test"));
    // The switch takes the old tunnel down first; the answer waits for the new one.
    f.advance(500);
    QCOMPARE(model.state(), ConnectionState::connecting);
    QCOMPARE(f.connector->connects.back().address, QStringLiteral("jp.test"));
    QCOMPARE(dialogOf(outcome), QStringLiteral("(no answer yet)"));
    f.succeed();
    f.advance(500);
    QCOMPARE(dialogOf(outcome), QStringLiteral("Orvel is connected to Japan."));
}

void TestIntentsAppModel::aLocationTheModelDoesNotListIsRefused()
{
    Fixture f;
    AppModel& model = f.make();
    model.setIsLoggedIn(true);
    f.settle();
    const Outcome outcome = run(ConnectToLocationIntent::perform(AppModelIntents::lookup([&f] { return f.model.get(); }),
                                                                 {QStringLiteral("gone.test"), QStringLiteral("Atlantis")}));
    f.settle();
    QCOMPARE(**outcome, IntentResult(SiriIntentError::unknownLocation()));
    // The refusal has to come before the connector is involved, with no attempt at some other
    // server.
    QVERIFY(f.connector->connects.empty());
}

void TestIntentsAppModel::signedOutAndGoneModelsRefuse()
{
    Fixture f;
    f.make();
    f.model->setIsLoggedIn(false);
    f.settle();
    const IntentModelLookup lookup = AppModelIntents::lookup([&f] { return f.model.get(); });
    const Outcome signedOut = run(ConnectVPNIntent::perform(lookup));
    f.settle();
    QCOMPARE(**signedOut, IntentResult(SiriIntentError::signedOut()));

    // Destroys the model while the lookup lives on, so from here the lookup finds nothing.
    f.model.reset();
    const Outcome gone = run(VPNStatusIntent::perform(lookup));
    // Goes beyond the 4750 ms at which the last of the 20 looks for a model is made; before that
    // the outcome would still be empty.
    f.advance(5000);
    QCOMPARE(**gone, IntentResult(SiriIntentError::signedOut()));
}

QTEST_GUILESS_MAIN(TestIntentsAppModel)
#include "tst_intents_appmodel.moc"
