/*
 * Runs the connect, connect-to-location, disconnect and status intents against a fake model, with
 * time moved by hand. A test prepares the model, hands the intent a lookup that yields it, and
 * starts the coroutine through run(), whose Outcome stays empty until the intent has answered.
 * Where an answer takes time, the fake clock is advanced to just before and then exactly to the
 * moment it is due, so waits of up to 20 s cost little real time and the poll steps are pinned to
 * the millisecond. init() installs the clock before an intent starts, and cleanup() removes it
 * once the test's locals are gone.
 */
#include "intents/VoiceIntents.h"

#include "support/FakeIntentModel.h"
#include "support/IntentRun.h"

#include "platform/Clock.h"

#include <QTest>

#include <memory>

using State = IntentModel::State;
using namespace std::chrono_literals;

// Data columns store their cells as metatypes, so the enum has to be known as one before addColumn
// and QFETCH use it.
Q_DECLARE_METATYPE(State)

using intenttest::Outcome;
using intenttest::run;

namespace {
// The lambda holds the bare pointer, so the model has to outlive the intent that was given this
// lookup.
IntentModelLookup lookupOf(IntentModel* model)
{
    return [model] { return model; };
}

// Builds an expected answer. Leaving out the value means the intent reports text only, as
// connecting does; status passes true or false as well.
IntentResult said(const char* dialog, std::optional<bool> value = std::nullopt)
{
    return IntentAnswer {QString::fromUtf8(dialog), value};
}

// Turns a result into text for failure messages. Qt Test frees what toString returns with
// delete[], which is why the text is copied with qstrdup.
char* describe(const IntentResult& result)
{
    // Both values go into one arg() call, which fills the markers in a single pass. A dialog that
    // itself contains %1, as in namesAreInsertedAsTheyAre, is therefore not expanded again.
    if (const auto* answer = std::get_if<IntentAnswer>(&result))
        return qstrdup(qPrintable(QStringLiteral("answer \"%1\" value %2")
                                      .arg(answer->dialog, answer->value ? (*answer->value ? "true" : "false") : "none")));
    return qstrdup(qPrintable(QStringLiteral("error \"%1\"").arg(std::get<SiriIntentError>(result).text())));
}

enum class Action { connect, disconnect, status };

// Maps a table row to an intent, so that one test body can cover all three. Status is returned
// after the switch, which leaves a return on every path without a default label that would hide a
// newly added enumerator from compiler warnings.
QCoro::Task<IntentResult> perform(Action action, IntentModelLookup lookup)
{
    switch (action) {
    case Action::connect:
        return ConnectVPNIntent::perform(std::move(lookup));
    case Action::disconnect:
        return DisconnectVPNIntent::perform(std::move(lookup));
    case Action::status:
        break;
    }
    return VPNStatusIntent::perform(std::move(lookup));
}
}

Q_DECLARE_METATYPE(Action)

namespace QTest {
// Lets QCOMPARE print both results when they differ. The specialization has to stand before the
// first comparison of two IntentResult values, since that comparison instantiates the template.
template <>
char* toString(const IntentResult& result)
{
    return describe(result);
}
}

class TestIntents : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // A fresh clock for each test keeps timers and elapsed time of one test from reaching the
    // next.
    void init() { m_clock = std::make_unique<platform::ScopedFakeClock>(); }
    void cleanup() { m_clock.reset(); }

    void withoutModelEveryActionGivesUpSignedOut_data();
    void withoutModelEveryActionGivesUpSignedOut();
    void modelCreatedDuringTheWaitIsUsed();
    void signedOutModelRefuses();
    void actionsWaitForTheStartupRestore();

    void connectWhileConnected_data();
    void connectWhileConnected();
    void connectPoll_data();
    void connectPoll();
    void connectThatCannotStart_data();
    void connectThatCannotStart();
    void modelGoneDuringThePoll_data();
    void modelGoneDuringThePoll();

    void disconnect_data();
    void disconnect();
    void status_data();
    void status();

    void namesAreInsertedAsTheyAre();

private:
    // Valid only between init() and cleanup(), because the pointer is null outside them.
    platform::FakeClock& clock() { return m_clock->clock; }
    std::unique_ptr<platform::ScopedFakeClock> m_clock;
};

