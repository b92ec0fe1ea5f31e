/*
 * Drives the account restore code against a local test service: first LiveAccountRestoreService on
 * its own, then AccountRestoreModel, the sign-in sheet built over it. A test usually sets an
 * endpoint reply, acts, waits for the answer or for the model to go idle, and then checks model
 * state, recorded requests and the stored two-factor token. The service process is shared by the
 * whole run and reset before each test row, while a new World is built for each row. Sheet tests
 * collect the credentials the model hands over, so an unwanted or repeated sign-in shows up as a
 * wrong list.
 */
#include "AccountTestSupport.h"

#include "accounts/AccountRestore.h"
#include "accounts/AccountRestoreModel.h"
#include "settings/KeyChainController.h"

#include <QJsonArray>
#include <QLocale>
#include <QTest>

using namespace apitest;
using namespace accounttest;
using testbed::EndpointOverride;
using Notice = AccountRestoreModel::Notice;
using NoticeKind = AccountRestoreModel::Notice::Kind;
using Step = AccountRestoreModel::Step;
using StepKind = AccountRestoreModel::StepKind;
using AccountCase = Response<SignedInAccount>::Case;
using BoolCase = Response<bool>::Case;

// Qt Test keeps column values in QVariant, so a type used with addColumn and QFETCH has to be
// declared here, at global scope and ahead of the test functions that use it.
Q_DECLARE_METATYPE(EndpointOverride)
Q_DECLARE_METATYPE(AccountCase)
Q_DECLARE_METATYPE(BoolCase)
Q_DECLARE_METATYPE(NoticeKind)
Q_DECLARE_METATYPE(SignedInAccount)

namespace {

// Serves as both username and email of the account that init() adds with its no_service flag set.
const QString kNoService = QStringLiteral("nosvc@example.com");

// A failed keychain read and a missing token both come back as nullopt; a token that was stored as
// empty text would still be an engaged optional.
std::optional<QString> storedToken()
{
    const Result<QByteArray> token = KeyChainController::fetchDataFromKeychain(KeyChainController::twoFactorTokenKey);
    return token ? std::optional<QString>(QString::fromUtf8(token.value())) : std::nullopt;
}

// A sheet over the live service, with the credentials it hands to the sign-in.
struct Sheet {
    // The callback captures this, so a Sheet has to stay at the address where it was built.
    // Passing true turns on the offer of a new password, which puts a setPassword step between the
    // code check and the sign-in.
    explicit Sheet(bool offersNewPassword = false)
        : model(std::make_shared<LiveAccountRestoreService>(), offersNewPassword,
                [this](const QString& username, const QString& password) { signIns.append({username, password}); })
    {
    }

    // Declared ahead of model on purpose: members are destroyed in reverse order, so the list the
    // callback appends to outlives the model that calls it.
    QList<std::pair<QString, QString>> signIns;
    AccountRestoreModel model;
};

} // namespace

// Qt Test runs these slots in declaration order, with init() and cleanup() around each test
// function and, for the tests with a _data partner, around each row. A _data slot is matched to
// its test by name alone, so the two have to be renamed together.
class TestAccountRestore : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    // The service over the API client.
    void replyClassification_data();
    void replyClassification();
    void codeCheckReplies_data();
    void codeCheckReplies();
    void codeCheckAgainstTheService();
    void newPasswordGoesAsTypedWithItsTicket();
    void localeFallsBackToEnglish();

    // The sign-in sheet.
    void noticeKeys_data();
    void noticeKeys();
    void canSubmitCode_data();
    void canSubmitCode();
    void addressIsCheckedBeforeAnythingIsSent();
    void signInByCode();
    void codeCheckWaitsForTheKeychainAsideFromTheGuiThread();
    void codeRequestRefusals_data();
    void codeRequestRefusals();
    void codeCheckRefusals();
    void twoFactorPromptRepeatsTheCheck();
    void twoFactorStartOverCancelAndMissingChallenge();
    void accountWithoutServiceDoesNotSignIn();
    void newPasswordIsCheckedThenSet();
    void setPasswordRefusals_data();
    void setPasswordRefusals();
    void resendSaysSoOnlyWhenACodeWentOut();
    void lateRepliesOfAnEarlierFlowAreDropped();

private:
    // Opens the sheet for the address and brings it to the code step.
    void requestCodeFor(Sheet& sheet, const QString& address);

    // Started once for the run; accounts, overrides and recorded requests are put back by reset()
    // in init(), so request counts in a test start from zero.
    testbed::ServiceFixture m_service;
    // Held by pointer so that it can be replaced for each row and destroyed at a fixed point in
    // cleanup().
    std::unique_ptr<World> m_world;
};

// When this check fails Qt Test runs none of the test functions, so a service that did not start
// is reported once, with its own error text, and not as a failure in each test.
void TestAccountRestore::initTestCase()
{
    QVERIFY2(m_service.isRunning(), qPrintable(m_service.startError()));
}

// The codeCheckReplies rows depend on this fresh start: the row after the one that stores "tok-9"
// expects no token in the keychain.
void TestAccountRestore::init()
{
    m_world = std::make_unique<World>();
    m_service.reset();
    // Added after the reset and again for each row. The empty cryptoids and obfsids go with the
    // no_service flag; accountWithoutServiceDoesNotSignIn uses this account.
    m_service.putAccount({{QStringLiteral("username"), kNoService},
                          {QStringLiteral("password"), QStringLiteral("no service here")},
                          {QStringLiteral("email"), kNoService},
                          {QStringLiteral("no_service"), true},
                          {QStringLiteral("cryptoids"), QJsonArray()},
                          {QStringLiteral("obfsids"), QJsonArray()}});
}

// The order matters: pending work is settled first, while the World and the service state are
// still in place, then the service is checked for complaints, and the World goes last.
void TestAccountRestore::cleanup()
{
    settle();
    TESTBED_VERIFY_SERVICE_CLEAN(m_service);
    m_world.reset();
}

// Works for an address that raises neither an invalidEmail notice nor a spelling suggestion, since
// in both cases no request goes out and the step stays at emailSignIn. A failing check in here
// marks the test as failed but returns only to the caller.
void TestAccountRestore::requestCodeFor(Sheet& sheet, const QString& address)
{
    sheet.model.startEmailSignIn(address);
    sheet.model.submitSignInEmail();
    QVERIFY(waitUntilIdle(sheet.model));
    QCOMPARE(sheet.model.stepKind(), StepKind::code);
}

