#include "api/APIBase.h"
#include "api/APIManager.h"
#include "api/APIRefusal.h"
#include "api/APIRequest.h"
#include "api/ClientPlatform.h"
#include "api/MainBundle.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>

#include <functional>

using namespace std::chrono_literals;

Q_DECLARE_METATYPE(APIRequest)
Q_DECLARE_METATYPE(APIRefusal::Kind)

class TestApiRequest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void requestTable_data();
    void requestTable();
    void clientHeaders();
    void versionHeaderOnlyOnSignedInListAndSpare();
    void channelOnlyForDirectBuilds_data();
    void channelOnlyForDirectBuilds();
    void userAgent_data();
    void userAgent();
    void timeoutLimitShortensButNeverLengthens();

    void hashMatchesIndependentVectors();
    void baseAddressAcceptsHttpsAndLoopbackHttpOnly_data();
    void baseAddressAcceptsHttpsAndLoopbackHttpOnly();
    void serviceUrlKeepsTheBaseHost_data();
    void serviceUrlKeepsTheBaseHost();

    void refusalReading_data();
    void refusalReading();
    void refusalKinds_data();
    void refusalKinds();
    void errorCodesAndTheirIntegerReading();

    void awaitedCompletionEndsItsWaiterOnce();
};

void TestApiRequest::init()
{
    MainBundle::reset();
    APIManager::resetTimeoutLimit();
    qunsetenv("ORVEL_API_BASE_URL");
}

void TestApiRequest::cleanup()
{
    MainBundle::reset();
    APIManager::resetTimeoutLimit();
}

void TestApiRequest::requestTable_data()
{
    QTest::addColumn<APIRequest>("request");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<int>("seconds");

    const QJsonObject p{{QStringLiteral("k"), 1}};
    QTest::newRow("v2") << APIRequest::serversList(p) << "/servers/v2/" << QByteArray("POST") << 20;
    QTest::newRow("v3") << APIRequest::serversListV3(p) << "/servers/v3/" << QByteArray("POST") << 20;
    QTest::newRow("spare") << APIRequest::spareServer(p) << "/servers/spare/v1/" << QByteArray("POST") << 8;
    QTest::newRow("login") << APIRequest::login(p) << "/login/v5/" << QByteArray("POST") << 60;
    QTest::newRow("status") << APIRequest::status(p) << "/status/v3/" << QByteArray("POST") << 60;
    QTest::newRow("geolocate") << APIRequest::geolocateIp(p) << "/geolocateip/v2/" << QByteArray("POST") << 15;
    QTest::newRow("client area") << APIRequest::createClientArea(p) << "/createclientarea/v1/" << QByteArray("POST") << 60;
    QTest::newRow("delete") << APIRequest::deleteAccount(p) << "/deleteaccount/" << QByteArray("POST") << 60;
    QTest::newRow("dbs status") << APIRequest::dbsStatus(p) << "/dbs/status/" << QByteArray("POST") << 60;
    QTest::newRow("dbs on") << APIRequest::activateDBS(p) << "/dbs/activate/" << QByteArray("POST") << 60;
    QTest::newRow("dbs off") << APIRequest::deactivateDBS(p) << "/dbs/deactivate/" << QByteArray("POST") << 60;
    QTest::newRow("breach list") << APIRequest::breachScanner(BreachScannerCall::list, p) << "/dbs/breaches/"
                                 << QByteArray("POST") << 60;
    QTest::newRow("breach add") << APIRequest::breachScanner(BreachScannerCall::addEmail, p) << "/dbs/breaches/emails/"
                                << QByteArray("POST") << 60;
    QTest::newRow("breach resend") << APIRequest::breachScanner(BreachScannerCall::resendEmail, p)
                                   << "/dbs/breaches/emails/resend/" << QByteArray("POST") << 60;
    QTest::newRow("parameters") << APIRequest::protocolParameters(p) << "/protocolparams/" << QByteArray("POST") << 60;
    QTest::newRow("register check") << APIRequest::restore(RestoreCall::registerCheck, p) << "/register/check/v1/"
                                    << QByteArray("POST") << 60;
    QTest::newRow("change email") << APIRequest::restore(RestoreCall::changeEmail, p) << "/account/email/v1/"
                                  << QByteArray("POST") << 60;
    QTest::newRow("device poll") << APIRequest::device(DeviceCall::poll, p) << "/device/poll/v1/" << QByteArray("POST") << 60;
    QTest::newRow("device sign-out") << APIRequest::device(DeviceCall::signOut, p) << "/device/signout/v1/"
                                     << QByteArray("POST") << 8;
    QTest::newRow("device list") << APIRequest::device(DeviceCall::list, p) << "/devices/list/v1/" << QByteArray("POST") << 60;
    QTest::newRow("device revoke") << APIRequest::device(DeviceCall::revoke, p) << "/devices/revoke/v1/"
                                   << QByteArray("POST") << 60;
    QTest::newRow("ultra join check") << APIRequest::ultra(UltraCall::joinCheck, p) << "/ultra/join/check/v1/"
                                      << QByteArray("POST") << 60;
    QTest::newRow("ultra port close") << APIRequest::ultra(UltraCall::portClose, p) << "/ultra/port/close/v1/"
                                      << QByteArray("POST") << 60;
    QTest::newRow("network prefs") << APIRequest::firstLaunchServers() << "/networkprefs/" << QByteArray("GET") << 60;
}

