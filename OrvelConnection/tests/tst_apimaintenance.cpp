#include "ApiTestSupport.h"

#include "accounts/RegisterCheckService.h"
#include "api/APIManager.h"

#include "testbed/support/ServiceFixture.h"

#include <QJsonDocument>
#include <QNetworkInformation>
#include <QNetworkReply>
#include <QTest>

using testbed::EndpointOverride;
using GeoCase = Response<GeolocationData>::Case;
using BoolCase = Response<bool>::Case;
using DeleteCase = Response<NoValue>::Case;
using CheckCase = Response<RegisterCheck>::Case;

Q_DECLARE_METATYPE(EndpointOverride)
Q_DECLARE_METATYPE(GeoCase)
Q_DECLARE_METATYPE(BoolCase)
Q_DECLARE_METATYPE(DeleteCase)
Q_DECLARE_METATYPE(RegisterCheck)

using namespace apitest;

namespace {


EndpointOverride reply(const QByteArray& body, int status = 200)
{
    return EndpointOverride::reply(status, body);
}

} // namespace

class TestApiMaintenance : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void geolocation_data();
    void geolocation();
    void breachScannerCallHandsOverTheRawReply();
    void scannerStatus_data();
    void scannerStatus();
    void scannerSwitch_data();
    void scannerSwitch();
    void clientArea_data();
    void clientArea();
    void accountDeletion_data();
    void accountDeletion();
    void registerCheck_data();
    void registerCheck();
    void reachabilityProbeIsInjectable();
    void serviceReportsWhatTheClientGotWrong();

private:
    testbed::ServiceFixture m_service;
    std::unique_ptr<apitest::World> m_world;
};

void TestApiMaintenance::initTestCase()
{
    QVERIFY2(m_service.isRunning(), qPrintable(m_service.startError()));
}

void TestApiMaintenance::init()
{
    m_world = std::make_unique<apitest::World>();
    m_service.reset();
}

void TestApiMaintenance::cleanup()
{
    apitest::settle();
    TESTBED_VERIFY_SERVICE_CLEAN(m_service);
    m_world.reset();
}

void TestApiMaintenance::geolocation_data()
{
    QTest::addColumn<EndpointOverride>("answer");
    QTest::addColumn<GeoCase>("outcome");

    QTest::newRow("fixture") << EndpointOverride() << GeoCase::success;
    QTest::newRow("status carried, HTTP status not read")
        << reply(R"({"ip":"1.2.3.4","location":"x","isp":"y","status":"fail"})", 500) << GeoCase::success;
    QTest::newRow("no isp") << reply(R"({"ip":"1.2.3.4","location":"x","status":"success"})") << GeoCase::unknown;
    QTest::newRow("not json") << reply("<html>") << GeoCase::unknown;
    QTest::newRow("no content") << reply("", 204) << GeoCase::unknown;
    QTest::newRow("empty 200") << reply("") << GeoCase::noConnection;
    QTest::newRow("closed") << EndpointOverride::closed() << GeoCase::noConnection;
}

void TestApiMaintenance::geolocation()
{
    QFETCH(EndpointOverride, answer);
    QFETCH(GeoCase, outcome);
    if (answer.body || answer.closeConnection)
        m_service.overrideEndpoint(QStringLiteral("/geolocateip/v2/"), answer);
    const auto response = apitest::complete<Response<GeolocationData>>(
        [](std::function<void(Response<GeolocationData>)> done) { APIManager::geolocateIp(QStringLiteral("fr"), done); });
    QVERIFY(response);
    QCOMPARE(response->kind(), outcome);
    if (!answer.body && outcome == GeoCase::success) {
        QCOMPARE(response->value(), (GeolocationData{QStringLiteral("203.0.113.77"), QStringLiteral("Amsterdam, Netherlands"),
                                                     QStringLiteral("Orvel Test Network"), QStringLiteral("Looked up by the test service")}));
    }
    const QJsonObject sent = m_service.requests(QStringLiteral("/geolocateip/v2/")).constLast().json();
    QCOMPARE(sent.value(QStringLiteral("accesskey")).toString(), testbed::ServiceFixture::geolocationKey());
    QCOMPARE(sent.value(QStringLiteral("language")).toString(), QStringLiteral("fr"));
}

