/*
 * Tests the intents as other processes reach them: by D-Bus calls to an IntentService on a private
 * session bus, and through the command line program run as a child process. The service lives in
 * the test's own thread on a fake model and clock, so finish() and runVerb() keep turning the
 * event loop and advancing the clock while they wait. initTestCase() starts the bus once; init()
 * and cleanup() give each test a new model, clock, service and client connection. The connection
 * names carry the round number so that they do not collide between tests.
 */
#include "intents/IntentBus.h"
#include "intents/IntentService.h"

#include "support/FakeIntentModel.h"
#include "support/PrivateSessionBus.h"

#include "platform/Clock.h"

#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusPendingCall>
#include <QDeadlineTimer>
#include <QProcess>
#include <QTest>
#include <QThread>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

using State = IntentModel::State;
using namespace std::chrono_literals;

Q_DECLARE_METATYPE(State)

namespace {
ServerDescriptor server(const QString& title, const QString& address)
{
    return ServerDescriptor(title, address, QStringLiteral("xx"), address, false);
}

// The stored list that location texts are matched against. Germany is present both alone and with
// a city, Austria only with a city, which the listing without a search tells apart. The last title
// carries control, direction-changing, blank and combining characters, to show how the command
// line prints them.
QList<ServerDescriptor> catalogue()
{
    return {server(QStringLiteral("Austria - Vienna"), QStringLiteral("at-vie.orvel.test")),
            server(QStringLiteral("Germany"), QStringLiteral("de.orvel.test")),
            server(QStringLiteral("Germany - Berlin"), QStringLiteral("de-ber.orvel.test")),
            server(QStringLiteral("Ghost\x1b]0;owned\x07 \u202Etxt.exe\u3164 \u0301"), QStringLiteral("gh.orvel.test"))};
}

// Addresses a call to the service by the same constants the service is published under, so the
// tests follow if those change.
QDBusMessage callOf(const char* method, const QVariantList& arguments = {})
{
    QDBusMessage call = QDBusMessage::createMethodCall(QString::fromLatin1(IntentBus::serviceName),
                                                       QString::fromLatin1(IntentBus::objectPath),
                                                       QString::fromLatin1(IntentBus::interfaceName), QString::fromLatin1(method));
    call.setArguments(arguments);
    return call;
}
}

class TestIntentBus : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void statusAnswersWithValueAndText();
    void connectWaitsForTheTunnel();
    void failuresAreBusErrorsWithTheirText();
    void connectToLocationResolvesTheText_data();
    void connectToLocationResolvesTheText();
    void locationsSearchTheStoredList();
    void otherUsersAreRefused();
    void theNameIsHeldOnce();

    void verbs_data();
    void verbs();
    void verbsWhenTheAppIsNotRunning();
    void verbsWithoutASessionBus();

    void theBusDaemonEndsWithACrashedTest();

private:
    QDBusMessage finish(const QDBusMessage& call);
    std::unique_ptr<IntentService> startService(uid_t owner);
    // The exit code stays -1 when the program could not be started or did not exit normally, so it
    // cannot be mistaken for one of the program's own codes.
    struct VerbResult {
        int exitCode = -1;
        QString out;
        QString err;
    };
    VerbResult runVerb(const QStringList& arguments);

    // Members are destroyed in reverse order, so the service goes before the model it points to,
    // and the bus goes last.
    std::unique_ptr<testbed::PrivateSessionBus> m_bus;
    std::unique_ptr<platform::ScopedFakeClock> m_clock;
    std::unique_ptr<FakeIntentModel> m_model;
    std::unique_ptr<IntentService> m_service;
    // Optional because QDBusConnection has no default constructor and the connection is made anew
    // in init().
    std::optional<QDBusConnection> m_client;
    // Qt keeps D-Bus connections by name for the whole process, and asking for a known name
    // returns the existing one. Counting up gives each test its own.
    int m_round = 0;
};

void TestIntentBus::initTestCase()
{
    m_bus = std::make_unique<testbed::PrivateSessionBus>();
    QVERIFY2(m_bus->isRunning(), qPrintable(m_bus->startError()));
    // Both the struct and its list have to be registered before the a(ss) reply of the locations
    // method can be turned back into typed values.
    qDBusRegisterMetaType<IntentBusLocation>();
    qDBusRegisterMetaType<QList<IntentBusLocation>>();
}

