/*
 * Runs the sign-in and account status calls of APIManager against a test service and checks what
 * comes of them: the outcome given to the caller, the fields sent, and the changes in the shared
 * stores. A test overrides an endpoint's reply where it needs a particular one, makes the call
 * through signIn() or status(), then reads the response, the recorded requests and the stores. The
 * stores, the default locale and the time limit are shared by the whole process, so init() sets up
 * a clean start before each test. Where a test must show that nothing happened, it calls
 * apitest::settle() first, so that a late change would still be seen.
 */
#include "ApiTestSupport.h"

#include "accounts/AccountEmailStatus.h"
#include "accounts/DeviceLogin.h"
#include "accounts/TwoFactor.h"
#include "accounts/TwoFactorPromptModel.h"
#include "api/APIManager.h"
#include "settings/KeyChainController.h"

#include "platform/Keychain.h"
#include "platform/NotificationCenter.h"
#include "testbed/support/FarKeychain.h"
#include "testbed/support/ServiceFixture.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QLocale>
#include <QSet>
#include <QSignalSpy>
#include <QTest>
#include <QThread>

using namespace std::chrono_literals;
using testbed::EndpointOverride;
using LoginCase = Response<LoginResponse>::Case;
using StatusCase = Response<APIManager::AccountStatus>::Case;

// Qt Test keeps table cells as QVariant, so the column types need a metatype, declared outside the
// anonymous namespace. The status table carries its outcome as int instead.
Q_DECLARE_METATYPE(EndpointOverride)
Q_DECLARE_METATYPE(LoginCase)

using namespace apitest;

namespace {

// Both paths serve twice: to override an endpoint's reply and to look up the requests it received.
const QString kLogin = QStringLiteral("/login/v5/");
const QString kStatus = QStringLiteral("/status/v3/");

// Waits for the reply and returns it. The answer stays empty on a first attempt; to answer a
// challenge, a test passes the challenge text from the earlier refusal together with the code.
Response<LoginResponse> signIn(const QString& username, const QString& password,
                               std::optional<TwoFactorAnswer> answer = std::nullopt)
{
    return apitest::await(APIManager::loginWith(username, password, answer));
}

Response<APIManager::AccountStatus> status(const QString& username, const QString& password)
{
    return apitest::await(APIManager::status(username, password));
}

// The body goes out as written and is not checked here, so tables can use it for malformed, empty
// or non-JSON replies too.
EndpointOverride jsonReply(const char* body, int status = 200)
{
    return EndpointOverride::reply(status, QByteArray(body));
}

// A membership the personal-server account accepts.
QJsonObject ownerMembership()
{
    // The owner name comes back in personalServerRefusalIsRecordedThenReturned(), which expects
    // "Ann" to be known after the membership itself is gone.
    return {{QStringLiteral("role"), QStringLiteral("owner")},
            {QStringLiteral("limited"), false},
            {QStringLiteral("server"), QJsonObject{{QStringLiteral("id"), 7}, {QStringLiteral("title"), QStringLiteral("Austria")},
                                                     {QStringLiteral("status"), QStringLiteral("active")},
                                                     {QStringLiteral("owner_name"), QStringLiteral("Ann")}}}};
}

// What a successful sign-in of the demo account leaves in the stores, to see faults leave it alone.
struct StoreSnapshot {
    // The members are held by value, so a snapshot keeps the old state while the stores go on
    // changing.
    QList<DedicatedIP> dedicated;
    std::optional<UltraMembership> membership;
    // An absent token and an empty one count as different states here.
    std::optional<QString> token;
    std::optional<AccountEmailStatus::Value> emailStatus;

    // Settles before reading, so that store changes still under way from an earlier call land in
    // this snapshot and not between two of them.
    static StoreSnapshot take()
    {
        apitest::settle();
        return {DedicatedIPs::shared().entries(), UltraAccount::shared().membership(), KeyChainController::twoFactorToken(),
                AccountEmailStatus::current()};
    }
    // Compares all four members, the list in its order too. A store added to this struct is then
    // covered by each test that compares snapshots.
    bool operator==(const StoreSnapshot&) const = default;
};

} // namespace

// Qt Test runs the private slots in the order they are declared. A slot ending in _data fills the
// table for the slot named before the suffix, and init() and cleanup() run around each row, so an
// override set for one row does not reach the next.
class TestApiSignIn : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void signInSendsThePasswordAndFeedsTheStores();
    void signInOutcomes_data();
    void signInOutcomes();
    void faultsChangeNoStore_data();
    void faultsChangeNoStore();
    void redirectsStayOnTheServiceOrigin();
    void repliesOverTheLimitFail_data();
    void repliesOverTheLimitFail();
    void anEndlessReplyWaitsForABusyMainThread();
    void revokedDeviceLoginPostsOnlyWhileSignedIn();
    void personalServerRefusalIsRecordedThenReturned();
    void localeFallsBackToEnglish();

    void twoFactorChallengeAnsweredThroughThePrompt();
    void twoFactorPromptKeepsItsOwnRefusals();
    void backupCodeSwitchesTheSecondFactorOff();
    void storedTokenIsReadAsideFromAFarKeychain();

    void statusSendsTheHashAndReadsTheAccount();
    void statusOutcomes_data();
    void statusOutcomes();
    void refusedStatusEndsPersonalServerAccess();
    void everyReadableStatusReplySpeaksForTheEmail_data();
    void everyReadableStatusReplySpeaksForTheEmail();
    void trialStatusCarriesTheTrialEndAndFeedsNoStore();

    void completionRunsOnceOnTheMainThread();
    void logNeverHoldsSecrets();

