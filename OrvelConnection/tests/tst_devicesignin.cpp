// The device-code sign-in against the service stand-in: the wire of start, poll and approve with
// the readers of their replies, and the television model walking whole exchanges on a fake clock.
#include "DeviceTestSupport.h"

#include "accounts/TwoFactor.h"
#include "api/APIManager.h"
#include "catalogue/DedicatedIPs.h"
#include "devices/DeviceSignInModel.h"
#include "devices/DeviceUserCode.h"

#include "platform/Clock.h"
#include "testbed/support/ServiceFixture.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QTest>

using namespace std::chrono_literals;
using namespace devicetest;
using testbed::EndpointOverride;
using State = DeviceSignInModel::State;
using PollKind = DevicePollResult::Kind;
// Shortens the outcome type nested in each response, which the poll table turns into a plain int.
template <typename T>
using Case = typename DeviceResponse<T>::Case;

// Needed for the table columns that hold these types, and written at global scope because the
// macro specialises a Qt template.
Q_DECLARE_METATYPE(EndpointOverride)
Q_DECLARE_METATYPE(DeviceSignInModel::State)

namespace {

// The live service, watched: when each call went out on the fake clock, how many are still on
// their way, and which grants the model accepted.
class WatchedService : public DeviceSignInService {
public:
    // Keeps a reference to the clock, which must therefore outlive the service.
    explicit WatchedService(platform::FakeClock& clock)
        : m_clock(clock)
    {
    }

    // The parameters are taken by value, so they stay valid in the coroutine while it is suspended
    // in co_await.
    QCoro::Task<DeviceResponse<DeviceCode>> start(QString platform, std::optional<QString> deviceName,
                                                  QString locale) override
    {
        // Counted before the first suspension, so a test sees the call as soon as it has been
        // made, without running the event loop.
        ++inFlight;
        DeviceResponse<DeviceCode> reply = co_await m_live.start(platform, deviceName, locale);
        --inFlight;
        // Appended when the reply arrives, so the list is in the order of replies, not of calls;
        // secondStartDropsTheFirstExchange relies on this.
        starts.append(reply);
        co_return reply;
    }
    QCoro::Task<DeviceResponse<DevicePollResult>> poll(QString deviceCode) override
    {
        ++inFlight;
        // Noted when the poll goes out, not when it is answered, and in whole seconds: 5000 ms
        // gives 5.
        pollTimes.append(m_clock.monotonicMs() / 1000);
        DeviceResponse<DevicePollResult> reply = co_await m_live.poll(deviceCode);
        --inFlight;
        co_return reply;
    }
    // Passed on without being counted in inFlight, so step() does not wait for it.
    QCoro::Task<DeviceResponse<DeviceApproveResult>> approve(QString userCode, DeviceApproveAction action,
                                                              QString username, QString password,
                                                              std::optional<TwoFactorAnswer> twoFactor) override
    {
        return m_live.approve(userCode, action, username, password, twoFactor);
    }
    // Recorded and then passed on, so a test can check both that the model accepted a grant and
    // what accepting it did to the stores.
    void accept(const DeviceSignInGrant& grant) override
    {
        accepted.append(grant);
        m_live.accept(grant);
    }

    // Zero means that the starts and polls made so far have come back, which is what step() waits
    // for.
    int inFlight = 0;
    QList<qint64> pollTimes; // seconds on the fake clock
    QList<DeviceResponse<DeviceCode>> starts;
    QList<DeviceSignInGrant> accepted;

private:
    platform::FakeClock& m_clock;
    LiveDeviceSignInService m_live;
};

// One call of the model's sign-in callback with its three arguments, kept so that tests can
// compare the password handed over with the one in the grant.
struct SignedIn {
    QString username;
    QString password;
    DeviceSignInGrant grant;
};

// Text that is not a JSON object gives an empty object without any error, so a slip in a test's
// literal shows up as a reply with its keys missing.
QJsonObject object(const char* json)
{
    return QJsonDocument::fromJson(QByteArray(json)).object();
}

} // namespace

// The first group of tests calls the live service directly and checks how replies are read and
// what is sent. The second runs the television model over WatchedService, where time passes only
// when the fake clock is moved while the calls themselves take real time.
class TestDeviceSignIn : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void integers_data();
    void integers();
    void startReplies_data();
    void startReplies();
    void pollReplies_data();
    void pollReplies();
    void approveReplies_data();
    void approveReplies();
    void startSendsTheTelevisionAndItsName();
    void approvalSendsTheNormalisedCodeAndTheHash();
    void approvedPollChangesNoStoreUntilAccepted();

    void wholeExchangeSignsIn();
    void slowDownStretchesEveryFollowingPause();
    void expiryStopsPolling_data();
    void expiryStopsPolling();
    void finalAnswersEndTheFlow_data();
    void finalAnswersEndTheFlow();
    void failedRepliesKeepPolling();
    void secondStartDropsTheFirstExchange();
    void lateApprovalOfAnAbandonedExchangeSignsNothingIn_data();
    void lateApprovalOfAnAbandonedExchangeSignsNothingIn();
    void withoutCodeThePageIsTheDefault();