void TestIntentBus::init()
{
    ++m_round;
    m_clock = std::make_unique<platform::ScopedFakeClock>();
    m_model = std::make_unique<FakeIntentModel>();
    // Vienna and Berlin are known to the model, while plain Germany is only in the catalogue. A
    // request for it therefore resolves by name and is then refused by the model.
    m_model->select(QStringLiteral("at-vie.orvel.test"), QStringLiteral("Austria - Vienna"));
    m_model->titles.insert(QStringLiteral("de-ber.orvel.test"), QStringLiteral("Germany - Berlin"));
    // The owner is the user running the test, so calls from the client connection and from the
    // child process are accepted.
    m_service = startService(::getuid());
    QVERIFY(m_service);
    m_client = m_bus->connect(QStringLiteral("client-%1").arg(m_round));
    QVERIFY(m_client->isConnected());
}

void TestIntentBus::cleanup()
{
    // The service goes first because its lookup holds a bare pointer to the model, and the clock
    // goes last because the others may still use it while they are torn down.
    m_service.reset();
    QDBusConnection::disconnectFromBus(QStringLiteral("client-%1").arg(m_round));
    QDBusConnection::disconnectFromBus(QStringLiteral("service-%1").arg(m_round));
    m_client.reset();
    m_model.reset();
    m_clock.reset();
}

// Creates a service for the current model and puts it on the bus. On failure it logs the reason
// and returns null, so callers have to check the result before going on.
std::unique_ptr<IntentService> TestIntentBus::startService(uid_t owner)
{
    // Copied into the lookup as a bare pointer: the service must not outlive this round's model.
    FakeIntentModel* model = m_model.get();
    auto service = std::make_unique<IntentService>(IntentService::Configuration {
        [model]() -> IntentModel* { return model; }, LocationQuery([] { return catalogue(); }), owner});
    QString error;
    if (!service->registerOn(m_bus->connect(QStringLiteral("service-%1").arg(m_round)), &error)) {
        qWarning() << error;
        return nullptr;
    }
    return service;
}

// Runs the event loop and the fake clock until the reply is in.
QDBusMessage TestIntentBus::finish(const QDBusMessage& call)
{
    // The call must not block. The service answers from this same thread, so a blocking call would
    // keep the event loop from ever delivering the request to it.
    QDBusPendingCall pending = m_client->asyncCall(call, IntentBus::callTimeoutMs);
    // The deadline runs on real time, since the fake clock moves only as fast as this loop turns
    // it.
    const QDeadlineTimer deadline(testbed::kPatienceMs);
    while (!pending.isFinished() && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        // Each pass moves the intents on by 100 ms, so a 500 ms poll comes round every five
        // passes.
        m_clock->clock.advance(100ms);
    }
    // If the deadline passed first, this is an invalid message, and the checks on its type or
    // contents fail instead of the test hanging.
    return pending.reply();
}

// Runs the command line program to its end and collects what it printed. Its requests come back to
// the service in this process, so waiting in one long waitForFinished() would leave them
// unanswered.
TestIntentBus::VerbResult TestIntentBus::runVerb(const QStringList& arguments)
{
    QProcess process;
    process.start(QStringLiteral(ORVEL_CLI_PATH), arguments);
    if (!process.waitForStarted(testbed::kPatienceMs))
        return {};
    const QDeadlineTimer deadline(testbed::kPatienceMs);
    while (process.state() != QProcess::NotRunning && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        m_clock->clock.advance(100ms);
        // A short wait notices the exit and also keeps the loop from spinning at full speed.
        process.waitForFinished(5);
    }
    // A crash is reported as -1, because exitCode() means nothing unless the program exited
    // normally.
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            QString::fromLocal8Bit(process.readAllStandardOutput()), QString::fromLocal8Bit(process.readAllStandardError())};
}

void TestIntentBus::statusAnswersWithValueAndText()
{
    m_model->current = State::connected;
    const QDBusMessage reply = finish(callOf(IntentBus::statusMethod));
    QCOMPARE(reply.type(), QDBusMessage::ReplyMessage);
    // The signature is checked apart from the values because it is what callers in other languages
    // rely on: a boolean followed by a string.
    QCOMPARE(reply.signature(), QStringLiteral("bs"));
    QCOMPARE(reply.arguments(), (QVariantList {true, QStringLiteral("Orvel is connected to Austria, Vienna.")}));
}

