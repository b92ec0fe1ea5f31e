/*
 * Runs the API client and the parameter fetcher against a local test service and checks both what
 * the caller gets back and what the service was sent. The table-driven tests pair an endpoint
 * override with an expected outcome: the `_data` slot builds the rows, and the test installs the
 * override, makes one call and compares. A default-constructed override leaves the service's
 * regular answer in place. The fetcher tests instead run the whole sequence of sign-in, keychain
 * writes and parameter request. All tests share one service, which is reset before each run, while
 * the surrounding world is built anew each time.
 */
#include "ApiTestSupport.h"

#include "accounts/DeviceLogin.h"
#include "api/APIManager.h"
#include "api/ProtocolParametersFetcher.h"
#include "catalogue/ServerManager.h"
#include "settings/KeyChainController.h"
#include "settings/StorageKeys.h"

#include "platform/NotificationCenter.h"
#include "testbed/support/ServiceFixture.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>

using namespace std::chrono_literals;
using testbed::EndpointOverride;
using ListCase = Response<QList<ServerDescriptor>>::Case;
using V3Kind = APIManager::ServersV3Answer::Kind;
using FetchError = APIManager::ProtocolFetchError;

// QTest keeps column values in a QVariant, so a type used with `addColumn` and `QFETCH` has to be
// known to the meta-type system. The macro specializes a Qt template and therefore has to stand
// outside any namespace.
Q_DECLARE_METATYPE(EndpointOverride)
Q_DECLARE_METATYPE(V3Kind)
Q_DECLARE_METATYPE(SpareAnswer)
Q_DECLARE_METATYPE(FetchError)

using namespace apitest;

namespace {

// Each path serves two purposes: it selects the endpoint to override and it finds the requests
// recorded for that endpoint.
const QString kV2 = QStringLiteral("/servers/v2/");
const QString kV3 = QStringLiteral("/servers/v3/");
const QString kSpare = QStringLiteral("/servers/spare/v1/");
const QString kPrefs = QStringLiteral("/networkprefs/");
const QString kParameters = QStringLiteral("/protocolparams/");

EndpointOverride reply(const QByteArray& body, int status = 200)
{
    return EndpointOverride::reply(status, body);
}

// A file that cannot be opened gives an empty array rather than an error, so a missing fixture
// shows up only as a failed comparison in the test that uses it.
QByteArray fixture(const QString& name)
{
    QFile file(testbed::ServiceFixture::fixtureDir() + QLatin1Char('/') + name);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Takes the expected size from the fixture itself, so that adding a server there needs no change
// here. It counts raw entries, which means a decoder that silently dropped one would fail the
// comparison. Unreadable or non-object JSON counts as 0.
int fixtureServerCount(const QString& name)
{
    return QJsonDocument::fromJson(fixture(name)).object().value(QStringLiteral("servers")).toArray().size();
}

// Counts keychain writes per item account.
struct KeychainWrites {
    // Starts from a copy of the current backend, so operations other than add and update keep
    // working unchanged. The lambdas hold `this`, so the object must stay where it is for as long
    // as its backend is installed. They forward to `saved`; going through
    // `KeyChainController::backend` would call the counter again without end.
    KeychainWrites()
        : saved(KeyChainController::backend)
    {
        KeychainBackend counting = saved;
        // The count goes up before the call is forwarded, so a write that fails is counted too.
        counting.add = [this](const KeychainBackend::Query& q, KeychainBackend::Answer* a) {
            ++writes[QString::fromUtf8(q.account)];
            return saved.add(q, a);
        };
        // Storing an item can mean adding it or updating it, so both paths feed the same counter.
        counting.update = [this](const KeychainBackend::Query& q, const QByteArray& data) {
            ++writes[QString::fromUtf8(q.account)];
            return saved.update(q, data);
        };
        KeyChainController::backend = counting;
    }
    // Puts the earlier backend back even when a failed check leaves the test early. Nested
    // counters would have to end in reverse order.
    ~KeychainWrites() { KeyChainController::backend = saved; }

    KeychainBackend saved;
    // An account that was never written has no entry, and `value()` then gives 0, which is what
    // the tests compare with.
    QHash<QString, int> writes;
};

} // namespace

class TestApiServers : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void openList_data();
    void openList();
    void validatedOpenListNeedsA2xx();
    void signedInList_data();
    void signedInList();
    void spareAddress_data();
    void spareAddress();
    void networkPreferenceStrings_data();
    void networkPreferenceStrings();
    void networkPreferencesAndOnboardingSwitch();
    void firstLaunchDefaults_data();
    void firstLaunchDefaults();
    void protocolParameters_data();
    void protocolParameters();

