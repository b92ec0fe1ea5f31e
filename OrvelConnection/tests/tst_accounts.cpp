/*
 * Checks how the client adds two-factor and device-login fields to requests, takes in the replies,
 * records an account's email state and clears everything when a session ends. Each test sets up
 * static state through the controllers, calls one entry point and reads the result back from the
 * keychain, the user defaults or the request parameters. Prompt tests replace the network with a
 * coroutine that returns a prepared response, then wait for the prompt to react. Because the
 * controllers and defaults are shared across the process, a fresh World and a few explicit resets
 * come before each test. Two tests also swap keychain backend functions and put the saved backend
 * back afterwards.
 */
#include "ApiTestSupport.h"

#include "accounts/AccountEmailStatus.h"
#include "accounts/DeviceLogin.h"
#include "accounts/TwoFactor.h"
#include "accounts/TwoFactorPromptModel.h"
#include "settings/KeyChainController.h"
#include "settings/StorageKeys.h"

#include "platform/NotificationCenter.h"
#include "testbed/support/ServiceFixture.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>

using namespace apitest;
using testbed::ServiceFixture;
using Notice = TwoFactorPromptModel::Notice;
using LoginCase = Response<LoginResponse>::Case;

namespace {

const TwoFactorChallenge kChallenge{QStringLiteral("ch-1"), 300};

// Malformed JSON, or JSON whose top level is not an object, yields an empty object here rather
// than an error, so a typo in a literal shows up as missing keys.
QJsonObject object(const char* json)
{
    return QJsonDocument::fromJson(json).object();
}

// A request the prompt repeats, answered from a script instead of the network.
QCoro::Task<Response<LoginResponse>> scripted(Response<LoginResponse> response)
{
    co_return response;
}

// Builds a refusal without a new challenge. Both strings are copied into QStrings, so callers may
// pass pointers into temporaries such as QByteArray::number(code).
Response<LoginResponse> refusal(const char* code, const char* description = "")
{
    return Response<LoginResponse>::refused(
        {QString::fromLatin1(code), QString::fromLatin1(description), std::nullopt});
}

// The user name goes into both the login and the device info, so a record adopted from this reply
// names the same account. Passing an empty password makes the reply incomplete for adopt().
LoginResponse deviceReply(const QString& username, const QString& password, const QString& deviceId)
{
    LoginResponse reply;
    reply.status = QStringLiteral("success");
    reply.username = username;
    reply.password = password;
    reply.device = DeviceLoginInfo{deviceId, QStringLiteral("TV"), username};
    return reply;
}

// Counts the notifications called name that are posted while action runs and while the event loop
// settles afterwards. Settling before the return matters: a post delivered late would otherwise be
// missed. The context is declared after the counter and so is destroyed before it.
int countPosts(const QString& name, const std::function<void()>& action)
{
    int posts = 0;
    QObject context;
    platform::NotificationCenter::defaultCenter().addObserver(name, &context, [&](const platform::Notification&) { ++posts; });
    action();
    settle();
    return posts;
}

} // namespace

// Qt Test finds the private slots through the meta-object. It runs init() and cleanup() around
// each test, and around each row where a slot with the _data suffix supplies rows, so rows do not
// inherit prompt or keychain changes through the fixture.
class TestAccounts : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void decorateAddsTheMarkerTokenAndAnswer();
    void absorbKeepsOrDropsTheToken();
    void promptCanSubmit_data();
    void promptCanSubmit();
    void promptNotices_data();
    void promptNotices();
    void repeatingHandsEveryOtherAnswerToFinishOnce();

    void deviceDecorate();
    void deviceRecordReadsLeniently();
    void deviceAdoptIsAllOrNothing();

    void emailStatusPostsOnlyOnAChangeInMeaning();

    void endSessionClearsTheAccountAndKeepsTheSettings();
    void sessionLostOnlyWhenThePasswordItemIsGone();