void TestApiMaintenance::breachScannerCallHandsOverTheRawReply()
{
    const QJsonObject parameters{{QStringLiteral("username"), kDemo}, {QStringLiteral("password"), kDemoPassword}};
    APIManager::BreachScannerReply answer = apitest::await(APIManager::breachScanner(BreachScannerCall::list, parameters));
    QCOMPARE(answer.status, 200);
    QCOMPARE(QJsonDocument::fromJson(*answer.body).object().value(QStringLiteral("status")).toString(),
             QStringLiteral("success"));

    m_service.overrideEndpoint(QStringLiteral("/dbs/breaches/emails/"), reply("not read", 418));
    answer = apitest::await(APIManager::breachScanner(BreachScannerCall::addEmail, parameters));
    QCOMPARE(answer.status, 418);
    QCOMPARE(*answer.body, QByteArray("not read"));

    m_service.overrideEndpoint(QStringLiteral("/dbs/breaches/"), EndpointOverride::closed());
    answer = apitest::await(APIManager::breachScanner(BreachScannerCall::list, parameters));
    QVERIFY(!answer.status && !answer.body);
}

void TestApiMaintenance::scannerStatus_data()
{
    QTest::addColumn<QString>("username");
    QTest::addColumn<QString>("password");
    QTest::addColumn<EndpointOverride>("answer");
    QTest::addColumn<BoolCase>("outcome");
    QTest::addColumn<bool>("active");

    QTest::newRow("active") << kAlice << kAlicePassword << EndpointOverride() << BoolCase::success << true;
    QTest::newRow("inactive") << kDemo << kDemoPassword << EndpointOverride() << BoolCase::success << false;
    QTest::newRow("wrong password") << kAlice << "nope" << EndpointOverride() << BoolCase::wrongUsernameOrPassword << false;
    QTest::newRow("200 without active") << kAlice << kAlicePassword << reply(R"({"status":"success"})")
                                        << BoolCase::unknown << false;
    QTest::newRow("other code") << kAlice << kAlicePassword << reply(R"({"status":"error","error":{"code":"7"}})", 400)
                                << BoolCase::unknown << false;
    QTest::newRow("closed") << kAlice << kAlicePassword << EndpointOverride::closed() << BoolCase::noConnection << false;
}

void TestApiMaintenance::scannerStatus()
{
    QFETCH(QString, username);
    QFETCH(QString, password);
    QFETCH(EndpointOverride, answer);
    QFETCH(BoolCase, outcome);
    QFETCH(bool, active);
    if (answer.body || answer.closeConnection)
        m_service.overrideEndpoint(QStringLiteral("/dbs/status/"), answer);
    const Response<bool> response = apitest::await(APIManager::checkDBSStatus(username, password));
    QCOMPARE(response.kind(), outcome);
    if (response.isSuccess())
        QCOMPARE(response.value(), active);
}

void TestApiMaintenance::scannerSwitch_data()
{
    QTest::addColumn<QString>("username");
    QTest::addColumn<QString>("password");
    QTest::addColumn<EndpointOverride>("answer");
    QTest::addColumn<BoolCase>("outcome");
    QTest::addColumn<bool>("value");

    QTest::newRow("switched") << kDemo << kDemoPassword << EndpointOverride() << BoolCase::success << true;
    QTest::newRow("not in the plan: 403") << kTwoFactor << kTwoFactorPassword << EndpointOverride() << BoolCase::success
                                          << false;
    QTest::newRow("wrong password") << kDemo << "nope" << EndpointOverride() << BoolCase::wrongUsernameOrPassword << false;
    QTest::newRow("500 with code 1") << kDemo << kDemoPassword << reply(R"({"status":"error","error":{"code":1}})", 500)
                                     << BoolCase::wrongUsernameOrPassword << false;
    QTest::newRow("500 without body") << kDemo << kDemoPassword << reply("", 500) << BoolCase::unknown << false;
    QTest::newRow("closed") << kDemo << kDemoPassword << EndpointOverride::closed() << BoolCase::unknown << false;
}

