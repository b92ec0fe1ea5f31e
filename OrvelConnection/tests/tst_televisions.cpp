// The televisions signed in to the account: reading them from the service, signing one out, the
// page model and the menu row, against the service stand-in.
#include "DeviceTestSupport.h"

#include "accounts/DeviceLogin.h"
#include "api/APIManager.h"
#include "devices/YourTVs.h"
#include "settings/EnvironmentController.h"
#include "settings/KeyChainController.h"

#include "platform/UserDefaults.h"
#include "testbed/support/ServiceFixture.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QTest>
#include <QTimeZone>

using namespace devicetest;
using testbed::EndpointOverride;
using StateKind = YourTVsModel::StateKind;
using Notice = YourTVsModel::Notice;
using NoticeKind = YourTVsModel::NoticeKind;
using ListAnswer = DeviceResponse<QList<TVDevice>>;

Q_DECLARE_METATYPE(EndpointOverride)
Q_DECLARE_METATYPE(YourTVsModel::Notice)
Q_DECLARE_METATYPE(std::optional<QDateTime>)

namespace {

QJsonObject object(const char* json)
{
    return QJsonDocument::fromJson(QByteArray(json)).object();
}

EndpointOverride refusal(const char* code, const char* description = "")
{
    return EndpointOverride::json(200, QJsonObject{{QStringLiteral("status"), QStringLiteral("error")},
                                                   {QStringLiteral("error"), QJsonObject{{QStringLiteral("code"), QLatin1String(code)},
                                                                                         {QStringLiteral("description"),
                                                                                          QLatin1String(description)}}}});
}

QDateTime utc(int year, int month, int day, int hour = 0, int minute = 0, int second = 0, int ms = 0)
{
    return QDateTime(QDate(year, month, day), QTime(hour, minute, second, ms), QTimeZone::utc());
}

QStringList ids(const QList<TVDevice>& devices)
{
    QStringList out;
    for (const TVDevice& device : devices)
        out.append(device.id);
    return out;
}

} // namespace

class TestTelevisions : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void dates_data();
    void dates();
    void listReplies_data();
    void listReplies();
    void revokeReplies_data();
    void revokeReplies();
    void listRevokeAndSignOutAgainstTheService();

    void rowFollowsTheList_data();
    void rowFollowsTheList();
    void rowIsRememberedAndWritesOnlyChanges();
    void rowRefreshNeedsCredentials();

    void pageLoadsTheList();
    void pageWithoutCredentials();
    void loadFailures_data();
    void loadFailures();
    void failedReloadKeepsTheList();
    void signOutRemovesTheTelevision();
    void signOutOfATelevisionAlreadyGone();
    void signOutNeedsConfirmationAndOneAtATime();
    void olderListRepliesAreDropped_data();
    void olderListRepliesAreDropped();

private:
    // Alice with the televisions of the fixture below, and a page over her stored credentials.
    void giveAliceTelevisions(const QJsonArray& televisions);
    std::unique_ptr<YourTVsModel> page(YourTVsRow* row = nullptr);
    void loadAndWait(YourTVsModel& model);
    void confirmAndWait(YourTVsModel& model, const TVDevice& device);

    testbed::ServiceFixture m_service;
    std::unique_ptr<apitest::World> m_world;
    std::optional<DeviceCredentials> m_credentials;
};

void TestTelevisions::initTestCase()
{
    QVERIFY2(m_service.isRunning(), qPrintable(m_service.startError()));
}

void TestTelevisions::init()
{
    m_world.reset();
    m_world = std::make_unique<apitest::World>();
    m_service.reset();
    m_credentials = DeviceCredentials{kAlice, kAlicePassword};
}

void TestTelevisions::cleanup()
{
    apitest::settle();
    TESTBED_VERIFY_SERVICE_CLEAN(m_service);
    m_world.reset();
}

void TestTelevisions::giveAliceTelevisions(const QJsonArray& televisions)
{
    QJsonObject alice = testbed::ServiceFixture::fixtureAccount(kAlice);
    alice.insert(QStringLiteral("televisions"), televisions);
    m_service.putAccount(alice);
}

std::unique_ptr<YourTVsModel> TestTelevisions::page(YourTVsRow* row)
{
    return std::make_unique<YourTVsModel>(std::make_shared<LiveDeviceLoginService>(), row, [this] { return m_credentials; });
}