private:
    // Held by pointer so that init() can build a new one and cleanup() can destroy it between
    // tests, while the test object itself lives for the whole run.
    std::unique_ptr<World> m_world;
};

void TestAccounts::init()
{
    m_world = std::make_unique<World>();
    // These values are static and outlive a World, so a name or flag left by one test would change
    // what decorate() or adopt() does in the next.
    DeviceLogin::setExchangeName(std::nullopt);
    DeviceLogin::setExchangePlatform(QStringLiteral("tvos"));
    TwoFactor::setTurnedOffByBackupCode(false);
}

void TestAccounts::cleanup()
{
    // Pending work is drained while the World still exists; destroying it first would let late
    // callbacks run against a fixture that is gone.
    settle();
    m_world.reset();
}

void TestAccounts::decorateAddsTheMarkerTokenAndAnswer()
{
    const QJsonObject kept{{QStringLiteral("code"), QStringLiteral("1")}};
    QJsonObject parameters = await(TwoFactor::decorated(kept, std::nullopt));
    // Comparing the whole object also proves that no token, challenge or code was added when there
    // is none, and that the caller's own "code" entry survives.
    QCOMPARE(parameters, QJsonObject({{QStringLiteral("code"), QStringLiteral("1")}, {QStringLiteral("twofa"), QStringLiteral("1")}}));

    // A stored but empty token counts as no token, so the key is left out instead of being sent
    // with an empty value.
    KeyChainController::setTwoFactorToken(QString());
    parameters = await(TwoFactor::decorated({}, std::nullopt));
    QVERIFY(!parameters.contains(QStringLiteral("twofa_token")));

    KeyChainController::setTwoFactorToken(QStringLiteral("tok"));
    parameters = await(TwoFactor::decorated({}, TwoFactorAnswer{QStringLiteral("ch"), QStringLiteral("123456")}));
    QCOMPARE(parameters.value(QStringLiteral("twofa_token")).toString(), QStringLiteral("tok"));
    QCOMPARE(parameters.value(QStringLiteral("challenge")).toString(), QStringLiteral("ch"));
    QCOMPARE(parameters.value(QStringLiteral("totp")).toString(), QStringLiteral("123456"));
}

void TestAccounts::absorbKeepsOrDropsTheToken()
{
    KeyChainController::setTwoFactorToken(QStringLiteral("old"));
    // An empty token in a reply does not overwrite a stored one: "old" stays until a non-empty
    // token arrives.
    TwoFactor::absorb(object(R"({"twofa_token":""})"));
    QCOMPARE(KeyChainController::twoFactorToken(), QStringLiteral("old"));
    TwoFactor::absorb(object(R"({"twofa_off":false,"twofa_token":"new"})"));
    QCOMPARE(KeyChainController::twoFactorToken(), QStringLiteral("new"));
    QVERIFY(!TwoFactor::turnedOffByBackupCode());
    // Turning two-factor off wins over a token in the same reply: "newer" is not stored, the
    // existing "new" is removed, and the flag is set.
    TwoFactor::absorb(object(R"({"twofa_off":true,"twofa_token":"newer"})"));
    QVERIFY(!KeyChainController::twoFactorToken());
    QVERIFY(TwoFactor::turnedOffByBackupCode());
}

void TestAccounts::promptCanSubmit_data()
{
    QTest::addColumn<QString>("code");
    QTest::addColumn<bool>("canSubmit");
    QTest::addColumn<QString>("sent");
    // White space is removed before the code is judged and sent, so "123 456" goes out as
    // "123456". The hyphen and letters of a backup code are kept as typed.
    QTest::newRow("six digits in two groups") << "123 456" << true << "123456";
    QTest::newRow("five digits") << "12345" << false << "";
    QTest::newRow("backup code with letters") << "AB12-CD34" << true << "AB12-CD34";
    // Covers white space beyond the plain space: a tab, a line break and the em space U+2003 are
    // all dropped, leaving six digits.
    QTest::newRow("tabs and line breaks") << "\t12\n34 56\u2003" << true << "123456";
    // Each e followed by U+0301 is two UTF-16 units but one visible character. The string holds
    // ten units, yet it must not be submittable, so a plain length check on units would fail this
    // row.
    QTest::newRow("six characters, some combined") << "e\u0301e\u0301e\u0301e\u0301e\u0301" << false << "";
}