// --- Service ----------------------------------------------------------------------------------------

void TestAccountRestore::replyClassification_data()
{
    // The values streamed into a row must follow the order and the exact types of the addColumn
    // calls.
    QTest::addColumn<EndpointOverride>("reply");
    QTest::addColumn<BoolCase>("expected");
    // A default EndpointOverride changes nothing, so this row shows that the untouched service
    // counts as a success.
    QTest::newRow("the service's own answer") << EndpointOverride() << BoolCase::success;
    // Paired with the next row: an answer with an empty body still proves a connection, so it is
    // unknown, while a closed connection is noConnection.
    QTest::newRow("empty body with a response") << EndpointOverride::reply(200, {}) << BoolCase::unknown;
    QTest::newRow("no response at all") << EndpointOverride::closed() << BoolCase::noConnection;
    QTest::newRow("JSON array") << EndpointOverride::reply(200, "[]") << BoolCase::unknown;
    QTest::newRow("JSON string") << EndpointOverride::reply(200, "\"success\"") << BoolCase::unknown;
    QTest::newRow("not JSON") << EndpointOverride::reply(200, "<html>") << BoolCase::unknown;
    QTest::newRow("status in other letter case")
        << EndpointOverride::reply(200, R"({"status":"Success","result":"code_sent"})") << BoolCase::unknown;
    // The status has to be the text "success": a JSON true is not accepted, just as "Success" with
    // a capital is not in the row above.
    QTest::newRow("status a boolean") << EndpointOverride::reply(200, R"({"status":true,"result":"code_sent"})")
                                      << BoolCase::unknown;
    // A successful status is not enough by itself; the result has to be "code_sent" for the
    // request to count as done.
    QTest::newRow("another result") << success({{QStringLiteral("result"), QStringLiteral("queued")}})
                                    << BoolCase::unknown;
    // The status decides before the error object is looked at, so error code 5 beside "success"
    // does not turn the reply into a refusal.
    QTest::newRow("an error object beside success is no refusal")
        << EndpointOverride::reply(200, R"({"status":"success","result":"code_sent","error":{"code":5}})")
        << BoolCase::success;
    QTest::newRow("refusal") << refusal(5, QStringLiteral("Slow down")) << BoolCase::refused;
}

void TestAccountRestore::replyClassification()
{
    QFETCH(EndpointOverride, reply);
    QFETCH(BoolCase, expected);
    // The override replaces the reply only, so the client code that sends the request and reads
    // the answer runs as usual.
    m_service.overrideEndpoint(kCodePath, reply);
    LiveAccountRestoreService service;
    const Response<bool> result = await(service.requestCode(kAlice));
    QCOMPARE(result.kind(), expected);
    // The refusal is read only in the refused case. Its code is held as text, so the 5 given to
    // refusal() comes back as "5", and the last member stays empty because the reply has nothing
    // for it.
    if (expected == BoolCase::refused)
        QCOMPARE(result.refusal(), (APIRefusal{QStringLiteral("5"), QStringLiteral("Slow down"), std::nullopt}));
}

// Each row gives a raw reply, how it is classified, the account read from it and the token left in
// the keychain. In rows expected to be unknown the account column is a filler that is not
// compared.
void TestAccountRestore::codeCheckReplies_data()
{
    QTest::addColumn<EndpointOverride>("reply");
    QTest::addColumn<AccountCase>("expected");
    QTest::addColumn<SignedInAccount>("account");
    QTest::addColumn<QString>("token"); // stored afterwards; "-" for none

    const QString user = QStringLiteral("u@example.com");
    const QString password = QStringLiteral("pw");
    QTest::newRow("credentials and a ticket")
        << success({{QStringLiteral("username"), user}, {QStringLiteral("password"), password},
                    {QStringLiteral("password_ticket"), QStringLiteral("pt-1")}})
        << AccountCase::success << SignedInAccount{user, password, QStringLiteral("pt-1")} << QStringLiteral("-");
    // An empty password_ticket becomes nullopt, so code that tests the optional does not go on
    // with a ticket that has no content.
    QTest::newRow("an empty ticket is none")
        << success({{QStringLiteral("username"), user}, {QStringLiteral("password"), password},
                    {QStringLiteral("password_ticket"), QString()}})
        << AccountCase::success << SignedInAccount{user, password, std::nullopt} << QStringLiteral("-");
    // With "no_service" the account carries no credentials, only the ticket, which makes it a
    // success whose hasCredentials() is false.
    QTest::newRow("no service with a ticket")
        << success({{QStringLiteral("result"), QStringLiteral("no_service")},
                    {QStringLiteral("password_ticket"), QStringLiteral("pt-2")}})
        << AccountCase::success << SignedInAccount{QString(), QString(), QStringLiteral("pt-2")} << QStringLiteral("-");
    // Without credentials and without a ticket there is nothing to go on with, so the same result
    // is unknown here.
    QTest::newRow("no service without a ticket")
        << success({{QStringLiteral("result"), QStringLiteral("no_service")}}) << AccountCase::unknown
        << SignedInAccount{} << QStringLiteral("-");
    // The token is stored whatever the rest of the reply is worth: this one has no account and is
    // unknown, yet "tok-9" is in the keychain afterwards.
    QTest::newRow("a token is kept even from an unusable reply")
        << success({{QStringLiteral("twofa_token"), QStringLiteral("tok-9")}}) << AccountCase::unknown
        << SignedInAccount{} << QStringLiteral("tok-9");
    // The number 42 is not turned into the text "42"; a field of the wrong type makes the whole
    // reply unusable.
    QTest::newRow("a password that is not text")
        << success({{QStringLiteral("username"), user}, {QStringLiteral("password"), 42}}) << AccountCase::unknown
        << SignedInAccount{} << QStringLiteral("-");
}

void TestAccountRestore::codeCheckReplies()
{
    QFETCH(EndpointOverride, reply);
    QFETCH(AccountCase, expected);
    QFETCH(SignedInAccount, account);
    QFETCH(QString, token);
    m_service.overrideEndpoint(kVerifyPath, reply);
    LiveAccountRestoreService service;
    // Any code will do, because the overridden endpoint answers without looking at it.
    const Response<SignedInAccount> result = await(service.verifyWithEmail(QStringLiteral("123456"), kAlice));
    QCOMPARE(result.kind(), expected);
    if (expected == AccountCase::success) {
        QCOMPARE(result.value(), account);
        QCOMPARE(result.value().hasCredentials(), !account.username.isEmpty());
    }
    // A missing token is mapped to "-" so that one comparison covers both the rows that store a
    // token and those that do not.
    QCOMPARE(storedToken().value_or(QStringLiteral("-")), token);
}