    void fetcherNeedsCredentialsBeforeAnything();
    void fetcherRefreshesIdentitiesAndStoresParameters();
    void fetcherWritesOnlyChangedIdentityLists();
    void fetcherTakesOverOnlyItsOwnDeviceLogin();
    void fetcherKeepsStoredParametersOnABadReply();

private:
    // Lives for the whole run. Recorded requests and overrides would carry over between tests if
    // `init()` did not reset it.
    testbed::ServiceFixture m_service;
    // Held by pointer so that it can be destroyed and rebuilt around each data row.
    std::unique_ptr<apitest::World> m_world;
};

// When this check fails, QTest skips the test functions, so a service that did not start is
// reported once with its own message.
void TestApiServers::initTestCase()
{
    QVERIFY2(m_service.isRunning(), qPrintable(m_service.startError()));
}

// QTest calls this before each data row, not just before each function. The timeout limit and the
// exchange name are changed by single tests and put back here, because a failed check returns from
// a test before any code at its end could do so.
void TestApiServers::init()
{
    m_world = std::make_unique<apitest::World>();
    m_service.reset();
    APIManager::resetTimeoutLimit();
    DeviceLogin::setExchangeName(std::nullopt);
}

// Pending work is settled first, while the world still exists, so that the service check also
// covers late requests. The world goes last.
void TestApiServers::cleanup()
{
    apitest::settle();
    TESTBED_VERIFY_SERVICE_CLEAN(m_service);
    m_world.reset();
}

void TestApiServers::openList_data()
{
    QTest::addColumn<EndpointOverride>("answer");
    QTest::addColumn<ListCase>("outcome");

    const QByteArray list = fixture(QStringLiteral("serverlists/servers-v2.json"));
    QTest::newRow("fixture") << EndpointOverride() << ListCase::success;
    // This call accepts any status as long as the body decodes; `validatedOpenListNeedsA2xx()`
    // holds the opposite rule for `serverList2()`.
    QTest::newRow("500 that still decodes") << reply(list, 500) << ListCase::success;
    // A server entry with nothing but a title makes the whole reply `unknown`; it is not skipped
    // to leave an empty list.
    QTest::newRow("one bad server") << reply(R"({"servers":[{"title":"x"}]})") << ListCase::unknown;
    // Half of the file's bytes cut the JSON off in the middle, so it cannot be parsed.
    QTest::newRow("malformed") << reply(list.left(list.size() / 2)) << ListCase::unknown;
    QTest::newRow("empty 200") << reply("") << ListCase::unknown;
    QTest::newRow("closed") << EndpointOverride::closed() << ListCase::noConnection;
}

void TestApiServers::openList()
{
    QFETCH(EndpointOverride, answer);
    QFETCH(ListCase, outcome);
    if (answer.body || answer.closeConnection)
        m_service.overrideEndpoint(kV2, answer);
    // `complete` adapts the callback form of the API to a value the test can wait for; the calls
    // that hand back something awaitable go through `await` instead.
    const auto response = apitest::complete<Response<QList<ServerDescriptor>>>(
        [](std::function<void(Response<QList<ServerDescriptor>>)> done) { APIManager::serversList(done); });
    QVERIFY(response);
    QCOMPARE(response->kind(), outcome);
    if (outcome == ListCase::success)
        QCOMPARE(response->value().size(), fixtureServerCount(QStringLiteral("serverlists/servers-v2.json")));
    // Comparing the whole object means the request may carry the locale and nothing else. The
    // check also runs for failing rows, so even the closed connection must have received the
    // request first.
    QCOMPARE(m_service.requests(kV2).constLast().json(), QJsonObject({{QStringLiteral("locale"), APIManager::locale()}}));
}