void TestAccounts::promptCanSubmit()
{
    QFETCH(QString, code);
    QFETCH(bool, canSubmit);
    QFETCH(QString, sent);
    std::optional<TwoFactorAnswer> answered;
    TwoFactorPromptModel prompt(
        kChallenge,
        [&](TwoFactorAnswer answer) {
            answered = answer;
            // The inner lambda is called at once and its closure dies with the statement. That is
            // harmless to the coroutine because it captures nothing.
            return [] () -> QCoro::Task<TwoFactorPromptModel::Outcome> { co_return TwoFactorPromptModel::Outcome::unknown(); }();
        },
        [] {}, [] {});
    prompt.setCode(code);
    QCOMPARE(prompt.canSubmit(), canSubmit);
    prompt.submit();
    // Checked without waiting, so the prompt must call the send function before submit() returns.
    // For a code that cannot be submitted, submit() must not call it at all.
    QCOMPARE(answered.has_value(), canSubmit);
    if (answered)
        QCOMPARE(*answered, (TwoFactorAnswer{kChallenge.challenge, sent}));
}

void TestAccounts::promptNotices_data()
{
    QTest::addColumn<int>("code"); // -1 no connection, -2 unknown
    QTest::addColumn<int>("notice");
    QTest::addColumn<bool>("codeKept");
    QTest::addColumn<int>("startedOver");
    // A wrong code is the one answer here that clears the field; the others keep what was typed.
    QTest::newRow("wrong code") << 7 << int(Notice::Kind::wrongCode) << false << 0;
    QTest::newRow("rate limited") << 5 << int(Notice::Kind::rateLimited) << true << 0;
    QTest::newRow("closed") << 9 << int(Notice::Kind::closed) << true << 0;
    // An expired challenge shows no notice, written as -1, and asks the owner to start over once
    // instead.
    QTest::newRow("expired") << 8 << -1 << true << 1;
    QTest::newRow("no connection") << -1 << int(Notice::Kind::noConnection) << true << 0;
    QTest::newRow("unknown") << -2 << int(Notice::Kind::unknown) << true << 0;
}

void TestAccounts::promptNotices()
{
    QFETCH(int, code);
    QFETCH(int, notice);
    QFETCH(bool, codeKept);
    QFETCH(int, startedOver);

    int restarts = 0;
    int finished = 0;
    // Negative codes pick the two answers that carry no refusal; anything else becomes a refusal
    // with the number as text, so 7 turns into "7". The description is given to every refusal,
    // which lets the check below show that it is displayed for code 9.
    const Response<LoginResponse> answer = code == -1   ? Response<LoginResponse>::noConnection()
        : code == -2                                      ? Response<LoginResponse>::unknown()
                                                          : refusal(QByteArray::number(code).constData(), "Closed for good");
    // The prompt comes back as a raw pointer that the test must own. It is declared after the
    // counters its callbacks refer to, so it is destroyed before them.
    std::unique_ptr<TwoFactorPromptModel> prompt(TwoFactorPromptModel::repeating<LoginResponse>(
        kChallenge, [answer](TwoFactorAnswer) { return scripted(answer); }, [&](Response<LoginResponse>) { ++finished; },
        [&] { ++restarts; }));
    prompt->setCode(QStringLiteral("654321"));
    prompt->submit();
    // The answer may arrive through the event loop, so the results are read after the prompt has
    // stopped working.
    QTRY_VERIFY(!prompt->isWorking());
    QCOMPARE(restarts, startedOver);
    QCOMPARE(prompt->code().isEmpty(), !codeKept);
    if (notice < 0) {
        QVERIFY(!prompt->notice());
    } else if (code == -2) {
        // An unknown response is the caller's to read: the prompt hands it to finish.
        QVERIFY(!prompt->notice());
        QCOMPARE(finished, 1);
    } else {
        QCOMPARE(int(prompt->notice()->kind), notice);
        if (code == 9)
            QCOMPARE(prompt->notice()->text, QStringLiteral("Closed for good"));
        // A closed account shows the server's own text and has no key; the other notices are
        // identified by a key.
        QCOMPARE(prompt->notice()->key().has_value(), code != 9);
    }
}