void TestAccountRestore::codeCheckAgainstTheService()
{
    // Stored before the first check so that the request has a token to carry; the body is compared
    // with "earlier-token" further down.
    QVERIFY(KeyChainController::setTwoFactorToken(QStringLiteral("earlier-token")));
    LiveAccountRestoreService service;
    QCOMPARE(await(service.requestCode(kAlice)).kind(), BoolCase::success);
    const QString code = mailedCode(m_service, kAlice, kAlice);
    QCOMPARE(code.size(), 6);

    // The wrong code is tried first: the check after it succeeds with the right one, which shows
    // that a failed attempt does not use the code up.
    const Response<SignedInAccount> wrong = await(service.verifyWithEmail(otherThan(code), kAlice));
    QCOMPARE(wrong.kind(), AccountCase::refused);
    QCOMPARE(wrong.refusal().kind(), APIRefusal::Kind::wrongCode);

    const Response<SignedInAccount> right = await(service.verifyWithEmail(code, kAlice));
    QCOMPARE(right.kind(), AccountCase::success);
    QCOMPARE(right.value().username, kAlice);
    QCOMPARE(right.value().password, kAlicePassword);
    QVERIFY(right.value().passwordTicket);

    // The code is used up.
    const Response<SignedInAccount> again = await(service.verifyWithEmail(code, kAlice));
    QCOMPARE(again.kind(), AccountCase::refused);
    QCOMPARE(again.refusal().kind(), APIRefusal::Kind::restoreExpired);

    // Three checks were sent: the wrong code, the right one and the repeat. The body is taken from
    // the first, which went out while "earlier-token" was still the stored token.
    const QList<testbed::RecordedRequest> requests = m_service.requests(kVerifyPath);
    QCOMPARE(requests.size(), 3);
    const QJsonObject body = requests.first().json();
    QCOMPARE(body.value(QStringLiteral("email")).toString(), kAlice);
    QCOMPARE(body.value(QStringLiteral("twofa")).toString(), QStringLiteral("1"));
    QCOMPARE(body.value(QStringLiteral("twofa_token")).toString(), QStringLiteral("earlier-token"));
    // Comparing QJsonValue objects also compares the type, so ultra has to be the number 1,
    // whereas twofa is the text "1".
    QCOMPARE(body.value(QStringLiteral("ultra")), QJsonValue(1));
    // No TwoFactorAnswer was passed, and then both of its fields are left out of the body, not
    // sent empty.
    QVERIFY(!body.contains(QStringLiteral("challenge")) && !body.contains(QStringLiteral("totp")));

    // The service is expected to refuse the made-up ticket "rt-1"; the call is made for the body
    // it sends. A TwoFactorAnswer fills challenge and totp.
    const Response<SignedInAccount> byTicket = await(service.verifyWithTicket(
        QStringLiteral("123456"), QStringLiteral("rt-1"), TwoFactorAnswer{QStringLiteral("ch-1"), QStringLiteral("654321")}));
    QCOMPARE(byTicket.kind(), AccountCase::refused);
    const QJsonObject ticketBody = m_service.requests(kVerifyPath).last().json();
    QCOMPARE(ticketBody.value(QStringLiteral("restore_ticket")).toString(), QStringLiteral("rt-1"));
    QCOMPARE(ticketBody.value(QStringLiteral("challenge")).toString(), QStringLiteral("ch-1"));
    QCOMPARE(ticketBody.value(QStringLiteral("totp")).toString(), QStringLiteral("654321"));
    // A check by ticket identifies the restore through restore_ticket alone, so the fields of the
    // email variant must not slip in.
    QVERIFY(!ticketBody.contains(QStringLiteral("ultra")) && !ticketBody.contains(QStringLiteral("email")));
}

// Follows one ticket through its life: the code check hands it out, the first setPassword spends
// it, and the second is refused although the password is the same.
void TestAccountRestore::newPasswordGoesAsTypedWithItsTicket()
{
    LiveAccountRestoreService service;
    QCOMPARE(await(service.requestCode(kAlice)).kind(), BoolCase::success);
    const Response<SignedInAccount> verified = await(service.verifyWithEmail(mailedCode(m_service, kAlice, kAlice), kAlice));
    // Both conditions are needed before the lines below may dereference the ticket; a failure
    // returns from the test here.
    QVERIFY(verified.isSuccess() && verified.value().passwordTicket);

    const QString newPassword = QStringLiteral("a brand new secret");
    QCOMPARE(await(service.setPassword(newPassword, *verified.value().passwordTicket)).kind(), BoolCase::success);
    const QJsonObject body = m_service.requests(kPasswordPath).last().json();
    QCOMPARE(body.value(QStringLiteral("password")).toString(), newPassword);
    QCOMPARE(body.value(QStringLiteral("password_ticket")).toString(), *verified.value().passwordTicket);
    // Looks at the account in the service itself, so a success reply that changed nothing would
    // not pass.
    QCOMPARE(m_service.account(kAlice).value(QStringLiteral("password")).toString(), newPassword);

    // The ticket is used up.
    const Response<bool> again = await(service.setPassword(newPassword, *verified.value().passwordTicket));
    QCOMPARE(again.kind(), BoolCase::refused);
}

// The default locale is global to the process, so the test keeps a copy and puts it back for the
// tests that follow.
void TestAccountRestore::localeFallsBackToEnglish()
{
    // A QLocale built without arguments takes the current default, which makes this the value to
    // restore.
    const QLocale saved;
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    // Only the language is used: German with Germany gives "de", without the country part.
    QCOMPARE(LiveAccountRestoreService::locale(), QStringLiteral("de"));
    QLocale::setDefault(QLocale::c());
    QCOMPARE(LiveAccountRestoreService::locale(), QStringLiteral("en"));
    LiveAccountRestoreService service;
    // The reply does not matter here. The request has to be sent while the C locale is the
    // default, because its recorded body is what the last check reads.
    await(service.requestCode(kAlice));
    QLocale::setDefault(saved);
    // Compared after the default has been restored, so a mismatch here cannot leave the C locale
    // behind.
    QCOMPARE(m_service.requests(kCodePath).last().json().value(QStringLiteral("locale")).toString(), QStringLiteral("en"));
}

