// The personal-server service end to end against the service stand-in: sign-in and status
// replies filling the personal-server accounts and the dedicated-IP store, the owner's and a
// member's calls under "/ultra/", joining by invitation, the refusal codes 60 to 63, the
// sign-in refresh, and failed calls leaving every store as it was.
#include "ApiTestSupport.h"

#include "api/APIManager.h"
#include "settings/KeyChainController.h"
#include "ultra/UltraAccount.h"
#include "ultra/UltraService.h"
#include "ultra/UltraSignIn.h"

#include "platform/NotificationCenter.h"
#include "testbed/support/ServiceFixture.h"

#include <QJsonArray>
#include <QSignalSpy>
#include <QTest>

using testbed::EndpointOverride;
using Case = Response<NoValue>::Case;

// QTest::addColumn and QFETCH keep table cells by meta type, so both types must be declared here
// before replyMapping_data can use them as columns.
Q_DECLARE_METATYPE(Case)
Q_DECLARE_METATYPE(EndpointOverride)

namespace {

// These people share the personal server u-100 in the service's fixture. The tests pick them by
// position in its user list: kOwner is users.at(0), kMember with a seat is users.at(1), and
// kLimited, whose login is limited to the server, is users.at(2). kAlice starts without any
// server.
const QString kOwner = QStringLiteral("owner@example.com");
const QString kOwnerPassword = QStringLiteral("owner of a server");
const QString kMember = QStringLiteral("member@example.com");
const QString kMemberPassword = QStringLiteral("member of a server");
const QString kLimited = QStringLiteral("limited@example.com");
const QString kLimitedPassword = QStringLiteral("seat on a server");
const QString kAlice = QStringLiteral("alice@example.com");
const QString kAlicePassword = QStringLiteral("correct horse battery staple");
// This path and kStatus serve two purposes: finding the requests the service recorded, and
// overriding or refusing the reply of that endpoint.
const QString kServerPath = QStringLiteral("/ultra/server/v1/");
const QString kStatus = QStringLiteral("/status/v3/");

// The parameter is a plain rvalue reference, so only a temporary task or one passed through
// std::move can be handed in, and the task is used up by the call.
template <typename T>
T await(QCoro::Task<T>&& task)
{
    return apitest::await(std::move(task));
}

// Signs in as the application does: the reply feeds the stores, then the name and password are kept.
Response<LoginResponse> signIn(const QString& username, const QString& password)
{
    const Response<LoginResponse> response = await(APIManager::loginWith(username, password));
    // A refused sign-in skips this block, so the name and password kept from an earlier sign-in
    // stay in place.
    if (response.isSuccess()) {
        EnvironmentController::setUsername(username);
        KeyChainController::setPassword(password, username);
    }
    // The tests look at the stores as soon as signIn returns, so work still queued by the reply
    // gets its chance to run here, after a refusal as well.
    apitest::settle();
    return response;
}

// Asks for the status of whoever signed in last. The reply is dropped on purpose, because the
// callers judge it by what it did to the stores. Both optionals are dereferenced without a check,
// so a successful signIn must come first.
void refreshStatus()
{
    const std::optional<QString> username = EnvironmentController::username();
    await(APIManager::status(*username, *KeyChainController::passwordText(*username)));
    apitest::settle();
}

// A client that always speaks with the given credentials (another person on the same server).
LiveUltraService as(const QString& username, const QString& password)
{
    // The lambda copies the name and password, so the returned service doesn't depend on the
    // caller's arguments. It hands over the hashed password, and it leaves EnvironmentController
    // and the keychain alone, which lets the owner act while a member is the one signed in.
    return LiveUltraService([=] { return std::make_optional(std::make_pair(username, *APIManager::hashedPassword(password))); });
}

// Gives an empty string for every kind except a refusal. Comparing with "60" therefore fails
// cleanly on a success or a lost connection, and refusal() is not touched unless there is one.
template <typename T>
QString refusalCode(const Response<T>& response)
{
    return response.kind() == Response<T>::Case::refused ? response.refusal().code : QString();
}

// The order of the entries is kept, so comparing the result checks the sorting of the store as
// well as its content.
QStringList idsOf(const QList<DedicatedIP>& entries)
{
    QStringList out;
    for (const DedicatedIP& e : entries)
        out << e.id();
    return out;
}

} // namespace

// All tests talk to one running service, and each starts from the fixture's accounts and a new
// World. A test may therefore rename the server, remove people or override endpoints without
// undoing it.
class TestUltraService : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    // Qt Test runs init before and cleanup after each test function, and for replyMapping around
    // each row of its table.
    void init();
    void cleanup();

    void ownerSignInFillsTheStores();
    void ownerManagesTheServer();
    void settingsReachEveryMember();
    void memberSpeaksThroughTheSeat();
    void removedSeatIsClearedWithoutAnEvent();
    void limitedLoginGetsItsServerAndLosesItWith61();
    void endedServerRefusesWith62();
    void noPersonalServerRefusesWith60();
    void demoAccountOwnsAServerOnlyInTheDemo();
    void changedLoginIsRefreshedOnceWith63();
    void joiningByInvitation();
    void invitationRefusals();
    void parametersSentByEachCall();
    // Qt Test finds this table by its name, the test's name plus "_data", so the two must be
    // renamed together.
    void replyMapping_data();
    void replyMapping();
    void failedCallsLeaveTheStores();
    void noCredentialsSendNothing();