private:
    // A television model over the watched service; signIn answers are collected.
    std::unique_ptr<DeviceSignInModel> television(const QString& name);
    // Moves the fake clock and lets every call it started come back.
    void step(int seconds);

    testbed::ServiceFixture m_service;
    std::unique_ptr<apitest::World> m_world;
    // Stands before m_watched, which refers to it, so that the service is destroyed first.
    std::unique_ptr<platform::FakeClock> m_clock;
    // Shared with each model the tests build, which lets a test look at the calls its model has
    // made.
    std::shared_ptr<WatchedService> m_watched;
    QList<SignedIn> m_signedIn;
};

void TestDeviceSignIn::initTestCase()
{
    QVERIFY2(m_service.isRunning(), qPrintable(m_service.startError()));
}

// The clock is made before the watched service, which takes a reference to it. Clearing m_signedIn
// keeps the sign-ins of one test, or of one data row, out of the next.
void TestDeviceSignIn::init()
{
    m_world.reset();
    m_world = std::make_unique<apitest::World>();
    m_service.reset();
    m_clock = std::make_unique<platform::FakeClock>();
    m_watched = std::make_shared<WatchedService>(*m_clock);
    m_signedIn.clear();
}

void TestDeviceSignIn::cleanup()
{
    apitest::settle();
    TESTBED_VERIFY_SERVICE_CLEAN(m_service);
    // The live service inside goes before the world it worked in. The test's own model, a local
    // variable, has already released its share by now.
    m_watched.reset();
    m_world.reset();
}

// The model gets its time and its pauses from the fake clock, so it polls and counts down only as
// the tests move that clock. The callback writes to this fixture, so the model must not outlive
// it; tests hold it in a local variable.
std::unique_ptr<DeviceSignInModel> TestDeviceSignIn::television(const QString& name)
{
    return std::make_unique<DeviceSignInModel>(
        m_watched, QStringLiteral("tvos"), name, QStringLiteral("en"), DeviceSignInModel::clockNow(*m_clock),
        DeviceSignInModel::clockWait(*m_clock),
        [this](const QString& username, const QString& password, const DeviceSignInGrant& grant) {
            m_signedIn.append({username, password, grant});
        });
}

// Two kinds of time meet here: the clock jumps at once, which sets off the calls that have become
// due, and the event loop then runs in real time until they have been answered. Without the wait,
// checks after a step could run before the reply was handled.
void TestDeviceSignIn::step(int seconds)
{
    m_clock->advance(std::chrono::seconds(seconds));
    QTRY_COMPARE(m_watched->inFlight, 0);
}

// --- Readers and wire ------------------------------------------------------------------------

void TestDeviceSignIn::integers_data()
{
    QTest::addColumn<QJsonValue>("value");
    QTest::addColumn<qint64>("expected");
    // Tells whether a number is expected at all. Where it is false, the expected column holds a 0
    // that is not compared.
    QTest::addColumn<bool>("read");

    QTest::newRow("number") << QJsonValue(5) << qint64(5) << true;
    QTest::newRow("fraction cut toward zero") << QJsonValue(5.9) << qint64(5) << true;
    // Tells cutting from rounding down, which would give -6.
    QTest::newRow("negative fraction cut toward zero") << QJsonValue(-5.9) << qint64(-5) << true;
    // This is 2^53 + 1, the first whole number a double cannot hold. Read through a double it
    // would come back as 9007199254740992.
    QTest::newRow("large whole number kept exactly") << QJsonValue(qint64(9007199254740993)) << qint64(9007199254740993) << true;
    QTest::newRow("true") << QJsonValue(true) << qint64(1) << true;
    QTest::newRow("false") << QJsonValue(false) << qint64(0) << true;
    QTest::newRow("text") << QJsonValue(QStringLiteral("42")) << qint64(42) << true;
    QTest::newRow("text with plus") << QJsonValue(QStringLiteral("+7")) << qint64(7) << true;
    QTest::newRow("text with minus") << QJsonValue(QStringLiteral("-3")) << qint64(-3) << true;
    // Text must be a sign and digits and nothing else. Surrounding white space is not trimmed, so
    // a number that looks fine in a log can still be unreadable.
    QTest::newRow("text with a space") << QJsonValue(QStringLiteral(" 4")) << qint64(0) << false;
    QTest::newRow("text with a line feed") << QJsonValue(QStringLiteral("7\n")) << qint64(0) << false;
    QTest::newRow("text with a fraction") << QJsonValue(QStringLiteral("4.0")) << qint64(0) << false;
    QTest::newRow("empty text") << QJsonValue(QString()) << qint64(0) << false;
    // Twenty digits, above the largest signed 64-bit value of 9223372036854775807. It counts as
    // unreadable and is not clamped to the limit.
    QTest::newRow("text beyond 64 bits") << QJsonValue(QStringLiteral("99999999999999999999")) << qint64(0) << false;
    QTest::newRow("number beyond 64 bits") << QJsonValue(1e300) << qint64(0) << false;
    // Null and a missing key are different JSON values in Qt, and both must read as no number.
    QTest::newRow("null") << QJsonValue(QJsonValue::Null) << qint64(0) << false;
    QTest::newRow("missing") << QJsonValue(QJsonValue::Undefined) << qint64(0) << false;
    QTest::newRow("object") << QJsonValue(QJsonObject()) << qint64(0) << false;
}

void TestDeviceSignIn::integers()
{
    QFETCH(QJsonValue, value);
    QFETCH(qint64, expected);
    QFETCH(bool, read);
    const std::optional<qint64> number = LiveDeviceSignInService::integer(value);
    QCOMPARE(number.has_value(), read);
    // An optional without a value must not be dereferenced, so the number is compared only in rows
    // that expect one.
    if (read)
        QCOMPARE(*number, expected);
}