private:
    // One service lives for the whole run; init() resets it between tests instead of starting
    // another.
    testbed::ServiceFixture m_service;
    // Exists from init() to cleanup() and is null in between. Tests may point the shared keychain
    // elsewhere for a while, but must put the one in here back before they end.
    std::unique_ptr<apitest::World> m_world;
};

// When this check fails Qt Test skips all the tests, so a service that did not start shows up once
// with its error and not as a row of connection failures.
void TestApiSignIn::initTestCase()
{
    QVERIFY2(m_service.isRunning(), qPrintable(m_service.startError()));
}

// Process-wide settings are put back here and not at the end of the tests that change them,
// because a failed QCOMPARE returns from a test at once and would skip such a line.
void TestApiSignIn::init()
{
    m_world = std::make_unique<apitest::World>();
    m_service.reset();
    APIManager::resetTimeoutLimit();
    TwoFactor::setTurnedOffByBackupCode(false);
    // localeFallsBackToEnglish() changes the default locale, and the plain sign-in test expects
    // "en" to be sent whatever the machine is set to.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
}

// Runs after a failed test as well. Work still pending is settled first, while the world it may
// use exists; the world goes last.
void TestApiSignIn::cleanup()
{
    apitest::settle();
    TESTBED_VERIFY_SERVICE_CLEAN(m_service);
    m_world.reset();
}

void TestApiSignIn::signInSendsThePasswordAndFeedsTheStores()
{
    const Response<LoginResponse> response = signIn(kDemo, kDemoPassword);
    QCOMPARE(response.kind(), LoginCase::success);
    QCOMPARE(response.value().cryptoIds.size(), 2);
    QCOMPARE(response.value().obfsIds.first().id, QStringLiteral("o1"));

    // signIn() has returned by now, so the last recorded request is the one it made.
    const QJsonObject sent = m_service.requests(kLogin).constLast().json();
    // Sign-in sends the password itself, while the status call sends its hash; see
    // statusSendsTheHashAndReadsTheAccount().
    QCOMPARE(sent.value(QStringLiteral("password")).toString(), kDemoPassword);
    QCOMPARE(sent.value(QStringLiteral("locale")).toString(), QStringLiteral("en"));
    // The JSON types are pinned as well as the values: toString() on a number gives an empty
    // string and toInt() on a string gives 0, so "twofa" must be text and the next two must be
    // numbers.
    QCOMPARE(sent.value(QStringLiteral("twofa")).toString(), QStringLiteral("1"));
    QCOMPARE(sent.value(QStringLiteral("ultra")).toInt(), 1);
    QCOMPARE(sent.value(QStringLiteral("ips")).toInt(), 1);
    // Tested with contains(), since value() of a missing key and an empty text would both read as
    // an empty string.
    QVERIFY(!sent.contains(QStringLiteral("twofa_token")));
    QVERIFY(!sent.contains(QStringLiteral("device_login")));

    // The reply reached the stores before the completion ran.
    QCOMPARE(DedicatedIPs::shared().entries().size(), 1);
}

void TestApiSignIn::signInOutcomes_data()
{
    QTest::addColumn<QString>("username");
    QTest::addColumn<QString>("password");
    QTest::addColumn<EndpointOverride>("reply");
    QTest::addColumn<LoginCase>("outcome");
    // Read only for refused outcomes; the other rows leave it empty.
    QTest::addColumn<QString>("code");

    // An override without a body tells signInOutcomes() to install nothing, so the service answers
    // from its own accounts.
    const EndpointOverride none;
    QTest::newRow("wrong password") << kAlice << "nope" << none << LoginCase::wrongUsernameOrPassword << "";
    QTest::newRow("unknown user") << "nobody@example.com" << "x" << none << LoginCase::wrongUsernameOrPassword << "";
    QTest::newRow("closed account") << "closed@example.com" << "account closed" << none << LoginCase::refused << "9";
    // The code comes as the number 11 but is expected as the text "11". The reply names no
    // lifetime for the challenge, and signInOutcomes() expects 300 in its place.
    QTest::newRow("two-factor code as number")
        << kAlice << kAlicePassword << jsonReply(R"({"status":"error","error":{"code":11},"challenge":"abc"})")
        << LoginCase::refused << "11";
    QTest::newRow("rate limited") << kAlice << kAlicePassword << jsonReply(R"({"status":"error","error":{"code":"5"}})")
                                  << LoginCase::refused << "5";
    QTest::newRow("membership gone 60") << kAlice << kAlicePassword
                                        << jsonReply(R"({"status":"error","error":{"code":"60"}})") << LoginCase::refused
                                        << "60";
    // Code 3 is not handed on as a refusal: the caller gets unknown, with no code to show.
    QTest::newRow("other code") << kAlice << kAlicePassword << jsonReply(R"({"status":"error","error":{"code":"3"}})")
                                << LoginCase::unknown << "";
    // The code decides here, as text and on a 401 just as it would on a 200.
    QTest::newRow("code 1 as text") << kAlice << kAlicePassword
                                    << jsonReply(R"({"status":"error","error":{"code":"1"}})", 401)
                                    << LoginCase::wrongUsernameOrPassword << "";
    QTest::newRow("error without object") << kAlice << kAlicePassword << jsonReply(R"({"status":"error"})")
                                          << LoginCase::unknown << "";
    QTest::newRow("no status") << kAlice << kAlicePassword << jsonReply(R"({"cryptoids":[],"obfsids":[]})")
                               << LoginCase::unknown << "";
    // The reply claims success but holds only one of its lists. The result must be unknown, not a
    // success with gaps.
    QTest::newRow("success that does not decode")
        << kAlice << kAlicePassword << jsonReply(R"({"status":"success","cryptoids":[]})") << LoginCase::unknown << "";
    QTest::newRow("array body") << kAlice << kAlicePassword << jsonReply("[1,2]") << LoginCase::unknown << "";
    QTest::newRow("empty 200") << kAlice << kAlicePassword << jsonReply("") << LoginCase::unknown << "";
    // A readable error body counts even on a 500. Compare the "500 page" row of
    // faultsChangeNoStore_data(), where the body is HTML and the outcome is unknown.
    QTest::newRow("refusal on a 500") << kAlice << kAlicePassword
                                      << jsonReply(R"({"status":"error","error":{"code":"7"}})", 500) << LoginCase::refused
                                      << "7";
}

