// The catalogue over the real API client against the service stand-in: which list it loads for
// which answer, joined and retried requests, and the first-launch preferences.
#include "ApiTestSupport.h"
#include "CatalogueFakes.h"

#include "api/APIManager.h"
#include "catalogue/ServerEndpoints.h"
#include "catalogue/ServerManager.h"
#include "settings/EnvironmentController.h"
#include "settings/KeyChainController.h"

#include "platform/Clock.h"
#include "platform/HostReachability.h"
#include "platform/NotificationCenter.h"
#include "testbed/support/ServiceFixture.h"

#include <QSignalSpy>
#include <QTest>

using testbed::EndpointOverride;
using namespace apitest;

// The answer table further down carries an EndpointOverride as a column, and Qt Test stores column
// values through the meta-type system, so the type has to be declared to it.
Q_DECLARE_METATYPE(EndpointOverride)

namespace {

// The v3 list is the one asked for with stored credentials. The v2 list needs none, and it also
// serves as the fallback when v3 gives no usable list.
const QString kV2 = QStringLiteral("/servers/v2/");
const QString kV3 = QStringLiteral("/servers/v3/");
const QString kPrefs = QStringLiteral("/networkprefs/");
// Both counts are tied to the service fixture's data and change with it. They differ from each
// other and from the 104 built-in servers, so a size alone tells which list is loaded.
constexpr int kOpenServers = 20;
constexpr int kSignedInServers = 22; // the fixture's 26 entries less the four the client drops

// Builds an answer that breaks off part way. Only the truncate flag is set; everything else stays
// at the defaults of EndpointOverride.
EndpointOverride truncatedReply()
{
    EndpointOverride half;
    half.truncate = true;
    return half;
}

// Runs a refresh hook and turns its end into a bool, so that it can be awaited and checked like
// refreshServerList(). The result says only that the hook finished, not that a list was loaded.
// The hook is taken by value, which keeps it alive in the coroutine while it is suspended.
QCoro::Task<bool> runHook(ServerEndpoints::RefreshOperation hook)
{
    co_await hook();
    co_return true;
}

} // namespace

// One service runs for the whole class and is reset before each test, while the World is built
// anew each time. Credentials, caches and overrides are therefore set up inside the test that
// needs them.
class TestCatalogueService : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void signedInListFromTheService();
    void signedOutReadsTheOpenList();
    void demoServersCanBeReached();
    void serviceAnswers_data();
    void serviceAnswers();
    void delayedReplyIsJoined();
    void failedAttemptIsRetried();
    void accountAvailableLoadsTheSignedInList();
    void signInLoadsAListOfFiftyThousand();
    void firstLaunchPreferences();
    void listKeepsTheServicesDefaultUntilOneIsChosen();
    void selectionAndTheSharedDedicatedIPStore();

private:
    void signIn();
    std::unique_ptr<ServerManager> makeCatalogue(QList<double> retryDelays = {});

    std::unique_ptr<testbed::ServiceFixture> m_service;
    std::unique_ptr<World> m_world;
};

// A failure here makes Qt Test skip the test functions, so a service that could not start is
// reported once, with its own error text.
void TestCatalogueService::initTestCase()
{
    m_service = std::make_unique<testbed::ServiceFixture>();
    QVERIFY2(m_service->isRunning(), qPrintable(m_service->startError()));
}

// Runs before each test, and before each row of a data-driven one. The reset comes first, so the
// requests a test counts start from nothing and an override from the previous test no longer
// answers.
void TestCatalogueService::init()
{
    m_service->reset();
    m_world = std::make_unique<World>();
    platform::Clock::setShared(nullptr);
}

// Qt Test calls this after a failed test too. The service is checked while the World still exists,
// and only then is the World taken down.
void TestCatalogueService::cleanup()
{
    TESTBED_VERIFY_SERVICE_CLEAN(*m_service);
    m_world.reset();
}

// Being signed in takes two halves: the username in the environment and the password in the
// keychain under that same name. The last comparison shows that the manager finds both together. A
// failed check in here leaves only this helper, not the calling test, though the test is still
// marked as failed.
void TestCatalogueService::signIn()
{
    EnvironmentController::setUsername(kAlice);
    QVERIFY(KeyChainController::setPassword(kAlicePassword, kAlice));
    QCOMPARE(ServerManager::storedCredentials(), std::optional(ServerListCredentials {kAlice, kAlicePassword}));
}