void TestDeviceSignIn::startReplies_data()
{
    QTest::addColumn<EndpointOverride>("reply");
    QTest::addColumn<DeviceResponse<DeviceCode>>("expected");

    // The page used where a reply names none. The expected complete link is then this page, a
    // slash and the user code.
    const QString page = DeviceUserCode::defaultVerificationURI();
    QTest::newRow("whole") << EndpointOverride::json(200, object(R"({"status":"success","device_code":"d","user_code":"ABCD-EFGH",
        "verification_uri":"https://x.test/tv","verification_uri_complete":"https://x.test/tv?c=1","expires_in":300,"interval":3})"))
                           << DeviceResponse<DeviceCode>::success({"d", "ABCD-EFGH", "https://x.test/tv", "https://x.test/tv?c=1", 300, 3});
    // The two codes are enough. Lifetime and interval fall back to 600 and 5 seconds, and the
    // links to the default page.
    QTest::newRow("defaults") << EndpointOverride::json(200, object(R"({"status":"success","device_code":"d","user_code":"ABCD-EFGH"})"))
                              << DeviceResponse<DeviceCode>::success({"d", "ABCD-EFGH", page, page + "/ABCD-EFGH", 600, 5});
    // The complete link is built from the page in the reply, not from the default one.
    QTest::newRow("page without complete form") << EndpointOverride::json(200, object(R"({"status":"success","device_code":"d",
        "user_code":"ABCD-EFGH","verification_uri":"https://x.test/tv"})"))
                                                << DeviceResponse<DeviceCode>::success({"d", "ABCD-EFGH", "https://x.test/tv",
                                                                                        "https://x.test/tv/ABCD-EFGH", 600, 5});
    // The interval has a lower bound and the expiry has none: "0" becomes 1, so polling cannot
    // turn into a loop without pauses, while -4 is kept and means a code that has already run out.
    QTest::newRow("interval zero, negative expiry, texts") << EndpointOverride::json(200, object(R"({"status":"success",
        "device_code":"d","user_code":"U","interval":"0","expires_in":-4})"))
                                                           << DeviceResponse<DeviceCode>::success({"d", "U", page, page + "/U", -4, 1});
    QTest::newRow("negative interval") << EndpointOverride::json(200, object(R"({"status":"success","device_code":"d",
        "user_code":"U","interval":-9,"expires_in":"12"})"))
                                       << DeviceResponse<DeviceCode>::success({"d", "U", page, page + "/U", 12, 1});
    // Unreadable numbers are treated as missing, not as zero: the interval becomes the default 5
    // and not the minimum 1.
    QTest::newRow("interval and expiry with a line feed") << EndpointOverride::json(200, object(R"({"status":"success",
        "device_code":"d","user_code":"U","interval":"7\n","expires_in":"300\n"})"))
                                                         << DeviceResponse<DeviceCode>::success({"d", "U", page, page + "/U", 600, 5});
    QTest::newRow("empty user code") << EndpointOverride::json(200, object(R"({"status":"success","device_code":"d","user_code":""})"))
                                     << DeviceResponse<DeviceCode>::unknown();
    // Codes must be texts. A number is not converted, although the integer reader does accept
    // numbers written as text.
    QTest::newRow("device code not a text") << EndpointOverride::json(200, object(R"({"status":"success","device_code":5,"user_code":"U"})"))
                                            << DeviceResponse<DeviceCode>::unknown();
    QTest::newRow("status other than success") << EndpointOverride::json(200, object(R"({"status":"ok","device_code":"d","user_code":"U"})"))
                                               << DeviceResponse<DeviceCode>::unknown();
    // A 404 is decided before the body is looked at, so the error object inside it does not turn
    // the outcome into a refusal.
    QTest::newRow("error reply with 404") << EndpointOverride::json(404, object(R"({"status":"error","error":{"code":"1","description":"x"}})"))
                                          << DeviceResponse<DeviceCode>::unavailable();
    // Other HTTP statuses do not matter when the body can be read. The numeric code 12 is turned
    // into the text "12", so later comparisons deal with texts alone.
    QTest::newRow("refusal with 500") << EndpointOverride::json(500, object(R"({"status":"error","error":{"code":12,"description":"Later"}})"))
                                      << DeviceResponse<DeviceCode>::refused({QStringLiteral("12"), QStringLiteral("Later"), std::nullopt});
    QTest::newRow("success with 500") << EndpointOverride::json(500, object(R"({"status":"success","device_code":"d","user_code":"U"})"))
                                      << DeviceResponse<DeviceCode>::success({"d", "U", page, page + "/U", 600, 5});
    QTest::newRow("not json") << EndpointOverride::reply(200, "<html>") << DeviceResponse<DeviceCode>::unknown();
    QTest::newRow("top level array") << EndpointOverride::reply(200, "[]") << DeviceResponse<DeviceCode>::unknown();
    QTest::newRow("empty body") << EndpointOverride::reply(200, "") << DeviceResponse<DeviceCode>::unknown();
    QTest::newRow("dropped connection") << EndpointOverride::closed() << DeviceResponse<DeviceCode>::noConnection();
}