private:
    // Lives as long as the test class. Since init resets it, a test sees just its own recorded
    // requests, overrides and account changes.
    testbed::ServiceFixture m_service;
    // Made in init and released at the end of cleanup, after the account stores have been reset.
    std::unique_ptr<apitest::World> m_world;
};

void TestUltraService::initTestCase()
{
    // If this check fails Qt Test doesn't run the test functions, so a service that can't start
    // gives one clear message in place of a failure per test.
    QVERIFY2(m_service.isRunning(), qPrintable(m_service.startError()));
}

void TestUltraService::init()
{
    m_world = std::make_unique<apitest::World>();
    // Brings back the accounts as the fixture has them and empties the request log. Without it the
    // seat given up in memberSpeaksThroughTheSeat would be missing in the next test, and
    // noCredentialsSendNothing would find old requests.
    m_service.reset();
}

void TestUltraService::cleanup()
{
    // Comes first so that replies and queued work of the finished test land now, before the
    // service is checked and the stores are emptied, and not in the middle of the next test.
    apitest::settle();
    TESTBED_VERIFY_SERVICE_CLEAN(m_service);
    // Both accounts are reached through static accessors and outlive a single test, so their
    // content must be cleared by hand. This happens while the World still exists.
    UltraAccount::shared().reset();
    UltraAccount::seat().reset();
    m_world.reset();
}

void TestUltraService::ownerSignInFillsTheStores()
{
    QVERIFY(signIn(kOwner, kOwnerPassword).isSuccess());
    const UltraAccount& own = UltraAccount::shared();
    QVERIFY(own.isOwner() && !own.isLimited());
    QCOMPARE(own.membership()->server.id, QStringLiteral("u-100"));
    // An own server and a seat on someone else's are kept in two separate accounts. An owner fills
    // shared() and leaves seat() empty, and memberSpeaksThroughTheSeat checks the reverse.
    QVERIFY(!UltraAccount::seat().membership());

    const std::optional<UltraTunnelKeys> keys = KeyChainController::ultraKeys();
    QVERIFY(keys);
    // The keys are held twice, in the keychain and in the account object, and the two copies must
    // agree after a sign-in.
    QCOMPARE(keys, own.keys());
    QCOMPARE(keys->crypto.size(), 2);
    QCOMPARE(keys->endpoint(WireGuardConnectionType::amneziaWG)->port, 443);
    // Host names are matched without regard to case: the entry's host name below is
    // "u-100.ultra.orvel.test", and the capital U still has to match.
    QVERIFY(keys->serves(QStringLiteral("U-100.ultra.orvel.test")));

    const QList<DedicatedIP> entries = DedicatedIPs::shared().entries();
    // The two ordinary dedicated IPs come first. The personal server is added at the end as an
    // entry of its own, with "ultra-" before the server id, so u-100 becomes "ultra-u-100".
    QCOMPARE(idsOf(entries), (QStringList {"5101", "5102", "ultra-u-100"}));
    QVERIFY(entries.at(1).isPending());
    const DedicatedIP personal = entries.last();
    QVERIFY(personal.isUltra() && !personal.isShared() && !personal.isPending());
    QCOMPARE(personal.hostname(), QStringLiteral("u-100.ultra.orvel.test"));
    QCOMPARE(personal.connectIP(), QStringLiteral("203.0.113.100"));
    QCOMPARE(personal.displayName(), QStringLiteral("Olivia's server"));
    QVERIFY(!DedicatedIPs::shared().selectedId()); // an owner that is not limited chooses for itself
}