// --- Sign-in sheet --------------------------------------------------------------------------------

void TestAccountRestore::noticeKeys_data()
{
    // Maps each kind that has a fixed text to its translation key. NoticeKind::server has no row
    // because it carries the service's own words; noticeKeys() covers it separately.
    QTest::addColumn<NoticeKind>("kind");
    QTest::addColumn<QString>("key");
    QTest::newRow("noConnection") << NoticeKind::noConnection << QStringLiteral("restore_error_noConnection");
    QTest::newRow("unknown") << NoticeKind::unknown << QStringLiteral("restore_error_unknown");
    QTest::newRow("invalidEmail") << NoticeKind::invalidEmail << QStringLiteral("restore_error_email");
    QTest::newRow("wrongCode") << NoticeKind::wrongCode << QStringLiteral("restore_code_wrong");
    QTest::newRow("codeResent") << NoticeKind::codeResent << QStringLiteral("restore_code_resent");
    QTest::newRow("restoreExpired") << NoticeKind::restoreExpired << QStringLiteral("restore_error_expired");
    QTest::newRow("disposableEmail") << NoticeKind::disposableEmail << QStringLiteral("restore_error_disposable");
    QTest::newRow("emailInUse") << NoticeKind::emailInUse << QStringLiteral("restore_error_emailInUse");
    QTest::newRow("rateLimited") << NoticeKind::rateLimited << QStringLiteral("restore_error_rateLimited");
    QTest::newRow("newPasswordLength") << NoticeKind::newPasswordLength << QStringLiteral("restore_error_newPassword");
    QTest::newRow("proveAddress") << NoticeKind::proveAddress << QStringLiteral("email_change_prove_needed");
    QTest::newRow("noService") << NoticeKind::noService << QStringLiteral("restore_error_noService");
}

void TestAccountRestore::noticeKeys()
{
    QFETCH(NoticeKind, kind);
    QFETCH(QString, key);
    // A notice has either a key or a server text, not both: of(kind) fills the key and leaves
    // serverText() empty, and server(text) does the reverse.
    QCOMPARE(Notice::of(kind).key(), std::optional<QString>(key));
    QVERIFY(!Notice::of(kind).serverText());
    // The service's own text has no key: it is shown as sent.
    QVERIFY(!Notice::server(key).key());
    QCOMPARE(Notice::server(key).serverText(), std::optional<QString>(key));
}

void TestAccountRestore::canSubmitCode_data()
{
    // The sent column is read only for accepted rows, so the rejected ones leave it empty.
    QTest::addColumn<QString>("code");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<QString>("sent");
    QTest::newRow("six digits") << QStringLiteral("123456") << true << QStringLiteral("123456");
    QTest::newRow("two groups") << QStringLiteral("123 456") << true << QStringLiteral("123456");
    // Everything that is not a digit is dropped before counting: "12-34-56 ok" leaves 123456, six
    // digits, and that is what goes out.
    QTest::newRow("dashes and letters") << QStringLiteral("12-34-56 ok") << true << QStringLiteral("123456");
    // Digits of other scripts count as digits and are sent unchanged, not converted to 0-9.
    QTest::newRow("digits of another script") << QStringLiteral("١٢٣٤٥٦") << true << QStringLiteral("١٢٣٤٥٦");
    // Exactly six digits are needed; five and seven mark both sides of the limit.
    QTest::newRow("five digits") << QStringLiteral("12345") << false << QString();
    QTest::newRow("seven digits") << QStringLiteral("1234567") << false << QString();
}

void TestAccountRestore::canSubmitCode()
{
    QFETCH(QString, code);
    QFETCH(bool, accepted);
    QFETCH(QString, sent);
    Sheet sheet;
    requestCodeFor(sheet, kAlice);
    sheet.model.setCode(code);
    QCOMPARE(sheet.model.canSubmitCode(), accepted);
    // Called for rejected codes too, to show that submitCode() checks the code itself and does not
    // rely on the caller asking canSubmitCode() first.
    sheet.model.submitCode();
    QCOMPARE(sheet.model.isWorking(), accepted);
    if (accepted)
        QVERIFY(!sheet.model.canSubmitCode()); // not while the check runs
    QVERIFY(waitUntilIdle(sheet.model));
    const QList<testbed::RecordedRequest> checks = m_service.requests(kVerifyPath);
    // Counts the requests that reached the service, so a rejected code must have caused none at
    // all.
    QCOMPARE(checks.size(), accepted ? 1 : 0);
    if (accepted)
        QCOMPARE(checks.first().json().value(QStringLiteral("code")).toString(), sent);
}

void TestAccountRestore::addressIsCheckedBeforeAnythingIsSent()
{
    Sheet sheet;
    // Starting the flow takes even an unusable address into the field; it is checked only on
    // submit, which gives invalidEmail and stays on the same step.
    sheet.model.startEmailSignIn(QStringLiteral("alice@localhost"));
    QCOMPARE(sheet.model.stepKind(), StepKind::emailSignIn);
    sheet.model.submitSignInEmail();
    QCOMPARE(sheet.model.notice(), Notice::of(NoticeKind::invalidEmail));
    QCOMPARE(sheet.model.noticeKey(), QStringLiteral("restore_error_email"));

    // A mistyped well-known domain is questioned once; declining sends the address as typed.
    sheet.model.setEmail(QStringLiteral("Bob@GMIAL.com"));
    sheet.model.submitSignInEmail();
    // The suggestion keeps the part before the @ as typed, capital B included, and replaces only
    // the domain, GMIAL.com becoming gmail.com.
    QCOMPARE(sheet.model.emailSuggestion(), std::optional<QString>(QStringLiteral("Bob@gmail.com")));
    QVERIFY(!sheet.model.notice());
    // Covers both submits so far: neither the invalid address nor the questioned one reached the
    // service.
    QVERIFY(m_service.requests(kCodePath).isEmpty());
    sheet.model.declineSuggestion();
    QVERIFY(!sheet.model.emailSuggestion());
    QVERIFY(waitUntilIdle(sheet.model));
    QCOMPARE(m_service.requests(kCodePath).size(), 1);
    QCOMPARE(m_service.requests(kCodePath).last().json().value(QStringLiteral("email")).toString(),
             QStringLiteral("Bob@gmial.com"));
    QCOMPARE(sheet.model.step(), Step::code(QStringLiteral("Bob@gmial.com")));

    // The same address again goes without a question; another one brings questions back.
    sheet.model.startEmailSignIn(QStringLiteral("Bob@GMIAL.com"));
    // The declined address is remembered across startEmailSignIn(), so this submit goes straight
    // out as the second request.
    sheet.model.submitSignInEmail();
    QVERIFY(!sheet.model.emailSuggestion());
    QVERIFY(waitUntilIdle(sheet.model));
    QCOMPARE(m_service.requests(kCodePath).size(), 2);

    sheet.model.startEmailSignIn(QStringLiteral("carol@yaho.com"));
    sheet.model.submitSignInEmail();
    QCOMPARE(sheet.model.emailSuggestion(), std::optional<QString>(QStringLiteral("carol@yahoo.com")));
    // Accepting also sends at once, after writing the corrected address into the field.
    sheet.model.acceptSuggestion();
    QCOMPARE(sheet.model.email(), QStringLiteral("carol@yahoo.com"));
    QVERIFY(waitUntilIdle(sheet.model));
    QCOMPARE(m_service.requests(kCodePath).last().json().value(QStringLiteral("email")).toString(),
             QStringLiteral("carol@yahoo.com"));

    // Accepting with nothing offered changes nothing.
    const Step before = sheet.model.step();
    sheet.model.acceptSuggestion();
    QCOMPARE(sheet.model.step(), before);
    // Three requests in all: the declined address, its repeat and the accepted correction. The
    // accept with nothing offered added none.
    QCOMPARE(m_service.requests(kCodePath).size(), 3);
}