void TestIntentBus::connectWaitsForTheTunnel()
{
    // The model comes up 1500 ms after the connect request, so the reply has to be held back until
    // a poll has seen it.
    m_model->afterConnect = {{1500, State::connected}};
    const QDBusMessage reply = finish(callOf(IntentBus::connectMethod));
    QCOMPARE(reply.arguments(), (QVariantList {QStringLiteral("Orvel is connected to Austria, Vienna.")}));
    QCOMPARE(m_model->connects.size(), size_t(1));
    // A reply sent as soon as the request was accepted would arrive with less fake time gone by.
    QVERIFY(m_clock->clock.monotonicMs() >= 1500);
}

void TestIntentBus::failuresAreBusErrorsWithTheirText()
{
    m_model->loggedIn = false;
    const QDBusMessage reply = finish(callOf(IntentBus::disconnectMethod));
    QCOMPARE(reply.type(), QDBusMessage::ErrorMessage);
    QCOMPARE(reply.errorName(), QString::fromLatin1(IntentBus::errorSignedOut));
    QCOMPARE(reply.errorMessage(), QStringLiteral("Sign in to Orvel first."));

    m_model->loggedIn = true;
    // No state change is scripted after the connect, so the intent polls until it gives up. At 100
    // ms a pass, even the wait of more than 8 s is short in real time.
    const QDBusMessage failed = finish(callOf(IntentBus::connectMethod));
    QCOMPARE(failed.errorName(), QString::fromLatin1(IntentBus::errorFailed));
    QCOMPARE(failed.errorMessage(), QStringLiteral("Orvel couldn't connect to Austria, Vienna."));
}

void TestIntentBus::connectToLocationResolvesTheText_data()
{
    QTest::addColumn<QString>("location");
    QTest::addColumn<QString>("errorName");
    QTest::addColumn<QString>("text");
    // An empty error name marks the rows that should succeed. Case does not matter in a spoken
    // name, and a complete address is accepted as well.
    QTest::newRow("a spoken name") << QStringLiteral("germany, berlin") << QString() << QStringLiteral("Orvel is connected to Germany, Berlin.");
    QTest::newRow("an address") << QStringLiteral("de-ber.orvel.test") << QString() << QStringLiteral("Orvel is connected to Germany, Berlin.");
    // Partial matches are made on names and not on addresses: "r" occurs in every address of the
    // catalogue, yet the last entry, whose name has none, is not among the matches.
    QTest::newRow("several") << QStringLiteral("r") << QString::fromLatin1(IntentBus::errorAmbiguousLocation)
                             << QStringLiteral("Several Orvel locations match \"r\": Austria, Vienna; Germany; Germany, Berlin.");
    QTest::newRow("none") << QStringLiteral("Atlantis") << QString::fromLatin1(IntentBus::errorNoSuchLocation)
                          << QStringLiteral("Orvel has no location matching \"Atlantis\".");
    // The quotation is cut at 32 characters followed by an ellipsis: "Atlantis " takes 9, which
    // leaves room for 23 of the 100000 x. Without the cut the error would repeat the whole text.
    QTest::newRow("a long text quoted by its start") << QStringLiteral("Atlantis ") + QString(100000, QLatin1Char('x'))
                                                     << QString::fromLatin1(IntentBus::errorNoSuchLocation)
                                                     << QStringLiteral("Orvel has no location matching \"Atlantis %1…\".")
                                                            .arg(QString(23, QLatin1Char('x')));
    // In the stored list but no longer among the model's rows.
    QTest::newRow("gone from the model") << QStringLiteral("Germany") << QString::fromLatin1(IntentBus::errorUnknownLocation)
                                         << QStringLiteral("Orvel no longer has a server there.");
}