void TestUltraService::ownerManagesTheServer()
{
    QVERIFY(signIn(kOwner, kOwnerPassword).isSuccess());
    LiveUltraService& service = LiveUltraService::shared();

    const Response<UltraServerPage> page = await(service.serverPage());
    QVERIFY(page.isSuccess());
    // These numbers are the starting point for the counts at the end of this test: four seats with
    // three taken, two invitations left and three invitations listed, one of them blocked.
    QCOMPARE(page.value().seats, 4);
    QCOMPARE(page.value().invitesLeft, 2);
    QCOMPARE(page.value().monthBytes, 123456789 + 23456789);
    QCOMPARE(page.value().users.size(), 3);
    QVERIFY(page.value().users.at(0).isYou && !page.value().users.at(1).isYou);
    QCOMPARE(page.value().users.at(1).ports.first().devicePort, 22);
    QCOMPARE(page.value().invites.size(), 3);
    QVERIFY(page.value().invites.at(2).isBlocked);

    // An empty name counts as no name, so the request must not have a "name" key. A name made of
    // spaces is sent as it is, which parametersSentByEachCall checks.
    const Response<UltraInvite> invited = await(service.invite(QStringLiteral("new@example.com"), QString()));
    QVERIFY(invited.isSuccess());
    QCOMPARE(invited.value().email, QStringLiteral("new@example.com"));
    QVERIFY(!m_service.requests(QStringLiteral("/ultra/invite/create/v1/")).last().json().contains(QStringLiteral("name")));
    // Sending an invitation again doesn't use up another one. Two were left, the first invite
    // makes it one, this keeps it at one, and the second invite takes the last, so the third is
    // refused.
    QVERIFY(await(service.resend(invited.value())).isSuccess());
    QVERIFY(await(service.invite(QStringLiteral("second@example.com"), QStringLiteral("Sam"))).isSuccess());
    const Response<UltraInvite> noneLeft = await(service.invite(QStringLiteral("third@example.com"), std::nullopt));
    QCOMPARE(refusalCode(noneLeft), QStringLiteral("60"));
    QCOMPARE(noneLeft.refusal().description, QStringLiteral("No invitations left"));
    QVERIFY(await(service.cancel(invited.value())).isSuccess());
    // The same invitation is cancelled twice. The second call finds nothing to cancel and gets a
    // refusal, not a success.
    QCOMPARE(refusalCode(await(service.cancel(invited.value()))), QStringLiteral("60"));

    const UltraUser lena = page.value().users.at(2);
    // With the optional values left out, the reply has 40000 as both the port and the device port,
    // while the crypto id is the 2 passed in.
    const Response<UltraPort> opened = await(service.openPort(lena, std::nullopt, std::nullopt, UltraPort::Proto::udp, 2, std::nullopt));
    QVERIFY(opened.isSuccess());
    QCOMPARE(opened.value().port, 40000);
    QCOMPARE(opened.value().devicePort, 40000);
    QCOMPARE(opened.value().cryptoId, 2);
    QCOMPARE(refusalCode(await(service.openPort(lena, 40001, std::nullopt, UltraPort::Proto::tcp, 1, 22))), QStringLiteral("60"));
    QVERIFY(await(service.close(opened.value())).isSuccess());

    const Response<UltraServerPage> after = await(service.serverPage());
    // Three invitations at the start, two added and one cancelled make four. One is left to give
    // out because cancelling handed one back: 2 - 2 + 1 = 1.
    QCOMPARE(after.value().invites.size(), 4);
    QCOMPARE(after.value().invitesLeft, 1);
    // The opened port was closed again and the refused request opened nothing, so the list is back
    // to empty.
    QVERIFY(after.value().users.at(2).ports.isEmpty());
    QCOMPARE(refusalCode(await(service.remove(page.value().users.at(0)))), QStringLiteral("60")); // the owner stays
}

void TestUltraService::settingsReachEveryMember()
{
    QVERIFY(signIn(kOwner, kOwnerPassword).isSuccess());
    // An std::nullopt argument means "leave this setting alone" and isn't sent. Here just p2p and
    // the name are changed.
    const Response<QJsonObject> changed = await(LiveUltraService::shared().settings(true, std::nullopt, std::nullopt,
                                                                                    QStringLiteral("Renamed")));
    QVERIFY(changed.isSuccess());
    QCOMPARE(changed.value().value(QStringLiteral("p2p")), QJsonValue(true));
    QCOMPARE(changed.value().value(QStringLiteral("name")), QJsonValue(QStringLiteral("Renamed")));
    // The settings call returns the changed values to its caller. The new name is looked for in
    // the account and the dedicated-IP store after a status reply.
    refreshStatus();
    QCOMPARE(UltraAccount::shared().membership()->server.name, QStringLiteral("Renamed"));
    // The entry is found under its old id, so a rename changes the displayed name and not the
    // identity of the entry.
    QCOMPARE(DedicatedIPs::shared().entryWithId(QStringLiteral("ultra-u-100"))->displayName(), QStringLiteral("Renamed"));

    QVERIFY(signIn(kMember, kMemberPassword).isSuccess());
    // The member learns the new name from the reply to the member's own sign-in, which shows that
    // the owner's change was kept by the service.
    QCOMPARE(UltraAccount::seat().membership()->server.name, QStringLiteral("Renamed"));
}

void TestUltraService::memberSpeaksThroughTheSeat()
{
    QVERIFY(signIn(kMember, kMemberPassword).isSuccess());
    QVERIFY(!UltraAccount::shared().membership());
    const UltraAccount& seat = UltraAccount::seat();
    QVERIFY(seat.membership() && !seat.isOwner());
    // The keys of a seat have their own place in the keychain. The keys of an own server must stay
    // absent, or the two kinds of access would be mixed up.
    QCOMPARE(KeyChainController::ultraSeatKeys()->crypto.first().id, QStringLiteral("mc1"));
    QVERIFY(!KeyChainController::ultraKeys());
    const DedicatedIP entry = DedicatedIPs::shared().entries().last();
    QVERIFY(entry.isShared());
    QCOMPARE(entry.ownerName(), QStringLiteral("Olivia"));

    const Response<UltraServerPage> page = await(LiveUltraService::seat().serverPage());
    QVERIFY(page.isSuccess());
    // The seat instance puts the id of its server into the request, which is how the service knows
    // which server a member means.
    QCOMPARE(m_service.requests(kServerPath).last().json().value(QStringLiteral("server")), QJsonValue(QStringLiteral("u-100")));
    // isYou follows the caller: the owner was marked at position 0, the member is marked at
    // position 1 of the same list.
    QVERIFY(page.value().users.at(1).isYou);
    // The owner sees three invitations on this server, while a member gets an empty list and still
    // a successful reply.
    QVERIFY(page.value().invites.isEmpty());

    // The shared instance names no server and finds none of its own.
    QCOMPARE(refusalCode(await(LiveUltraService::shared().serverPage())), QStringLiteral("60"));
    QVERIFY(!m_service.requests(kServerPath).last().json().contains(QStringLiteral("server")));

    // Each of the four settings has a value here, with false and the empty string counting as
    // values. The refusal is thus about who is asking and not about a request without content.
    const Response<QJsonObject> notOwner = await(LiveUltraService::seat().settings(false, false, QString(), QString()));
    QCOMPARE(refusalCode(notOwner), QStringLiteral("60"));
    QCOMPARE(notOwner.refusal().description, QStringLiteral("Only the owner can change this server"));

    QVERIFY(await(LiveUltraService::seat().leave()).isSuccess());
    // The spy is set up after leaving and before the status call, so it would catch an event
    // caused by the status reply that clears the seat.
    QSignalSpy ended(&UltraAccount::seat(), &UltraAccount::accessEnded);
    refreshStatus();
    QVERIFY(!UltraAccount::seat().membership());
    QVERIFY(!KeyChainController::ultraSeatKeys());
    QVERIFY(ended.isEmpty());
    // The member had no other dedicated IP, so losing the seat empties the list. The notice left
    // pending below is the trace of the entry that went away.
    QCOMPARE(idsOf(DedicatedIPs::shared().entries()), QStringList());
    QVERIFY(DedicatedIPs::shared().pendingEndedNotice());
}