// Uses the same endpoint as `openList()` but with stricter rules: a 500 with a perfectly good list
// is `unknown`, and so is a closed connection, which `serversList()` reports as `noConnection`.
// Each new override replaces the previous one.
void TestApiServers::validatedOpenListNeedsA2xx()
{
    QCOMPARE(apitest::await(APIManager::serverList2()).kind(), ListCase::success);
    m_service.overrideEndpoint(kV2, reply(fixture(QStringLiteral("serverlists/servers-v2.json")), 500));
    QCOMPARE(apitest::await(APIManager::serverList2()).kind(), ListCase::unknown);
    m_service.overrideEndpoint(kV2, EndpointOverride::closed());
    QCOMPARE(apitest::await(APIManager::serverList2()).kind(), ListCase::unknown);
}

void TestApiServers::signedInList_data()
{
    QTest::addColumn<QString>("password");
    QTest::addColumn<EndpointOverride>("answer");
    QTest::addColumn<V3Kind>("outcome");
    // Compared only for `refused` rows; the 0 in the others is a filler.
    QTest::addColumn<int>("status");

    QTest::newRow("fixture") << kAlicePassword << EndpointOverride() << V3Kind::list << 0;
    // No override here: the service itself turns the password down with 403.
    QTest::newRow("wrong password") << "nope" << EndpointOverride() << V3Kind::refused << 403;
    // A 404 means the list is `unavailable`, whereas 403 and 429 are refusals that keep their
    // status for the caller.
    QTest::newRow("404") << kAlicePassword << reply("{}", 404) << V3Kind::unavailable << 0;
    QTest::newRow("403") << kAlicePassword << reply("{}", 403) << V3Kind::refused << 403;
    QTest::newRow("429") << kAlicePassword << reply("", 429) << V3Kind::refused << 429;
    QTest::newRow("empty list") << kAlicePassword << reply(R"({"servers":[]})") << V3Kind::unavailable << 0;
    // Entries that are present but unusable end the same way as an empty list, so the caller never
    // receives a list without servers.
    QTest::newRow("only unusable servers")
        << kAlicePassword << reply(R"({"servers":[{"title":"x","address":"10.1.2.3","flag":"x","remoteid":"1"}]})")
        << V3Kind::unavailable << 0;
    QTest::newRow("no servers key") << kAlicePassword << reply(R"({"status":"success"})") << V3Kind::unavailable << 0;
    QTest::newRow("empty body") << kAlicePassword << reply("") << V3Kind::unavailable << 0;
    QTest::newRow("closed") << kAlicePassword << EndpointOverride::closed() << V3Kind::noConnection << 0;
    QTest::newRow("slower than the timeout") << kAlicePassword << EndpointOverride::delayed(2000) << V3Kind::noConnection
                                             << 0;
}

void TestApiServers::signedInList()
{
    QFETCH(QString, password);
    QFETCH(EndpointOverride, answer);
    QFETCH(V3Kind, outcome);
    QFETCH(int, status);

    if (answer.delayMs > 0) // only a slow reply meets the short limit: a busy machine may take longer
        APIManager::setTimeoutLimit(400ms);
    // The delay has to be part of this condition, as the slow row neither sets a body nor closes
    // the connection. With its 2000 ms against the 400 ms limit, the call gives up first and
    // reports `noConnection`.
    if (answer.body || answer.closeConnection || answer.delayMs)
        m_service.overrideEndpoint(kV3, answer);
    const APIManager::ServersV3Answer response = apitest::await(APIManager::serversListV3(kAlice, password));
    QCOMPARE(response.kind, outcome);
    if (outcome == V3Kind::refused)
        QCOMPARE(response.status, status);
    if (outcome == V3Kind::list) {
        QVERIFY(!response.servers->servers.isEmpty());
        // The empty fallback turns a missing default address into an ordinary mismatch instead of
        // a read from an empty optional.
        QCOMPARE(response.servers->defaultServerAddress.value_or(QString()), QStringLiteral("at-vie-s1.orvel.test"));
    }
    QCOMPARE(m_service.requests(kV3).constLast().json().value(QStringLiteral("password")).toString(), password);
}