void TestIntentBus::connectToLocationResolvesTheText()
{
    QFETCH(QString, location);
    QFETCH(QString, errorName);
    QFETCH(QString, text);
    // The model is connected as soon as the request is made, since these rows are about finding
    // the location and not about waiting.
    m_model->afterConnect = {{0, State::connected}};
    const QDBusMessage reply = finish(callOf(IntentBus::connectToLocationMethod, {location}));
    if (errorName.isEmpty()) {
        QCOMPARE(reply.type(), QDBusMessage::ReplyMessage);
        QCOMPARE(reply.arguments(), (QVariantList {text}));
        // Both successful rows have to end at the same server, whether it was named or given by
        // address.
        QCOMPARE(m_model->connects.back(), std::optional<QString>(QStringLiteral("de-ber.orvel.test")));
    } else {
        QCOMPARE(reply.errorName(), errorName);
        QCOMPARE(reply.errorMessage(), text);
    }
}

void TestIntentBus::locationsSearchTheStoredList()
{
    // The spaces around the text and the lower case have to be ignored for this search to find
    // anything.
    const QDBusMessage reply = finish(callOf(IntentBus::locationsMethod, {QStringLiteral(" germ ")}));
    QCOMPARE(reply.signature(), QStringLiteral("a(ss)"));
    const auto locations = qdbus_cast<QList<IntentBusLocation>>(reply.arguments().value(0));
    QCOMPARE(locations.size(), 2);
    // Berlin comes second because the matches keep the order of the stored list.
    QCOMPARE(locations.at(1).id, QStringLiteral("de-ber.orvel.test"));
    QCOMPARE(locations.at(1).name, QStringLiteral("Germany, Berlin"));
}

void TestIntentBus::otherUsersAreRefused()
{
    // The first service is dropped before its replacement is registered under the same name.
    m_service.reset();
    // The calls still come from the real user, so an owner one higher makes that user a stranger
    // to the service.
    m_service = startService(::getuid() + 1);
    QVERIFY(m_service);
    m_model->current = State::connected;
    for (const char* method : {IntentBus::connectMethod, IntentBus::disconnectMethod, IntentBus::statusMethod}) {
        const QDBusMessage reply = finish(callOf(method));
        QCOMPARE(reply.errorName(), QStringLiteral("org.freedesktop.DBus.Error.AccessDenied"));
    }
    // The methods that take a location are checked as well. The text would match and an empty
    // search would list entries, so the refusal has to be about the caller and not about the
    // argument.
    QCOMPARE(finish(callOf(IntentBus::connectToLocationMethod, {QStringLiteral("germany")})).errorName(),
             QStringLiteral("org.freedesktop.DBus.Error.AccessDenied"));
    QCOMPARE(finish(callOf(IntentBus::locationsMethod, {QString()})).errorName(),
             QStringLiteral("org.freedesktop.DBus.Error.AccessDenied"));
    // An error reply alone would not show that nothing happened; the model must not have been
    // asked to do anything either.
    QVERIFY(m_model->connects.empty());
    QCOMPARE(m_model->disconnects, 0);
}

void TestIntentBus::theNameIsHeldOnce()
{
    IntentService second({[]() -> IntentModel* { return nullptr; }, LocationQuery([] { return catalogue(); })});
    QString error;
    // A second service may not share or take over the name. Registration fails, and the error has
    // to mention the name so that the cause can be told.
    QVERIFY(!second.registerOn(m_bus->connect(QStringLiteral("second-%1").arg(m_round)), &error));
    QVERIFY(error.contains(QLatin1String(IntentBus::serviceName)));
    QDBusConnection::disconnectFromBus(QStringLiteral("second-%1").arg(m_round));
    // The first still answers.
    QCOMPARE(finish(callOf(IntentBus::statusMethod)).type(), QDBusMessage::ReplyMessage);
}