void TestAccounts::repeatingHandsEveryOtherAnswerToFinishOnce()
{
    QList<Response<LoginResponse>> finished;
    // Code 11 is not one of the refusals the prompt explains itself, and it carries a new
    // challenge, "ch-2". The whole response must reach finish with that challenge intact.
    Response<LoginResponse> next = Response<LoginResponse>::refused(
        {QStringLiteral("11"), QString(), TwoFactorChallenge{QStringLiteral("ch-2"), 60}});
    std::unique_ptr<TwoFactorPromptModel> prompt(TwoFactorPromptModel::repeating<LoginResponse>(
        kChallenge, [&](TwoFactorAnswer) { return scripted(next); },
        [&](Response<LoginResponse> r) { finished.append(std::move(r)); }, [] {}));
    prompt->setCode(QStringLiteral("111111"));
    prompt->submit();
    QTRY_COMPARE(finished.size(), 1);
    QCOMPARE(finished.first().refusal().challenge->challenge, QStringLiteral("ch-2"));
    QVERIFY(!prompt->notice());

    // Each answer that went through reaches finish once, and only once.
    prompt->submit();
    QTRY_COMPARE(finished.size(), 2);
    // The wait above ends as soon as the count reaches two, so a duplicate call arriving later
    // would go unseen without this extra settling.
    settle();
    QCOMPARE(finished.size(), 2);
}

void TestAccounts::deviceDecorate()
{
    QJsonObject parameters;
    DeviceLogin::decorate(parameters);
    QVERIFY(parameters.isEmpty());

    // A pending exchange with a blank name still marks the request as a device login and sends the
    // platform; just the name is left out.
    DeviceLogin::setExchangeName(QStringLiteral(" \n\t "));
    DeviceLogin::decorate(parameters);
    QCOMPARE(parameters, QJsonObject({{QStringLiteral("device_login"), QStringLiteral("1")},
                                      {QStringLiteral("device_platform"), QStringLiteral("tvos")}}));

    // The name is trimmed, then cut to 40 characters: 39 x's plus one emoji. The emoji takes two
    // UTF-16 units, so the expected text is 41 units long, and a cut at 40 units would split the
    // pair.
    const QString longName = QStringLiteral("  ") + QString(39, QLatin1Char('x')) + QStringLiteral("\U0001F4FA tail \n");
    DeviceLogin::setExchangeName(longName);
    parameters = {};
    DeviceLogin::decorate(parameters);
    QCOMPARE(parameters.value(QStringLiteral("device_name")).toString(),
             QString(39, QLatin1Char('x')) + QStringLiteral("\U0001F4FA"));

    // Once a device login is recorded, requests are no longer decorated, even though the exchange
    // name set above is still pending.
    DeviceLogin::record(DeviceLoginInfo{QStringLiteral("d1"), QStringLiteral("TV"), QStringLiteral("a")});
    parameters = {};
    DeviceLogin::decorate(parameters);
    QVERIFY(parameters.isEmpty());
}