void TestDeviceSignIn::startReplies()
{
    QFETCH(EndpointOverride, reply);
    QFETCH(DeviceResponse<DeviceCode>, expected);
    // Left without a limit, so that a request repeated by the HTTP client gets the same reply.
    m_service.overrideEndpoint(kStart, reply);
    const DeviceResponse<DeviceCode> started =
        apitest::await(LiveDeviceSignInService().start(QStringLiteral("tvos"), std::nullopt, QStringLiteral("en")));
    QCOMPARE(started, expected);
}

// The outcome and the kind are two levels: the outcome says whether the call was answered in a
// usable way, the kind what the answer was. Rows that do not succeed carry 0 for kind and
// interval, which are not compared.
void TestDeviceSignIn::pollReplies_data()
{
    QTest::addColumn<EndpointOverride>("reply");
    QTest::addColumn<int>("outcome"); // a DeviceResponse case
    QTest::addColumn<int>("kind");    // a DevicePollResult kind, for a success
    QTest::addColumn<qint64>("interval");

    const int success = int(Case<DevicePollResult>::success);
    auto result = [](const char* body) { return EndpointOverride::json(200, object(body)); };
    QTest::newRow("pending") << result(R"({"status":"success","result":"pending"})") << success << int(PollKind::pending) << qint64(0);
    QTest::newRow("slow down") << result(R"({"status":"success","result":"slow_down","interval":12})") << success
                               << int(PollKind::slowDown) << qint64(12);
    // Being told to slow down without a figure means 10 seconds, twice the usual pause of 5.
    QTest::newRow("slow down without interval") << result(R"({"status":"success","result":"slow_down"})") << success
                                                << int(PollKind::slowDown) << qint64(10);
    // A readable interval below one is raised to 1, whereas the unreadable text in the next row
    // counts as missing and gives 10.
    QTest::newRow("slow down to zero") << result(R"({"status":"success","result":"slow_down","interval":"0"})") << success
                                       << int(PollKind::slowDown) << qint64(1);
    QTest::newRow("slow down with a line feed") << result(R"({"status":"success","result":"slow_down","interval":"12\n"})")
                                                << success << int(PollKind::slowDown) << qint64(10);
    QTest::newRow("denied") << result(R"({"status":"success","result":"denied"})") << success << int(PollKind::denied) << qint64(0);
    QTest::newRow("device limit") << result(R"({"status":"success","result":"denied","reason":"device_limit"})") << success
                                  << int(PollKind::deviceLimit) << qint64(0);
    QTest::newRow("daily limit") << result(R"({"status":"success","result":"denied","reason":"daily_limit"})") << success
                                 << int(PollKind::dailyLimit) << qint64(0);
    // A reason this client does not know still ends as a plain denial, so the service can add
    // reasons without the answer being lost.
    QTest::newRow("unknown reason") << result(R"({"status":"success","result":"denied","reason":"moon"})") << success
                                    << int(PollKind::denied) << qint64(0);
    QTest::newRow("expired") << result(R"({"status":"success","result":"expired"})") << success << int(PollKind::expired) << qint64(0);
    // An approval lacking any part needed for signing in is not a partial success: the whole reply
    // counts as unknown. The next row does the same with both identity lists missing.
    QTest::newRow("approved without password") << result(R"({"status":"success","result":"approved","username":"u",
        "cryptoids":[],"obfsids":[]})") << int(Case<DevicePollResult>::unknown) << 0 << qint64(0);
    QTest::newRow("approved without identities") << result(R"({"status":"success","result":"approved","username":"u",
        "password":"p"})") << int(Case<DevicePollResult>::unknown) << 0 << qint64(0);
    QTest::newRow("unknown word") << result(R"({"status":"success","result":"maybe"})") << int(Case<DevicePollResult>::unknown)
                                  << 0 << qint64(0);
    QTest::newRow("result not a text") << result(R"({"status":"success","result":1})") << int(Case<DevicePollResult>::unknown)
                                       << 0 << qint64(0);
    QTest::newRow("404") << EndpointOverride::reply(404, "") << int(Case<DevicePollResult>::unavailable) << 0 << qint64(0);
    // The text comes under the key "message" here, not "description", and must still reach the
    // refusal's description.
    QTest::newRow("refusal") << result(R"({"status":"error","error":{"code":"70","message":"Signed out"}})")
                             << int(Case<DevicePollResult>::refused) << 0 << qint64(0);
    QTest::newRow("dropped connection") << EndpointOverride::closed() << int(Case<DevicePollResult>::noConnection) << 0 << qint64(0);
}

void TestDeviceSignIn::pollReplies()
{
    QFETCH(EndpointOverride, reply);
    QFETCH(int, outcome);
    QFETCH(int, kind);
    QFETCH(qint64, interval);
    m_service.overrideEndpoint(kPoll, reply);
    const DeviceResponse<DevicePollResult> polled = apitest::await(LiveDeviceSignInService().poll(QStringLiteral("dc")));
    QCOMPARE(int(polled.kind()), outcome);
    // A reply that failed has no value to look into, so kind and interval are read for successes
    // only.
    if (polled.isSuccess()) {
        QCOMPARE(int(polled.value().kind), kind);
        QCOMPARE(polled.value().interval, interval);
    }
    if (polled.refusal())
        QCOMPARE(polled.refusal()->description, QStringLiteral("Signed out"));
}