void TestApiSignIn::signInOutcomes()
{
    QFETCH(QString, username);
    QFETCH(QString, password);
    QFETCH(EndpointOverride, reply);
    QFETCH(LoginCase, outcome);
    QFETCH(QString, code);

    // Rows built with none go to the service's own handling. The "empty 200" row does carry a
    // body, one of zero length, and is meant to be installed.
    if (reply.body)
        m_service.overrideEndpoint(kLogin, reply);
    const Response<LoginResponse> response = signIn(username, password);
    QCOMPARE(response.kind(), outcome);
    // The refusal is looked at only when the outcome is one, as the other outcomes have no code to
    // compare.
    if (outcome == LoginCase::refused) {
        QCOMPARE(response.refusal().code, code);
        if (code == QLatin1String("11"))
            QCOMPARE(response.refusal().challenge, (TwoFactorChallenge{QStringLiteral("abc"), 300}));
    }
}

void TestApiSignIn::faultsChangeNoStore_data()
{
    QTest::addColumn<EndpointOverride>("fault");
    QTest::addColumn<LoginCase>("outcome");

    // The same JSON is accepted as a good sign-in in repliesOverTheLimitFail_data(), so cutting it
    // short is the one thing that can fail this row.
    EndpointOverride truncated = jsonReply(R"({"status":"success","cryptoids":[],"obfsids":[],"dedicated":[]})");
    truncated.truncate = true;
    QTest::newRow("500 page") << jsonReply("<html>Internal error</html>", 500) << LoginCase::unknown;
    QTest::newRow("malformed") << jsonReply(R"({"status":"success","cryptoids":[)") << LoginCase::unknown;
    QTest::newRow("truncated") << truncated << LoginCase::unknown;
    // With no reply at all the outcome is noConnection; the truncated row above did get the start
    // of one and ends as unknown.
    QTest::newRow("closed connection") << EndpointOverride::closed() << LoginCase::noConnection;
    // The delay of 2000 ms is measured against the 300 ms limit that faultsChangeNoStore() sets
    // for delayed rows.
    QTest::newRow("slower than the timeout") << EndpointOverride::delayed(2000) << LoginCase::noConnection;
}

// Fills the stores through good calls, takes a snapshot, lets both endpoints fail in the same way
// and expects an equal snapshot afterwards.
void TestApiSignIn::faultsChangeNoStore()
{
    QFETCH(EndpointOverride, fault);
    QFETCH(LoginCase, outcome);

    // Stores as a good sign-in and status leave them.
    KeyChainController::setTwoFactorToken(QStringLiteral("token-before"));
    UltraAccount::record({{QStringLiteral("ultra"), ownerMembership()}});
    QCOMPARE(signIn(kDemo, kDemoPassword).kind(), LoginCase::success);
    QCOMPARE(status(kDemo, kDemoPassword).kind(), StatusCase::success);
    // Recorded again after the two calls, so that the snapshot holds a membership whatever their
    // replies made of the first one.
    UltraAccount::record({{QStringLiteral("ultra"), ownerMembership()}});
    const StoreSnapshot before = StoreSnapshot::take();
    // An empty store would pass the comparison without proving anything, so each of these must
    // hold something that a fault could lose.
    QVERIFY(before.membership && !before.dedicated.isEmpty() && before.emailStatus);

    if (fault.delayMs > 0) // only a slow reply meets the short limit: a busy machine may take longer
        APIManager::setTimeoutLimit(300ms);
    // The overrides go in only after the good calls above, which need the service's own replies.
    m_service.overrideEndpoint(kLogin, fault);
    m_service.overrideEndpoint(kStatus, fault);
    QCOMPARE(signIn(kDemo, kDemoPassword).kind(), outcome);
    // The two calls have separate outcome types, so the row's sign-in outcome is mapped:
    // noConnection stays noConnection and the remaining faults are unknown.
    QCOMPARE(status(kDemo, kDemoPassword).kind(),
             outcome == LoginCase::noConnection ? StatusCase::noConnection : StatusCase::unknown);
    QCOMPARE(StoreSnapshot::take(), before);
}