void TestUltraService::removedSeatIsClearedWithoutAnEvent()
{
    QVERIFY(signIn(kMember, kMemberPassword).isSuccess());
    // The owner works through a separate client while the member stays signed in, so the member's
    // stores don't hear of the removal from this call.
    LiveUltraService owner = as(kOwner, kOwnerPassword);
    const Response<UltraServerPage> page = await(owner.serverPage());
    QVERIFY(await(owner.remove(page.value().users.at(1))).isSuccess());

    // The seat instance still names the server and is told it is not shared any more.
    QCOMPARE(refusalCode(await(LiveUltraService::seat().serverPage())), QStringLiteral("60"));
    QVERIFY(UltraAccount::seat().membership()); // a refused call changes no state
    QSignalSpy ended(&UltraAccount::seat(), &UltraAccount::accessEnded);
    refreshStatus();
    QVERIFY(!UltraAccount::seat().membership());
    // A seat that is missing from a status reply is cleared silently. accessEnded is reported for
    // an own account refused with 61 or 62, as the next two tests show.
    QVERIFY(ended.isEmpty());
}

void TestUltraService::limitedLoginGetsItsServerAndLosesItWith61()
{
    QVERIFY(signIn(kLimited, kLimitedPassword).isSuccess());
    const UltraAccount& own = UltraAccount::shared();
    // A limited login keeps its server in shared(), as an owner does, and not in seat(). The two
    // are told apart by isOwner and isLimited.
    QVERIFY(own.isLimited() && !own.isOwner() && own.showsWelcome());
    // This server is the one thing the login is for, so it is selected without being asked. For
    // the owner of the same server nothing was selected.
    QCOMPARE(DedicatedIPs::shared().selectedId(), QStringLiteral("ultra-u-100"));

    LiveUltraService owner = as(kOwner, kOwnerPassword);
    const Response<UltraServerPage> page = await(owner.serverPage());
    QVERIFY(await(owner.remove(page.value().users.at(2))).isSuccess());

    // The spy must exist before the status call whose refusal causes the event. QTRY_COMPARE below
    // runs the event loop, since the signal may come after the call has returned.
    QSignalSpy ended(&UltraAccount::shared(), &UltraAccount::accessEnded);
    refreshStatus();
    QTRY_COMPARE(ended.size(), 1);
    QCOMPARE(ended.first().first().value<UltraAccount::AccessEnd>(), UltraAccount::AccessEnd::removed);
    QVERIFY(!own.membership() && !own.keys());
    QVERIFY(!KeyChainController::ultraKeys());
    // The owner's name is still available after the membership and keys are gone, so that a
    // message about the end can name whose server it was.
    QCOMPARE(own.endedOwnerName(), QStringLiteral("Olivia"));

    // Signing in again is refused with the same code, which is shown, not hidden.
    const Response<LoginResponse> again = await(APIManager::loginWith(kLimited, kLimitedPassword));
    QCOMPARE(refusalCode(again), QStringLiteral("61"));
}