void TestAccountRestore::signInByCode()
{
    Sheet sheet;
    QCOMPARE(sheet.model.stepKind(), StepKind::start);
    sheet.model.startEmailSignIn(QStringLiteral("  Alice@EXAMPLE.com "));
    sheet.model.submitSignInEmail();
    // The request runs asynchronously: submitting returns at once with the model working, and the
    // step changes only when the answer is in.
    QVERIFY(sheet.model.isWorking());
    QVERIFY(waitUntilIdle(sheet.model));
    // The code went to the normalized address; the field keeps what was typed.
    QCOMPARE(sheet.model.step(), Step::code(QStringLiteral("Alice@example.com")));
    QVERIFY(sheet.model.signsInByEmail());
    QCOMPARE(sheet.model.email(), QStringLiteral("  Alice@EXAMPLE.com "));
    QCOMPARE(m_service.requests(kCodePath).last().json().value(QStringLiteral("email")).toString(),
             QStringLiteral("Alice@example.com"));

    const QString code = mailedCode(m_service, kAlice, kAlice);
    // Splits the mailed code into two groups of three with a space between them, the way a user
    // may type it.
    sheet.model.setCode(code.left(3) + QLatin1Char(' ') + code.mid(3));
    sheet.model.submitCode();
    QVERIFY(waitUntilIdle(sheet.model));
    // The credentials come from the reply to the code check, not from the address typed in. The
    // model hands them over and stays on the code step without a notice.
    QCOMPARE(sheet.signIns, (QList<std::pair<QString, QString>>{{kAlice, kAlicePassword}}));
    QCOMPARE(sheet.model.stepKind(), StepKind::code);
    QVERIFY(!sheet.model.notice());
}

// With a keychain slow to answer, the GUI thread runs on while the two-factor token is read; the
// code check goes out with it once read.
void TestAccountRestore::codeCheckWaitsForTheKeychainAsideFromTheGuiThread()
{
    // Stored before the keychain is held back, so the wait below concerns only the read made for
    // the code check.
    QVERIFY(KeyChainController::setTwoFactorToken(QStringLiteral("kept-token")));
    Sheet sheet;
    requestCodeFor(sheet, kAlice);
    sheet.model.setCode(mailedCode(m_service, kAlice, kAlice));

    // Created after the code has been requested and entered; from here until release() keychain
    // calls are made to wait.
    HeldKeychain held(*m_world);
    sheet.model.submitCode();
    // These three checks belong between submitCode() and release(): the GUI thread keeps running,
    // the model counts as working, and the verify request has not gone out because it needs the
    // token first.
    QVERIFY(held.guiThreadRunsWhileACallWaits());
    QVERIFY(sheet.model.isWorking());
    QVERIFY(m_service.requests(kVerifyPath).isEmpty());
    held.release();
    QVERIFY(waitUntilIdle(sheet.model));
    // Asked after the flow has finished, so it covers the keychain calls made during the whole
    // check.
    QVERIFY(!held.calledFromTheGuiThread());
    QCOMPARE(sheet.signIns, (QList<std::pair<QString, QString>>{{kAlice, kAlicePassword}}));
    QCOMPARE(m_service.requests(kVerifyPath).constLast().json().value(QStringLiteral("twofa_token")).toString(),
             QStringLiteral("kept-token"));
}

void TestAccountRestore::codeRequestRefusals_data()
{
    // Each row pairs a refusal code or a failed reply with the notice and key the sheet shows. The
    // meaning of a code depends on the request: 1 is a bad address here but a bad password length
    // in setPasswordRefusals.
    QTest::addColumn<EndpointOverride>("reply");
    QTest::addColumn<NoticeKind>("notice");
    QTest::addColumn<QString>("key");
    QTest::newRow("input") << refusal(1) << NoticeKind::invalidEmail << QStringLiteral("restore_error_email");
    QTest::newRow("user exists") << refusal(2) << NoticeKind::emailInUse << QStringLiteral("restore_error_emailInUse");
    QTest::newRow("disposable") << refusal(4) << NoticeKind::disposableEmail
                                << QStringLiteral("restore_error_disposable");
    QTest::newRow("rate limited") << refusal(5) << NoticeKind::rateLimited
                                  << QStringLiteral("restore_error_rateLimited");
    // Code 9 has no notice of its own, so the service's text is shown and the key is empty. The
    // next row shows that a code without text falls back to the general unknown notice.
    QTest::newRow("closed, with its text") << refusal(9, QStringLiteral("Closed for good")) << NoticeKind::server
                                           << QString();
    QTest::newRow("another code without text") << refusal(42) << NoticeKind::unknown
                                               << QStringLiteral("restore_error_unknown");
    QTest::newRow("no connection") << EndpointOverride::closed() << NoticeKind::noConnection
                                   << QStringLiteral("restore_error_noConnection");
    // A reply that cannot be read counts as unknown, not as noConnection, even with status 500.
    QTest::newRow("unusable reply") << EndpointOverride::reply(500, "oops") << NoticeKind::unknown
                                    << QStringLiteral("restore_error_unknown");
}