// A redirect on the service's origin is followed with the body; one elsewhere (here the same
// service under another name) fails the call before anything is sent there.
void TestApiSignIn::redirectsStayOnTheServiceOrigin()
{
    EndpointOverride here = EndpointOverride::redirect(307, m_service.baseUrl().resolved(QUrl(kLogin)));
    // The redirect points back at the same path. Limited to one use, it lets the second request
    // reach the service's own answer; without the limit the call would be redirected again and
    // again.
    here.times = 1;
    m_service.overrideEndpoint(kLogin, here);
    QCOMPARE(signIn(kDemo, kDemoPassword).kind(), LoginCase::success);
    // One request that got the redirect and one that followed it.
    QCOMPARE(m_service.requests(kLogin).size(), 2);
    // Status 307 keeps the method and the body, so the password must be in the second request too.
    QCOMPARE(m_service.requests(kLogin).constLast().json().value(QStringLiteral("password")).toString(), kDemoPassword);

    QUrl elsewhere = m_service.baseUrl().resolved(QUrl(kLogin));
    // Only the host name differs, which is enough to make another origin. It still leads to this
    // service, so a redirect wrongly followed would show up as a second request in the count
    // below.
    elsewhere.setHost(QStringLiteral("localhost"));
    // Clears the requests counted above, so the next count starts from zero.
    m_service.reset();
    m_service.overrideEndpoint(kLogin, EndpointOverride::redirect(307, elsewhere));
    QCOMPARE(signIn(kDemo, kDemoPassword).kind(), LoginCase::unknown);
    QCOMPARE(m_service.requests(kLogin).size(), 1);
}

void TestApiSignIn::repliesOverTheLimitFail_data()
{
    QTest::addColumn<EndpointOverride>("reply");
    QTest::addColumn<LoginCase>("outcome");
    const QByteArray body = R"({"status":"success","cryptoids":[],"obfsids":[],"dedicated":[]})";
    // Builds a reply whose whole body is size bytes long, before any packing. The JSON is 63
    // bytes, so a size of 100 would give a pad of 37, and passing body.size() gives no padding at
    // all.
    const auto padded = [&body](qint64 size, bool chunked = false, const QString& encoding = {}) {
        EndpointOverride reply = EndpointOverride::reply(200, body);
        reply.pad = size - body.size();
        reply.chunked = chunked;
        // Only gzip is really packed. The brotli row names its encoding over a plain body.
        reply.pack = encoding == QLatin1String("gzip");
        reply.encoding = encoding;
        return reply;
    };
    // This row and the next pin the boundary: exactly maxReplyBytes is still accepted and a single
    // byte more is not.
    QTest::newRow("at the limit") << padded(APIManager::maxReplyBytes) << LoginCase::success;
    QTest::newRow("over it") << padded(APIManager::maxReplyBytes + 1) << LoginCase::unknown;
    QTest::newRow("chunked, at the limit") << padded(APIManager::maxReplyBytes, true) << LoginCase::success;
    // 128 << 20 is 134,217,728 bytes. Sent in chunks, the reply states no length, so the limit can
    // only be met by counting what arrives.
    QTest::newRow("chunked, far over it") << padded(128 << 20, true) << LoginCase::unknown;
    QTest::newRow("gzip, unpacked at the limit") << padded(APIManager::maxReplyBytes, false, QStringLiteral("gzip"))
                                                 << LoginCase::success;
    // Padding packs well, so the 64 MiB are far smaller on the way; the count of unpacked bytes
    // has to stop this one.
    QTest::newRow("gzip bomb") << padded(64 << 20, false, QStringLiteral("gzip")) << LoginCase::unknown;
    // The body is far below the limit, so the encoding alone must fail it.
    QTest::newRow("brotli, never asked for") << padded(body.size(), false, QStringLiteral("br")) << LoginCase::unknown;
}

// The limit holds for the body as it arrives and as it unpacks, whatever the reply says of its
// length; a body without one is cut off as it comes, not read whole first.
void TestApiSignIn::repliesOverTheLimitFail()
{
    QFETCH(EndpointOverride, reply);
    QFETCH(LoginCase, outcome);
    m_service.overrideEndpoint(kLogin, reply);
    QCOMPARE(signIn(kDemo, kDemoPassword).kind(), outcome);
    // Some bytes are already in the socket buffers when the reply is cut off, so the service may
    // have sent more than the limit. Eight times the limit leaves room for that and still rules
    // out reading the whole body.
    if (reply.chunked)
        QVERIFY2(m_service.streamedBytes() < 8 * APIManager::maxReplyBytes, qPrintable(QString::number(m_service.streamedBytes())));
}

// While the main thread is busy (a long paint, say), the network thread does not read an endless
// reply on ahead of it into memory: the service gets to send little more than what the sockets
// hold, and the reply is cut off once the main thread reads again.
void TestApiSignIn::anEndlessReplyWaitsForABusyMainThread()
{
    EndpointOverride endless = EndpointOverride::reply(200, R"({"status":"success"})");
    // 256 MiB, enough that the service would still be sending during the pause below if it were
    // read without a stop.
    endless.pad = 256 << 20;
    endless.chunked = true;
    m_service.overrideEndpoint(kLogin, endless);
    std::optional<LoginCase> outcome;
    // Uses the callback form, because signIn() would wait for the result and the test needs to
    // hold up the main thread midway. The callback writes to a local, so the test waits for it
    // before returning.
    APIManager::loginWith(kDemo, kDemoPassword, std::nullopt,
                          [&outcome](const Response<LoginResponse>& response) { outcome = response.kind(); });
    // Makes sure that the reply is already flowing when the main thread stops; otherwise the pause
    // would test nothing.
    QTRY_VERIFY_WITH_TIMEOUT(m_service.streamedBytes() > 0, 60000);
    // A plain sleep runs no event loop, so the main thread takes in nothing for 1.5 seconds while
    // the network thread is free to run.
    QThread::msleep(1500);
    // This wait runs the event loop again, which lets the reply be read up to the limit and the
    // call complete.
    QTRY_VERIFY_WITH_TIMEOUT(outcome.has_value(), 60000);
    QCOMPARE(*outcome, LoginCase::unknown);
    QVERIFY2(m_service.streamedBytes() < 8 * APIManager::maxReplyBytes, qPrintable(QString::number(m_service.streamedBytes())));
}