void TestTelevisions::loadAndWait(YourTVsModel& model)
{
    const int before = int(m_service.requests(kList).size());
    model.load();
    QTRY_VERIFY(m_service.requests(kList).size() > before); // the HTTP client may send again on a dropped connection
    QTRY_VERIFY(model.stateKind() != StateKind::loading);
    apitest::settle();
}

void TestTelevisions::confirmAndWait(YourTVsModel& model, const TVDevice& device)
{
    model.askSignOut(device);
    QCOMPARE(model.confirming(), std::optional<TVDevice>(device));
    model.confirmSignOut();
    QCOMPARE(model.confirming(), std::nullopt);
    QVERIFY(model.isWorking());
    QTRY_VERIFY(!model.isWorking());
    apitest::settle();
}

// --- Reading and the wire --------------------------------------------------------------------

void TestTelevisions::dates_data()
{
    QTest::addColumn<QJsonValue>("value");
    QTest::addColumn<std::optional<QDateTime>>("expected");

    const std::optional<QDateTime> moment = utc(2023, 11, 14, 22, 13, 20);
    QTest::newRow("seconds") << QJsonValue(1700000000) << moment;
    QTest::newRow("seconds with fraction") << QJsonValue(1700000000.25) << std::optional(utc(2023, 11, 14, 22, 13, 20, 250));
    QTest::newRow("seconds as text with blanks") << QJsonValue(QStringLiteral(" \t1700000000 ")) << moment;
    QTest::newRow("internet time") << QJsonValue(QStringLiteral("2023-11-14T22:13:20Z")) << moment;
    QTest::newRow("internet time with offset") << QJsonValue(QStringLiteral("2023-11-15T00:13:20+02:00")) << moment;
    QTest::newRow("internet time with fraction") << QJsonValue(QStringLiteral("2023-11-14T22:13:20.250Z"))
                                                 << std::optional(utc(2023, 11, 14, 22, 13, 20, 250));
    QTest::newRow("space between date and time, UTC") << QJsonValue(QStringLiteral("2023-11-14 22:13:20")) << moment;
    QTest::newRow("T without zone, UTC") << QJsonValue(QStringLiteral("2023-11-14T22:13:20")) << moment;
    QTest::newRow("a local-time gap is no gap in UTC") << QJsonValue(QStringLiteral("2024-03-31 02:30:00"))
                                                       << std::optional(utc(2024, 3, 31, 2, 30));
    QTest::newRow("date alone") << QJsonValue(QStringLiteral("2023-11-14")) << std::optional(utc(2023, 11, 14));
    QTest::newRow("zero") << QJsonValue(0) << std::optional<QDateTime>();
    QTest::newRow("negative") << QJsonValue(-5) << std::optional<QDateTime>();
    QTest::newRow("zero as text") << QJsonValue(QStringLiteral("0")) << std::optional<QDateTime>();
    QTest::newRow("too large") << QJsonValue(1e300) << std::optional<QDateTime>();
    QTest::newRow("a word") << QJsonValue(QStringLiteral("yesterday")) << std::optional<QDateTime>();
    QTest::newRow("blank") << QJsonValue(QStringLiteral("  ")) << std::optional<QDateTime>();
    QTest::newRow("no such day") << QJsonValue(QStringLiteral("2023-02-30")) << std::optional<QDateTime>();
    QTest::newRow("boolean") << QJsonValue(true) << std::optional<QDateTime>();
    QTest::newRow("missing") << QJsonValue(QJsonValue::Undefined) << std::optional<QDateTime>();
}

void TestTelevisions::dates()
{
    QFETCH(QJsonValue, value);
    QFETCH(std::optional<QDateTime>, expected);
    QCOMPARE(TVDevice::date(value), expected);
}

void TestTelevisions::listReplies_data()
{
    QTest::addColumn<QJsonObject>("reply");
    QTest::addColumn<ListAnswer>("expected");

    QTest::newRow("bad elements left out") << object(R"({"status":"success","devices":[
            {"id":42,"platform":"vega","approved_by":"web","created":1700000000,"last_seen":"soon"},
            {"id":"","name":"Empty id"},{"name":"No id"},
            {"id":"b","name":"Bedroom","platform":"TVOS"}]})")
                                           << ListAnswer::success({{"42", "vega", "TV", "web", utc(2023, 11, 14, 22, 13, 20), std::nullopt},
                                                                   {"b", "TVOS", "Bedroom", "", std::nullopt, std::nullopt}});
    QTest::newRow("empty list") << object(R"({"status":"success","devices":[]})") << ListAnswer::success({});
    QTest::newRow("no list") << object(R"({"status":"success"})") << ListAnswer::unknown();
    QTest::newRow("list of another kind") << object(R"({"status":"success","devices":[{"id":"a"},"b"]})") << ListAnswer::unknown();
}