void TestDeviceSignIn::approveReplies_data()
{
    QTest::addColumn<QJsonObject>("reply");
    QTest::addColumn<DeviceResponse<DeviceApproveResult>>("expected");

    QTest::newRow("show") << object(R"({"status":"success","result":"show","device_name":"Den","platform":"vega","expires_in":"90"})")
                          << DeviceResponse<DeviceApproveResult>::success(DeviceApproveResult::show({"Den", "vega", 90}));
    // A missing name becomes "TV", so there is something to display; the platform stays empty and
    // the expiry 0.
    QTest::newRow("show without name or expiry") << object(R"({"status":"success","result":"show"})")
                                                 << DeviceResponse<DeviceApproveResult>::success(DeviceApproveResult::show({"TV", "", 0}));
    // An empty name is handled like a missing one, and a platform that is not a text is read as
    // empty.
    QTest::newRow("show with empty name") << object(R"({"status":"success","result":"show","device_name":"","platform":7})")
                                          << DeviceResponse<DeviceApproveResult>::success(DeviceApproveResult::show({"TV", "", 0}));
    QTest::newRow("approved") << object(R"({"status":"success","result":"approved"})")
                              << DeviceResponse<DeviceApproveResult>::success(DeviceApproveResult::approved());
    QTest::newRow("denied") << object(R"({"status":"success","result":"denied"})")
                            << DeviceResponse<DeviceApproveResult>::success(DeviceApproveResult::denied());
    // The result has to match a known word in full; "show me" is not taken for "show".
    QTest::newRow("other word") << object(R"({"status":"success","result":"show me"})") << DeviceResponse<DeviceApproveResult>::unknown();
    QTest::newRow("no result") << object(R"({"status":"success"})") << DeviceResponse<DeviceApproveResult>::unknown();
}

void TestDeviceSignIn::approveReplies()
{
    QFETCH(QJsonObject, reply);
    QFETCH(DeviceResponse<DeviceApproveResult>, expected);
    m_service.overrideEndpoint(kApprove, EndpointOverride::json(200, reply));
    // The code and action sent do not matter here, since the override decides the reply; the call
    // exists to run the reader over it.
    QCOMPARE(answer(QStringLiteral("ABCD-EFGH"), DeviceApproveAction::show), expected);
}

void TestDeviceSignIn::startSendsTheTelevisionAndItsName()
{
    // The name is cut to 40 characters as a reader counts them: 38 n, then e with its combining
    // accent as one, then the precomposed é. That is 41 code units; cutting at 40 units would give
    // 38 n and an accented e but lose the é.
    const QString longName = QString(38, QLatin1Char('n')) + QStringLiteral("e\u0301\u00e9xyz"); // 43 characters, 44 code units
    apitest::await(LiveDeviceSignInService().start(QStringLiteral("androidtv"), longName, QStringLiteral("de")));
    // A name that is given but empty leaves the key out of the request, as the last check on the
    // second request shows.
    apitest::await(LiveDeviceSignInService().start(QStringLiteral("tvos"), QString(), QStringLiteral("en")));
    const QList<testbed::RecordedRequest> sent = m_service.requests(kStart);
    QCOMPARE(sent.size(), 2);
    QCOMPARE(sent[0].json().value(QStringLiteral("device_name")).toString(),
             QString(38, QLatin1Char('n')) + QStringLiteral("e\u0301\u00e9"));
    QCOMPARE(sent[0].json().value(QStringLiteral("platform")).toString(), QStringLiteral("androidtv"));
    QCOMPARE(sent[0].json().value(QStringLiteral("locale")).toString(), QStringLiteral("de"));
    QVERIFY(!sent[1].json().contains(QStringLiteral("device_name")));

    // What the scripted televisions are handed, read with the defaults of missing keys.
    const DeviceCode bare = startTelevision(QStringLiteral("Bare TV"));
    QCOMPARE(bare.verificationURI, DeviceUserCode::defaultVerificationURI());
    QCOMPARE(bare.verificationURIComplete, DeviceUserCode::defaultVerificationURI() + QLatin1Char('/') + bare.userCode);
    QCOMPARE(bare.interval, 1);
    QCOMPARE(bare.expiresIn, 300);
    QVERIFY(DeviceUserCode::isComplete(bare.userCode));
    const DeviceCode half = startTelevision(QStringLiteral("Half TV"));
    QCOMPARE(half.verificationURIComplete, QStringLiteral("https://orvel.app/tv/") + half.userCode);
    QCOMPARE(half.interval, 7);
}