void TestApiSignIn::revokedDeviceLoginPostsOnlyWhileSignedIn()
{
    QList<QVariantMap> posts;
    QObject context;
    platform::NotificationCenter::defaultCenter().addObserver(
        DeviceLogin::revoked, &context, [&](const platform::Notification& n) { posts.append(n.userInfo); });
    m_service.overrideEndpoint(kLogin, jsonReply(R"({"status":"error","error":{"code":70,"description":"Signed out on the TV"}})"));

    // No user name is stored yet, so the code must not be announced. It also gives no refusal: the
    // caller sees unknown both signed out and signed in.
    QCOMPARE(signIn(kAlice, kAlicePassword).kind(), LoginCase::unknown);
    apitest::settle();
    QVERIFY(posts.isEmpty());

    // Storing the user name is what makes the same reply count as a sign-out of this device.
    EnvironmentController::setUsername(kAlice);
    QCOMPARE(signIn(kAlice, kAlicePassword).kind(), LoginCase::unknown);
    apitest::settle();
    QCOMPARE(posts.size(), 1);
    QCOMPARE(posts.first().value(DeviceLogin::messageKey).toString(), QStringLiteral("Signed out on the TV"));

    // Still signed in, but with code 71: the count stays at 1, so the notification belongs to code
    // 70 and not to its neighbour.
    m_service.overrideEndpoint(kLogin, jsonReply(R"({"status":"error","error":{"code":"71"}})"));
    signIn(kAlice, kAlicePassword);
    apitest::settle();
    QCOMPARE(posts.size(), 1);
}

void TestApiSignIn::personalServerRefusalIsRecordedThenReturned()
{
    UltraAccount::record({{QStringLiteral("ultra"), ownerMembership()}});
    apitest::settle();
    QVERIFY(UltraAccount::shared().membership());
    // Created after the membership has settled, so it counts only what the calls below cause.
    QSignalSpy ended(&UltraAccount::shared(), &UltraAccount::accessEnded);

    // Signed out, the code is not recorded.
    m_service.overrideEndpoint(kLogin, jsonReply(R"({"status":"error","error":{"code":"61"}})"));
    // The caller gets the refusal in either case; only recording the end of access depends on
    // being signed in.
    QCOMPARE(signIn(kAlice, kAlicePassword).kind(), LoginCase::refused);
    apitest::settle();
    QCOMPARE(ended.size(), 0);

    EnvironmentController::setUsername(kAlice);
    const Response<LoginResponse> response = signIn(kAlice, kAlicePassword);
    QCOMPARE(response.kind(), LoginCase::refused);
    QCOMPARE(response.refusal().code, QStringLiteral("61"));
    QTRY_COMPARE(ended.size(), 1);
    // Code 61 is recorded as removed, while code 62 gives ended in
    // refusedStatusEndsPersonalServerAccess().
    QCOMPARE(ended.first().first().value<UltraAccount::AccessEnd>(), UltraAccount::AccessEnd::removed);
    QVERIFY(!UltraAccount::shared().membership());
    // The owner's name outlives the membership it came from.
    QCOMPARE(UltraAccount::shared().endedOwnerName(), QStringLiteral("Ann"));
}

void TestApiSignIn::localeFallsBackToEnglish()
{
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    signIn(kAlice, kAlicePassword);
    QCOMPARE(m_service.requests(kLogin).constLast().json().value(QStringLiteral("locale")).toString(), QStringLiteral("de"));
    // The C locale stands for no real language, so the request must name English.
    QLocale::setDefault(QLocale::c());
    signIn(kAlice, kAlicePassword);
    QCOMPARE(m_service.requests(kLogin).constLast().json().value(QStringLiteral("locale")).toString(), QStringLiteral("en"));
}

// Follows the whole exchange: a first sign-in is refused with a challenge, the prompt repeats it
// with the code, and the token from that success lets a third sign-in pass without a code.
void TestApiSignIn::twoFactorChallengeAnsweredThroughThePrompt()
{
    const Response<LoginResponse> first = signIn(kTwoFactor, kTwoFactorPassword);
    QCOMPARE(first.kind(), LoginCase::refused);
    QCOMPARE(first.refusal().kind(), APIRefusal::Kind::twoFactor);
    QVERIFY(first.refusal().challenge);
    QCOMPARE(first.refusal().challenge->expiresIn, 300);

    std::optional<Response<LoginResponse>> finished;
    int startedOver = 0;
    // The prompt gets the challenge, a function that repeats the request with an answer, and two
    // ways out: one for the final response and one for starting over. The callbacks refer to
    // locals declared above it, so the prompt is destroyed before them.
    std::unique_ptr<TwoFactorPromptModel> prompt(TwoFactorPromptModel::repeating<LoginResponse>(
        *first.refusal().challenge,
        [](TwoFactorAnswer answer) { return APIManager::loginWith(kTwoFactor, kTwoFactorPassword, answer); },
        [&](Response<LoginResponse> response) { finished = std::move(response); }, [&] { ++startedOver; }));
    // The space is accepted while typing and dropped on sending: "123 456" goes out as "123456",
    // as checked below.
    prompt->setCode(QStringLiteral("123 456"));
    QVERIFY(prompt->canSubmit());
    prompt->submit();
    // No event loop has run since submit(), so the prompt must be working before a reply can have
    // come.
    QVERIFY(prompt->isWorking());
    QTRY_VERIFY(finished.has_value());
    QCOMPARE(finished->kind(), LoginCase::success);
    QCOMPARE(startedOver, 0);

    const QJsonObject answered = m_service.requests(kLogin).constLast().json();
    QCOMPARE(answered.value(QStringLiteral("totp")).toString(), QStringLiteral("123456"));
    QCOMPARE(answered.value(QStringLiteral("challenge")).toString(), first.refusal().challenge->challenge);

    // The token handed back is kept and lets the next sign-in through without a challenge.
    const std::optional<QString> token = KeyChainController::twoFactorToken();
    QVERIFY(token && !token->isEmpty());
    QCOMPARE(signIn(kTwoFactor, kTwoFactorPassword).kind(), LoginCase::success);
    QCOMPARE(m_service.requests(kLogin).constLast().json().value(QStringLiteral("twofa_token")).toString(), *token);
}