// Starts from the live configuration but turns off the load at construction, so the requests a
// test counts are the ones it caused itself. With no retry delays a refresh makes a single
// attempt. The stored list is awaited before returning, so a test begins with a settled list.
std::unique_ptr<ServerManager> TestCatalogueService::makeCatalogue(QList<double> retryDelays)
{
    ServerManager::Configuration configuration = ServerManager::liveConfiguration();
    configuration.loadsServerListOnInit = false;
    configuration.retryDelays = std::move(retryDelays);
    auto catalogue = std::make_unique<ServerManager>(std::move(configuration));
    CatalogueFixture::awaitStoredList(*catalogue);
    return catalogue;
}

void TestCatalogueService::signedInListFromTheService()
{
    signIn();
    auto catalogue = makeCatalogue();
    QCOMPARE(catalogue->servers().size(), 104); // the built-in list until the service answers
    QVERIFY(await(catalogue->refreshServerList(true)));

    QCOMPARE(catalogue->servers().size(), kSignedInServers);
    QCOMPARE(catalogue->lastListSource(), std::optional(ServerManager::ListSource::v3));
    // Sorting the list again must change nothing, which proves that the manager already keeps it
    // in country order.
    QCOMPARE(ServerDescriptor::sortedByCountry(catalogue->servers()), catalogue->servers());
    QCOMPARE(m_service->requests(kV3).size(), 1);
    QCOMPARE(m_service->requests(kV3).first().json().value(QLatin1String("username")).toString(), kAlice);
    // A usable v3 answer ends the load, so the open list is not asked for as well.
    QVERIFY(m_service->requests(kV2).isEmpty());

    // The list's endpoints are in the process-wide table, and the list is in the user's cache.
    const ServerDescriptor netherlands = *catalogue->getServerByAddress(QStringLiteral("nl-ams-s1.orvel.test"));
    // host() gives an IP for the Amsterdam and Frankfurt servers but the server's own address for
    // the Tokyo one. Code that uses it must therefore accept a host name as well as an IP.
    QCOMPARE(ServerEndpoints::host(netherlands), QStringLiteral("192.0.2.10"));
    QCOMPARE(ServerEndpoints::spare(netherlands), std::optional(SpareMode::fallback));
    QCOMPARE(ServerEndpoints::host(*catalogue->getServerByAddress(QStringLiteral("de-fra-s1.orvel.test"))), QStringLiteral("192.0.2.20"));
    QCOMPARE(ServerEndpoints::host(*catalogue->getServerByAddress(QStringLiteral("jp-tyo-s1.orvel.test"))), QStringLiteral("jp-tyo-s1.orvel.test"));
    // The cache can be written after the refresh has reported success, so this polls instead of
    // comparing once.
    QTRY_COMPARE(ServerManager::storedServerList(ServerManager::persistentCacheDirectory()), catalogue->servers());
}

// Without stored credentials the manager goes straight to v2. The empty v3 log shows that it does
// not try the signed-in list first and fall back.
void TestCatalogueService::signedOutReadsTheOpenList()
{
    auto catalogue = makeCatalogue();
    QVERIFY(await(catalogue->refreshServerList(true)));
    QCOMPARE(catalogue->servers().size(), kOpenServers);
    QCOMPARE(catalogue->lastListSource(), std::optional(ServerManager::ListSource::v2));
    QVERIFY(m_service->requests(kV3).isEmpty());
}