void TestIntents::withoutModelEveryActionGivesUpSignedOut_data()
{
    QTest::addColumn<Action>("action");
    QTest::newRow("connect") << Action::connect;
    QTest::newRow("disconnect") << Action::disconnect;
    QTest::newRow("status") << Action::status;
}

void TestIntents::withoutModelEveryActionGivesUpSignedOut()
{
    QFETCH(Action, action);
    int looks = 0;
    // The counter is captured by reference because the lookup goes on being called after this
    // statement, each time the clock reaches another look.
    const Outcome outcome = run(perform(action, [&looks]() -> IntentModel* {
        ++looks;
        return nullptr;
    }));
    // 20 looks, 250 ms apart.
    clock().advance(4749ms);
    // The first look happens at 0 ms, so the looks fall at 0, 250, 500 and so on. By 4749 ms the
    // last one was at 4500 ms, which makes 19; the twentieth is due at 19 × 250 = 4750 ms.
    QVERIFY(!outcome->has_value());
    QCOMPARE(looks, 19);
    clock().advance(1ms);
    // The twentieth look brings the answer with it: no further 250 ms pass after the last failure.
    // A model that never appears is reported in the same way as a signed-out one.
    QCOMPARE(looks, 20);
    QCOMPARE(**outcome, IntentResult(SiriIntentError::signedOut()));
    QCOMPARE(std::get<SiriIntentError>(**outcome).text(), QStringLiteral("Sign in to Orvel first."));
}

void TestIntents::modelCreatedDuringTheWaitIsUsed()
{
    FakeIntentModel model;
    model.current = State::connected;
    IntentModel* running = nullptr;
    // The lambda reads the variable anew on each look, so assigning it later is enough to make the
    // model appear in the middle of the wait.
    const Outcome outcome = run(VPNStatusIntent::perform([&running] { return running; }));
    clock().advance(1000ms);
    QVERIFY(!outcome->has_value());
    // The looks from 0 to 1000 ms have all found null by now. The next one is at 1250 ms, and the
    // answer has to come right there.
    running = &model;
    clock().advance(250ms);
    QCOMPARE(**outcome, said("Orvel is connected.", true));
}

void TestIntents::signedOutModelRefuses()
{
    FakeIntentModel model;
    // The model is connected, so there would be something to disconnect. That shows the sign-in
    // check comes before the state is looked at, and that no disconnect reaches the model.
    model.loggedIn = false;
    model.current = State::connected;
    const Outcome outcome = run(DisconnectVPNIntent::perform(lookupOf(&model)));
    QCOMPARE(**outcome, IntentResult(SiriIntentError::signedOut()));
    QCOMPARE(model.disconnects, 0);
}

void TestIntents::actionsWaitForTheStartupRestore()
{
    // The restore finds the tunnel up: the status must say so, not what the model showed before.
    FakeIntentModel model;
    // The state changes 1 ms before the restore ends. The check at 2999 ms shows that the change
    // alone does not release the answer, and the one at 3000 ms that the state is read after the
    // restore.
    model.restoreMs = 3000;
    model.scheduleState(2999, State::connected);
    const Outcome outcome = run(VPNStatusIntent::perform(lookupOf(&model)));
    clock().advance(2999ms);
    QVERIFY(!outcome->has_value());
    clock().advance(1ms);
    QCOMPARE(**outcome, said("Orvel is connected.", true));
}

void TestIntents::connectWhileConnected_data()
{
    QTest::addColumn<bool>("selected");
    QTest::addColumn<bool>("toSelectedLocation");
    QTest::addColumn<QString>("dialog");
    // With a selected server the answer names it and says "already". With nothing selected there
    // is no name to give, and the plain sentence is used instead.
    QTest::newRow("no location, city") << true << false << QStringLiteral("Orvel is already connected to Austria, Vienna.");
    QTest::newRow("no location, nothing selected") << false << false << QStringLiteral("Orvel is connected.");
    QTest::newRow("the connected location") << true << true << QStringLiteral("Orvel is already connected to Austria, Vienna.");
}