void TestApiSignIn::twoFactorPromptKeepsItsOwnRefusals()
{
    const Response<LoginResponse> first = signIn(kTwoFactor, kTwoFactorPassword);
    QVERIFY(first.kind() == LoginCase::refused && first.refusal().challenge);
    // Counts the responses that reach the caller. It has to stay at 0, since the prompt deals with
    // each refusal here by itself.
    int finished = 0;
    int startedOver = 0;
    std::unique_ptr<TwoFactorPromptModel> prompt(TwoFactorPromptModel::repeating<LoginResponse>(
        *first.refusal().challenge,
        [](TwoFactorAnswer answer) { return APIManager::loginWith(kTwoFactor, kTwoFactorPassword, answer); },
        [&](Response<LoginResponse>) { ++finished; }, [&] { ++startedOver; }));

    // Five wrong codes: each one clears the field and says so; then the service stops listening.
    for (int attempt = 0; attempt < 5; ++attempt) {
        prompt->setCode(QStringLiteral("000000"));
        prompt->submit();
        // submit() marks the prompt as working at once, so this waits for the reply to the current
        // attempt and cannot pass on the state left by the one before.
        QTRY_VERIFY(!prompt->isWorking());
        QCOMPARE(prompt->notice()->kind, TwoFactorPromptModel::Notice::Kind::wrongCode);
        QCOMPARE(prompt->code(), QString());
    }
    // The sixth attempt has the right code and is refused all the same. Unlike a wrong code, it
    // stays in the field, so it can be sent again without typing.
    prompt->setCode(QStringLiteral("123456"));
    prompt->submit();
    QTRY_VERIFY(!prompt->isWorking());
    QCOMPARE(prompt->notice()->kind, TwoFactorPromptModel::Notice::Kind::rateLimited);
    QCOMPARE(prompt->code(), QStringLiteral("123456"));

    // An expired challenge starts the flow over and never reaches finish.
    m_service.overrideEndpoint(kLogin, jsonReply(R"({"status":"error","error":{"code":"8"}})"));
    // Sends the code left in the field by the attempt before.
    prompt->submit();
    QTRY_COMPARE(startedOver, 1);
    // Seven submits in all, five wrong, one rate limited and one expired, and none was handed to
    // the caller.
    QCOMPARE(finished, 0);
    QVERIFY(!KeyChainController::twoFactorToken());
}

void TestApiSignIn::backupCodeSwitchesTheSecondFactorOff()
{
    // The service does not know this token, so the sign-in is still challenged. It is there to
    // show that the backup code removes a stored token.
    KeyChainController::setTwoFactorToken(QStringLiteral("stale-token"));
    const Response<LoginResponse> first = signIn(kTwoFactor, kTwoFactorPassword);
    QVERIFY(first.kind() == LoginCase::refused && first.refusal().challenge);
    // A backup code travels in the same answer as a code from an authenticator would.
    const Response<LoginResponse> answered =
        signIn(kTwoFactor, kTwoFactorPassword, TwoFactorAnswer{first.refusal().challenge->challenge, QStringLiteral("BACKUP42")});
    QCOMPARE(answered.kind(), LoginCase::success);
    QVERIFY(TwoFactor::turnedOffByBackupCode());
    // With the second factor off, the stored token is dropped; the sign-in below therefore passes
    // with neither a token nor a challenge.
    QVERIFY(!KeyChainController::twoFactorToken());
    QCOMPARE(signIn(kTwoFactor, kTwoFactorPassword).kind(), LoginCase::success);
}

// With a keychain that answers from afar, the GUI thread does not wait for the stored token: it is
// read on the keychain's side, and the request still carries it.
void TestApiSignIn::storedTokenIsReadAsideFromAFarKeychain()
{
    testbed::FarKeychain far(m_world->keychain);
    // The shared keychain now points at a local object. It must be put back before this function
    // returns, and so before the first check that could return early.
    platform::Keychain::setShared(&far);
    KeyChainController::setTwoFactorToken(QStringLiteral("kept-token"));
    const Response<LoginResponse> response = signIn(kDemo, kDemoPassword);
    // Taken before the world's keychain is put back, so the set covers the reads made during the
    // sign-in.
    const QSet<QThread*> readers = far.readers();
    platform::Keychain::setShared(&m_world->keychain);
    QCOMPARE(response.kind(), LoginCase::success);
    QCOMPARE(m_service.requests(kLogin).constLast().json().value(QStringLiteral("twofa_token")).toString(),
             QStringLiteral("kept-token"));
    // An empty set would also lack the current thread, so the next check means something only if a
    // read took place.
    QVERIFY(!readers.isEmpty());
    QVERIFY(!readers.contains(QThread::currentThread()));
}