void TestUltraService::endedServerRefusesWith62()
{
    // The account reply names the end of the own server with 62.
    QVERIFY(signIn(kOwner, kOwnerPassword).isSuccess());
    QJsonObject owner = m_service.account(kOwner);
    // The account's "refuse" object maps an endpoint path to the error it gets. The code is a
    // number here and a text in changedLoginIsRefreshedOnceWith63, and both forms must be
    // understood.
    owner.insert(QStringLiteral("refuse"), QJsonObject {{kStatus, QJsonObject {{QStringLiteral("code"), 62},
                                                                               {QStringLiteral("description"), QStringLiteral("Ended")}}}});
    m_service.putAccount(owner);
    QSignalSpy ended(&UltraAccount::shared(), &UltraAccount::accessEnded);
    refreshStatus();
    QTRY_COMPARE(ended.size(), 1);
    QCOMPARE(ended.first().first().value<UltraAccount::AccessEnd>(), UltraAccount::AccessEnd::ended);
    QCOMPARE(UltraAccount::shared().endedOwnerName(), QStringLiteral("Olivia"));
    QVERIFY(!UltraAccount::shared().membership());
    QVERIFY(!KeyChainController::ultraKeys());
    // A refused status says nothing about the dedicated IPs: they stay.
    QCOMPARE(DedicatedIPs::shared().entries().size(), 3);

    // A seat on a server that is gone is refused with 62 as well.
    QVERIFY(signIn(kMember, kMemberPassword).isSuccess());
    // The member signed in just before, so the seat still names u-100 when its server is taken
    // away here. The call below is then made for a server that no longer exists.
    owner.remove(QStringLiteral("ultra"));
    owner.remove(QStringLiteral("refuse"));
    m_service.putAccount(owner);
    const Response<UltraServerPage> gone = await(LiveUltraService::seat().serverPage());
    QCOMPARE(refusalCode(gone), QStringLiteral("62"));
    QCOMPARE(gone.refusal().description, QStringLiteral("This personal server has ended"));
}

void TestUltraService::noPersonalServerRefusesWith60()
{
    QVERIFY(signIn(kAlice, kAlicePassword).isSuccess());
    // Having no membership doesn't stop the call on the client's side. It is sent, and the refusal
    // with its text is the service's answer.
    const Response<UltraServerPage> none = await(LiveUltraService::shared().serverPage());
    QCOMPARE(refusalCode(none), QStringLiteral("60"));
    QCOMPARE(none.refusal().description, QStringLiteral("This account has no personal server"));
    QVERIFY(!UltraAccount::hasMembership());
}

void TestUltraService::demoAccountOwnsAServerOnlyInTheDemo()
{
    // Tests get the fixture as it is; the demo (what scripts/run and the end-to-end test serve)
    // adds the demo account's own personal server, which it manages as its owner.
    QVERIFY(signIn(apitest::kDemo, apitest::kDemoPassword).isSuccess());
    QVERIFY(!UltraAccount::hasMembership());

    // From here on the calls reach this second service, as the sign-in below gets a server that
    // the first one didn't give to the same account.
    testbed::ServiceFixture demo(testbed::ServiceFixture::Mode::demo);
    QVERIFY2(demo.isRunning(), qPrintable(demo.startError()));
    QVERIFY(signIn(apitest::kDemo, apitest::kDemoPassword).isSuccess());
    const UltraAccount& own = UltraAccount::shared();
    QVERIFY(own.isOwner() && !own.isLimited());
    QCOMPARE(own.membership()->server.id, QStringLiteral("u-300"));
    const Response<UltraServerPage> page = await(LiveUltraService::shared().serverPage());
    QVERIFY(page.isSuccess());
    QVERIFY(page.value().users.at(0).isYou);
    QCOMPARE(page.value().users.at(0).role, UltraMembership::Role::owner);
    // cleanup checks m_service alone, so the second service needs its own check before it goes out
    // of scope.
    TESTBED_VERIFY_SERVICE_CLEAN(demo);
}

void TestUltraService::changedLoginIsRefreshedOnceWith63()
{
    QVERIFY(signIn(kOwner, kOwnerPassword).isSuccess());
    QJsonObject owner = m_service.account(kOwner);
    owner.insert(QStringLiteral("refuse"), QJsonObject {{kStatus, QJsonObject {{QStringLiteral("code"), QStringLiteral("63")},
                                                                               {QStringLiteral("description"), QStringLiteral("Sign in again")}}}});
    m_service.putAccount(owner);
    // A hand-made sign-in reply with a new password and a single identity, r1, to be recognised in
    // the stores later. The "ultra" object is copied from the account, so the reply still
    // describes the same server.
    const QJsonObject login {{QStringLiteral("status"), QStringLiteral("success")},
                             {QStringLiteral("username"), kOwner},
                             {QStringLiteral("password"), QStringLiteral("rotated password")},
                             {QStringLiteral("cryptoids"), QJsonArray {QJsonObject {{QStringLiteral("id"), QStringLiteral("r1")},
                                                                                    {QStringLiteral("privatekey"), QStringLiteral("cHJpdmF0ZQ==")},
                                                                                    {QStringLiteral("ip"), QStringLiteral("10.64.9.9/32")}}}},
                             {QStringLiteral("obfsids"), QJsonArray()},
                             {QStringLiteral("ultra"), m_service.account(kOwner).value(QStringLiteral("ultra"))}};
    EndpointOverride refreshed = EndpointOverride::json(200, login);
    // The override is used for one sign-in. The count below must show that the refresh needed no
    // more than this.
    refreshed.times = 1;
    m_service.overrideEndpoint(QStringLiteral("/login/v5/"), refreshed);
    int changes = 0;
    QObject context;
    platform::NotificationCenter::defaultCenter().addObserver(UltraSignIn::didChangeLogin, &context,
                                                              [&changes](const platform::Notification&) { ++changes; });

    // Counted after the test's own sign-in, so the one request more that is expected below comes
    // from the refresh alone.
    const int signInsBefore = m_service.requests(QStringLiteral("/login/v5/")).size();
    refreshStatus();
    QTRY_COMPARE(changes, 1);
    QCOMPARE(m_service.requests(QStringLiteral("/login/v5/")).size(), signInsBefore + 1);
    // The new password is kept under the same user name, and the identities of the reply replace
    // the earlier ones, so the next call already uses both.
    QCOMPARE(KeyChainController::passwordText(kOwner), QStringLiteral("rotated password"));
    QCOMPARE(KeyChainController::getGetCryptoIds().value().first().id, QStringLiteral("r1"));
    QVERIFY(UltraAccount::shared().membership()); // 63 leaves the account itself alone

    // A service that answers the refresh with 63 again is not asked over and over.
    const QJsonObject again {{QStringLiteral("status"), QStringLiteral("error")},
                             {QStringLiteral("error"), QJsonObject {{QStringLiteral("code"), 63}}}};
    // These overrides have no limit on their use: the status and the sign-in both answer 63 from
    // now on, which would go round in circles if each 63 led to another sign-in.
    m_service.overrideEndpoint(QStringLiteral("/login/v5/"), EndpointOverride::json(200, again));
    m_service.overrideEndpoint(kStatus, EndpointOverride::json(200, again));
    await(APIManager::status(kOwner, QStringLiteral("rotated password")));
    // The check below is satisfied as soon as two requests are counted. Waiting first gives an
    // unwanted third request time to show up.
    QTest::qWait(300);
    QTRY_COMPARE(m_service.requests(QStringLiteral("/login/v5/")).size(), signInsBefore + 2);
    // The failed refresh must not be announced as a changed login, so the count stays at the one
    // from the first refresh.
    QCOMPARE(changes, 1);
}