void TestApiRequest::requestTable()
{
    QFETCH(APIRequest, request);
    QFETCH(QString, path);
    QFETCH(QByteArray, method);
    QFETCH(int, seconds);

    QCOMPARE(request.path(), path);
    QCOMPARE(request.method(), method);
    QCOMPARE(request.timeout(), std::chrono::milliseconds(std::chrono::seconds(seconds)));
    const QNetworkRequest network = request.toNetworkRequest();
    QCOMPARE(network.url().toString(), APIBase::builtIn().toString() + path);
    QCOMPARE(network.transferTimeout(), seconds * 1000);
    if (method == "GET") {
        QVERIFY(request.body().isEmpty());
        QVERIFY(!network.header(QNetworkRequest::ContentTypeHeader).isValid());
    } else {
        QCOMPARE(QJsonDocument::fromJson(request.body()).object(), QJsonObject({{QStringLiteral("k"), 1}}));
        QCOMPARE(network.header(QNetworkRequest::ContentTypeHeader).toString(), QStringLiteral("application/json"));
    }
}

void TestApiRequest::clientHeaders()
{
    const QNetworkRequest network = APIRequest::login({}).toNetworkRequest();
    QCOMPARE(network.rawHeader("User-Agent"), ClientUserAgent::value().toUtf8());
    QCOMPARE(network.rawHeader("X-Orvel-Platform"), QByteArray("macos"));
    QCOMPARE(network.rawHeader("X-Orvel-Channel"), QByteArray("macos_direct"));
    QVERIFY(!network.hasRawHeader("Authorization"));
}

void TestApiRequest::versionHeaderOnlyOnSignedInListAndSpare()
{
    MainBundle::setInfo({QStringLiteral("com.quenlo.orvel.direct"), QStringLiteral("3.2.1"), QStringLiteral("77")});
    QCOMPARE(APIRequest::serversListV3({}).toNetworkRequest().rawHeader("X-Orvel-Version"), QByteArray("3.2.1"));
    QCOMPARE(APIRequest::spareServer({}).toNetworkRequest().rawHeader("X-Orvel-Version"), QByteArray("3.2.1"));
    QVERIFY(!APIRequest::serversList({}).toNetworkRequest().hasRawHeader("X-Orvel-Version"));
    QVERIFY(!APIRequest::login({}).toNetworkRequest().hasRawHeader("X-Orvel-Version"));
    // Read at every request: a bundle without a short version sends none.
    MainBundle::setInfo({QStringLiteral("com.quenlo.orvel.direct"), std::nullopt, QStringLiteral("77")});
    QVERIFY(!APIRequest::serversListV3({}).toNetworkRequest().hasRawHeader("X-Orvel-Version"));
    // A caller that sends the header sends it empty when there is no version (the feed does).
    const QUrl url(QStringLiteral("https://api.example/messages/v1/"));
    const QNetworkRequest empty = APIRequest::clientRequest(url, {std::nullopt, QString(), true});
    QVERIFY(empty.hasRawHeader("X-Orvel-Version"));
    QCOMPARE(empty.rawHeader("X-Orvel-Version"), QByteArray(""));
    QVERIFY(!APIRequest::clientRequest(url, {std::nullopt, std::nullopt, true}).hasRawHeader("X-Orvel-Version"));
}