void TestDeviceSignIn::approvalSendsTheNormalisedCodeAndTheHash()
{
    const DeviceCode code = startTelevision(QStringLiteral("Living Room"));
    // Turns ABCD-EFGH into " abcd – efgh", with a leading space, lower case and a spaced en dash.
    // The request must still carry the code as it was issued.
    const QString typed = QStringLiteral(" ") + code.userCode.toLower().replace(QLatin1Char('-'), QStringLiteral(" \u2013 "));
    const DeviceResponse<DeviceApproveResult> shown = answer(typed, DeviceApproveAction::show);
    QVERIFY(shown.isSuccess());
    QCOMPARE(shown.value().info.deviceName, QStringLiteral("Living Room"));
    QCOMPARE(shown.value().info.platformName(), QStringLiteral("Apple TV"));
    // The service counts in real time, so the check leaves up to ten seconds for a slow machine
    // between the start and this reply.
    QVERIFY(shown.value().info.expiresIn > 590 && shown.value().info.expiresIn <= 600);

    const QJsonObject body = m_service.requests(kApprove).first().json();
    QCOMPARE(body.value(QStringLiteral("user_code")).toString(), code.userCode);
    QCOMPARE(body.value(QStringLiteral("action")).toString(), QStringLiteral("show"));
    // The hash goes out in place of the password as typed.
    QCOMPARE(body.value(QStringLiteral("password")).toString(), *APIManager::hashedPassword(kDemoPassword));
    QCOMPARE(body.value(QStringLiteral("twofa")).toString(), QStringLiteral("1"));

    QCOMPARE(answer(code.userCode, DeviceApproveAction::approve), DeviceResponse<DeviceApproveResult>::success(DeviceApproveResult::approved()));
    // An approved code is used up; a code the service never issued is refused alike.
    QCOMPARE(answer(code.userCode, DeviceApproveAction::show).refusalCode(), QStringLiteral("7"));
    QCOMPARE(answer(QStringLiteral("ZZZZ-ZZZZ"), DeviceApproveAction::show).refusalCode(), QStringLiteral("7"));
    // The code is used up as well, yet the answer is 1 and not 7: the service looks at the
    // credentials before the code.
    QCOMPARE(answer(code.userCode, DeviceApproveAction::show, kDemo, QStringLiteral("wrong")).refusalCode(), QStringLiteral("1"));
}

void TestDeviceSignIn::approvedPollChangesNoStoreUntilAccepted()
{
    const DeviceCode code = startTelevision(QStringLiteral("Living Room"));
    QVERIFY(answer(code.userCode, DeviceApproveAction::approve).isSuccess());
    LiveDeviceSignInService live;
    const DeviceResponse<DevicePollResult> polled = apitest::await(live.poll(code.deviceCode));
    QVERIFY(polled.isSuccess());
    QCOMPARE(polled.value().kind, PollKind::approved);
    // Refers into polled, which stays alive to the end of the test.
    const DeviceSignInGrant& grant = *polled.value().grant;
    QCOMPARE(grant.username, kDemo);
    // The television receives a password of its own and not the one the account holder typed.
    QVERIFY(!grant.password.isEmpty() && grant.password != kDemoPassword);
    QCOMPARE(grant.login.device->name, QStringLiteral("Living Room"));
    QCOMPARE(grant.login.device->account, kDemo);
    QCOMPARE(grant.login.cryptoIds.size(), 2);

    // Settling before the check matters: a store changed by the poll a little late would otherwise
    // go unnoticed and be credited to accept().
    apitest::settle();
    QVERIFY(DedicatedIPs::shared().entries().isEmpty());
    live.accept(grant);
    apitest::settle();
    QCOMPARE(DedicatedIPs::shared().entries().size(), 1);

    // The grant is handed over once; the code is used up.
    const DeviceResponse<DevicePollResult> again = apitest::await(live.poll(code.deviceCode));
    // A second poll does not repeat the approval, so a grant that is dropped cannot be fetched
    // again with the same code.
    QCOMPARE(again.value().kind, PollKind::expired);
}

// --- The television model ------------------------------------------------------------------

void TestDeviceSignIn::wholeExchangeSignsIn()
{
    auto model = television(QStringLiteral("Living Room"));
    QCOMPARE(model->state(), State::idle);
    model->start();
    QCOMPARE(model->state(), State::starting);
    QTRY_COMPARE(model->state(), State::showing);
    QCOMPARE(model->secondsLeft(), 600);
    QVERIFY(DeviceUserCode::isComplete(model->userCode()));
    QCOMPARE(model->qrURL(), QUrl(QStringLiteral("https://orvel.app/tv/") + model->userCode()));
    QCOMPARE(model->verificationURI(), QStringLiteral("https://orvel.app/tv"));

    // The first poll comes a full interval after the code, not at once: nothing at 4 seconds, then
    // a poll at 5. The countdown runs on the same clock, 600 - 4 = 596.
    step(4);
    QVERIFY(m_watched->pollTimes.isEmpty());
    QCOMPARE(model->secondsLeft(), 596);
    step(1);
    QCOMPARE(m_watched->pollTimes, QList<qint64>({5}));
    QCOMPARE(model->state(), State::showing);

    QVERIFY(answer(model->userCode(), DeviceApproveAction::approve).isSuccess());
    // The approval is known to the service alone until the television's next poll, which is due at
    // 10 seconds.
    QVERIFY(m_signedIn.isEmpty());
    step(5);
    QCOMPARE(model->state(), State::signingIn);
    QCOMPARE(model->signedInAccountText(), kDemo);
    // The countdown stops where the approval found it, at 600 - 10.
    QCOMPARE(model->secondsLeft(), 590);
    QCOMPARE(m_signedIn.size(), 1);
    QCOMPARE(m_signedIn[0].username, kDemo);
    QCOMPARE(m_signedIn[0].password, m_signedIn[0].grant.password);
    QCOMPARE(m_watched->accepted.size(), 1);
    apitest::settle();
    QCOMPARE(DedicatedIPs::shared().entries().size(), 1);

    // Another minute brings no poll, no countdown and no second sign-in: the exchange ended with
    // the approval.
    step(60);
    QCOMPARE(m_watched->pollTimes, QList<qint64>({5, 10}));
    QCOMPARE(model->secondsLeft(), 590);
    QCOMPARE(m_signedIn.size(), 1);
}