void TestTelevisions::listReplies()
{
    QFETCH(QJsonObject, reply);
    QFETCH(ListAnswer, expected);
    m_service.overrideEndpoint(kList, EndpointOverride::json(200, reply));
    const ListAnswer answer = apitest::await(LiveDeviceLoginService().list(kAlice, kAlicePassword));
    QCOMPARE(answer, expected);
    if (answer.isSuccess() && !answer.value().isEmpty()) {
        QCOMPARE(answer.value().first().platformName(), QStringLiteral("Fire TV"));
        QVERIFY(answer.value().first().approvedOnWeb());
        QCOMPARE(answer.value().last().platformName(), QStringLiteral("TV"));
    }
}

void TestTelevisions::revokeReplies_data()
{
    QTest::addColumn<QJsonObject>("reply");
    QTest::addColumn<DeviceResponse<NoValue>>("expected");
    QTest::newRow("revoked") << object(R"({"status":"success","result":"revoked"})") << DeviceResponse<NoValue>::success({});
    QTest::newRow("no result") << object(R"({"status":"success"})") << DeviceResponse<NoValue>::unknown();
    QTest::newRow("other result") << object(R"({"status":"success","result":"kept"})") << DeviceResponse<NoValue>::unknown();
}

void TestTelevisions::revokeReplies()
{
    QFETCH(QJsonObject, reply);
    QFETCH(DeviceResponse<NoValue>, expected);
    m_service.overrideEndpoint(kRevoke, EndpointOverride::json(200, reply));
    QCOMPARE(apitest::await(LiveDeviceLoginService().revoke(QStringLiteral("a"), kAlice, kAlicePassword)), expected);
}

void TestTelevisions::listRevokeAndSignOutAgainstTheService()
{
    LiveDeviceLoginService service;
    // Never signed in on a television: the service says so.
    QCOMPARE(apitest::await(service.list(kAlice, kAlicePassword)).refusalCode(), DeviceLogin::notOnTVCode);

    // A television signs in through the device code, approved by Alice.
    const DeviceCode code = startTelevision(QStringLiteral("Den"));
    QVERIFY(answer(code.userCode, DeviceApproveAction::approve, kAlice, kAlicePassword).isSuccess());
    const DeviceSignInGrant grant = *apitest::await(LiveDeviceSignInService().poll(code.deviceCode)).value().grant;

    const ListAnswer listed = apitest::await(service.list(kAlice, kAlicePassword));
    QVERIFY(listed.isSuccess());
    QCOMPARE(listed.value().size(), 1);
    const TVDevice den = listed.value().first();
    QCOMPARE(den.id, grant.login.device->id);
    QCOMPARE(den.name, QStringLiteral("Den"));
    QCOMPARE(den.platformName(), QStringLiteral("Apple TV"));
    QVERIFY(den.created.has_value());
    QVERIFY(!den.approvedOnWeb());
    QCOMPARE(m_service.requests(kList).last().json().value(QStringLiteral("password")).toString(),
             *APIManager::hashedPassword(kAlicePassword));

    // The television's own calls work with its credential until it is signed out.
    QVERIFY(apitest::await(service.list(grant.username, grant.password)).isSuccess());
    QVERIFY(apitest::await(service.signOut(grant.username, grant.password)).isSuccess());
    QCOMPARE(m_service.requests(kSignOut).last().json().value(QStringLiteral("password")).toString(), grant.password);
    QCOMPARE(apitest::await(service.list(grant.username, grant.password)).refusalCode(), DeviceLogin::revokedCode);
    QCOMPARE(apitest::await(service.list(kAlice, kAlicePassword)).value().size(), 0);

    // Revoking: a known television once, then it is gone.
    const DeviceCode second = startTelevision(QStringLiteral("Kitchen"));
    QVERIFY(answer(second.userCode, DeviceApproveAction::approve, kAlice, kAlicePassword).isSuccess());
    const QString kitchen = apitest::await(service.list(kAlice, kAlicePassword)).value().first().id;
    QVERIFY(apitest::await(service.revoke(kitchen, kAlice, kAlicePassword)).isSuccess());
    QCOMPARE(apitest::await(service.revoke(kitchen, kAlice, kAlicePassword)).refusalCode(), DeviceLogin::noSuchTVCode);
    QCOMPARE(apitest::await(service.list(kAlice, QStringLiteral("wrong"))).refusalCode(), QStringLiteral("1"));
}