void TestApiSignIn::statusSendsTheHashAndReadsTheAccount()
{
    QSignalSpy changed(&UltraAccount::shared(), &UltraAccount::membershipChanged);
    const Response<APIManager::AccountStatus> response = status(kDemo, kDemoPassword);
    QCOMPARE(response.kind(), StatusCase::success);
    // The last field tells a trial from a paid account;
    // trialStatusCarriesTheTrialEndAndFeedsNoStore() expects true there and no plan.
    QCOMPARE(response.value(), (APIManager::AccountStatus{QStringLiteral("2027-06-30"), QStringLiteral("premium"), false}));
    const QJsonObject sent = m_service.requests(kStatus).constLast().json();
    // Compared with the hash from APIManager's own function, so this checks that the hash is sent
    // in place of the password, not how it is computed.
    QCOMPARE(sent.value(QStringLiteral("password")).toString(), *APIManager::hashedPassword(kDemoPassword));
    QCOMPARE(sent.value(QStringLiteral("ultra")).toInt(), 1);
    QCOMPARE(sent.value(QStringLiteral("ips")).toInt(), 1);
    QVERIFY(!sent.contains(QStringLiteral("twofa")));
    QCOMPARE(AccountEmailStatus::current(), AccountEmailStatus::Value::confirmed);
    QCOMPARE(DedicatedIPs::shared().entries().size(), 1);
}

void TestApiSignIn::statusOutcomes_data()
{
    QTest::addColumn<QString>("password");
    QTest::addColumn<EndpointOverride>("reply");
    QTest::addColumn<int>("outcome");
    // A null string means that no plan is expected. Only its presence is compared, not its text.
    QTest::addColumn<QString>("subscription");

    const EndpointOverride none;
    // The status call does not single out a wrong password as sign-in does; the caller sees
    // unknown.
    QTest::newRow("wrong password") << "nope" << none << int(StatusCase::unknown) << QString();
    QTest::newRow("no subscription") << kAlicePassword
                                     << jsonReply(R"({"status":"success","expiration":"2026-12-31"})")
                                     << int(StatusCase::success) << QString();
    QTest::newRow("no expiration") << kAlicePassword << jsonReply(R"({"status":"success","subscription":"monthly"})")
                                   << int(StatusCase::unknown) << QString();
    // An empty body on a 200 is still a response, so it is unknown; the closed connection in the
    // next row is noConnection.
    QTest::newRow("empty body with a response") << kAlicePassword << jsonReply("", 200) << int(StatusCase::unknown)
                                                << QString();
    QTest::newRow("no response") << kAlicePassword << EndpointOverride::closed() << int(StatusCase::noConnection)
                                 << QString();
    QTest::newRow("refusal") << kAlicePassword << jsonReply(R"({"status":"error","error":{"code":"9"}})")
                             << int(StatusCase::unknown) << QString();
    // A trial has no plan, whatever the reply says of one.
    QTest::newRow("trial with a subscription")
        << kAlicePassword << jsonReply(R"({"status":"trial","expiration":"2027-01-31","subscription":"monthly"})")
        << int(StatusCase::success) << QString();
    QTest::newRow("trial without expiration") << kAlicePassword << jsonReply(R"({"status":"trial"})")
                                              << int(StatusCase::unknown) << QString();
    // The date has to be text. A number with the same digits is not converted, and the call ends
    // as unknown.
    QTest::newRow("trial with a numeric expiration")
        << kAlicePassword << jsonReply(R"({"status":"trial","expiration":20270131})") << int(StatusCase::unknown)
        << QString();
}

void TestApiSignIn::statusOutcomes()
{
    QFETCH(QString, password);
    QFETCH(EndpointOverride, reply);
    QFETCH(int, outcome);
    QFETCH(QString, subscription);

    // A closed connection has no body, so it is asked for separately; testing the body alone would
    // leave the "no response" row to the service's own answer.
    if (reply.body || reply.closeConnection)
        m_service.overrideEndpoint(kStatus, reply);
    const Response<APIManager::AccountStatus> response = status(kAlice, password);
    QCOMPARE(int(response.kind()), outcome);
    // Only a success has a value to read.
    if (response.isSuccess())
        QCOMPARE(response.value().subscription.has_value(), !subscription.isNull());
}

void TestApiSignIn::refusedStatusEndsPersonalServerAccess()
{
    UltraAccount::record({{QStringLiteral("ultra"), ownerMembership()}});
    apitest::settle();
    QSignalSpy ended(&UltraAccount::shared(), &UltraAccount::accessEnded);
    // Recorded whether or not a user name is stored.
    m_service.overrideEndpoint(kStatus, jsonReply(R"({"status":"error","error":{"code":62}})"));
    // The caller learns nothing of the code, although the same reply ends access to the personal
    // server.
    QCOMPARE(status(kAlice, kAlicePassword).kind(), StatusCase::unknown);
    QTRY_COMPARE(ended.size(), 1);
    QCOMPARE(ended.first().first().value<UltraAccount::AccessEnd>(), UltraAccount::AccessEnd::ended);
    QVERIFY(!UltraAccount::shared().membership());
}

void TestApiSignIn::everyReadableStatusReplySpeaksForTheEmail_data()
{
    QTest::addColumn<EndpointOverride>("reply");
    // Whether the "confirmed" recorded before the call is still there after it.
    QTest::addColumn<bool>("kept");
    // A success that does not mention the email clears what was known, and so does a refusal two
    // rows below.
    QTest::newRow("success without it") << jsonReply(R"({"status":"success","expiration":"2026-12-31"})") << false;
    QTest::newRow("success naming another")
        << jsonReply(R"({"status":"success","expiration":"2026-12-31","email_status":"bounced"})") << false;
    QTest::newRow("refusal") << jsonReply(R"({"status":"error","error":{"code":"9"}})") << false;
    // Without a status the reply does not count, even though it names an email status; the old
    // value stays as it does when no reply comes.
    QTest::newRow("no status") << jsonReply(R"({"email_status":"confirmed"})") << true;
    QTest::newRow("not an object") << jsonReply("[]") << true;
    QTest::newRow("no response") << EndpointOverride::closed() << true;
}