// An address is accepted only if the status is "success" and the reply names the server that was
// asked for, ignoring letter case. Otherwise `unavailable` carries the HTTP status, which is 200
// when only the content was rejected, and no status when the connection was closed.
void TestApiServers::spareAddress_data()
{
    QTest::addColumn<QString>("server");
    QTest::addColumn<EndpointOverride>("answer");
    QTest::addColumn<SpareAnswer>("expected");

    QTest::newRow("fixture") << "nl-ams-s1.orvel.test" << EndpointOverride() << SpareAnswer::makeAddress("192.0.2.50");
    QTest::newRow("other letter case") << "RU-MOW-7F3A.server" << EndpointOverride()
                                       << SpareAnswer::makeAddress("192.0.2.52");
    // In the raw string the `\t` reaches the JSON parser as an escape, so the decoded ip is a
    // space, the address and a tab. Both blanks are trimmed, and `X.ORVEL.TEST` still matches the
    // lower-case name.
    QTest::newRow("blanks around the ip")
        << "x.orvel.test" << reply(R"({"status":"success","server":"X.ORVEL.TEST","ip":" 192.0.2.9\t"})")
        << SpareAnswer::makeAddress("192.0.2.9");
    // Trimming stops at blanks and tabs: a newline after the address makes the reply unusable.
    QTest::newRow("line break after the ip")
        << "x.orvel.test" << reply(R"({"status":"success","server":"x.orvel.test","ip":"192.0.2.9\n"})")
        << SpareAnswer::unavailable(200);
    QTest::newRow("another server") << "x.orvel.test"
                                    << reply(R"({"status":"success","server":"y.orvel.test","ip":"192.0.2.9"})")
                                    << SpareAnswer::unavailable(200);
    QTest::newRow("not success") << "x.orvel.test" << reply(R"({"status":"ok","server":"x.orvel.test","ip":"192.0.2.9"})")
                                 << SpareAnswer::unavailable(200);
    QTest::newRow("no spare now") << "de-fra-s1.orvel.test" << EndpointOverride() << SpareAnswer::unavailable(404);
    QTest::newRow("daily limit") << "x.orvel.test" << reply("", 429) << SpareAnswer::unavailable(429);
    QTest::newRow("closed") << "x.orvel.test" << EndpointOverride::closed() << SpareAnswer::unavailable();
}

void TestApiServers::spareAddress()
{
    QFETCH(QString, server);
    QFETCH(EndpointOverride, answer);
    QFETCH(SpareAnswer, expected);
    if (answer.body || answer.closeConnection)
        m_service.overrideEndpoint(kSpare, answer);
    const SpareAnswer response = apitest::await(APIManager::spareServer(server, kAlice, kAlicePassword));
    QCOMPARE(response, expected);
    // The name goes out exactly as the caller wrote it; `RU-MOW-7F3A.server` is not lowered before
    // sending.
    QCOMPARE(m_service.requests(kSpare).constLast().json().value(QStringLiteral("server")).toString(), server);
}

void TestApiServers::networkPreferenceStrings_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<EndpointOverride>("answer");
    QTest::addColumn<QStringList>("expected");
    // Separates "no answer" from "an answer without strings": `{"k":[]}` gives a present but empty
    // list, while a missing key gives no list at all.
    QTest::addColumn<bool>("none");

    QTest::newRow("appcast") << "mac_appcast" << EndpointOverride()
                             << QStringList{QStringLiteral("https://updates.orvel.test/appcast.xml")} << false;
    // Elements that are not strings are dropped one by one, so `["a",3,"b"]` becomes a and b
    // instead of failing as a whole.
    QTest::newRow("number skipped") << "k" << reply(R"({"k":["a",3,"b"]})") << QStringList{"a", "b"} << false;
    QTest::newRow("empty array") << "k" << reply(R"({"k":[]})") << QStringList() << false;
    QTest::newRow("missing key") << "k" << reply(R"({"j":["a"]})") << QStringList() << true;
    QTest::newRow("not an array") << "k" << reply(R"({"k":"a"})") << QStringList() << true;
    // The body would decode, but here the status counts as well, unlike in `openList()`.
    QTest::newRow("500") << "k" << reply(R"({"k":["a"]})", 500) << QStringList() << true;
    QTest::newRow("not an object") << "k" << reply(R"(["a"])") << QStringList() << true;
}