void TestIntentBus::verbs_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("loggedIn");
    QTest::addColumn<State>("state");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("out");
    QTest::addColumn<QString>("err"); // the start of the error line

    const QString none;
    // The exit codes let scripts tell the cases apart: 0 for success, 4 for a status other than
    // connected, 1 for a refused or failed request and 2 for wrong usage. 3, for an app that is
    // not running, has tests of its own.
    QTest::newRow("status connected") << QStringList {QStringLiteral("status")} << true << State::connected << 0
                                      << QStringLiteral("Orvel is connected to Austria, Vienna.\n") << none;
    QTest::newRow("status disconnected") << QStringList {QStringLiteral("status")} << true << State::disconnected << 4
                                         << QStringLiteral("Orvel is not connected.\n") << none;
    QTest::newRow("disconnect") << QStringList {QStringLiteral("disconnect")} << true << State::connecting << 0
                                << QStringLiteral("Orvel is disconnected.\n") << none;
    // The state starts as disconnected; verbs() scripts the model to come up as soon as the
    // connect arrives.
    QTest::newRow("connect") << QStringList {QStringLiteral("connect")} << true << State::disconnected << 0
                             << QStringLiteral("Orvel is connected to Austria, Vienna.\n") << none;
    QTest::newRow("connect signed out") << QStringList {QStringLiteral("connect")} << false << State::disconnected << 1 << none
                                        << QStringLiteral("Sign in to Orvel first.");
    QTest::newRow("connect-to") << QStringList {QStringLiteral("connect-to"), QStringLiteral("Berlin")} << true << State::disconnected
                                << 0 << QStringLiteral("Orvel is connected to Germany, Berlin.\n") << none;
    // The remaining words are joined by spaces, so "Germany," and "Berlin" become one search text
    // and need no quotes in a shell.
    QTest::newRow("connect-to unquoted") << QStringList {QStringLiteral("connect-to"), QStringLiteral("Germany,"), QStringLiteral("Berlin")}
                                         << true << State::disconnected << 0 << QStringLiteral("Orvel is connected to Germany, Berlin.\n")
                                         << none;
    QTest::newRow("connect-to several") << QStringList {QStringLiteral("connect-to"), QStringLiteral("r")} << true
                                        << State::disconnected << 1 << none << QStringLiteral("Several Orvel locations match");
    QTest::newRow("locations") << QStringList {QStringLiteral("locations"), QStringLiteral("germany")} << true << State::disconnected << 0
                               << QStringLiteral("de.orvel.test\tGermany\nde-ber.orvel.test\tGermany, Berlin\n") << none;
    // Without a search the list is kept to countries. Germany has an entry of its own, so Berlin
    // is left out; Austria is known only by Vienna, so that city stands for it.
    QTest::newRow("locations without a search, a country known only by a city among them")
        << QStringList {QStringLiteral("locations")} << true << State::disconnected << 0
        << QStringLiteral("at-vie.orvel.test\tAustria, Vienna\nde.orvel.test\tGermany\n"
                          "gh.orvel.test\tGhost\\u{1B}]0;owned\\u{7} \\u{202E}txt.exe\\u{3164} \\u{301}\n")
        << none;
    // Printed raw, the escape sequence could change the terminal's title and the direction mark
    // could reverse the text after it. They appear as visible code points instead, and so do the
    // blank filler and the accent that would attach to the space before it.
    QTest::newRow("names never drive the terminal nor turn its text around")
        << QStringList {QStringLiteral("locations"), QStringLiteral("ghost")} << true << State::disconnected << 0
        << QStringLiteral("gh.orvel.test\tGhost\\u{1B}]0;owned\\u{7} \\u{202E}txt.exe\\u{3164} \\u{301}\n") << none;
    QTest::newRow("no verb") << QStringList {} << true << State::disconnected << 2 << none << QStringLiteral("usage: orvel");
    QTest::newRow("unknown verb") << QStringList {QStringLiteral("explode")} << true << State::disconnected << 2 << none
                                  << QStringLiteral("usage: orvel");
    // A location made of spaces counts as missing, so it ends in the usage text and does not go
    // out as an empty search.
    QTest::newRow("connect-to without a location") << QStringList {QStringLiteral("connect-to"), QStringLiteral("  ")} << true
                                                   << State::disconnected << 2 << none << QStringLiteral("usage: orvel");
    QTest::newRow("extra argument") << QStringList {QStringLiteral("status"), QStringLiteral("now")} << true << State::disconnected
                                    << 2 << none << QStringLiteral("usage: orvel");
}