void TestApiRequest::channelOnlyForDirectBuilds_data()
{
    QTest::addColumn<QString>("identifier");
    QTest::addColumn<bool>("hasChannel");
    QTest::newRow("direct") << "com.quenlo.orvel.direct" << true;
    QTest::newRow("contains only") << "com.quenlo.orvel.direct.beta" << false;
    QTest::newRow("store build") << "com.quenlo.orvel" << false;
    QTest::newRow("none") << QString() << false;
}

void TestApiRequest::channelOnlyForDirectBuilds()
{
    QFETCH(QString, identifier);
    QFETCH(bool, hasChannel);
    MainBundle::setInfo({identifier.isNull() ? std::nullopt : std::optional<QString>(identifier), QStringLiteral("1"),
                         QStringLiteral("1")});
    QCOMPARE(ClientPlatform::channel().has_value(), hasChannel);
    QCOMPARE(APIRequest::status({}).toNetworkRequest().hasRawHeader("X-Orvel-Channel"), hasChannel);
}

void TestApiRequest::userAgent_data()
{
    QTest::addColumn<QString>("version");
    QTest::addColumn<QString>("build");
    QTest::addColumn<QString>("agent");
    QTest::newRow("both") << "2.4.0" << "318" << "Orvel-macOS/2.4.0 (318)";
    QTest::newRow("no version") << QString() << "318" << "Orvel-macOS/0 (318)";
    QTest::newRow("neither") << QString() << QString() << "Orvel-macOS/0 (0)";
}

void TestApiRequest::userAgent()
{
    QFETCH(QString, version);
    QFETCH(QString, build);
    QFETCH(QString, agent);
    const auto optional = [](const QString& s) { return s.isNull() ? std::nullopt : std::optional<QString>(s); };
    QCOMPARE(ClientUserAgent::make(optional(version), optional(build)), agent);
}

void TestApiRequest::timeoutLimitShortensButNeverLengthens()
{
    APIManager::setTimeoutLimit(300ms);
    QCOMPARE(APIRequest::login({}).toNetworkRequest().transferTimeout(), 300);
    APIManager::setTimeoutLimit(10s);
    QCOMPARE(APIRequest::spareServer({}).toNetworkRequest().transferTimeout(), 8000);
    QCOMPARE(APIRequest::login({}).toNetworkRequest().transferTimeout(), 10000);
}

void TestApiRequest::hashMatchesIndependentVectors()
{
    // Found through the source tree ctest names, not the compiled-in file name (ccache may make it relative).
    QVERIFY2(qEnvironmentVariableIsSet("ORVEL_SOURCE_DIR"), "ctest sets ORVEL_SOURCE_DIR to the source tree");
    QFile file(qEnvironmentVariable("ORVEL_SOURCE_DIR") + QStringLiteral("/OrvelConnection/tests/fixtures/password-hashes.json"));
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QJsonArray vectors = QJsonDocument::fromJson(file.readAll()).array();
    QVERIFY(vectors.size() >= 5);
    for (const QJsonValue& vector : vectors) {
        const QString password = vector[QStringLiteral("password")].toString();
        const std::optional<QString> hash = APIManager::hashedPassword(password);
        QVERIFY(hash);
        QCOMPARE(hash->size(), 100);
        QCOMPARE(*hash, vector[QStringLiteral("hash")].toString());
    }
}

void TestApiRequest::baseAddressAcceptsHttpsAndLoopbackHttpOnly_data()
{
    QTest::addColumn<QString>("configured");
    QTest::addColumn<QString>("used");
    const QString builtIn = APIBase::builtIn().toString();
    QTest::newRow("unset") << QString() << builtIn;
    QTest::newRow("https elsewhere") << "https://api.example.net" << "https://api.example.net";
    QTest::newRow("loopback http") << "http://127.0.0.1:4311" << "http://127.0.0.1:4311";
    QTest::newRow("localhost http") << "http://localhost:8080/" << "http://localhost:8080";
    QTest::newRow("ipv6 loopback") << "http://[::1]:9000" << "http://[::1]:9000";
    QTest::newRow("remote http") << "http://api.example.net" << builtIn;
    QTest::newRow("lan http") << "http://192.168.1.20:80" << builtIn;
    QTest::newRow("with path") << "https://api.example.net/v2" << builtIn;
    QTest::newRow("with user") << "https://me:secret@api.example.net" << builtIn;
    QTest::newRow("other scheme") << "ftp://127.0.0.1" << builtIn;
    QTest::newRow("garbage") << "::::" << builtIn;
}