void TestApiMaintenance::scannerSwitch()
{
    QFETCH(QString, username);
    QFETCH(QString, password);
    QFETCH(EndpointOverride, answer);
    QFETCH(BoolCase, outcome);
    QFETCH(bool, value);
    if (answer.body || answer.closeConnection) {
        m_service.overrideEndpoint(QStringLiteral("/dbs/activate/"), answer);
        m_service.overrideEndpoint(QStringLiteral("/dbs/deactivate/"), answer);
    }
    Response<bool> response = apitest::await(APIManager::activateDBS(username, password));
    QCOMPARE(response.kind(), outcome);
    if (response.isSuccess())
        QCOMPARE(response.value(), value);
    response = apitest::await(APIManager::deactivateDBS(username, password));
    QCOMPARE(response.kind(), outcome);
}

void TestApiMaintenance::clientArea_data()
{
    QTest::addColumn<QString>("username");
    QTest::addColumn<QString>("password");
    QTest::addColumn<EndpointOverride>("answer");
    QTest::addColumn<BoolCase>("outcome");

    QTest::newRow("created") << kAlice << kAlicePassword << EndpointOverride() << BoolCase::success;
    QTest::newRow("unknown user: code 2") << "nobody@example.com" << "x" << EndpointOverride() << BoolCase::invalidUsername;
    QTest::newRow("code 1 is unknown") << kAlice << "nope" << EndpointOverride() << BoolCase::unknown;
    QTest::newRow("empty 200") << kAlice << kAlicePassword << reply("") << BoolCase::unknown;
    QTest::newRow("closed") << kAlice << kAlicePassword << EndpointOverride::closed() << BoolCase::noConnection;
}

void TestApiMaintenance::clientArea()
{
    QFETCH(QString, username);
    QFETCH(QString, password);
    QFETCH(EndpointOverride, answer);
    QFETCH(BoolCase, outcome);
    if (answer.body || answer.closeConnection)
        m_service.overrideEndpoint(QStringLiteral("/createclientarea/v1/"), answer);
    const auto response = apitest::complete<Response<bool>>([&](std::function<void(Response<bool>)> done) {
        APIManager::createClientArea(username, QStringLiteral("a@example.com"), password, done);
    });
    QVERIFY(response);
    QCOMPARE(response->kind(), outcome);
    const QJsonObject sent = m_service.requests(QStringLiteral("/createclientarea/v1/")).constLast().json();
    QCOMPARE(sent.value(QStringLiteral("password")).toString(), *APIManager::hashedPassword(password));
}

void TestApiMaintenance::accountDeletion_data()
{
    QTest::addColumn<QString>("password");
    QTest::addColumn<EndpointOverride>("answer");
    QTest::addColumn<DeleteCase>("outcome");

    QTest::newRow("deleted") << kAlicePassword << EndpointOverride() << DeleteCase::success;
    QTest::newRow("wrong password: 401") << "nope" << EndpointOverride() << DeleteCase::authenticationError;
    QTest::newRow("204 is not 200") << kAlicePassword << reply("", 204) << DeleteCase::unknown;
    QTest::newRow("500") << kAlicePassword << reply(R"({"status":"error","error":{"code":"0"}})", 500)
                         << DeleteCase::unknown;
    QTest::newRow("closed") << kAlicePassword << EndpointOverride::closed() << DeleteCase::unknown;
}

void TestApiMaintenance::accountDeletion()
{
    QFETCH(QString, password);
    QFETCH(EndpointOverride, answer);
    QFETCH(DeleteCase, outcome);
    if (answer.body || answer.closeConnection)
        m_service.overrideEndpoint(QStringLiteral("/deleteaccount/"), answer);
    QCOMPARE(apitest::await(APIManager::deleteAccount(kAlice, password)).kind(), outcome);
    if (!answer.body && !answer.closeConnection)
        QCOMPARE(m_service.account(kAlice).isEmpty(), outcome == DeleteCase::success);
}