void TestApiServers::networkPreferenceStrings()
{
    QFETCH(QString, key);
    QFETCH(EndpointOverride, answer);
    QFETCH(QStringList, expected);
    QFETCH(bool, none);
    if (answer.body)
        m_service.overrideEndpoint(kPrefs, answer);
    const std::optional<QStringList> strings = apitest::await(APIManager::fetchNetworkPrefsStrings(key));
    QCOMPARE(!strings.has_value(), none);
    if (strings)
        QCOMPARE(*strings, expected);
    // Preferences are fetched with a plain GET, without the JSON body that the list and parameter
    // requests carry.
    const testbed::RecordedRequest request = m_service.requests(kPrefs).constLast();
    QCOMPARE(request.method, QStringLiteral("GET"));
    QVERIFY(request.body.isEmpty());
}

// The switch has three outcomes: a failed result, a successful result without a value, and a
// successful result with a bool. Callers have to tell the first two apart.
void TestApiServers::networkPreferencesAndOnboardingSwitch()
{
    const std::optional<QJsonObject> prefs = apitest::await(APIManager::fetchNetworkPrefs());
    QVERIFY(prefs);
    QCOMPARE(prefs->value(QStringLiteral("defaultserver")).toString(), QStringLiteral("de-fra-s1.orvel.test"));

    const Result<std::optional<bool>> on = apitest::await(APIManager::fetchOnboardingSwitch(QStringLiteral("onboarding_stories")));
    // Comparing the optional with `true` is false when it is empty, so an absent switch fails here
    // too.
    QVERIFY(on && on.value() == true);
    // The key exists but holds a string, so the fetch succeeds and yields no value.
    const Result<std::optional<bool>> notBool = apitest::await(APIManager::fetchOnboardingSwitch(QStringLiteral("defaultserver")));
    QVERIFY(notBool && !notBool.value());

    m_service.overrideEndpoint(kPrefs, reply("not json"));
    const Result<std::optional<bool>> undecodable = apitest::await(APIManager::fetchOnboardingSwitch(QStringLiteral("x")));
    QVERIFY(!undecodable && undecodable.error().is(FetchError::unableToDecode));
    QVERIFY(!apitest::await(APIManager::fetchNetworkPrefs()));

    // `{}` is valid JSON, so the failure comes from the status alone, and its number becomes the
    // error description.
    m_service.overrideEndpoint(kPrefs, reply("{}", 503));
    const Result<std::optional<bool>> refused = apitest::await(APIManager::fetchOnboardingSwitch(QStringLiteral("x")));
    QVERIFY(!refused);
    QCOMPARE(refused.error().description, QStringLiteral("503"));
}

void TestApiServers::firstLaunchDefaults_data()
{
    QTest::addColumn<EndpointOverride>("answer");
    // An int column leaves room for -1 next to the enum values, which are cast on both sides of
    // the comparison.
    QTest::addColumn<int>("error"); // -1: success

    QTest::newRow("fixture") << EndpointOverride() << -1;
    QTest::newRow("not a configuration") << reply(R"({"defaultserver":"x"})") << int(FetchError::unableToDecode);
    // Two empty bodies, two errors: status 204 gives `noData`, and the next row's 200 gives
    // `noValue`.
    QTest::newRow("no content") << reply("", 204) << int(FetchError::noData);
    QTest::newRow("empty 200") << reply("") << int(FetchError::noValue);
    QTest::newRow("closed") << EndpointOverride::closed() << int(FetchError::noValue);
}