void TestIntents::connectWhileConnected()
{
    QFETCH(bool, selected);
    QFETCH(bool, toSelectedLocation);
    QFETCH(QString, dialog);
    FakeIntentModel model;
    model.current = State::connected;
    if (selected)
        model.select(QStringLiteral("at-vie.orvel.test"), QStringLiteral("Austria - Vienna"));
    // The requested address equals the selected one, so this counts as being there already and not
    // as a switch. The clock is not moved: the answer has to be there at once, and no connect may
    // reach the model.
    const Outcome outcome = toSelectedLocation
        ? run(ConnectToLocationIntent::perform(lookupOf(&model), {QStringLiteral("at-vie.orvel.test"), QStringLiteral("Austria, Vienna")}))
        : run(ConnectVPNIntent::perform(lookupOf(&model)));
    QCOMPARE(**outcome, IntentResult(IntentAnswer {dialog, std::nullopt}));
    QVERIFY(model.connects.empty());
}

using Script = QList<QPair<int, State>>;

void TestIntents::connectPoll_data()
{
    // A script is a list of pairs of milliseconds and the state the model takes on then. The
    // expected answer times are multiples of 500 ms because a change is noticed only at the next
    // poll.
    QTest::addColumn<State>("initial");
    QTest::addColumn<bool>("withLocation");
    QTest::addColumn<Script>("script");
    QTest::addColumn<int>("answeredAtMs");
    QTest::addColumn<IntentResult>("expected");

    const IntentResult connectedToVienna = said("Orvel is connected to Austria, Vienna.");
    const IntentResult connectedToOslo = said("Orvel is connected to Norway, Oslo.");
    // Connected at 1800 ms is first seen by the poll at 2000 ms.
    QTest::newRow("from disconnected through connecting")
        << State::disconnected << false << Script {{300, State::connecting}, {1800, State::connected}} << 2000 << connectedToVienna;
    // Starting from disconnected, a connected state can only belong to the new attempt, so
    // connecting need not have been seen first.
    QTest::newRow("from disconnected, connected at once is believed")
        << State::disconnected << false << Script {{100, State::connected}} << 500 << connectedToVienna;
    // The limit has to be exceeded: the poll at 8000 ms still waits and the one at 8500 ms fails.
    QTest::newRow("stays disconnected: fails after more than 8 s")
        << State::disconnected << false << Script {} << 8500 << IntentResult(SiriIntentError::failed(QStringLiteral("Austria, Vienna")));
    // Connecting is seen at 500 and 1000 ms, so being down at 1500 ms means the attempt has ended
    // and the 8 s limit no longer applies.
    QTest::newRow("connecting then down: fails at the first poll that sees it")
        << State::disconnected << false << Script {{200, State::connecting}, {1200, State::disconnected}} << 1500
        << IntentResult(SiriIntentError::failed(QStringLiteral("Austria, Vienna")));
    QTest::newRow("down for a poll after connecting was seen earlier, then connected")
        << State::disconnected << false << Script {{200, State::connecting}, {700, State::connected}} << 1000 << connectedToVienna;
    // Running out of time while still connecting is an answer and not an error, because the
    // attempt may yet succeed.
    QTest::newRow("still connecting after 20 s answers connecting")
        << State::disconnected << false << Script {{200, State::connecting}} << 20000 << said("Orvel is connecting to Austria, Vienna.");
    // The model leaves connecting at 100 ms, before the first poll at 500 ms, so the intent never
    // sees it. The case then ends like one that stayed disconnected, at 8500 ms.
    QTest::newRow("still disconnected after 20 s cannot happen: failed first")
        << State::connecting << false << Script {{100, State::disconnected}} << 8500
        << IntentResult(SiriIntentError::failed(QStringLiteral("Austria, Vienna")));
    // The polls at 500 and 1000 ms still see the old tunnel up and must not answer. Connecting is
    // seen at 1500 ms, after which connected at 2600 ms counts and is reported at 3000 ms.
    QTest::newRow("switch: the old connection is not taken for the new one")
        << State::connected << true << Script {{1200, State::connecting}, {2600, State::connected}} << 3000 << connectedToOslo;
    // A switch too quick to be caught by a poll would otherwise look like the old connection until
    // the time ran out.
    QTest::newRow("switch that never shows connecting: believed after 4 s")
        << State::connected << true << Script {} << 4000 << connectedToOslo;
    // Connecting is seen at 1000 ms and down at 1500 ms. The error names the requested place,
    // although Vienna is the selected server.
    QTest::newRow("switch that goes down: fails with the new server's name")
        << State::connected << true << Script {{700, State::connecting}, {1400, State::disconnected}} << 1500
        << IntentResult(SiriIntentError::failed(QStringLiteral("Norway, Oslo")));
}