void TestApiMaintenance::registerCheck_data()
{
    QTest::addColumn<QString>("email");
    QTest::addColumn<EndpointOverride>("answer");
    QTest::addColumn<int>("outcome");
    QTest::addColumn<RegisterCheck>("check");

    QTest::newRow("taken") << kAlice << EndpointOverride() << int(CheckCase::success) << RegisterCheck{true, std::nullopt, false};
    QTest::newRow("typo") << "new@gmial.com" << EndpointOverride() << int(CheckCase::success)
                          << RegisterCheck{false, QStringLiteral("new@gmail.com"), false};
    QTest::newRow("disposable") << "x@mailinator.com" << EndpointOverride() << int(CheckCase::success)
                                << RegisterCheck{false, std::nullopt, true};
    QTest::newRow("empty suggestion, no disposable")
        << "a@b.c" << reply(R"({"status":"success","taken":true,"suggest":""})") << int(CheckCase::success)
        << RegisterCheck{true, std::nullopt, false};
    QTest::newRow("no taken") << "a@b.c" << reply(R"({"status":"success","suggest":"x@y.z","disposable":true})")
                              << int(CheckCase::unknown) << RegisterCheck{};
    QTest::newRow("refused") << "nonsense" << EndpointOverride() << int(CheckCase::refused) << RegisterCheck{};
    QTest::newRow("empty body with a response") << "a@b.c" << reply("", 500) << int(CheckCase::unknown) << RegisterCheck{};
    QTest::newRow("closed") << "a@b.c" << EndpointOverride::closed() << int(CheckCase::noConnection) << RegisterCheck{};
}

void TestApiMaintenance::registerCheck()
{
    QFETCH(QString, email);
    QFETCH(EndpointOverride, answer);
    QFETCH(int, outcome);
    QFETCH(RegisterCheck, check);
    if (answer.body || answer.closeConnection)
        m_service.overrideEndpoint(QStringLiteral("/register/check/v1/"), answer);
    const Response<RegisterCheck> response = apitest::await(RegisterCheckService::check(email));
    QCOMPARE(int(response.kind()), outcome);
    if (response.isSuccess())
        QCOMPARE(response.value(), check);
    QCOMPARE(m_service.requests(QStringLiteral("/register/check/v1/")).constLast().json(),
             QJsonObject({{QStringLiteral("email"), email}}));
}

void TestApiMaintenance::reachabilityProbeIsInjectable()
{
    APIManager::setReachabilityProbe([] { return false; });
    QVERIFY(!APIManager::isConnectedToInternet());
    APIManager::setReachabilityProbe([] { return true; });
    QVERIFY(APIManager::isConnectedToInternet());
    APIManager::setReachabilityProbe({});
    // Without a backend that knows better the state is unknown, which counts as online.
    if (!QNetworkInformation::instance()
        || QNetworkInformation::instance()->reachability() == QNetworkInformation::Reachability::Unknown)
        QVERIFY(APIManager::isConnectedToInternet());
}

void TestApiMaintenance::serviceReportsWhatTheClientGotWrong()
{
    // The stand-in fails a test whose client sends the wrong password form or calls what it does not know.
    apitest::await(APIManager::send(APIRequest::status(
        {{QStringLiteral("username"), kAlice}, {QStringLiteral("password"), kAlicePassword}})));
    QNetworkRequest unknown = APIRequest::login({}).toNetworkRequest();
    unknown.setUrl(m_service.baseUrl().resolved(QUrl(QStringLiteral("/no/such/call/"))));
    QNetworkReply* reply = APIManager::session()->post(unknown, QByteArray("{}"));
    QTRY_VERIFY(reply->isFinished());
    reply->deleteLater();
    const QStringList problems = m_service.problems();
    QCOMPARE(problems.size(), 2);
    QVERIFY2(problems.first().contains(QStringLiteral("/status/v3/")) && problems.first().contains(QStringLiteral("hash")),
             qPrintable(problems.first()));
    QVERIFY2(problems.last().contains(QStringLiteral("unexpected request POST /no/such/call/")), qPrintable(problems.last()));
    m_service.reset();
}

QTEST_GUILESS_MAIN(TestApiMaintenance)
#include "tst_apimaintenance.moc"