void TestApiRequest::baseAddressAcceptsHttpsAndLoopbackHttpOnly()
{
    QFETCH(QString, configured);
    QFETCH(QString, used);
    if (!configured.isNull())
        qputenv("ORVEL_API_BASE_URL", configured.toUtf8());
    QCOMPARE(APIBase::url().toString(), used);
    qunsetenv("ORVEL_API_BASE_URL");
}

void TestApiRequest::serviceUrlKeepsTheBaseHost_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("url");
    const QString base = APIBase::builtIn().toString();
    QTest::newRow("path") << "/messages/v1/" << base + "/messages/v1/";
    QTest::newRow("path and query") << "/a/v1/?x=1" << base + "/a/v1/?x=1";
    QTest::newRow("empty") << "" << base;
    QTest::newRow("user information") << "@evil.example/x/" << QString();
    QTest::newRow("longer host") << ".evil.example/x/" << QString();
    QTest::newRow("another port") << ":8080/x/" << QString();
    QTest::newRow("not a url") << "/a b/%zz" << QString();
}

void TestApiRequest::serviceUrlKeepsTheBaseHost()
{
    QFETCH(QString, path);
    QFETCH(QString, url);
    const std::optional<QUrl> built = APIRequest::serviceUrl(path);
    QCOMPARE(built ? built->toString() : QString(), url);
}

void TestApiRequest::refusalReading_data()
{
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<bool>("refuses");
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("description");
    QTest::addColumn<QString>("challenge");
    QTest::addColumn<int>("expiresIn");

    QTest::newRow("numeric 11, message, no expiry")
        << QByteArray(R"({"status":"error","error":{"code":11,"message":"Enter the code"},"challenge":"c1"})") << true
        << "11" << "Enter the code" << "c1" << 300;
    QTest::newRow("expiry as text") << QByteArray(
        R"({"status":"error","error":{"code":"11"},"challenge":"c1","challenge_expires_in":"120"})")
                                    << true << "11" << "" << "c1" << 120;
    QTest::newRow("expiry as number") << QByteArray(
        R"({"status":"error","error":{"code":"11"},"challenge":"c1","challenge_expires_in":45})")
                                      << true << "11" << "" << "c1" << 45;
    QTest::newRow("expiry not numeric") << QByteArray(
        R"({"status":"error","error":{"code":"11"},"challenge":"c1","challenge_expires_in":"soon"})")
                                        << true << "11" << "" << "c1" << 300;
    QTest::newRow("description wins") << QByteArray(
        R"({"status":"error","error":{"code":"5","description":"d","message":"m"}})")
                                      << true << "5" << "d" << QString() << 0;
    QTest::newRow("7 keeps no challenge")
        << QByteArray(R"({"status":"error","error":{"code":"7"},"challenge":"c1"})") << true << "7" << "" << QString() << 0;
    QTest::newRow("11 with empty challenge")
        << QByteArray(R"({"status":"error","error":{"code":"11"},"challenge":""})") << true << "11" << "" << QString() << 0;
    QTest::newRow("no code") << QByteArray(R"({"status":"error","error":{"description":"x"}})") << true << "" << "x"
                             << QString() << 0;
    QTest::newRow("code of another type") << QByteArray(R"({"status":"error","error":{"code":[1]}})") << true << ""
                                          << "" << QString() << 0;
    QTest::newRow("success") << QByteArray(R"({"status":"success","error":{"code":1}})") << false << "" << ""
                             << QString() << 0;
    QTest::newRow("error without object") << QByteArray(R"({"status":"error","error":"bad"})") << false << "" << ""
                                          << QString() << 0;
}

void TestApiRequest::refusalReading()
{
    QFETCH(QByteArray, reply);
    QFETCH(bool, refuses);
    QFETCH(QString, code);
    QFETCH(QString, description);
    QFETCH(QString, challenge);
    QFETCH(int, expiresIn);

    const std::optional<APIRefusal> refusal = APIRefusal::from(QJsonDocument::fromJson(reply).object());
    QCOMPARE(refusal.has_value(), refuses);
    if (!refusal)
        return;
    QCOMPARE(refusal->code, code);
    QCOMPARE(refusal->description, description);
    QCOMPARE(refusal->challenge.has_value(), !challenge.isNull());
    if (refusal->challenge)
        QCOMPARE(*refusal->challenge, (TwoFactorChallenge{challenge, expiresIn}));
}