void TestCatalogueService::demoServersCanBeReached()
{
    // What scripts/run shows: every server of both lists is kept by the client and can be reached
    // on this machine through its own connect IP, which leads back to that server.
    testbed::ServiceFixture demo(testbed::ServiceFixture::Mode::demo);
    QVERIFY2(demo.isRunning(), qPrintable(demo.startError()));
    platform::ResolvingHostReachability resolving;

    // A fresh app applies the first-launch preferences to its built-in list: the demo's default
    // server is in it, so it is selected before any list has come, and it is in both lists.
    auto fresh = makeCatalogue();
    QCOMPARE(fresh->servers().size(), 104);
    // The returned optional holds an error, so an empty one means success.
    QCOMPARE(await(fresh->fetchFirstLaunchServers()), std::optional<OrvelError>());
    QVERIFY(fresh->defaultServer());
    const QString defaultAddress = fresh->defaultServer()->address();
    // The signed-out round has to come first: signIn() stores credentials in the World, and they
    // would turn a later round into a signed-in one.
    for (const bool signedIn : {false, true}) {
        if (signedIn)
            signIn();
        auto catalogue = makeCatalogue();
        QVERIFY(await(catalogue->refreshServerList(true)));
        QCOMPARE(catalogue->lastListSource(), std::optional(signedIn ? ServerManager::ListSource::v3 : ServerManager::ListSource::v2));
        QCOMPARE(catalogue->servers().size(), signedIn ? kSignedInServers : kOpenServers);
        QVERIFY(catalogue->getServerByAddress(defaultAddress));
        // Collects the connect IPs to prove that they are distinct. If two servers shared one, the
        // set would hold 19 instead of 20 hosts, or 21 instead of 22.
        QSet<QString> hosts;
        for (const ServerDescriptor& server : catalogue->servers()) {
            const QString host = ServerEndpoints::host(server);
            QVERIFY2(host.startsWith(QLatin1String("127.")), qPrintable(server.address() + QStringLiteral(" -> ") + host));
            QVERIFY2(await(resolving.isReachable(host)), qPrintable(host));
            // The reverse lookup: from the connect IP alone the table must lead back to the
            // address of the same server.
            QCOMPARE(ServerEndpoints::address(host, EnvironmentController::standardDefaults()), server.address());
            hosts.insert(host);
        }
        QCOMPARE(hosts.size(), catalogue->servers().size());
    }
    TESTBED_VERIFY_SERVICE_CLEAN(demo);
}

// Each row gives one answer of the v3 endpoint and what must follow: whether the load succeeds,
// how often v2 is asked and how many servers remain. A result of 20 means the open list took over,
// and 104 means the built-in list was left alone.
void TestCatalogueService::serviceAnswers_data()
{
    QTest::addColumn<EndpointOverride>("signedInAnswer");
    QTest::addColumn<bool>("loaded");
    QTest::addColumn<int>("openRequests");
    QTest::addColumn<int>("servers");

    QTest::newRow("404: open list") << EndpointOverride::reply(404, "{}") << true << 1 << kOpenServers;
    QTest::newRow("empty list: open list, nothing wiped") << EndpointOverride::reply(200, R"({"servers":[]})") << true << 1 << kOpenServers;
    QTest::newRow("only dropped entries: open list") << EndpointOverride::reply(200, R"({"servers":[{"title":"x","address":"1.2.3.4","flag":"f","remoteid":"r"}]})")
                                                       << true << 1 << kOpenServers;
    // A refusal must not be covered up by the open list: v2 is not asked, the load fails and the
    // 104 built-in servers stay.
    QTest::newRow("403: refused") << EndpointOverride::reply(403, "{}") << false << 0 << 104;
    QTest::newRow("dropped connection") << EndpointOverride::closed() << false << 0 << 104;
    // Differs from the dropped connection above. There no answer came and the load fails, while a
    // reply that began but broke off leads on to the open list.
    QTest::newRow("truncated reply: open list") << truncatedReply() << true << 1 << kOpenServers;
}

// The override is in place before the refresh, so the first v3 request already meets it. Each row
// is checked four ways: the return value, the requests made, the list kept and the load state.
void TestCatalogueService::serviceAnswers()
{
    QFETCH(EndpointOverride, signedInAnswer);
    QFETCH(bool, loaded);
    QFETCH(int, openRequests);
    QFETCH(int, servers);
    signIn();
    m_service->overrideEndpoint(kV3, signedInAnswer);
    auto catalogue = makeCatalogue();
    QCOMPARE(await(catalogue->refreshServerList(true)), loaded);
    // One attempt; the HTTP client may resend a request whose connection was dropped unanswered.
    QVERIFY(!m_service->requests(kV3).isEmpty());
    // The exact count tells a fallback (1) from a failure that stopped at v3 (0).
    QCOMPARE(m_service->requests(kV2).size(), openRequests);
    QCOMPARE(catalogue->servers().size(), servers);
    QCOMPARE(catalogue->serverListLoadState(), loaded ? ServerListLoadState::loaded : ServerListLoadState::failed);
}