void TestIntentBus::verbs()
{
    QFETCH(QStringList, arguments);
    QFETCH(bool, loggedIn);
    QFETCH(State, state);
    QFETCH(int, exitCode);
    QFETCH(QString, out);
    QFETCH(QString, err);
    m_model->loggedIn = loggedIn;
    m_model->current = state;
    // Set for every row but used only by those that connect, since the script starts with a
    // connect request.
    m_model->afterConnect = {{0, State::connected}};

    const VerbResult result = runVerb(arguments);
    QCOMPARE(result.out, out);
    // Results go to standard output and errors to standard error. A row that expects no error
    // wants that stream empty; otherwise it has to hold exactly one line that starts as given and
    // ends with a newline.
    if (err.isEmpty())
        QCOMPARE(result.err, QString());
    else
        QVERIFY2(result.err.startsWith(err) && result.err.endsWith(QLatin1Char('\n')) && result.err.count(QLatin1Char('\n')) == 1,
                 qPrintable(result.err));
    // Compared last, so that when a run goes wrong the differing text is reported before the bare
    // number.
    QCOMPARE(result.exitCode, exitCode);
}

void TestIntentBus::verbsWhenTheAppIsNotRunning()
{
    // The bus itself keeps running; only the service name has no owner any more.
    m_service.reset();
    const VerbResult result = runVerb({QStringLiteral("status")});
    QCOMPARE(result.exitCode, 3);
    QCOMPARE(result.err, QStringLiteral("Orvel is not running.\n"));
}

void TestIntentBus::verbsWithoutASessionBus()
{
    // The child inherits this process's environment, so the variable is changed here and read
    // there. It is put back before the first check, because a failing QCOMPARE returns from the
    // function and would leave the later tests without their bus.
    const QByteArray saved = qgetenv("DBUS_SESSION_BUS_ADDRESS");
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/orvel-test-bus");
    const VerbResult result = runVerb({QStringLiteral("connect")});
    qputenv("DBUS_SESSION_BUS_ADDRESS", saved);
    QCOMPARE(result.exitCode, 3);
    QCOMPARE(result.err, QStringLiteral("Orvel is not running (no session bus).\n"));
    QVERIFY(m_model->connects.empty());
}

// A test process that dies without running its destructors takes its bus daemon with it.
void TestIntentBus::theBusDaemonEndsWithACrashedTest()
{
    int channel[2];
    QCOMPARE(::pipe2(channel, O_CLOEXEC), 0); // the daemon must not hold the pipe open
    // The child plays the crashing test: it starts a bus of its own, sends the address through the
    // pipe and leaves. The parent then watches from outside whether that daemon goes away.
    const pid_t child = ::fork();
    QVERIFY(child >= 0);
    if (child == 0) {
        ::close(channel[0]);
        // Its destructor never runs, because _exit() ends the process without unwinding. Returning
        // normally would stop the bus in the ordinary way and prove nothing.
        const testbed::PrivateSessionBus bus;
        const QByteArray address = bus.address().toUtf8();
        // A short or failed write is passed on through the exit code, which the parent checks
        // before it relies on the address.
        const bool written = ::write(channel[1], address.constData(), size_t(address.size())) == address.size();
        ::_exit(written ? 0 : 1);
    }
    ::close(channel[1]);
    QByteArray address;
    char buffer[512];
    // Reading goes on until end of file, which comes only when no process holds the write end.
    // That is why the parent closed its own copy first.
    for (ssize_t n; (n = ::read(channel[0], buffer, sizeof buffer)) > 0;)
        address.append(buffer, n);
    ::close(channel[0]);
    int status = 0;
    // Collects the child so that it does not stay behind as a zombie, and makes sure it is gone
    // before the daemon is probed.
    QCOMPARE(::waitpid(child, &status, 0), child);
    QVERIFY(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    // An empty or cut address would make every probe fail, and that would look like a daemon that
    // has ended.
    QVERIFY2(address.startsWith("unix:"), address.constData());

    const QString name = QStringLiteral("crashed-test-probe");
    const QDeadlineTimer deadline(testbed::kPatienceMs);
    // Starts as true so that at least one probe is made. The daemon may need a moment to notice
    // that its parent has gone, so the probe is repeated until the deadline.
    bool answers = true;
    while (answers && !deadline.hasExpired()) {
        answers = QDBusConnection::connectToBus(QString::fromUtf8(address), name).isConnected();
        // The name is released after each probe; otherwise the next connectToBus() would return
        // the stored connection and not try the address again.
        QDBusConnection::disconnectFromBus(name);
        if (answers)
            QThread::msleep(20);
    }
    QVERIFY(!answers);
}

// D-Bus and the child process need an event loop but no display, so a QCoreApplication is enough.
QTEST_GUILESS_MAIN(TestIntentBus)
#include "tst_intents_bus.moc"