void TestAccounts::deviceRecordReadsLeniently()
{
    // The numeric id 42 is read as the text "42", and a missing user name becomes empty instead of
    // making the record invalid. The account name is then taken from the signed-in user, if there
    // is one.
    platform::UserDefaults::standard().set(DeviceLogin::defaultsKey, QByteArray(R"({"id":42,"name":"TV"})"));
    QCOMPARE(DeviceLogin::current(), (DeviceLoginInfo{QStringLiteral("42"), QStringLiteral("TV"), QString()}));
    QCOMPARE(DeviceLogin::accountName(), std::nullopt);
    EnvironmentController::setUsername(kAlice);
    QCOMPARE(DeviceLogin::accountName(), kAlice);
    // Valid JSON of the wrong shape, here an array, counts as no device login.
    platform::UserDefaults::standard().set(DeviceLogin::defaultsKey, QByteArray("[1]"));
    QVERIFY(!DeviceLogin::isDeviceLogin());
    // A name inside the record takes precedence over the signed-in user, which is still kAlice at
    // this point.
    DeviceLogin::record(DeviceLoginInfo{QStringLiteral("d"), QStringLiteral("n"), QStringLiteral("acct")});
    QCOMPARE(DeviceLogin::accountName(), QStringLiteral("acct"));
    DeviceLogin::record(std::nullopt);
    QVERIFY(!platform::UserDefaults::standard().contains(DeviceLogin::defaultsKey));
}

void TestAccounts::deviceAdoptIsAllOrNothing()
{
    KeyChainController::setPassword(QStringLiteral("old-pass"), QStringLiteral("old@example.com"));
    EnvironmentController::setUsername(QStringLiteral("old@example.com"));

    // Without a pending exchange or a held record, nothing is taken over.
    QVERIFY(!DeviceLogin::adopt(deviceReply(kAlice, QStringLiteral("p1"), QStringLiteral("d1")), QStringLiteral("old@example.com")));
    QCOMPARE(EnvironmentController::username(), QStringLiteral("old@example.com"));

    DeviceLogin::setExchangeName(QStringLiteral("TV"));
    // An exchange is now pending, so these two refusals come from the reply alone: first the
    // password is empty, then the device info is absent.
    LoginResponse incomplete = deviceReply(kAlice, QString(), QStringLiteral("d1"));
    QVERIFY(!DeviceLogin::adopt(incomplete, QStringLiteral("old@example.com")));
    incomplete = deviceReply(kAlice, QStringLiteral("p1"), QStringLiteral("d1"));
    incomplete.device.reset();
    QVERIFY(!DeviceLogin::adopt(incomplete, QStringLiteral("old@example.com")));

    // With a complete reply everything moves together: user name, password and device record
    // change to the new account, and the old account's password item is removed.
    QVERIFY(DeviceLogin::adopt(deviceReply(kAlice, QStringLiteral("p1"), QStringLiteral("d1")), QStringLiteral("old@example.com")));
    QCOMPARE(EnvironmentController::username(), kAlice);
    QCOMPARE(KeyChainController::passwordText(kAlice), QStringLiteral("p1"));
    QVERIFY(KeyChainController::isPasswordMissing(QStringLiteral("old@example.com")));
    QCOMPARE(DeviceLogin::current()->id, QStringLiteral("d1"));

    // The held device may hand over a new credential; another device may not.
    DeviceLogin::setExchangeName(std::nullopt);
    QVERIFY(DeviceLogin::adopt(deviceReply(kAlice, QStringLiteral("p2"), QStringLiteral("d1")), kAlice));
    QCOMPARE(KeyChainController::passwordText(kAlice), QStringLiteral("p2"));
    QVERIFY(!DeviceLogin::adopt(deviceReply(kAlice, QStringLiteral("p3"), QStringLiteral("d9")), kAlice));
    QCOMPARE(KeyChainController::passwordText(kAlice), QStringLiteral("p2"));

    // A keychain that refuses the password leaves everything as it was.
    const KeychainBackend saved = KeyChainController::backend;
    // Both writing paths must fail, since storing a password may add an item or update one. The
    // reply uses the held device "d1", so it passes the device check and the refusal comes from
    // the keychain.
    KeyChainController::backend.add = [](const KeychainBackend::Query&, KeychainBackend::Answer*) {
        return platform::KeychainStatus::notAvailable;
    };
    KeyChainController::backend.update = [](const KeychainBackend::Query&, const QByteArray&) {
        return platform::KeychainStatus::notAvailable;
    };
    QVERIFY(!DeviceLogin::adopt(deviceReply(QStringLiteral("x@example.com"), QStringLiteral("p4"), QStringLiteral("d1")), kAlice));
    KeyChainController::backend = saved;
    QCOMPARE(EnvironmentController::username(), kAlice);
}