void TestCatalogueService::delayedReplyIsJoined()
{
    signIn();
    // The delay keeps the first request open while the other two callers arrive.
    m_service->overrideEndpoint(kV3, EndpointOverride::delayed(300));
    auto catalogue = makeCatalogue();
    // QCoro tasks start running when they are called, not when they are awaited. All three are
    // therefore under way before the first await, and they must share one request.
    auto first = catalogue->refreshServerList(true);
    auto second = runHook(ServerEndpoints::refresh());
    auto third = catalogue->refreshServerList(false);
    QVERIFY(await(std::move(first)));
    QVERIFY(await(std::move(second)));
    QVERIFY(await(std::move(third)));
    QCOMPARE(m_service->requests(kV3).size(), 1);
    QCOMPARE(catalogue->servers().size(), kSignedInServers);
}

// The first v3 request gets a 503 and, as the override counts for one use only, the second gets
// the normal list. That makes two requests and 22 servers: the retry went to v3 again and did not
// settle for the open list. The second delay of 0.05 is not needed.
void TestCatalogueService::failedAttemptIsRetried()
{
    signIn();
    EndpointOverride failOnce = EndpointOverride::reply(503, "{}");
    failOnce.times = 1;
    m_service->overrideEndpoint(kV3, failOnce);
    auto catalogue = makeCatalogue({0.05, 0.05});
    QVERIFY(await(catalogue->refreshServerList(false)));
    QCOMPARE(m_service->requests(kV3).size(), 2);
    QCOMPARE(catalogue->servers().size(), kSignedInServers);
}

void TestCatalogueService::accountAvailableLoadsTheSignedInList()
{
    auto catalogue = makeCatalogue();
    QVERIFY(await(catalogue->refreshServerList(true)));
    QCOMPARE(catalogue->lastListSource(), std::optional(ServerManager::ListSource::v2));

    signIn();
    // The spy is made after the signed-out load, so its count starts at 0 and the single signal
    // belongs to the notification.
    QSignalSpy lists(catalogue.get(), &ServerManager::serversChanged);
    // Storing credentials has not changed the loaded list. The notification sets off the reload,
    // and nothing is returned to await, hence the polling below.
    platform::NotificationCenter::defaultCenter().post(ServerManager::accountAvailableNotification);
    QTRY_COMPARE(lists.size(), 1);
    QCOMPARE(catalogue->lastListSource(), std::optional(ServerManager::ListSource::v3));
    QCOMPARE(catalogue->servers().size(), kSignedInServers);
}

// A list the size of the real service's, made by the service at start: signed in, the app
// receives and keeps all of it.
void TestCatalogueService::signInLoadsAListOfFiftyThousand()
{
    constexpr int servers = 50000;
    testbed::ServiceFixture large(testbed::ServiceFixture::Mode::tests, servers);
    QVERIFY2(large.isRunning(), qPrintable(large.startError()));
    auto catalogue = makeCatalogue();
    // The login goes through the API first. signIn() then stores the credentials, which must be
    // there before the notification is posted, because the reload it causes reads them.
    QCOMPARE(await(APIManager::loginWith(kAlice, kAlicePassword, std::nullopt)).kind(), Response<LoginResponse>::Case::success);
    signIn();
    QSignalSpy lists(catalogue.get(), &ServerManager::serversChanged);
    platform::NotificationCenter::defaultCenter().post(ServerManager::accountAvailableNotification);
    QTRY_COMPARE(lists.size(), 1);
    QCOMPARE(catalogue->lastListSource(), std::optional(ServerManager::ListSource::v3));
    QCOMPARE(catalogue->servers().size(), servers);
    // The size alone would also fit a list padded with repeats, so one high-numbered address is
    // looked up as well.
    QVERIFY(catalogue->getServerByAddress(QStringLiteral("n49999.uk-lon-s1.orvel.test")));
    TESTBED_VERIFY_SERVICE_CLEAN(large);
}