void TestAccountRestore::codeRequestRefusals()
{
    QFETCH(EndpointOverride, reply);
    QFETCH(NoticeKind, notice);
    QFETCH(QString, key);
    m_service.overrideEndpoint(kCodePath, reply);
    Sheet sheet;
    sheet.model.startEmailSignIn(kAlice);
    sheet.model.submitSignInEmail();
    QVERIFY(waitUntilIdle(sheet.model));
    // A failed code request leaves the user at the address, with the email sign-in not marked as
    // begun, so another submit can follow directly.
    QCOMPARE(sheet.model.stepKind(), StepKind::emailSignIn);
    QVERIFY(!sheet.model.signsInByEmail());
    // Compares only the kind, because a server notice also carries its text, which is checked on
    // its own below.
    QCOMPARE(sheet.model.notice()->kind, notice);
    QCOMPARE(sheet.model.noticeKey(), key);
    if (notice == NoticeKind::server)
        QCOMPARE(sheet.model.noticeText(), QStringLiteral("Closed for good"));
}

// Covers the two ways a refusal can go: a wrong code keeps the step and the input, an expired one
// ends the flow and clears the code.
void TestAccountRestore::codeCheckRefusals()
{
    Sheet sheet;
    requestCodeFor(sheet, kAlice);
    const QString code = mailedCode(m_service, kAlice, kAlice);
    const QString wrong = otherThan(code);

    sheet.model.setCode(wrong);
    sheet.model.submitCode();
    QVERIFY(waitUntilIdle(sheet.model));
    QCOMPARE(sheet.model.notice(), Notice::of(NoticeKind::wrongCode));
    QCOMPARE(sheet.model.noticeKey(), QStringLiteral("restore_code_wrong"));
    QCOMPARE(sheet.model.code(), wrong); // left for the user to edit
    QCOMPARE(sheet.model.stepKind(), StepKind::code);

    // An expired code starts over at the address, which stays as typed.
    m_service.overrideEndpoint(kVerifyPath, refusal(8, QStringLiteral("Expired")));
    // This is the correct mailed code, so the refusal below comes from the overridden endpoint
    // alone.
    sheet.model.setCode(code);
    sheet.model.submitCode();
    QVERIFY(waitUntilIdle(sheet.model));
    QCOMPARE(sheet.model.stepKind(), StepKind::emailSignIn);
    QCOMPARE(sheet.model.notice(), Notice::of(NoticeKind::restoreExpired));
    QVERIFY(!sheet.model.signsInByEmail());
    QVERIFY(sheet.model.code().isEmpty());
    QCOMPARE(sheet.model.email(), kAlice);
    QVERIFY(sheet.signIns.isEmpty());

    // Without a code requested in this sheet, nothing is checked.
    sheet.model.setCode(code);
    sheet.model.submitCode();
    // After the flow was reset there is no address to check a code against, so submitCode()
    // returns without starting anything even though the code has six digits.
    QVERIFY(!sheet.model.isWorking());
    // The wrong code and the expired one make two; the last submit added nothing.
    QCOMPARE(m_service.requests(kVerifyPath).size(), 2);
}

// The service asks for a second factor after accepting the mailed code. The sheet then opens a
// prompt holding the challenge, and confirming it sends the code check again with the one-time
// code added.
void TestAccountRestore::twoFactorPromptRepeatsTheCheck()
{
    Sheet sheet;
    requestCodeFor(sheet, kTwoFactor);
    const QString code = mailedCode(m_service, kTwoFactor, kTwoFactor);
    sheet.model.setCode(code);
    sheet.model.submitCode();
    QVERIFY(waitUntilIdle(sheet.model));
    QCOMPARE(sheet.model.stepKind(), StepKind::twoFactor);
    TwoFactorPromptModel* prompt = sheet.model.twoFactor();
    QVERIFY(prompt);
    QVERIFY(!prompt->challenge().challenge.isEmpty());
    // The mailed code alone must not sign in an account that has a second factor.
    QVERIFY(sheet.signIns.isEmpty());

    // A wrong one-time code stays in the prompt.
    prompt->setCode(QStringLiteral("999 999"));
    prompt->submit();
    QVERIFY(waitUntilIdle(*prompt));
    QCOMPARE(prompt->notice()->kind, TwoFactorPromptModel::Notice::Kind::wrongCode);
    // The very same prompt object is still there after a wrong one-time code, so a view bound to
    // it keeps working.
    QCOMPARE(sheet.model.twoFactor(), prompt);

    prompt->setCode(QStringLiteral("123 456"));
    prompt->submit();
    QVERIFY(waitUntilIdle(*prompt));
    // The prompt becoming idle is waited for first, then the sheet, because the sign-in is checked
    // on the sheet's side.
    QVERIFY(waitUntilIdle(sheet.model));
    QCOMPARE(sheet.signIns, (QList<std::pair<QString, QString>>{{kTwoFactor, kTwoFactorPassword}}));
    QVERIFY(!sheet.model.twoFactor());
    QCOMPARE(sheet.model.step(), Step::code(kTwoFactor));
    // The confirmation's token is kept for the next request.
    const QJsonArray tokens = m_service.account(kTwoFactor).value(QStringLiteral("twofa_tokens")).toArray();
    // One token, from the successful confirmation; the failed attempt with 999999 created none.
    QCOMPARE(tokens.size(), 1);
    QCOMPARE(storedToken(), std::optional<QString>(tokens.first().toString()));
    const QJsonObject last = m_service.requests(kVerifyPath).last().json();
    QCOMPARE(last.value(QStringLiteral("totp")).toString(), QStringLiteral("123456"));
    // The repeated check carries the same mailed code, so being asked for the second factor did
    // not use it up. The totp goes out as digits only, "123 456" becoming 123456.
    QCOMPARE(last.value(QStringLiteral("code")).toString(), code);
}