void TestIntents::connectPoll()
{
    QFETCH(State, initial);
    QFETCH(bool, withLocation);
    QFETCH(Script, script);
    QFETCH(int, answeredAtMs);
    QFETCH(IntentResult, expected);

    FakeIntentModel model;
    model.current = initial;
    model.select(QStringLiteral("at-vie.orvel.test"), QStringLiteral("Austria - Vienna"));
    model.titles.insert(QStringLiteral("no-osl.orvel.test"), QStringLiteral("Norway - Oslo"));
    // The script is scheduled before the intent starts, and the clock stands still in between, so
    // script times and answer times count from the same zero.
    for (const auto& [at, state] : script)
        model.scheduleState(at, state);

    const Outcome outcome = withLocation
        ? run(ConnectToLocationIntent::perform(lookupOf(&model), {QStringLiteral("no-osl.orvel.test"), QStringLiteral("Norway, Oslo")}))
        : run(ConnectVPNIntent::perform(lookupOf(&model)));
    // The request goes out before any time passes, and once only. Without a location it carries
    // nullopt, which leaves the choice of server to the model.
    QCOMPARE(model.connects.size(), size_t(1));
    QCOMPARE(model.connects.front(), withLocation ? std::optional<QString>(QStringLiteral("no-osl.orvel.test")) : std::nullopt);

    // Checking 1 ms early and then on time pins the poll: for 2000 the outcome must be empty at
    // 1999 ms and filled at 2000 ms. An answer that came a poll too soon would fail the first
    // check.
    clock().advance(std::chrono::milliseconds(answeredAtMs - 1));
    QVERIFY2(!outcome->has_value(), outcome->has_value() ? describe(**outcome) : "");
    clock().advance(1ms);
    QVERIFY(outcome->has_value());
    QCOMPARE(**outcome, expected);
}

void TestIntents::connectThatCannotStart_data()
{
    QTest::addColumn<bool>("withLocation");
    QTest::addColumn<IntentResult>("expected");
    QTest::newRow("no server selected") << false << IntentResult(SiriIntentError::noServer());
    QTest::newRow("location no longer in the list") << true << IntentResult(SiriIntentError::unknownLocation());
}

void TestIntents::connectThatCannotStart()
{
    QFETCH(bool, withLocation);
    QFETCH(IntentResult, expected);
    FakeIntentModel model;
    // The model declines the request. What the user is told then depends on whether a location was
    // asked for: unknownLocation with one, noServer without.
    model.connectStarts = false;
    const Outcome outcome = withLocation
        ? run(ConnectToLocationIntent::perform(lookupOf(&model), {QStringLiteral("gone.orvel.test"), QStringLiteral("Atlantis")}))
        : run(ConnectVPNIntent::perform(lookupOf(&model)));
    QCOMPARE(**outcome, expected);
    // No timer may be left behind, which shows that the intent ended without entering the poll.
    QCOMPARE(clock().pendingCount(), 0);
}

void TestIntents::modelGoneDuringThePoll_data()
{
    QTest::addColumn<bool>("withLocation");
    QTest::addColumn<QString>("text");
    // With a location the name comes from the intent's own argument, so it survives the model.
    // Without one, and with nothing selected, the sentence has no name.
    QTest::newRow("named by the location") << true << QStringLiteral("Orvel couldn't connect to Norway, Oslo.");
    QTest::newRow("nothing to name") << false << QStringLiteral("Orvel couldn't connect.");
}