void TestApiRequest::refusalKinds_data()
{
    QTest::addColumn<QString>("code");
    QTest::addColumn<APIRefusal::Kind>("kind");
    QTest::newRow("1") << "1" << APIRefusal::Kind::input;
    QTest::newRow("2") << "2" << APIRefusal::Kind::userExists;
    QTest::newRow("3") << "3" << APIRefusal::Kind::other;
    QTest::newRow("4") << "4" << APIRefusal::Kind::disposableEmail;
    QTest::newRow("5") << "5" << APIRefusal::Kind::rateLimited;
    QTest::newRow("6") << "6" << APIRefusal::Kind::other;
    QTest::newRow("7") << "7" << APIRefusal::Kind::wrongCode;
    QTest::newRow("8") << "8" << APIRefusal::Kind::restoreExpired;
    QTest::newRow("9") << "9" << APIRefusal::Kind::accountClosed;
    QTest::newRow("10") << "10" << APIRefusal::Kind::proveAddress;
    QTest::newRow("11") << "11" << APIRefusal::Kind::twoFactor;
    QTest::newRow("01") << "01" << APIRefusal::Kind::other;
    QTest::newRow("empty") << "" << APIRefusal::Kind::other;
}

void TestApiRequest::refusalKinds()
{
    QFETCH(QString, code);
    QFETCH(APIRefusal::Kind, kind);
    QCOMPARE((APIRefusal{code, {}, std::nullopt}).kind(), kind);
}

void TestApiRequest::errorCodesAndTheirIntegerReading()
{
    for (qint64 value : {3, 5, 6, 11, -1})
        QVERIFY(!APIManager::responseErrorCode(value));
    QCOMPARE(APIManager::responseErrorCode(1), APIManager::ResponseErrorCode::wrongUsernameOrPassword);
    QCOMPARE(APIManager::responseErrorCode(10), APIManager::ResponseErrorCode::noConnection);

    const auto code = [](const char* json) { return replyErrorCode(QJsonDocument::fromJson(json).object()); };
    QCOMPARE(code(R"({"status":"error","error":{"code":"11"}})"), 11);
    QCOMPARE(code(R"({"status":"error","error":{"code":"61 removed"}})"), 61);
    QCOMPARE(code(R"({"status":"error","error":{"code":"abc"}})"), 0);
    QCOMPARE(code(R"({"status":"error","error":{"code":70}})"), 70);
    QVERIFY(!code(R"({"status":"error","error":{}})"));
    QVERIFY(!code(R"({"status":"failed","error":{"code":1}})"));
}

namespace {
// Waits for a completion kept by the caller; what the wait came to is written when its frame goes.
QCoro::Task<> awaitKept(std::function<void(int)>& kept, QStringList& seen)
{
    struct Unwound {
        QStringList& seen;
        ~Unwound() { seen << QStringLiteral("frame gone"); }
    } unwound {seen};
    const int value = co_await apidetail::awaitCompletion<int>([&kept](std::function<void(int)> done) { kept = std::move(done); });
    seen << QString::number(value);
}
}

// Answered, the waiter goes on with the value once (a second answer is dropped); a completion its
// source drops unanswered (a reply going with the program) ends the waiter without a value, and
// its frame is freed.
void TestApiRequest::awaitedCompletionEndsItsWaiterOnce()
{
    for (const bool answered : {true, false}) {
        std::function<void(int)> kept;
        QStringList seen;
        {
            QCoro::Task<> waiting = awaitKept(kept, seen);
            QVERIFY(kept);
            QVERIFY(seen.isEmpty());
            if (answered) {
                kept(7);
                kept(8);
            }
            kept = nullptr;
        }
        QCOMPARE(seen, answered ? (QStringList {QStringLiteral("7"), QStringLiteral("frame gone")})
                                : QStringList {QStringLiteral("frame gone")});
    }
}

QTEST_GUILESS_MAIN(TestApiRequest)
#include "tst_apirequest.moc"