void TestAccountRestore::twoFactorStartOverCancelAndMissingChallenge()
{
    Sheet sheet;
    requestCodeFor(sheet, kTwoFactor);
    sheet.model.setCode(mailedCode(m_service, kTwoFactor, kTwoFactor));
    sheet.model.submitCode();
    QVERIFY(waitUntilIdle(sheet.model));
    QCOMPARE(sheet.model.stepKind(), StepKind::twoFactor);

    // Cancelling goes back to the code.
    sheet.model.cancelTwoFactor();
    // Cancelling keeps the address and the code; a second cancel with no prompt open changes
    // nothing.
    QCOMPARE(sheet.model.step(), Step::code(kTwoFactor));
    QVERIFY(!sheet.model.twoFactor());
    sheet.model.cancelTwoFactor();
    QCOMPARE(sheet.model.step(), Step::code(kTwoFactor));

    // An expired challenge starts the whole sign-in over.
    sheet.model.submitCode();
    QVERIFY(waitUntilIdle(sheet.model));
    // A QPointer turns null when its object is deleted, which lets the test see below that the
    // prompt is really gone.
    QPointer<TwoFactorPromptModel> prompt = sheet.model.twoFactor();
    QVERIFY(prompt);
    m_service.overrideEndpoint(kVerifyPath, refusal(8, {}, 1));
    prompt->setCode(QStringLiteral("123456"));
    prompt->submit();
    QVERIFY(waitUntilIdle(*prompt));
    QCOMPARE(sheet.model.stepKind(), StepKind::emailSignIn);
    QCOMPARE(sheet.model.notice(), Notice::of(NoticeKind::restoreExpired));
    // The model gives up the prompt at once, but the object itself is checked only after settle(),
    // once pending deletions have run.
    QVERIFY(!sheet.model.twoFactor());
    QVERIFY(sheet.signIns.isEmpty());
    settle();
    QVERIFY(!prompt); // dropped with the flow

    // A second-factor refusal without a challenge is shown as its text.
    requestCodeFor(sheet, kTwoFactor);
    // The reply carries no challenge, so no prompt can be opened and the service's text is all
    // there is to show. The code entered next is arbitrary, since this reply does not depend on
    // it.
    m_service.overrideEndpoint(kVerifyPath, refusal(11, QStringLiteral("Use your app"), 1));
    sheet.model.setCode(QStringLiteral("123456"));
    sheet.model.submitCode();
    QVERIFY(waitUntilIdle(sheet.model));
    QCOMPARE(sheet.model.notice(), Notice::server(QStringLiteral("Use your app")));
    QCOMPARE(sheet.model.stepKind(), StepKind::code);
    QVERIFY(!sheet.model.twoFactor());
}

void TestAccountRestore::accountWithoutServiceDoesNotSignIn()
{
    // The password offer is on, and the sheet still does not move to setPassword: without
    // credentials the flow ends in a notice on the code step.
    Sheet sheet(true);
    requestCodeFor(sheet, kNoService);
    sheet.model.setCode(mailedCode(m_service, kNoService, kNoService));
    sheet.model.submitCode();
    QVERIFY(waitUntilIdle(sheet.model));
    QCOMPARE(sheet.model.notice(), Notice::of(NoticeKind::noService));
    QCOMPARE(sheet.model.noticeKey(), QStringLiteral("restore_error_noService"));
    QCOMPARE(sheet.model.stepKind(), StepKind::code);
    QVERIFY(sheet.signIns.isEmpty());
}

void TestAccountRestore::newPasswordIsCheckedThenSet()
{
    Sheet sheet(true);
    requestCodeFor(sheet, kAlice);
    sheet.model.setCode(mailedCode(m_service, kAlice, kAlice));
    sheet.model.submitCode();
    QVERIFY(waitUntilIdle(sheet.model));
    QCOMPARE(sheet.model.stepKind(), StepKind::setPassword);
    // With the offer on, the verified credentials are held back until a password is set or the
    // step is skipped.
    QVERIFY(sheet.signIns.isEmpty());

    // Started before a password is entered so that the last check covers the log of the whole
    // step.
    LogCapture log;
    // The accepted length is 10 to 60 characters; 9 and 61 lie just outside, and both are turned
    // down without a request.
    for (const int length : {9, 61}) {
        sheet.model.setNewPassword(QString(length, QLatin1Char('p')));
        sheet.model.submitNewPassword();
        QVERIFY(!sheet.model.isWorking());
        QCOMPARE(sheet.model.notice(), Notice::of(NoticeKind::newPasswordLength));
        QCOMPARE(sheet.model.noticeKey(), QStringLiteral("restore_error_newPassword"));
    }
    // Characters as the user sees them: ten accented letters typed as two code points each.
    sheet.model.setNewPassword(QString(10, QLatin1Char('e')).replace(QLatin1String("e"), QStringLiteral("e\u0301")));
    // QString counts UTF-16 units, so "e" plus a combining accent, ten times, has size 20 but only
    // ten visible characters. The submit goes through on the visible count, the smallest one
    // allowed.
    QCOMPARE(sheet.model.newPassword().size(), 20);
    // Refuses one request only: the submit after it gets the service's real answer and changes the
    // password.
    m_service.overrideEndpoint(kPasswordPath, refusal(5, {}, 1));
    sheet.model.submitNewPassword();
    QVERIFY(waitUntilIdle(sheet.model));
    // Exactly one request, the accented password's; the two passwords of wrong length sent
    // nothing.
    QCOMPARE(m_service.requests(kPasswordPath).size(), 1);
    QCOMPARE(sheet.model.notice(), Notice::of(NoticeKind::rateLimited));

    // 48 characters of text and 12 times "x" make 60, the longest password allowed.
    const QString chosen = QStringLiteral("Sixty-character passwords are allowed, no more: ") + QString(12, QLatin1Char('x'));
    QCOMPARE(chosen.size(), 60);
    sheet.model.setNewPassword(chosen);
    sheet.model.submitNewPassword();
    // The rate limit notice of the last attempt is cleared as soon as a new one is submitted, not
    // when its answer arrives.
    QVERIFY(!sheet.model.notice());
    QVERIFY(waitUntilIdle(sheet.model));
    QCOMPARE(m_service.account(kAlice).value(QStringLiteral("password")).toString(), chosen);
    // The sign-in takes the verified account's credentials, once.
    QCOMPARE(sheet.signIns, (QList<std::pair<QString, QString>>{{kAlice, kAlicePassword}}));
    // The held account was handed over with the sign-in, so skipping afterwards finds nothing to
    // sign in with.
    sheet.model.skipNewPassword();
    QCOMPARE(sheet.signIns.size(), 1);
    QVERIFY(!log.text().contains(chosen));
}