void TestIntents::modelGoneDuringThePoll()
{
    QFETCH(bool, withLocation);
    QFETCH(QString, text);
    auto model = std::make_unique<FakeIntentModel>();
    model->titles.insert(QStringLiteral("no-osl.orvel.test"), QStringLiteral("Norway - Oslo"));
    // The lookup goes through this variable, so clearing it is how the intent learns that the
    // model has gone.
    IntentModel* running = model.get();
    const Outcome outcome = withLocation
        ? run(ConnectToLocationIntent::perform([&running] { return running; }, {QStringLiteral("no-osl.orvel.test"), QStringLiteral("Norway, Oslo")}))
        : run(ConnectVPNIntent::perform([&running] { return running; }));
    model->current = State::connecting;
    clock().advance(500ms);
    // Cleared before the model is destroyed, so that the lookup cannot hand out a dangling
    // pointer. The poll at 1000 ms then finds null and gives up as failed, not as signed out.
    running = nullptr;
    model.reset();
    clock().advance(500ms);
    QVERIFY(outcome->has_value());
    QCOMPARE(std::get<SiriIntentError>(**outcome).kind(), SiriIntentError::Kind::failed);
    QCOMPARE(std::get<SiriIntentError>(**outcome).text(), text);
}

void TestIntents::disconnect_data()
{
    QTest::addColumn<State>("state");
    QTest::addColumn<int>("disconnects");
    QTest::addColumn<QString>("dialog");
    // An attempt still under way is stopped like a finished connection. Only the disconnected
    // state leaves the model untouched and changes the sentence.
    QTest::newRow("connected") << State::connected << 1 << QStringLiteral("Orvel is disconnected.");
    QTest::newRow("connecting") << State::connecting << 1 << QStringLiteral("Orvel is disconnected.");
    QTest::newRow("disconnected") << State::disconnected << 0 << QStringLiteral("Orvel is not connected.");
}

void TestIntents::disconnect()
{
    QFETCH(State, state);
    QFETCH(int, disconnects);
    QFETCH(QString, dialog);
    FakeIntentModel model;
    model.current = state;
    model.select(QStringLiteral("at-vie.orvel.test"), QStringLiteral("Austria - Vienna"));
    const Outcome outcome = run(DisconnectVPNIntent::perform(lookupOf(&model)));
    // Answered at once, without waiting for the tunnel to go down.
    QVERIFY(outcome->has_value());
    QCOMPARE(**outcome, IntentResult(IntentAnswer {dialog, std::nullopt}));
    QCOMPARE(model.disconnects, disconnects);
}

void TestIntents::status_data()
{
    QTest::addColumn<State>("state");
    QTest::addColumn<bool>("selected");
    QTest::addColumn<IntentResult>("expected");
    // The value is true for connected alone; connecting already reports false. A disconnected
    // answer leaves out the name even though a server is selected.
    QTest::newRow("connected") << State::connected << true << said("Orvel is connected to Austria, Vienna.", true);
    QTest::newRow("connected, nothing selected") << State::connected << false << said("Orvel is connected.", true);
    QTest::newRow("connecting") << State::connecting << true << said("Orvel is connecting to Austria, Vienna.", false);
    QTest::newRow("connecting, nothing selected") << State::connecting << false << said("Orvel is connecting.", false);
    QTest::newRow("disconnected") << State::disconnected << true << said("Orvel is not connected.", false);
}

void TestIntents::status()
{
    QFETCH(State, state);
    QFETCH(bool, selected);
    QFETCH(IntentResult, expected);
    FakeIntentModel model;
    model.current = state;
    if (selected)
        model.select(QStringLiteral("at-vie.orvel.test"), QStringLiteral("Austria - Vienna"));
    // The Outcome is a temporary here. It lives until the whole comparison has been evaluated, so
    // the reference taken from it stays valid.
    QCOMPARE(**run(VPNStatusIntent::perform(lookupOf(&model))), expected);
}

void TestIntents::namesAreInsertedAsTheyAre()
{
    // A title holding the placeholder itself stays text.
    FakeIntentModel model;
    model.current = State::connected;
    // The " - " between country and city becomes ", " in the dialog, while the %@ and %1 inside
    // the title have to come through unchanged.
    model.select(QStringLiteral("x.orvel.test"), QStringLiteral("%@ Land - %1"));
    QCOMPARE(**run(VPNStatusIntent::perform(lookupOf(&model))), said("Orvel is connected to %@ Land, %1.", true));
    QCOMPARE(SiriIntentError::failed(QStringLiteral("%@")).text(), QStringLiteral("Orvel couldn't connect to %@."));
}

// Runs with a QCoreApplication, so no display is needed. The moc output is included below because
// the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestIntents)
#include "tst_intents.moc"