void TestUltraService::joiningByInvitation()
{
    // Signed in as someone else: the join calls carry no account credentials all the same.
    QVERIFY(signIn(kOwner, kOwnerPassword).isSuccess());
    LiveUltraService& service = LiveUltraService::shared();

    // The address and the code are written differently from the join below. "gx7q2m4k" has to be
    // found as GX7Q-2M4K and the address without regard to capitals.
    const Response<UltraJoinPreview> preview = await(service.checkInvite(QStringLiteral("Guest@Example.com"), QStringLiteral("gx7q2m4k")));
    QVERIFY(preview.isSuccess());
    // One seat is left because three of the four are taken, and false says that this address has
    // no login yet.
    QCOMPARE(preview.value(), (UltraJoinPreview {QStringLiteral("Netherlands - Amsterdam"), QStringLiteral("NL"),
                                                 QStringLiteral("203.0.113.100"), QStringLiteral("Olivia"), 1, false}));
    const QJsonObject sent = m_service.requests(QStringLiteral("/ultra/join/check/v1/")).last().json();
    QVERIFY(!sent.contains(QStringLiteral("username")) && !sent.contains(QStringLiteral("password")));

    // An address without a login gets a new one, and its password comes with the reply. The test
    // signs in with exactly that password below.
    const Response<UltraJoinResult> created = await(service.join(QStringLiteral("guest@example.com"), QStringLiteral("GX7Q-2M4K")));
    QVERIFY(created.isSuccess());
    QCOMPARE(created.value().kind, UltraJoinResult::Kind::created);
    QCOMPARE(created.value().username, QStringLiteral("guest@example.com"));

    // The new login is limited to the server it joined.
    UltraAccount::shared().reset();
    QVERIFY(signIn(created.value().username, created.value().password).isSuccess());
    QVERIFY(UltraAccount::shared().isLimited());
    QCOMPARE(UltraAccount::shared().keys()->crypto.size(), 2);
    QCOMPARE(DedicatedIPs::shared().selectedId(), QStringLiteral("ultra-u-100"));

    // No seat left for the next one; once a seat is free an existing login joins as a seat.
    const Response<UltraJoinPreview> full = await(service.checkInvite(kAlice, QStringLiteral("AL1C-E2K9")));
    // The guest took the fourth seat, so none is left. Checking the invitation still succeeds and
    // tells how things stand; it is the join that is refused.
    QCOMPARE(full.value().seatsLeft, 0);
    QVERIFY(full.value().hasLogin);
    QCOMPARE(refusalCode(await(service.join(kAlice, QStringLiteral("AL1C-E2K9")))), QStringLiteral("60"));
    LiveUltraService owner = as(kOwner, kOwnerPassword);
    // Removing the user at position 2 frees the one seat needed. The indexes stay valid because
    // the guest joined after the first three.
    QVERIFY(await(owner.remove(await(owner.serverPage()).value().users.at(2))).isSuccess());
    // The same code works after the refusal above, so a failed join doesn't use up the invitation.
    const Response<UltraJoinResult> joined = await(service.join(kAlice, QStringLiteral("AL1C-E2K9")));
    QCOMPARE(joined.value(), UltraJoinResult::joinedExistingLogin());
    QVERIFY(signIn(kAlice, kAlicePassword).isSuccess());
    // An existing login keeps its own account and gets the server as a seat, so shared() stays
    // empty.
    QVERIFY(UltraAccount::seat().membership());
    QVERIFY(!UltraAccount::shared().membership());
}