void TestDeviceSignIn::slowDownStretchesEveryFollowingPause()
{
    auto model = television(QStringLiteral("Slow TV"));
    model->start();
    QTRY_COMPARE(model->state(), State::showing);
    // The answer to the second poll, at 10 seconds, asks for 12 between polls. The pause before it
    // was still 5, and the following ones lead to 22 and 34.
    for (int seconds : {5, 5, 12, 12})
        step(seconds);
    QCOMPARE(m_watched->pollTimes, QList<qint64>({5, 10, 22, 34}));
    // The longer pause holds for good. Eleven seconds after 34 is 45, still too early, and one
    // more second brings the poll at 46.
    step(11);
    QCOMPARE(m_watched->pollTimes.size(), 4);
    step(1);
    QCOMPARE(m_watched->pollTimes.last(), 46);
    QCOMPARE(model->state(), State::showing);
}

void TestDeviceSignIn::expiryStopsPolling_data()
{
    QTest::addColumn<QString>("television");
    QTest::addColumn<int>("seconds");
    QTest::addColumn<QList<qint64>>("polls");

    QTest::newRow("no lifetime: expired before any poll") << QStringLiteral("Short-lived TV") << 0 << QList<qint64>();
    // Polls fall at 5 and 10; the next would be due at 15, but the lifetime ends at 12.
    QTest::newRow("countdown runs out between polls") << QStringLiteral("Brief TV") << 12 << QList<qint64>({5, 10});
    // Ended by the answer to the poll at 10 and not by the countdown.
    QTest::newRow("the service says expired") << QStringLiteral("Expiring TV") << 10 << QList<qint64>({5, 10});
}

void TestDeviceSignIn::expiryStopsPolling()
{
    QFETCH(QString, television);
    QFETCH(int, seconds);
    QFETCH(QList<qint64>, polls);
    // The fetched column named television hides the method, so it is called through this.
    auto model = this->television(television);
    QSignalSpy states(model.get(), &DeviceSignInModel::stateChanged);
    model->start();
    // Waits for the end of starting, not for showing, because a code without lifetime goes
    // straight to expired.
    QTRY_VERIFY(model->state() != State::starting);
    // Moves on second by second, so that polls and the countdown fall due one after another, as
    // they would for a real television.
    for (int elapsed = 0; elapsed < seconds; ++elapsed)
        step(1);
    QCOMPARE(model->state(), State::expired);
    QCOMPARE(model->secondsLeft(), 0);
    // Long enough for many more polls at any interval used here, so a pause left running would
    // show in the recorded times.
    step(120);
    QCOMPARE(m_watched->pollTimes, polls);
    QCOMPARE(model->state(), State::expired);
    QVERIFY(m_signedIn.isEmpty());
}

void TestDeviceSignIn::finalAnswersEndTheFlow_data()
{
    QTest::addColumn<QString>("television");
    QTest::addColumn<QString>("path"); // an endpoint to override, or empty
    QTest::addColumn<EndpointOverride>("reply");
    QTest::addColumn<State>("state");

    // A placeholder for rows with an empty path, which the test does not install; those rows get
    // their answer from the name of the television.
    const EndpointOverride none;
    QTest::newRow("device limit") << QStringLiteral("Full House TV") << QString() << none << State::tooManyTVs;
    QTest::newRow("daily limit") << QStringLiteral("Busy Day TV") << QString() << none << State::tooManyToday;
    QTest::newRow("denied for another reason") << QStringLiteral("Picky TV") << QString() << none << State::denied;
    // The same 404 means different things by call: on a poll the code is gone and the state is
    // expired, on the start the next row expects unavailable.
    QTest::newRow("poll answered 404") << QStringLiteral("Living Room") << kPoll << EndpointOverride::reply(404, "") << State::expired;
    QTest::newRow("start answered 404") << QStringLiteral("Living Room") << kStart << EndpointOverride::reply(404, "")
                                        << State::unavailable;
    QTest::newRow("start refused") << QStringLiteral("Living Room") << kStart
                                   << EndpointOverride::json(200, object(R"({"status":"error","error":{"code":"5"}})"))
                                   << State::failed;
    QTest::newRow("start without reply") << QStringLiteral("Living Room") << kStart << EndpointOverride::closed() << State::failed;
}

void TestDeviceSignIn::finalAnswersEndTheFlow()
{
    QFETCH(QString, television);
    QFETCH(QString, path);
    QFETCH(EndpointOverride, reply);
    QFETCH(State, state);
    if (!path.isEmpty())
        m_service.overrideEndpoint(path, reply);
    auto model = this->television(television);
    model->start();
    QTRY_VERIFY(model->state() != State::starting);
    // The rows that fail on the start never show a code. The others need one full interval for the
    // poll that brings the final answer.
    if (model->state() == State::showing)
        step(5);
    QCOMPARE(model->state(), state);
    QCOMPARE(model->secondsLeft(), 0);
    step(60);
    // One poll for the rows decided by polling and none for those that failed on the start; a
    // minute later there must not be another.
    QVERIFY(m_watched->pollTimes.size() <= 1);
    QCOMPARE(model->state(), state);
}

void TestDeviceSignIn::failedRepliesKeepPolling()
{
    auto model = television(QStringLiteral("Flaky TV"));
    model->start();
    QTRY_COMPARE(model->state(), State::showing);
    for (int i = 0; i < 4; ++i)
        step(5);
    // Polls keep their 5 second rhythm whatever the replies were, and the code stays on show.
    QCOMPARE(m_watched->pollTimes, QList<qint64>({5, 10, 15, 20}));
    m_service.overrideEndpoint(kPoll, EndpointOverride::closed());
    step(5);
    QCOMPARE(model->state(), State::showing);
    // Counted on the model's side, because the HTTP client may send a request again after a
    // dropped connection and the service would then see more than five.
    QCOMPARE(m_watched->pollTimes.size(), 5);
}