// --- The menu row ----------------------------------------------------------------------------

void TestTelevisions::rowFollowsTheList_data()
{
    QTest::addColumn<bool>("before");
    QTest::addColumn<ListAnswer>("outcome");
    QTest::addColumn<bool>("after");

    const TVDevice tv{"a", "tvos", "Den", "", std::nullopt, std::nullopt};
    QTest::newRow("a television shows it") << false << ListAnswer::success({tv}) << true;
    QTest::newRow("no television hides it") << true << ListAnswer::success({}) << false;
    QTest::newRow("on no television hides it") << true << ListAnswer::refused({DeviceLogin::notOnTVCode, "x", std::nullopt}) << false;
    QTest::newRow("call not offered hides it") << true << ListAnswer::unavailable() << false;
    QTest::newRow("another refusal keeps it") << true << ListAnswer::refused({"72", "x", std::nullopt}) << true;
    QTest::newRow("no connection keeps it") << true << ListAnswer::noConnection() << true;
    QTest::newRow("unreadable keeps it hidden") << false << ListAnswer::unknown() << false;
}

void TestTelevisions::rowFollowsTheList()
{
    QFETCH(bool, before);
    QFETCH(ListAnswer, outcome);
    QFETCH(bool, after);
    platform::UserDefaults::standard().set(YourTVsRow::defaultsKey, before);
    YourTVsRow row(&platform::UserDefaults::standard);
    QCOMPARE(row.isShown(), before);
    QSignalSpy changes(&row, &YourTVsRow::isShownChanged);
    row.record(outcome);
    QCOMPARE(row.isShown(), after);
    QCOMPARE(changes.count(), before == after ? 0 : 1);
    QCOMPARE(platform::UserDefaults::standard().boolean(YourTVsRow::defaultsKey), std::optional<bool>(after));
}

void TestTelevisions::rowIsRememberedAndWritesOnlyChanges()
{
    {
        YourTVsRow row(&platform::UserDefaults::standard);
        QVERIFY(!row.isShown());
        row.record(ListAnswer::success({}));
        row.record(ListAnswer::unavailable());
        QVERIFY(!platform::UserDefaults::standard().contains(YourTVsRow::defaultsKey));
        row.record(ListAnswer::success({{"a", "", "TV", "", std::nullopt, std::nullopt}}));
    }
    platform::UserDefaults::resetForTesting();
    YourTVsRow again(&platform::UserDefaults::standard);
    QVERIFY(again.isShown());
}

void TestTelevisions::rowRefreshNeedsCredentials()
{
    giveAliceTelevisions({QJsonObject{{QStringLiteral("id"), QStringLiteral("a")}}});
    YourTVsRow row(&platform::UserDefaults::standard);
    finish(row.refresh(std::make_shared<LiveDeviceLoginService>(), [] { return YourTVsRow::storedCredentials(); }));
    QVERIFY(!row.isShown());
    QCOMPARE(m_service.requests(kList).size(), 0);

    EnvironmentController::setUsername(kAlice);
    QCOMPARE(YourTVsRow::storedCredentials(), std::nullopt);
    QVERIFY(KeyChainController::setPassword(kAlicePassword, kAlice));
    QCOMPARE(YourTVsRow::storedCredentials(), std::optional<DeviceCredentials>({kAlice, kAlicePassword}));
    finish(row.refresh(std::make_shared<LiveDeviceLoginService>(), [] { return YourTVsRow::storedCredentials(); }));
    QVERIFY(row.isShown());
}

// --- The page ---------------------------------------------------------------------------------

void TestTelevisions::pageLoadsTheList()
{
    giveAliceTelevisions({QJsonObject{{QStringLiteral("id"), 7}, {QStringLiteral("name"), QStringLiteral("Den")}},
                          QJsonObject{{QStringLiteral("id"), QStringLiteral("b")}, {QStringLiteral("platform"), QStringLiteral("tvos")}}});
    YourTVsRow row(&platform::UserDefaults::standard);
    auto model = page(&row);
    QCOMPARE(model->stateKind(), StateKind::loading);
    QVERIFY(model->devices().isEmpty());
    loadAndWait(*model);
    QCOMPARE(model->stateKind(), StateKind::list);
    QCOMPARE(ids(model->devices()), QStringList({"7", "b"}));
    QCOMPARE(model->devices().last().name, QStringLiteral("TV"));
    QCOMPARE(model->notice(), std::nullopt);
    QVERIFY(row.isShown());
}