void TestAccountRestore::setPasswordRefusals_data()
{
    QTest::addColumn<EndpointOverride>("reply");
    QTest::addColumn<bool>("signsIn");
    // Held as int so that -1 can mean no notice; the other values are cast back to NoticeKind in
    // the test.
    QTest::addColumn<int>("notice"); // -1: none
    // Failures the user can act on, such as a bad length, a rate limit or no connection, keep the
    // step open with a notice. The others sign in with the verified account and show nothing.
    QTest::newRow("set") << EndpointOverride() << true << -1;
    QTest::newRow("input") << refusal(1) << false << int(NoticeKind::newPasswordLength);
    QTest::newRow("rate limited") << refusal(5) << false << int(NoticeKind::rateLimited);
    QTest::newRow("no connection") << EndpointOverride::closed() << false << int(NoticeKind::noConnection);
    QTest::newRow("wrong code still signs in") << refusal(7) << true << -1;
    QTest::newRow("expired still signs in") << refusal(8) << true << -1;
    QTest::newRow("unusable reply still signs in") << EndpointOverride::reply(200, "{}") << true << -1;
}

void TestAccountRestore::setPasswordRefusals()
{
    QFETCH(EndpointOverride, reply);
    QFETCH(bool, signsIn);
    QFETCH(int, notice);
    Sheet sheet(true);
    requestCodeFor(sheet, kAlice);
    sheet.model.setCode(mailedCode(m_service, kAlice, kAlice));
    sheet.model.submitCode();
    QVERIFY(waitUntilIdle(sheet.model));
    QCOMPARE(sheet.model.stepKind(), StepKind::setPassword);

    // Set only now, since the step has to be reached through the service's normal answers first.
    m_service.overrideEndpoint(kPasswordPath, reply);
    // Fifteen characters, inside the length limits, so the password reaches the endpoint and its
    // reply decides the outcome.
    sheet.model.setNewPassword(QStringLiteral("long enough now"));
    sheet.model.submitNewPassword();
    QVERIFY(waitUntilIdle(sheet.model));
    QCOMPARE(sheet.signIns.size(), signsIn ? 1 : 0);
    QCOMPARE(sheet.model.stepKind(), StepKind::setPassword);
    if (notice < 0)
        QVERIFY(!sheet.model.notice());
    else
        QCOMPARE(sheet.model.notice(), Notice::of(NoticeKind(notice)));
    // Only rows that did not sign in still hold the account, so only there does skipping produce
    // the single expected sign-in.
    if (!signsIn) {
        // The verified account still waits: skipping signs in with it.
        sheet.model.skipNewPassword();
        QCOMPARE(sheet.signIns, (QList<std::pair<QString, QString>>{{kAlice, kAlicePassword}}));
    }
}

void TestAccountRestore::resendSaysSoOnlyWhenACodeWentOut()
{
    Sheet sheet;
    requestCodeFor(sheet, kAlice);
    // Uses the address of the running flow, so the user does not go back to the address step.
    sheet.model.resendCode();
    QVERIFY(!sheet.model.notice()); // not before the service has answered
    QVERIFY(waitUntilIdle(sheet.model));
    QCOMPARE(sheet.model.notice(), Notice::of(NoticeKind::codeResent));
    QCOMPARE(sheet.model.noticeKey(), QStringLiteral("restore_code_resent"));
    QCOMPARE(m_service.requests(kCodePath).size(), 2);

    // Too many: the service's limit shows, not "resent"; the step stays.
    for (int i = 0; i < 5 && sheet.model.notice() != Notice::of(NoticeKind::rateLimited); ++i) {
        // The loop ends at the first rateLimited notice. The bound of five extra tries keeps it
        // finite, and the check after it fails if the limit never came.
        sheet.model.resendCode();
        QVERIFY(waitUntilIdle(sheet.model));
    }
    QCOMPARE(sheet.model.notice(), Notice::of(NoticeKind::rateLimited));
    QCOMPARE(sheet.model.step(), Step::code(kAlice));

    // An expired refusal starts over.
    m_service.overrideEndpoint(kCodePath, refusal(8));
    sheet.model.resendCode();
    QVERIFY(waitUntilIdle(sheet.model));
    // Unlike the rate limit, which keeps the code step and its address, code 8 ends the flow here
    // just as it does in the code check.
    QCOMPARE(sheet.model.stepKind(), StepKind::emailSignIn);
    QCOMPARE(sheet.model.notice(), Notice::of(NoticeKind::restoreExpired));
}

// Three ways to leave a flow while a request is under way. In each the request does reach the
// service, and it is the model that must ignore the answer.
void TestAccountRestore::lateRepliesOfAnEarlierFlowAreDropped()
{
    // Started over while the code request runs.
    Sheet sheet;
    sheet.model.startEmailSignIn(kAlice);
    sheet.model.submitSignInEmail();
    sheet.model.startOver();
    QVERIFY(waitUntilIdle(sheet.model));
    // Shows that the request was really sent, so the unchanged start step comes from dropping its
    // reply.
    QCOMPARE(m_service.requests(kCodePath).size(), 1);
    QCOMPARE(sheet.model.stepKind(), StepKind::start);
    QVERIFY(!sheet.model.signsInByEmail());

    // The address changed while the code request runs.
    sheet.model.startEmailSignIn(kAlice);
    sheet.model.submitSignInEmail();
    // Editing the address is enough to cut the running request off: its answer belongs to kAlice
    // and must not open a code step while the field says kDemo.
    sheet.model.setEmail(kDemo);
    QVERIFY(waitUntilIdle(sheet.model));
    QCOMPARE(sheet.model.stepKind(), StepKind::emailSignIn);
    QVERIFY(!sheet.model.signsInByEmail());

    // Another sign-in begun while the code is checked: the old check signs nobody in.
    requestCodeFor(sheet, kAlice);
    sheet.model.setCode(mailedCode(m_service, kAlice, kAlice));
    sheet.model.submitCode();
    sheet.model.startEmailSignIn(kDemo);
    QVERIFY(waitUntilIdle(sheet.model));
    // The check went out with the correct code, yet its credentials are not handed over, because a
    // sign-in for another address had begun.
    QCOMPARE(m_service.requests(kVerifyPath).size(), 1);
    QVERIFY(sheet.signIns.isEmpty());
    QCOMPARE(sheet.model.stepKind(), StepKind::emailSignIn);
    QVERIFY(!sheet.model.notice());
}

// Runs the tests in a QCoreApplication, which gives the event loop the asynchronous calls need
// without a display. The moc include below is required because the Q_OBJECT class is defined in a
// .cpp file.
QTEST_GUILESS_MAIN(TestAccountRestore)
#include "tst_accountrestore.moc"