void TestDeviceSignIn::secondStartDropsTheFirstExchange()
{
    auto model = television(QStringLiteral("Living Room"));
    // Late by far more than a busy machine takes to answer the second start.
    EndpointOverride slow = EndpointOverride::delayed(5000);
    // The delay must be used up by the first start; otherwise the second would be late too and the
    // replies would not change places.
    slow.times = 1;
    m_service.overrideEndpoint(kStart, slow);
    QSignalSpy codes(model.get(), &DeviceSignInModel::codeChanged);
    model->start();
    // Waiting until the first request has arrived makes sure that it takes the delayed override
    // before the second start is sent.
    QTRY_COMPARE(m_service.requests(kStart).size(), 1); // the first start is the one answered late
    model->start();
    QTRY_COMPARE(m_watched->starts.size(), 2);
    QTRY_COMPARE(m_watched->inFlight, 0);
    apitest::settle();
    // The second start was answered first; the first start's late answer changed nothing.
    const DeviceCode second = m_watched->starts.first().value();
    QCOMPARE(model->code(), std::optional<DeviceCode>(second));
    QCOMPARE(model->state(), State::showing);
    // The code changed once, for the second start. A late first reply that was applied and then
    // replaced would count as more.
    QCOMPARE(codes.count(), 1);
    step(5);
    QCOMPARE(m_watched->pollTimes.size(), 1);
    // The poll must carry the device code of the same exchange as the code on show, or an approval
    // would go to the wrong one.
    QCOMPARE(m_service.requests(kPoll).first().json().value(QStringLiteral("device_code")).toString(), second.deviceCode);
}

void TestDeviceSignIn::lateApprovalOfAnAbandonedExchangeSignsNothingIn_data()
{
    QTest::addColumn<bool>("restart");
    QTest::newRow("a new start") << true;
    QTest::newRow("stop") << false;
}

// A poll that is bound to bring an approval is held back, the exchange is abandoned meanwhile, and
// the grant then arrives with nobody waiting for it. It must be neither reported nor accepted,
// after a new start and after stop alike.
void TestDeviceSignIn::lateApprovalOfAnAbandonedExchangeSignsNothingIn()
{
    QFETCH(bool, restart);
    auto model = television(QStringLiteral("Living Room"));
    model->start();
    QTRY_COMPARE(model->state(), State::showing);
    const QString firstCode = model->userCode();
    QVERIFY(answer(firstCode, DeviceApproveAction::approve).isSuccess());

    EndpointOverride slow = EndpointOverride::delayed(400);
    slow.times = 1;
    m_service.overrideEndpoint(kPoll, slow);
    // The clock is moved directly because step() would wait for the poll to come back, and the
    // exchange has to be abandoned before that.
    m_clock->advance(5s);
    QCOMPARE(m_watched->inFlight, 1);
    if (restart) {
        model->start();
        // Two replies to start have come in, so the new code is in place before the late poll
        // reply is waited for.
        QTRY_COMPARE(m_watched->starts.size(), 2);
    } else {
        model->stop();
    }
    QTRY_COMPARE(m_watched->inFlight, 0);
    apitest::settle();

    // The approval of the abandoned exchange reached the television, and was dropped there.
    QCOMPARE(m_service.requests(kPoll).size(), 1);
    QVERIFY(m_signedIn.isEmpty());
    // Dropping the answer includes not calling accept(), which is why the store checked on the
    // next line stays empty.
    QVERIFY(m_watched->accepted.isEmpty());
    QVERIFY(DedicatedIPs::shared().entries().isEmpty());
    QCOMPARE(model->signedInAccount(), std::nullopt);
    QCOMPARE(model->state(), State::showing);
    if (restart)
        QVERIFY(model->userCode() != firstCode);
    // Further time brings no sign-in either: the old approval is not kept for later, and the new
    // code has not been approved by anyone.
    step(30);
    QCOMPARE(m_signedIn.size(), 0);
}

void TestDeviceSignIn::withoutCodeThePageIsTheDefault()
{
    auto model = television(QStringLiteral("Living Room"));
    // Before a start there is no code, so the link for the picture is empty, while the page to
    // type by hand is already known.
    QCOMPARE(model->qrURL(), QUrl());
    QCOMPARE(model->userCode(), QString());
    QCOMPARE(model->verificationURI(), DeviceUserCode::defaultVerificationURI());
    // The complete link in this reply cannot be used as an address. The model still shows the code
    // and leaves qrURL() empty, as it was before the start.
    m_service.overrideEndpoint(kStart, EndpointOverride::json(200, object(R"({"status":"success","device_code":"d",
        "user_code":"ABCD-EFGH","verification_uri_complete":"::not a link"})")));
    model->start();
    QTRY_COMPARE(model->state(), State::showing);
    QCOMPARE(model->qrURL(), QUrl());
}

// A core application is enough, since the model is tested without a window; its event loop
// delivers the replies that the waits above depend on.
QTEST_GUILESS_MAIN(TestDeviceSignIn)
#include "tst_devicesignin.moc"