void TestTelevisions::pageWithoutCredentials()
{
    auto model = page();
    m_credentials.reset();
    model->load();
    QCOMPARE(model->stateKind(), StateKind::failed);
    QCOMPARE(model->notice(), std::optional<Notice>(Notice::of(NoticeKind::credentialsRefused)));
    QCOMPARE(model->noticeKey(), QStringLiteral("tv_approve_error_credentials"));
    apitest::settle();
    QCOMPARE(m_service.requests(kList).size(), 0);
}

void TestTelevisions::loadFailures_data()
{
    QTest::addColumn<EndpointOverride>("reply");
    QTest::addColumn<Notice>("notice");
    QTest::addColumn<bool>("rowShown");

    QTest::newRow("on no television, with text") << refusal("71", "Not on any TV") << Notice::server(QStringLiteral("Not on any TV"))
                                                 << false;
    QTest::newRow("on no television, without text") << refusal("71") << Notice::of(NoticeKind::unknown) << false;
    QTest::newRow("credentials refused") << refusal("1", "Wrong password") << Notice::of(NoticeKind::credentialsRefused) << true;
    QTest::newRow("no such television") << refusal("72", "Gone") << Notice::of(NoticeKind::noSuchTV) << true;
    QTest::newRow("call not offered") << EndpointOverride::reply(404, "") << Notice::of(NoticeKind::unknown) << false;
    QTest::newRow("no reply") << EndpointOverride::closed() << Notice::of(NoticeKind::noConnection) << true;
    QTest::newRow("unreadable") << EndpointOverride::reply(200, "[]") << Notice::of(NoticeKind::unknown) << true;
}

void TestTelevisions::loadFailures()
{
    QFETCH(EndpointOverride, reply);
    QFETCH(Notice, notice);
    QFETCH(bool, rowShown);
    platform::UserDefaults::standard().set(YourTVsRow::defaultsKey, true);
    YourTVsRow row(&platform::UserDefaults::standard);
    m_service.overrideEndpoint(kList, reply);
    auto model = page(&row);
    loadAndWait(*model);
    QCOMPARE(model->stateKind(), StateKind::failed);
    QCOMPARE(model->notice(), std::optional<Notice>(notice));
    QCOMPARE(model->noticeText(), notice.serverText().value_or(QString()));
    QCOMPARE(row.isShown(), rowShown);
}

void TestTelevisions::failedReloadKeepsTheList()
{
    giveAliceTelevisions({QJsonObject{{QStringLiteral("id"), QStringLiteral("a")}}});
    auto model = page();
    loadAndWait(*model);
    m_service.overrideEndpoint(kList, EndpointOverride::closed());
    model->load();
    QCOMPARE(model->stateKind(), StateKind::list); // not back to loading while it fetches again
    QTRY_VERIFY(model->notice().has_value());
    QCOMPARE(*model->notice(), Notice::of(NoticeKind::noConnection));
    QCOMPARE(ids(model->devices()), QStringList({"a"}));
    // A list that arrives clears the notice.
    m_service.clearOverride(kList);
    loadAndWait(*model);
    QTRY_COMPARE(model->notice(), std::nullopt);
}

void TestTelevisions::signOutRemovesTheTelevision()
{
    const QJsonObject twin{{QStringLiteral("id"), QStringLiteral("twin")}};
    giveAliceTelevisions({twin, QJsonObject{{QStringLiteral("id"), QStringLiteral("b")}}, twin});
    YourTVsRow row(&platform::UserDefaults::standard);
    auto model = page(&row);
    loadAndWait(*model);
    QCOMPARE(ids(model->devices()), QStringList({"twin", "b", "twin"}));

    confirmAndWait(*model, model->devices().first());
    QCOMPARE(ids(model->devices()), QStringList({"b"}));
    QCOMPARE(m_service.requests(kRevoke).last().json().value(QStringLiteral("id")).toString(), QStringLiteral("twin"));
    QVERIFY(row.isShown());
    confirmAndWait(*model, model->devices().first());
    QCOMPARE(model->state(), YourTVsModel::State::list({}));
    QVERIFY(!row.isShown());
    QCOMPARE(model->notice(), std::nullopt);
}