// Applies good preferences first and a broken answer second. The second call must report its error
// and leave the default from the first in place.
void TestCatalogueService::firstLaunchPreferences()
{
    signIn();
    auto catalogue = makeCatalogue();
    QVERIFY(await(catalogue->refreshServerList(true)));
    QCOMPARE(await(catalogue->fetchFirstLaunchServers()), std::optional<OrvelError>());
    QCOMPARE(catalogue->defaultServer()->address(), QStringLiteral("de-fra-s1.orvel.test"));
    QStringList favourites;
    for (const ServerDescriptor& server : catalogue->favoriteServers())
        favourites << server.address();
    QCOMPARE(favourites, QStringList({"se-sto-s1.orvel.test", "ch-zrh-s1.orvel.test"}));
    QCOMPARE(m_service->requests(kPrefs).first().method, QStringLiteral("GET"));

    // Valid JSON with status 200 but the wrong shape, so the failure comes from decoding and not
    // from the transport.
    m_service->overrideEndpoint(kPrefs, EndpointOverride::reply(200, "[1,2]"));
    const std::optional<OrvelError> error = await(catalogue->fetchFirstLaunchServers());
    QVERIFY(error);
    QVERIFY(error->is(APIManager::ProtocolFetchError::unableToDecode));
    QCOMPARE(catalogue->defaultServer()->address(), QStringLiteral("de-fra-s1.orvel.test"));
}

// A new user whose network preferences failed gets the server the list itself flags as the
// default (not the first of the list), kept by the cache; a default chosen later rules the flags
// of the next load.
void TestCatalogueService::listKeepsTheServicesDefaultUntilOneIsChosen()
{
    // The flagged server is the middle one of three, so neither taking the first nor taking the
    // last would pass.
    signIn();
    m_service->overrideEndpoint(kV3, EndpointOverride::reply(200, R"({"servers":[
        {"title":"Austria","address":"at-vie-s1.orvel.test","flag":"f","remoteid":"r"},
        {"title":"Sweden","address":"se-sto-s1.orvel.test","flag":"f","remoteid":"r","isDefault":true},
        {"title":"Switzerland","address":"ch-zrh-s1.orvel.test","flag":"f","remoteid":"r"}]})"));
    m_service->overrideEndpoint(kPrefs, EndpointOverride::reply(500, "{}"));
    auto catalogue = makeCatalogue();
    QVERIFY(await(catalogue->refreshServerList(true)));
    // The optional holds an error here, so this check demands that the preferences fail.
    QVERIFY(await(catalogue->fetchFirstLaunchServers()));
    // Comparing the whole list of flagged addresses also proves that no second server carries the
    // flag.
    QCOMPARE(flaggedIn(catalogue->servers()), QStringList {QStringLiteral("se-sto-s1.orvel.test")});
    QCOMPARE(catalogue->defaultServer()->address(), QStringLiteral("se-sto-s1.orvel.test"));
    const QString cacheDirectory = ServerManager::persistentCacheDirectory();
    QTRY_COMPARE(flaggedIn(ServerManager::storedServerList(cacheDirectory)), QStringList {QStringLiteral("se-sto-s1.orvel.test")});

    catalogue->didSelectServer(*catalogue->getServerByAddress(QStringLiteral("ch-zrh-s1.orvel.test")));
    // The override still answers and flags Sweden again, so the flag on Switzerland can only come
    // from the user's choice.
    QVERIFY(await(catalogue->refreshServerList(true)));
    QCOMPARE(flaggedIn(catalogue->servers()), QStringList {QStringLiteral("ch-zrh-s1.orvel.test")});
}

void TestCatalogueService::selectionAndTheSharedDedicatedIPStore()
{
    signIn();
    auto catalogue = makeCatalogue();
    QVERIFY(await(catalogue->refreshServerList(true)));
    // A copy, not a reference: it is still needed after the catalogue is destroyed further down.
    const ServerDescriptor sweden = *catalogue->getServerByAddress(QStringLiteral("se-sto-s1.orvel.test"));
    catalogue->didSelectServer(sweden);
    QCOMPARE(catalogue->launchServer()->address(), sweden.address());
    // Choosing an ordinary server must leave no dedicated IP selected in the shared store.
    QVERIFY(!DedicatedIPs::shared().selectedId());
    // The next start reads the default back from the cache.
    catalogue.reset();
    auto restarted = makeCatalogue();
    // The new manager has made no refresh, so this default comes from what was stored and not from
    // the service.
    QCOMPARE(restarted->defaultServer()->address(), sweden.address());
}

// Runs the tests under a QCoreApplication: they need an event loop for the network and the
// coroutines but no display. The moc include after it is required because the Q_OBJECT class is
// declared in this source file.
QTEST_GUILESS_MAIN(TestCatalogueService)
#include "tst_catalogue_service.moc"