// The API takes a success and a failure callback, and exactly one of them must run, once. Both
// raise the same counter, so a second call of either kind is noticed.
void TestApiServers::firstLaunchDefaults()
{
    QFETCH(EndpointOverride, answer);
    QFETCH(int, error);
    if (answer.body || answer.closeConnection)
        m_service.overrideEndpoint(kPrefs, answer);
    std::optional<ServerConfig> config;
    std::optional<FetchError> failure;
    int calls = 0;
    APIManager::fetchFirstLaunchServers(
        [&](const Response<ServerConfig>& response) {
            ++calls;
            config = response.value();
        },
        [&](FetchError e) {
            ++calls;
            failure = e;
        });
    QTRY_COMPARE(calls, 1);
    // Reaching 1 only shows that a callback ran. Settling gives a second one time to arrive before
    // the count is compared again.
    apitest::settle();
    QCOMPARE(calls, 1);
    if (error < 0) {
        QVERIFY(config);
        QCOMPARE(config->defaultServerAddress, QStringLiteral("de-fra-s1.orvel.test"));
    } else {
        QCOMPARE(int(*failure), error);
    }
}

void TestApiServers::protocolParameters_data()
{
    QTest::addColumn<EndpointOverride>("answer");
    QTest::addColumn<int>("error"); // -1: success

    QTest::newRow("fixture") << EndpointOverride() << -1;
    // As with the open server list, a body that decodes wins over the error status.
    QTest::newRow("500 that still decodes") << reply(fixture(QStringLiteral("protocolparams.json")), 500) << -1;
    // Both parameter sections are present, yet without a status the reply is not accepted.
    QTest::newRow("no status") << reply(R"({"obfs":{},"optm":{}})") << int(FetchError::unableToDecode);
    // A refusal is well-formed JSON but reaches the caller as the same decoding error, without its
    // code.
    QTest::newRow("refusal") << reply(R"({"status":"error","error":{"code":1}})") << int(FetchError::unableToDecode);
    QTest::newRow("no content") << reply("", 204) << int(FetchError::noData);
    // The lambda is called on the spot because `truncate` has to be set on a finished override
    // before it can go into the row. The cut-off transfer ends in `noValue`, like a closed
    // connection.
    QTest::newRow("truncated") << [] {
        EndpointOverride o = reply(fixture(QStringLiteral("protocolparams.json")));
        o.truncate = true;
        return o;
    }() << int(FetchError::noValue);
    QTest::newRow("closed") << EndpointOverride::closed() << int(FetchError::noValue);
}

void TestApiServers::protocolParameters()
{
    QFETCH(EndpointOverride, answer);
    QFETCH(int, error);
    if (answer.body || answer.closeConnection)
        m_service.overrideEndpoint(kParameters, answer);
    const Result<VPNProtocolParameters, FetchError> result =
        apitest::await(APIManager::getProtocolParameters(kAlice, kAlicePassword));
    if (error < 0) {
        QVERIFY(result);
        QCOMPARE(result.value().optm.port, quint16(51821));
        QCOMPARE(result.value().pq, true);
    } else {
        QVERIFY(!result);
        QCOMPARE(int(result.error()), error);
    }
}

// The username is checked before the password, and both before anything visible happens: no
// notification is posted and no request is sent. The same fetcher can be used again after an
// error.
void TestApiServers::fetcherNeedsCredentialsBeforeAnything()
{
    int announced = 0;
    QObject context;
    platform::NotificationCenter::defaultCenter().addObserver(ServerManager::accountAvailableNotification, &context,
                                                              [&](const platform::Notification&) { ++announced; });
    ProtocolParametersFetcher fetcher;
    std::optional<OrvelError> error = apitest::await(fetcher.fetchParameters());
    QVERIFY(error && error->is(ParameterFetchError::noUsername));
    EnvironmentController::setUsername(kAlice);
    error = apitest::await(fetcher.fetchParameters());
    QVERIFY(error && error->is(ParameterFetchError::noPassword));
    QCOMPARE(announced, 0);
    QVERIFY(m_service.requests().isEmpty());
}