void TestUltraService::invitationRefusals()
{
    // Nobody is signed in during this test. The service still answers each question, unlike the
    // calls in noCredentialsSendNothing, which need an account.
    LiveUltraService& service = LiveUltraService::shared();
    const Response<UltraJoinPreview> withdrawn = await(service.checkInvite(QStringLiteral("blocked@example.com"), QStringLiteral("BL0C-KED1")));
    QCOMPARE(refusalCode(withdrawn), QStringLiteral("60"));
    QCOMPARE(withdrawn.refusal().description, QStringLiteral("This invitation was withdrawn"));
    QCOMPARE(refusalCode(await(service.join(QStringLiteral("guest@example.com"), QStringLiteral("AAAA-AAAA")))), QStringLiteral("60"));
    QCOMPARE(refusalCode(await(service.join(kAlice, QStringLiteral("GX7Q-2M4K")))), QStringLiteral("60"));
}

void TestUltraService::parametersSentByEachCall()
{
    QVERIFY(signIn(kMember, kMemberPassword).isSuccess());
    // Looks at the last request to a path, so it must be used right after the call in question.
    // Sorting makes the comparison independent of the order of the keys.
    const auto keysOf = [this](const QString& path) {
        QStringList keys = m_service.requests(path).last().json().keys();
        keys.sort();
        return keys;
    };
    LiveUltraService owner = as(kOwner, kOwnerPassword);
    // The reply isn't looked at, as the request is what counts here. With no setting given, the
    // four keys that remain are sent with the call anyway.
    await(owner.settings(std::nullopt, std::nullopt, std::nullopt, std::nullopt));
    QCOMPARE(keysOf(QStringLiteral("/ultra/settings/v1/")), (QStringList {"locale", "password", "ultra", "username"}));
    // A null QString inside the optional is a value: "owner_name" is sent as empty text, which
    // differs from std::nullopt, where the key is left out. The "server" key is added because this
    // is the seat instance.
    await(LiveUltraService::seat().settings(std::nullopt, std::nullopt, QString(), std::nullopt));
    QCOMPARE(keysOf(QStringLiteral("/ultra/settings/v1/")), (QStringList {"locale", "owner_name", "password", "server", "ultra", "username"}));
    QCOMPARE(m_service.requests(QStringLiteral("/ultra/settings/v1/")).last().json().value(QStringLiteral("owner_name")), QJsonValue(QString()));

    const UltraUser lena = await(owner.serverPage()).value().users.at(2);
    await(owner.openPort(lena, std::nullopt, std::nullopt, UltraPort::Proto::both, 1, std::nullopt));
    const QJsonObject port = m_service.requests(QStringLiteral("/ultra/port/open/v1/")).last().json();
    QCOMPARE(keysOf(QStringLiteral("/ultra/port/open/v1/")),
             (QStringList {"crypto_id", "locale", "password", "proto", "ultra", "user", "username"}));
    QCOMPARE(port.value(QStringLiteral("proto")), QJsonValue(QStringLiteral("both")));
    QCOMPARE(port.value(QStringLiteral("ultra")), QJsonValue(1));
    // The password leaves the client in its hashed form, and as() must produce the same hash as a
    // direct call.
    QCOMPARE(port.value(QStringLiteral("password")).toString(), APIManager::hashedPassword(kOwnerPassword).value());

    await(owner.invite(QStringLiteral("spaces@example.com"), QStringLiteral("  ")));
    QCOMPARE(m_service.requests(QStringLiteral("/ultra/invite/create/v1/")).last().json().value(QStringLiteral("name")),
             QJsonValue(QStringLiteral("  ")));
}

void TestUltraService::replyMapping_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<EndpointOverride>("reply");
    QTest::addColumn<Case>("expected");

    const QString invite = QStringLiteral("/ultra/invite/create/v1/");
    const QString cancel = QStringLiteral("/ultra/invite/cancel/v1/");
    // The body is passed on byte for byte, so the rows can send text that is empty, cut short or
    // not JSON at all.
    const auto json = [](int status, const char* body) { return EndpointOverride::reply(status, QByteArray(body)); };
    // The body decides the outcome and the HTTP status doesn't: success with status 500 is a
    // success, and the rows below have failures with status 200.
    QTest::newRow("success with HTTP 500") << cancel << json(500, R"({"status":"success"})") << Case::success;
    // A call that has to return an invitation can't count as a success without a usable one, so a
    // missing object and one without an id are both unknown. The cancel call needs nothing but the
    // status word.
    QTest::newRow("success without the invite") << invite << json(200, R"({"status":"success"})") << Case::unknown;
    QTest::newRow("invite without an id") << invite << json(200, R"({"status":"success","invite":{"email":"a@b.c"}})")
                                          << Case::unknown;
    QTest::newRow("empty body") << cancel << json(200, "") << Case::unknown;
    QTest::newRow("no connection") << cancel << EndpointOverride::closed() << Case::noConnection;
    QTest::newRow("not JSON") << cancel << json(200, "<html>") << Case::unknown;
    QTest::newRow("JSON array") << cancel << json(200, "[]") << Case::unknown;
    QTest::newRow("other status word") << cancel << json(200, R"({"status":"ok"})") << Case::unknown;
    // Code 1 is the one error code in this table with a kind of its own. Other codes are refusals,
    // whether sent as a number or a text, and so is an error without a code.
    QTest::newRow("code 1") << cancel << json(403, R"({"status":"error","error":{"code":1}})") << Case::wrongUsernameOrPassword;
    QTest::newRow("code 10") << cancel << json(200, R"({"status":"error","error":{"code":"10","message":"m"}})") << Case::refused;
    QTest::newRow("code 57") << cancel << json(200, R"({"status":"error","error":{"code":57}})") << Case::refused;
    QTest::newRow("no code") << cancel << json(200, R"({"status":"error","error":{}})") << Case::refused;
}