void TestAccounts::emailStatusPostsOnlyOnAChangeInMeaning()
{
    const QString name = AccountEmailStatus::didChangeNotification;
    QCOMPARE(countPosts(name, [] { AccountEmailStatus::record(QStringLiteral("bounced")); }), 1);
    QCOMPARE(countPosts(name, [] { AccountEmailStatus::record(QStringLiteral("bounced")); }), 0);
    QVERIFY(AccountEmailStatus::needsWorkingEmail(*AccountEmailStatus::current()));
    QCOMPARE(countPosts(name, [] { AccountEmailStatus::record(std::nullopt); }), 1);
    QCOMPARE(countPosts(name, [] { AccountEmailStatus::record(std::nullopt); }), 0);
    // With no status recorded, "Confirmed" posts nothing although "confirmed" is a known value:
    // the spelling is matched by case, and an unknown word means the same as no status.
    QCOMPARE(countPosts(name, [] { AccountEmailStatus::record(QStringLiteral("Confirmed")); }), 0);

    // An unrecognised stored word reads as no status. Recording no status is therefore no change:
    // nothing is posted and the raw "verified" stays in the defaults.
    platform::UserDefaults::standard().set(AccountEmailStatus::defaultsKey, QStringLiteral("verified"));
    QVERIFY(!AccountEmailStatus::current());
    QCOMPARE(countPosts(name, [] { AccountEmailStatus::record(std::nullopt); }), 0);
    QCOMPARE(platform::UserDefaults::standard().string(AccountEmailStatus::defaultsKey), QStringLiteral("verified"));
    QCOMPARE(countPosts(name, [] { AccountEmailStatus::record(QStringLiteral("unconfirmed")); }), 1);
    QCOMPARE(AccountEmailStatus::current(), AccountEmailStatus::Value::unconfirmed);
    QVERIFY(!AccountEmailStatus::needsWorkingEmail(AccountEmailStatus::Value::confirmed));
}