void TestApiServers::fetcherRefreshesIdentitiesAndStoresParameters()
{
    EnvironmentController::setUsername(kAlice);
    QVERIFY(KeyChainController::setPassword(kAlicePassword, kAlice));
    // Starts at -1 so that a final 0 proves two things: the notification was posted, and no
    // request had been made by then.
    int requestsWhenAnnounced = -1;
    QObject context;
    platform::NotificationCenter::defaultCenter().addObserver(
        ServerManager::accountAvailableNotification, &context,
        [&](const platform::Notification&) { requestsWhenAnnounced = int(m_service.requests().size()); });

    // `fetchParameters()` yields an optional error, so an empty result is success; hence the
    // negation here and in the tests below.
    QVERIFY(!apitest::await(ProtocolParametersFetcher().fetchParameters()));
    QCOMPARE(requestsWhenAnnounced, 0);
    // The identities come from the sign-in and the configuration from the parameter request, so
    // these checks cover both halves of the fetch.
    QCOMPARE(KeyChainController::getGetCryptoIds().value().first().id, QStringLiteral("a1"));
    QCOMPARE(KeyChainController::getGetObfsIds().value().first().id, QStringLiteral("b1"));
    QCOMPARE(KeyChainController::getVPNProtocolConfig().value().obfs.port, quint16(51820));
    QCOMPARE(m_service.requests(kParameters).constLast().json().value(QStringLiteral("password")).toString(), kAlicePassword);
}

void TestApiServers::fetcherWritesOnlyChangedIdentityLists()
{
    EnvironmentController::setUsername(kAlice);
    QVERIFY(KeyChainController::setPassword(kAlicePassword, kAlice));
    QVERIFY(!apitest::await(ProtocolParametersFetcher().fetchParameters()));

    // Installed after the first fetch, which has to write the lists. Only the repeat is counted,
    // and it receives the same lists and so must leave both items alone.
    KeychainWrites writes;
    QVERIFY(!apitest::await(ProtocolParametersFetcher().fetchParameters()));
    QCOMPARE(writes.writes.value(KeyChainController::cryptoIdsKey), 0);
    QCOMPARE(writes.writes.value(KeyChainController::obfsIdsKey), 0);

    // Empty lists in the reply leave the stored ones, and indexes are still picked for them.
    QJsonObject alice = testbed::ServiceFixture::fixtureAccount(kAlice);
    alice.insert(QStringLiteral("cryptoids"), QJsonArray());
    alice.insert(QStringLiteral("obfsids"), QJsonArray());
    m_service.putAccount(alice);
    // Two entries that differ from the account's own make it visible that the stored list
    // survived: the size stays 2.
    QVERIFY(KeyChainController::saveObfsIds({{"x1", "k1", "10.0.0.1"}, {"x2", "k2", "10.0.0.2"}}));
    // Without this, an index left by the first fetch could satisfy the last check even if nothing
    // were picked this time.
    platform::UserDefaults::standard().remove(StorageKeys::selectedObfsId);
    QVERIFY(!apitest::await(ProtocolParametersFetcher().fetchParameters()));
    QCOMPARE(KeyChainController::getGetCryptoIds().value().size(), 1);
    QCOMPARE(KeyChainController::getGetObfsIds().value().size(), 2);
    QVERIFY(platform::UserDefaults::standard().integer(StorageKeys::selectedObfsId));
}