void TestUltraService::replyMapping()
{
    QFETCH(QString, path);
    QFETCH(EndpointOverride, reply);
    QFETCH(Case, expected);
    QVERIFY(signIn(kOwner, kOwnerPassword).isSuccess());
    m_service.overrideEndpoint(path, reply);
    // This invitation is made up by hand. That is enough, because the reply to the cancel call is
    // overridden and doesn't depend on the service knowing it.
    const UltraInvite someInvite {QStringLiteral("inv-1"), QStringLiteral("guest@example.com"), std::nullopt, std::nullopt, false};
    if (path.contains(QLatin1String("create"))) {
        // The two kinds belong to different Response types and can't be compared directly, so both
        // are turned into int. This relies on Case having the same order in each of them.
        QCOMPARE(int(await(LiveUltraService::shared().invite(QStringLiteral("x@example.com"), std::nullopt)).kind()), int(expected));
    } else {
        QCOMPARE(await(LiveUltraService::shared().cancel(someInvite)).kind(), expected);
    }
}

void TestUltraService::failedCallsLeaveTheStores()
{
    QVERIFY(signIn(kOwner, kOwnerPassword).isSuccess());
    const std::optional<UltraTunnelKeys> keys = UltraAccount::shared().keys();
    const QList<DedicatedIP> entries = DedicatedIPs::shared().entries();
    // Compares both copies of the keys and the entries with the values taken after the sign-in. It
    // settles first, so that a late change is noticed too.
    const auto unchanged = [&] {
        apitest::settle();
        return UltraAccount::shared().keys() == keys && KeyChainController::ultraKeys() == keys
            && DedicatedIPs::shared().entries() == entries;
    };

    // Three ways to fail: no connection, a body that can't be read, and a proper refusal. Each
    // override replaces the one before, so one call is made against each.
    for (const EndpointOverride& failure : {EndpointOverride::closed(), EndpointOverride::reply(500, "oops"),
                                            EndpointOverride::reply(200, R"({"status":"error","error":{"code":60}})")}) {
        m_service.overrideEndpoint(kServerPath, failure);
        QVERIFY(!await(LiveUltraService::shared().serverPage()).isSuccess());
        QVERIFY(unchanged());
    }
    // Only one identity list: the keys stay.
    m_service.overrideEndpoint(kServerPath, EndpointOverride::reply(200, R"({"status":"success","server":{},
        "cryptoids":[{"id":"n","privatekey":"p","ip":"i"}]})"));
    // An empty "server" object is enough for a readable page, so the call succeeds. The identities
    // come in two lists that belong together, and one of them alone must not replace half of the
    // keys.
    QVERIFY(await(LiveUltraService::shared().serverPage()).isSuccess());
    QVERIFY(unchanged());

    // Both lists apply even when the page itself cannot be read.
    m_service.overrideEndpoint(kServerPath, EndpointOverride::reply(200, R"({"status":"success","cryptoids":[],"obfsids":[]})"));
    QCOMPARE(await(LiveUltraService::shared().serverPage()).kind(), Response<UltraServerPage>::Case::unknown);
    // The keys may change after the call has returned, hence the repeated check. Two empty lists
    // are a valid content and clear the old identities, they don't mean "no change".
    QTRY_VERIFY(UltraAccount::shared().keys()->crypto.isEmpty());
    QVERIFY(KeyChainController::ultraKeys()->obfs.isEmpty());
    QCOMPARE(UltraAccount::shared().membership()->server.id, QStringLiteral("u-100"));

    // A status that cannot be read changes nothing either.
    m_service.clearOverride(kServerPath);
    // Taken again here, after the keys were emptied above, because the comparison below is about
    // the status call alone.
    const std::optional<UltraMembership> membership = UltraAccount::shared().membership();
    m_service.overrideEndpoint(kStatus, EndpointOverride::reply(200, R"({"status":"success"})"));
    refreshStatus();
    QCOMPARE(UltraAccount::shared().membership(), membership);
    QCOMPARE(DedicatedIPs::shared().entries(), entries);
}

void TestUltraService::noCredentialsSendNothing()
{
    // Without a user name the call is answered on the client, with the same kind that the
    // service's code 1 gives.
    QCOMPARE(await(LiveUltraService::shared().serverPage()).kind(), Response<UltraServerPage>::Case::wrongUsernameOrPassword);
    EnvironmentController::setUsername(kOwner); // a name without a keychain password
    QCOMPARE(await(LiveUltraService::seat().leave()).kind(), Case::wrongUsernameOrPassword);
    QVERIFY(m_service.requests().isEmpty());
    // The sign-in refresh has nothing to work with either. It must report false and leave the
    // service without a request.
    QVERIFY(!await(UltraSignIn::again()));
    QVERIFY(m_service.requests().isEmpty());
}

// Runs on a QCoreApplication, so no display is needed. The class is declared in a .cpp file, which
// is why the generated moc output has to be included after it.
QTEST_GUILESS_MAIN(TestUltraService)
#include "tst_ultraservice.moc"