void TestTelevisions::signOutOfATelevisionAlreadyGone()
{
    giveAliceTelevisions({QJsonObject{{QStringLiteral("id"), QStringLiteral("a")}}, QJsonObject{{QStringLiteral("id"), QStringLiteral("b")}}});
    auto model = page();
    loadAndWait(*model);
    const TVDevice a = model->devices().first();
    QVERIFY(apitest::await(LiveDeviceLoginService().revoke(a.id, kAlice, kAlicePassword)).isSuccess());

    confirmAndWait(*model, a);
    QCOMPARE(ids(model->devices()), QStringList({"b"}));
    QCOMPARE(model->notice(), std::optional<Notice>(Notice::of(NoticeKind::noSuchTV)));
    // The list is fetched again, and the notice stays on screen through it.
    QTRY_COMPARE(m_service.requests(kList).size(), 2);
    apitest::settle();
    QCOMPARE(ids(model->devices()), QStringList({"b"}));
    QCOMPARE(model->notice(), std::optional<Notice>(Notice::of(NoticeKind::noSuchTV)));

    // Any other failed sign-out keeps the list and says why.
    auto other = page();
    loadAndWait(*other);
    m_service.overrideEndpoint(kRevoke, refusal("9", "Closed"));
    confirmAndWait(*other, other->devices().first());
    QCOMPARE(ids(other->devices()), QStringList({"b"}));
    QCOMPARE(other->notice(), std::optional<Notice>(Notice::server(QStringLiteral("Closed"))));
}

void TestTelevisions::signOutNeedsConfirmationAndOneAtATime()
{
    giveAliceTelevisions({QJsonObject{{QStringLiteral("id"), QStringLiteral("a")}}, QJsonObject{{QStringLiteral("id"), QStringLiteral("b")}}});
    auto model = page();
    loadAndWait(*model);
    const TVDevice a = model->devices().first();
    const TVDevice b = model->devices().last();

    model->confirmSignOut(); // nothing to confirm
    model->askSignOut(a);
    model->cancelSignOut();
    model->confirmSignOut();
    QVERIFY(!model->isWorking());

    model->askSignOut(a);
    model->confirmSignOut();
    QVERIFY(model->isWorking());
    model->askSignOut(b); // ignored while a sign-out is on its way
    QCOMPARE(model->confirming(), std::nullopt);
    QTRY_VERIFY(!model->isWorking());
    QCOMPARE(m_service.requests(kRevoke).size(), 1);

    m_credentials.reset();
    model->askSignOut(b);
    model->confirmSignOut();
    QVERIFY(!model->isWorking());
    QCOMPARE(model->notice(), std::optional<Notice>(Notice::of(NoticeKind::credentialsRefused)));
    apitest::settle();
    QCOMPARE(m_service.requests(kRevoke).size(), 1);
}

void TestTelevisions::olderListRepliesAreDropped_data()
{
    QTest::addColumn<bool>("signOut"); // the newer event: a sign-out, or another load
    QTest::newRow("a newer load") << false;
    QTest::newRow("a sign-out") << true;
}

void TestTelevisions::olderListRepliesAreDropped()
{
    QFETCH(bool, signOut);
    giveAliceTelevisions({QJsonObject{{QStringLiteral("id"), QStringLiteral("a")}}, QJsonObject{{QStringLiteral("id"), QStringLiteral("b")}}});
    auto model = page();
    loadAndWait(*model);

    // The older list answers late, still naming both televisions.
    EndpointOverride slow = EndpointOverride::delayed(400);
    slow.times = 1;
    m_service.overrideEndpoint(kList, slow);
    model->load();
    QTRY_COMPARE(m_service.requests(kList).size(), 2);
    if (signOut) {
        confirmAndWait(*model, model->devices().first());
    } else {
        QVERIFY(apitest::await(LiveDeviceLoginService().revoke(QStringLiteral("a"), kAlice, kAlicePassword)).isSuccess());
        model->load();
        QTRY_COMPARE(model->devices().size(), 1);
    }
    QCOMPARE(ids(model->devices()), QStringList({"b"}));
    QTest::qWait(600);
    QCOMPARE(ids(model->devices()), QStringList({"b"}));
}

QTEST_GUILESS_MAIN(TestTelevisions)
#include "tst_televisions.moc"