// Fills each store the session touches, ends the session, then checks what was emptied and what
// was kept. A new per-account value needs an entry in both halves, or nothing here notices when it
// survives sign-out.
void TestAccounts::endSessionClearsTheAccountAndKeepsTheSettings()
{
    platform::UserDefaults& standard = platform::UserDefaults::standard();
    EnvironmentController::setUsername(kAlice);
    KeyChainController::setPassword(kAlicePassword, kAlice);
    KeyChainController::saveCryptoIds({{"c", "k", "10.0.0.1"}});
    KeyChainController::setTwoFactorToken(QStringLiteral("tok"));
    EnvironmentController::setMalwareProtectionStatus(true);
    EnvironmentController::setVPNConnectionType(VPNConnectionType::wireguard);
    EnvironmentController::setPostQuantumOption(true);
    EnvironmentController::setPostQuantum(false, PostQuantumFallbackReason::timeout);
    EnvironmentController::setPostQuantumDown({{QStringLiteral("h"), 1.0}}, QStringLiteral("h"), PostQuantumFallbackReason::error);
    standard.set(StorageKeys::selectedCryptoId, 1);
    standard.set(StorageKeys::selectedObfsId, 2);
    standard.set(UltraAccount::shared().selectedIndexKey(), 1);
    standard.set(UltraAccount::welcomeShownKey, true);
    AccountEmailStatus::record(QStringLiteral("confirmed"));
    DeviceLogin::record(DeviceLoginInfo{QStringLiteral("d"), QStringLiteral("n"), QStringLiteral("a")});
    QJsonObject reply{{QStringLiteral("dedicated"), ServiceFixture::fixtureAccount(kDemo).value(QStringLiteral("dedicated"))},
                      {QStringLiteral("ultra"), object(R"({"role":"owner","limited":false,
                                                            "server":{"id":1,"title":"Austria","status":"active"}})")}};
    DedicatedIPs::record(reply, DedicatedIPs::shared());
    UltraAccount::record(reply);
    // Delivers what the setup queued, including any post from recording "confirmed", so the count
    // below covers endSession() alone. The two checks that follow prove there was something to
    // clear.
    settle();
    QCOMPARE(DedicatedIPs::shared().entries().size(), 2);
    QVERIFY(UltraAccount::shared().membership());

    int posts = countPosts(AccountEmailStatus::didChangeNotification, [] { EnvironmentController::endSession(); });
    // The email status is erased below without its change notification being posted.
    QCOMPARE(posts, 0);
    QVERIFY(!EnvironmentController::username());
    QVERIFY(KeyChainController::isPasswordMissing(kAlice));
    QVERIFY(!KeyChainController::getGetCryptoIds());
    QVERIFY(!KeyChainController::twoFactorToken());
    // The key is passed as the failure message, so a leftover value is named directly.
    for (const QString& key : {QString(StorageKeys::selectedCryptoId), QString(StorageKeys::selectedObfsId),
                               UltraAccount::shared().selectedIndexKey(), QString(UltraAccount::welcomeShownKey),
                               AccountEmailStatus::defaultsKey, DeviceLogin::defaultsKey})
        QVERIFY2(!standard.contains(key), qPrintable(key));
    QVERIFY(!EnvironmentController::postQuantum());
    QVERIFY(EnvironmentController::postQuantumDown().isEmpty());
    QVERIFY(EnvironmentController::postQuantumDownReasons().isEmpty());
    QVERIFY(DedicatedIPs::shared().entries().isEmpty());
    QVERIFY(!UltraAccount::shared().membership());
    // Settings survive.
    QVERIFY(EnvironmentController::malwareProtectionStatus());
    QCOMPARE(EnvironmentController::vpnConnectionType(), VPNConnectionType::wireguard);
    QVERIFY(EnvironmentController::postQuantumOption());

    // With no user name it still runs every step.
    KeyChainController::saveCryptoIds({{"c", "k", "10.0.0.1"}});
    EnvironmentController::endSession();
    QVERIFY(!KeyChainController::getGetCryptoIds());
}

// A session counts as lost when a user name is set but its password item is missing. With no user
// name there is no session to lose.
void TestAccounts::sessionLostOnlyWhenThePasswordItemIsGone()
{
    QVERIFY(!EnvironmentController::isSessionLost());
    EnvironmentController::setUsername(kAlice);
    QVERIFY(EnvironmentController::isSessionLost());
    KeyChainController::setPassword(kAlicePassword, kAlice);
    QVERIFY(!EnvironmentController::isSessionLost());

    const KeychainBackend saved = KeyChainController::backend;
    // An unavailable keychain says nothing about whether the item exists, so a failed read must
    // not be taken for a missing password and end a valid session.
    KeyChainController::backend.copyMatching = [](const KeychainBackend::Query&, KeychainBackend::Answer*) {
        return platform::KeychainStatus::notAvailable;
    };
    QVERIFY(!EnvironmentController::isSessionLost());
    KeyChainController::backend = saved;
}

// Supplies a main() with a core application and no GUI, which is enough for the event loop the
// waiting macros need. The moc include below is required because the Q_OBJECT class is defined in
// a source file.
QTEST_GUILESS_MAIN(TestAccounts)
#include "tst_accounts.moc"