void TestApiSignIn::everyReadableStatusReplySpeaksForTheEmail()
{
    QFETCH(EndpointOverride, reply);
    QFETCH(bool, kept);
    // Each row starts from a known value, so one that is gone afterwards was cleared by the reply.
    AccountEmailStatus::record(QStringLiteral("confirmed"));
    m_service.overrideEndpoint(kStatus, reply);
    status(kAlice, kAlicePassword);
    QCOMPARE(AccountEmailStatus::current() == AccountEmailStatus::Value::confirmed, kept);
}

void TestApiSignIn::trialStatusCarriesTheTrialEndAndFeedsNoStore()
{
    QCOMPARE(signIn(kDemo, kDemoPassword).kind(), LoginCase::success);
    QCOMPARE(status(kDemo, kDemoPassword).kind(), StatusCase::success);
    const StoreSnapshot before = StoreSnapshot::take();
    // As in faultsChangeNoStore(), the stores must hold something, or leaving them alone would
    // prove nothing.
    QVERIFY(!before.dedicated.isEmpty() && before.emailStatus);

    // Asks for a different account than the one that filled the stores, so any trace of its reply
    // would show in the comparison.
    const Response<APIManager::AccountStatus> response = status(kTrial, kTrialPassword);
    QCOMPARE(response.kind(), StatusCase::success);
    QCOMPARE(response.value(), (APIManager::AccountStatus{QStringLiteral("2027-01-31"), std::nullopt, true}));
    QCOMPARE(StoreSnapshot::take(), before);
}

void TestApiSignIn::completionRunsOnceOnTheMainThread()
{
    QThread* main = QThread::currentThread();
    const auto login = apitest::complete<Response<LoginResponse>>([&](std::function<void(Response<LoginResponse>)> done) {
        APIManager::loginWith(kAlice, kAlicePassword, std::nullopt, [main, done](Response<LoginResponse> r) {
            // A failed QCOMPARE returns from this lambda before done is called, so a completion on
            // the wrong thread also leaves the result unreported.
            QCOMPARE(QThread::currentThread(), main);
            done(std::move(r));
        });
    });
    QVERIFY(login && login->isSuccess());
    // The status call hashes on a worker thread and still completes on the main thread, also when
    // the service is gone.
    APIManager::setTimeoutLimit(300ms);
    // A reply after 2000 ms against a limit of 300 ms makes the call fail by timeout.
    m_service.overrideEndpoint(kStatus, EndpointOverride::delayed(2000));
    const auto statusReply = apitest::complete<Response<APIManager::AccountStatus>>(
        [&](std::function<void(Response<APIManager::AccountStatus>)> done) {
            APIManager::status(kAlice, kAlicePassword, [main, done](Response<APIManager::AccountStatus> r) {
                QCOMPARE(QThread::currentThread(), main);
                done(std::move(r));
            });
        });
    QVERIFY(statusReply);
    QCOMPARE(statusReply->kind(), StatusCase::noConnection);
}

void TestApiSignIn::logNeverHoldsSecrets()
{
    // Worked out before the capture starts, so that only the calls under test write to the
    // captured log.
    const QString hash = *APIManager::hashedPassword(kTwoFactorPassword);
    QString token;
    QString log;
    {
        // The capture covers this block alone, so its text has to be copied out before the block
        // ends.
        apitest::LogCapture capture;
        const Response<LoginResponse> first = signIn(kTwoFactor, kTwoFactorPassword);
        QVERIFY(first.kind() == LoginCase::refused && first.refusal().challenge);
        QCOMPARE(signIn(kTwoFactor, kTwoFactorPassword,
                        TwoFactorAnswer{first.refusal().challenge->challenge, QStringLiteral("123456")})
                     .kind(),
                 LoginCase::success);
        // value_or() keeps a missing token from being dereferenced here; the check after the block
        // reports it.
        token = KeyChainController::twoFactorToken().value_or(QString());
        QCOMPARE(signIn(kTwoFactor, kTwoFactorPassword).kind(), LoginCase::success);
        status(kTwoFactor, kTwoFactorPassword);
        // Decoding errors are described, their values are not.
        m_service.overrideEndpoint(QStringLiteral("/protocolparams/"),
                                   jsonReply(R"({"status":"success","obfs":{"psk":"secret-psk"},"optm":{}})"));
        // The reply says success but has a plain text where the key belongs, so decoding fails and
        // leaves a chance for the value to slip into the error text.
        QVERIFY(!apitest::await(APIManager::getProtocolParameters(kTwoFactor, kTwoFactorPassword)));
        log = capture.text();
    }
    // Any string contains the empty one, so an empty token would fail the loop below with a
    // misleading message.
    QVERIFY(!token.isEmpty());
    for (const QString& secret : {kTwoFactorPassword, hash, token, QStringLiteral("123456"), QStringLiteral("secret-psk"),
                                  QStringLiteral("Kna1B8iCRJiqvR9CNZPchE0OBlTwPRgZM9B/KFnYYcc=")})
        QVERIFY2(!log.contains(secret), qPrintable(QStringLiteral("the log holds a secret: ") + log));
}

// Runs the tests with an event loop but without a GUI application. The moc output is included
// after it because the Q_OBJECT class is defined in a source file.
QTEST_GUILESS_MAIN(TestApiSignIn)
#include "tst_apisignin.moc"