void TestApiServers::fetcherTakesOverOnlyItsOwnDeviceLogin()
{
    EnvironmentController::setUsername(kAlice);
    QVERIFY(KeyChainController::setPassword(kAlicePassword, kAlice));

    // A pending exchange makes the sign-in a device login; its credential replaces the password.
    DeviceLogin::setExchangeName(QStringLiteral("  Living room TV \n"));
    QVERIFY(!apitest::await(ProtocolParametersFetcher().fetchParameters()));
    const QJsonObject login = m_service.requests(QStringLiteral("/login/v5/")).constLast().json();
    QCOMPARE(login.value(QStringLiteral("device_name")).toString(), QStringLiteral("Living room TV"));
    QCOMPARE(login.value(QStringLiteral("device_platform")).toString(), QStringLiteral("tvos"));
    // The parameter request of the same run already uses the new credential, so it has to be taken
    // over between the two requests.
    const QString handedOver = m_service.requests(kParameters).constLast().json().value(QStringLiteral("password")).toString();
    QVERIFY(!handedOver.isEmpty() && handedOver != kAlicePassword);
    QCOMPARE(KeyChainController::passwordText(kAlice), handedOver);
    QVERIFY(DeviceLogin::isDeviceLogin());
    QCOMPARE(DeviceLogin::accountName(), kAlice);
    // Ends the exchange; otherwise the next fetch would sign in as a device again and the second
    // half would test nothing new.
    DeviceLogin::setExchangeName(std::nullopt);

    // A reply that hands over a device login nobody asked for changes nothing.
    DeviceLogin::record(std::nullopt);
    QVERIFY(KeyChainController::setPassword(kAlicePassword, kAlice));
    // The reply has all the parts of a handover: another username, a password and a device. With
    // no exchange pending, the fetch still succeeds but keeps the stored username and password and
    // sends that password on.
    m_service.overrideEndpoint(
        QStringLiteral("/login/v5/"),
        EndpointOverride::json(200, {{QStringLiteral("status"), QStringLiteral("success")},
                                     {QStringLiteral("cryptoids"), QJsonArray()},
                                     {QStringLiteral("obfsids"), QJsonArray()},
                                     {QStringLiteral("username"), QStringLiteral("mallory@example.com")},
                                     {QStringLiteral("password"), QStringLiteral("taken-over")},
                                     {QStringLiteral("device"), QJsonObject{{QStringLiteral("id"), QStringLiteral("d1")},
                                                                           {QStringLiteral("name"), QStringLiteral("TV")},
                                                                           {QStringLiteral("account"), QStringLiteral("m")}}}}));
    QVERIFY(!apitest::await(ProtocolParametersFetcher().fetchParameters()));
    QCOMPARE(EnvironmentController::username(), kAlice);
    QCOMPARE(KeyChainController::passwordText(kAlice), kAlicePassword);
    QCOMPARE(m_service.requests(kParameters).constLast().json().value(QStringLiteral("password")).toString(), kAlicePassword);
}

void TestApiServers::fetcherKeepsStoredParametersOnABadReply()
{
    EnvironmentController::setUsername(kAlice);
    QVERIFY(KeyChainController::setPassword(kAlicePassword, kAlice));
    QVERIFY(!apitest::await(ProtocolParametersFetcher().fetchParameters()));
    // Kept as raw bytes, so that the later comparison notices any rewrite, even one that would
    // decode to similar parameters.
    const QByteArray stored = KeyChainController::fetchDataFromKeychain(KeyChainController::protocolConfigKey).value();

    // 70000 is above 65535, the largest value of a 16-bit port. That one field makes the whole
    // reply undecodable despite its "success" status, and nothing of it is stored.
    m_service.overrideEndpoint(kParameters, reply(R"({"status":"success","obfs":{"port":70000},"optm":{}})"));
    const std::optional<OrvelError> error = apitest::await(ProtocolParametersFetcher().fetchParameters());
    QVERIFY(error && error->is(FetchError::unableToDecode));
    QCOMPARE(KeyChainController::fetchDataFromKeychain(KeyChainController::protocolConfigKey).value(), stored);

    // The sign-in failing is no error: the given credentials go on to the parameter request.
    m_service.clearOverride(kParameters);
    m_service.overrideEndpoint(QStringLiteral("/login/v5/"), EndpointOverride::closed());
    QVERIFY(!apitest::await(ProtocolParametersFetcher().fetchParameters()));
}

// Gives the tests a QCoreApplication and its event loop without needing a display. The moc output
// is included below because the `Q_OBJECT` class is defined in this source file and not in a
// header.
QTEST_GUILESS_MAIN(TestApiServers)
#include "tst_apiservers.moc"
