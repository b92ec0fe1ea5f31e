/*
 * Drives the account-address service calls, the change-of-address sheet and the address proof
 * against a local test service. A test takes a model one step further, waits until it is idle,
 * then compares its step, notice and fields with the JSON the service recorded. Codes are read
 * back from the service with mailedCode(), so the request that mails a code has to finish before
 * the code can be typed in. Overrides replace the reply of one endpoint, which lets a test script
 * refusals the service would not give by itself. init() and cleanup() give each test a new World
 * and a reset service.
 */
#include "AccountTestSupport.h"

#include "accounts/AccountEmail.h"
#include "accounts/AccountEmailModel.h"
#include "accounts/AccountEmailStatus.h"
#include "accounts/AddressProofModel.h"
#include "api/APIManager.h"
#include "settings/KeyChainController.h"

#include <QJsonArray>
#include <QTest>

using namespace apitest;
using namespace accounttest;
using testbed::EndpointOverride;
using Notice = AccountEmailModel::Notice;
using NoticeKind = AccountEmailModel::Notice::Kind;
using Step = AccountEmailModel::Step;
using StepKind = AccountEmailModel::StepKind;
using CodeCase = Response<AccountCodeAnswer>::Case;

// The cells of the _data tables are stored and fetched by metatype, so the type named in QFETCH
// has to match the one given to addColumn.
Q_DECLARE_METATYPE(EndpointOverride)
Q_DECLARE_METATYPE(CodeCase)
Q_DECLARE_METATYPE(AccountCodeAnswer)
Q_DECLARE_METATYPE(NoticeKind)
Q_DECLARE_METATYPE(StepKind)

namespace {

// Serves as user name and address of the account that init() adds, which is why both appear as the
// same constant in mailedCode(), where the account comes first and the address second.
const QString kPlaceholder = QStringLiteral("ph@example.com");
const QString kPlaceholderPassword = QStringLiteral("placeholder password");
const QString kNewAddress = QStringLiteral("new.home@example.org");

// The closure holds copies, so it can outlive the arguments. It reports a signed-in user on each
// call; the signed-out case has its own closure in missingCredentialsSendNothing().
AccountEmailModel::Credentials credentialsOf(const QString& username, const QString& password)
{
    return [username, password]() -> std::optional<std::pair<QString, QString>> { return std::pair(username, password); };
}

} // namespace

class TestAccountEmail : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // QTest runs these slots in the order they are declared and pairs a _data slot with the test
    // of the same name. Helpers such as sheet() and prove() stay outside this section, or they
    // would be taken for tests.
    void initTestCase();
    void init();
    void cleanup();

    // The service over the API client.
    void accountCodeReplies_data();
    void accountCodeReplies();
    void accountCodeAgainstTheService();
    void changeRequestAndConfirmation();

    // The change-of-address sheet.
    void changeWithProofOfTheAccountsAddress();
    void proofWaitsForTheKeychainAsideFromTheGuiThread();
    void withoutProofTheServiceMayAskForIt();
    void fallBackToATypedCurrentAddress();
    void proofWithoutPasswordTicketIsNoProof();
    void newAddressIsQuestionedOnce();
    void resendRepeatsTheRequestOfTheStep();
    void changeRefusals_data();
    void changeRefusals();
    void expiredRefusalDependsOnTheStep();
    void twoFactorOnTheProof();
    void missingCredentialsSendNothing();
    void repliesForAnEditedAddressAreDropped();

    // The address proof.
    void addressProof();
    void addressProofRefusals_data();
    void addressProofRefusals();
    void addressProofTwoFactor();

private:
    std::unique_ptr<AccountEmailModel> sheet(bool needsProof, const QString& username = kDemo,
                                             const QString& password = kDemoPassword);
    // Brings the sheet from its first step through the proof by the account's own address.
    void prove(AccountEmailModel& model, const QString& username = kDemo, const QString& address = kDemo);

    // One service process state is shared by the whole class and reset between tests, while the
    // World below is built anew for each of them.
    testbed::ServiceFixture m_service;
    std::unique_ptr<World> m_world;
};

void TestAccountEmail::initTestCase()
{
    // A failure here keeps QTest from running the tests at all, so a service that did not start is
    // reported once with its error rather than by each test.
    QVERIFY2(m_service.isRunning(), qPrintable(m_service.startError()));
}

void TestAccountEmail::init()
{
    m_world = std::make_unique<World>();
    // Tests count requests from zero and move accounts to kNewAddress again and again, so they
    // depend on this reset. The extra account is put in afterwards, on top of the reset state.
    m_service.reset();
    // An account whose address the service cannot mail.
    m_service.putAccount({{QStringLiteral("username"), kPlaceholder},
                          {QStringLiteral("password"), kPlaceholderPassword},
                          {QStringLiteral("email"), kPlaceholder},
                          {QStringLiteral("email_status"), QStringLiteral("placeholder")},
                          {QStringLiteral("cryptoids"), QJsonArray()},
                          {QStringLiteral("obfsids"), QJsonArray()}});
}

void TestAccountEmail::cleanup()
{
    // The order matters: work still under way settles while the service and the World both exist,
    // then the service is checked, and the World goes last.
    settle();
    TESTBED_VERIFY_SERVICE_CLEAN(m_service);
    m_world.reset();
}

// needsProof decides where the sheet opens: true starts at confirm, where the account's present
// address has to be proved first, and false starts at enterEmail.
std::unique_ptr<AccountEmailModel> TestAccountEmail::sheet(bool needsProof, const QString& username,
                                                           const QString& password)
{
    return std::make_unique<AccountEmailModel>(std::make_shared<LiveAccountEmailService>(), needsProof,
                                               credentialsOf(username, password));
}

// Expects a model on the confirm step. The step reached at the end is left for the caller to
// check, because it differs: a plain account lands on enterEmail, one with a second factor on
// twoFactor. A failed check in here returns from this helper alone, which is another reason for
// callers to compare the step.
void TestAccountEmail::prove(AccountEmailModel& model, const QString& username, const QString& address)
{
    model.sendAccountCode();
    QVERIFY(waitUntilIdle(model));
    QCOMPARE(model.stepKind(), StepKind::proveCode);
    model.setCode(mailedCode(m_service, username, address));
    model.submitProofCode();
    QVERIFY(waitUntilIdle(model));
}

// --- Service ----------------------------------------------------------------------------------------

void TestAccountEmail::accountCodeReplies_data()
{
    // The cells of a row follow the order of these columns. The answer is compared for successes
    // alone, so rows with another outcome carry a default one as filler.
    QTest::addColumn<EndpointOverride>("reply");
    QTest::addColumn<CodeCase>("expected");
    QTest::addColumn<AccountCodeAnswer>("answer");
    const QString ticket = QStringLiteral("rt-7");
    QTest::newRow("code sent")
        << success({{QStringLiteral("result"), QStringLiteral("code_sent")}, {QStringLiteral("restore_ticket"), ticket},
                    {QStringLiteral("email"), QStringLiteral("a***@example.com")}})
        << CodeCase::success << AccountCodeAnswer::codeSent(QStringLiteral("a***@example.com"), ticket);
    // The ticket is what ties the typed code to this request, so a reply with an empty one is
    // unusable and becomes unknown. The masked address is mere display text: the rows below accept
    // a reply where it is absent.
    QTest::newRow("an empty ticket")
        << success({{QStringLiteral("result"), QStringLiteral("code_sent")}, {QStringLiteral("restore_ticket"), QString()}})
        << CodeCase::unknown << AccountCodeAnswer();
    QTest::newRow("no address shown")
        << success({{QStringLiteral("result"), QStringLiteral("code_sent")}, {QStringLiteral("restore_ticket"), ticket}})
        << CodeCase::success << AccountCodeAnswer::codeSent(QString(), ticket);
    // A value of the wrong type is read as no address instead of spoiling the whole reply.
    QTest::newRow("an address that is a number")
        << success({{QStringLiteral("result"), QStringLiteral("code_sent")}, {QStringLiteral("restore_ticket"), ticket},
                    {QStringLiteral("email"), 7}})
        << CodeCase::success << AccountCodeAnswer::codeSent(QString(), ticket);
    // needs_email decides by itself: the ticket sent along is ignored and does not turn the answer
    // into codeSent.
    QTest::newRow("needs an address, whatever else it says")
        << success({{QStringLiteral("result"), QStringLiteral("needs_email")}, {QStringLiteral("restore_ticket"), ticket}})
        << CodeCase::success << AccountCodeAnswer::needsEmail();
    QTest::newRow("another result") << success({{QStringLiteral("result"), QStringLiteral("later")}})
                                    << CodeCase::unknown << AccountCodeAnswer();
    QTest::newRow("no result") << success({}) << CodeCase::unknown << AccountCodeAnswer();
    // The service layer merely reports that it was refused; which notice belongs to which refusal
    // is settled in the models and covered by changeRefusals() and addressProofRefusals().
    QTest::newRow("refusal") << refusal(5) << CodeCase::refused << AccountCodeAnswer();
    QTest::newRow("no connection") << EndpointOverride::closed() << CodeCase::noConnection << AccountCodeAnswer();
}

void TestAccountEmail::accountCodeReplies()
{
    QFETCH(EndpointOverride, reply);
    QFETCH(CodeCase, expected);
    QFETCH(AccountCodeAnswer, answer);
    m_service.overrideEndpoint(kCodePath, reply);
    LiveAccountEmailService service;
    const Response<AccountCodeAnswer> result = await(service.requestAccountCode(kDemo, kDemoPassword));
    QCOMPARE(result.kind(), expected);
    // A reply that is not a success has no answer to read, so value() is called for successes
    // alone.
    if (expected == CodeCase::success)
        QCOMPARE(result.value(), answer);
}

void TestAccountEmail::accountCodeAgainstTheService()
{
    LiveAccountEmailService service;
    const Response<AccountCodeAnswer> sent = await(service.requestAccountCode(kDemo, kDemoPassword));
    QVERIFY(sent.isSuccess());
    QCOMPARE(sent.value().kind, AccountCodeAnswer::Kind::codeSent);
    QCOMPARE(sent.value().maskedEmail, QStringLiteral("d***@orvel.test"));
    QVERIFY(!sent.value().ticket.isEmpty());
    const QJsonObject body = m_service.requests(kCodePath).last().json();
    // The password travels hashed, never as typed. The request names no address either, as the
    // service is to mail the one it has on file.
    QCOMPARE(body.value(QStringLiteral("password")).toString(), *APIManager::hashedPassword(kDemoPassword));
    QVERIFY(body.contains(QStringLiteral("locale")) && !body.contains(QStringLiteral("email")));

    // The proof is checked with the ticket.
    const Response<SignedInAccount> proof = await(
        service.verifyProofWithTicket(mailedCode(m_service, kDemo, kDemo), sent.value().ticket, std::nullopt));
    // Success alone is not enough: the password ticket in the reply is what later allows the
    // address change.
    QVERIFY(proof.isSuccess() && proof.value().passwordTicket);

    // An account that cannot be mailed still gets a successful reply, one that asks for an
    // address. Callers have to look at the kind of answer and not just at isSuccess().
    const Response<AccountCodeAnswer> needs = await(service.requestAccountCode(kPlaceholder, kPlaceholderPassword));
    QVERIFY(needs.isSuccess());
    QCOMPARE(needs.value(), AccountCodeAnswer::needsEmail());
}

void TestAccountEmail::changeRequestAndConfirmation()
{
    LiveAccountEmailService service;
    // An account without a working address may move without a proof; no ticket is sent then.
    const Response<QString> requested = await(service.requestChange(kNewAddress, kPlaceholder, kPlaceholderPassword,
                                                                     std::nullopt));
    // The value of a successful request is the address the code went to, which the sheet shows on
    // its code step.
    QCOMPARE(requested, Response<QString>::success(kNewAddress));
    QJsonObject body = m_service.requests(kEmailPath).last().json();
    QVERIFY(!body.contains(QStringLiteral("password_ticket")));
    QCOMPARE(body.value(QStringLiteral("email")).toString(), kNewAddress);
    QVERIFY(body.contains(QStringLiteral("locale")));

    // An empty ticket is still sent; a reply without an address shows the one sent.
    m_service.overrideEndpoint(kEmailPath, success({{QStringLiteral("result"), QStringLiteral("code_sent")}}));
    // An empty string and nullopt differ here: nullopt leaves the password_ticket field out, an
    // empty string sends it with no characters.
    QCOMPARE(await(service.requestChange(QStringLiteral("x@example.org"), kDemo, kDemoPassword, QString())),
             Response<QString>::success(QStringLiteral("x@example.org")));
    body = m_service.requests(kEmailPath).last().json();
    // A missing field would read as an undefined value, which is not equal to an empty string, so
    // this line tells the two cases apart.
    QCOMPARE(body.value(QStringLiteral("password_ticket")), QJsonValue(QString()));

    // Only "changed" confirms.
    m_service.overrideEndpoint(kEmailPath, success({{QStringLiteral("result"), QStringLiteral("code_sent")}}));
    // Request and confirmation share one endpoint, so a reply fit for the first can arrive for the
    // second. It must not pass as a confirmation.
    QCOMPARE(await(service.confirmChange(QStringLiteral("123456"), kDemo, kDemoPassword)).kind(),
             Response<bool>::Case::unknown);
    m_service.clearOverride(kEmailPath);
    // This code stems from the first request of the test. The overridden calls in between were
    // made for another account and leave it valid.
    const QString code = mailedCode(m_service, kPlaceholder, kNewAddress);
    QCOMPARE(await(service.confirmChange(code, kPlaceholder, kPlaceholderPassword)), Response<bool>::success(true));
    body = m_service.requests(kEmailPath).last().json();
    QCOMPARE(body.value(QStringLiteral("code")).toString(), code);
    // The confirmation carries the code without the address; the service knows which change is
    // pending for the account.
    QVERIFY(!body.contains(QStringLiteral("email")));
    QCOMPARE(m_service.account(kPlaceholder).value(QStringLiteral("email")).toString(), kNewAddress);
}

// --- Change-of-address sheet ------------------------------------------------------------------------

void TestAccountEmail::changeWithProofOfTheAccountsAddress()
{
    const auto model = sheet(true);
    QCOMPARE(model->stepKind(), StepKind::confirm);
    model->sendAccountCode();
    QVERIFY(waitUntilIdle(*model));
    QCOMPARE(model->step(), Step::proveCode(QStringLiteral("d***@orvel.test")));

    // Checked with the ticket, even with text in the current-address field.
    model->setCurrentEmail(QStringLiteral("someone@else.org"));
    const QString proofCode = mailedCode(m_service, kDemo, kDemo);
    // The blank imitates a code typed in two groups. 123 456 in the field has to arrive as 123456,
    // as the request below shows.
    model->setCode(proofCode.left(3) + QLatin1Char(' ') + proofCode.mid(3));
    model->submitProofCode();
    QVERIFY(waitUntilIdle(*model));
    QCOMPARE(model->stepKind(), StepKind::enterEmail);
    // The proof code and the later confirmation code use the same field, so it is emptied between
    // the two steps.
    QVERIFY(model->code().isEmpty());
    const QJsonObject proof = m_service.requests(kVerifyPath).last().json();
    QCOMPARE(proof.value(QStringLiteral("code")).toString(), proofCode);
    // Ticket and address are two ways to say what is being proved, and the request carries one of
    // them. fallBackToATypedCurrentAddress() covers the other.
    QVERIFY(proof.contains(QStringLiteral("restore_ticket")) && !proof.contains(QStringLiteral("email")));

    model->setEmail(QStringLiteral(" New.Home@EXAMPLE.org "));
    model->submitEmail();
    QVERIFY(waitUntilIdle(*model));
    QCOMPARE(model->step(), Step::code(QStringLiteral("New.Home@example.org")));
    const QJsonObject change = m_service.requests(kEmailPath).last().json();
    QCOMPARE(change.value(QStringLiteral("email")).toString(), QStringLiteral("New.Home@example.org"));
    // The proof made two steps earlier is kept by the sheet and handed over with the change.
    QVERIFY(!change.value(QStringLiteral("password_ticket")).toString().isEmpty());

    const QString wrong = otherThan(mailedCode(m_service, kDemo, kNewAddress));
    model->setCode(wrong);
    model->submitCode();
    QVERIFY(waitUntilIdle(*model));
    QCOMPARE(model->notice(), Notice::of(NoticeKind::wrongCode));
    // The wrong code stays in the field so that the user can correct a digit instead of typing it
    // all again.
    QCOMPARE(model->code(), wrong);

    // Sets the status to something other than the expected result, so that the comparison below
    // shows that the confirmation itself changed it.
    AccountEmailStatus::record(QStringLiteral("unconfirmed"));
    model->setCode(mailedCode(m_service, kDemo, kNewAddress));
    model->submitCode();
    QVERIFY(waitUntilIdle(*model));
    QCOMPARE(model->stepKind(), StepKind::done);
    QVERIFY(!model->notice());
    QCOMPARE(AccountEmailStatus::current(), AccountEmailStatus::Value::confirmed);
    QCOMPARE(m_service.account(kDemo).value(QStringLiteral("email")).toString(), QStringLiteral("New.Home@example.org"));
}

// The stored two-factor token goes with the proof: with a keychain slow to answer, the GUI thread
// runs on while it is read, and the proof is sent once it is.
void TestAccountEmail::proofWaitsForTheKeychainAsideFromTheGuiThread()
{
    // The token has to be stored before HeldKeychain starts holding calls back.
    QVERIFY(KeyChainController::setTwoFactorToken(QStringLiteral("kept-token")));
    const auto model = sheet(true);
    model->sendAccountCode();
    QVERIFY(waitUntilIdle(*model));
    model->setCode(mailedCode(m_service, kDemo, kDemo));

    // Created this late so that the hold affects just the proof and not the code request before
    // it.
    HeldKeychain held(*m_world);
    model->submitProofCode();
    QVERIFY(held.guiThreadRunsWhileACallWaits());
    QVERIFY(model->isWorking());
    // No request may leave while the token is still being read, or the proof would go out without
    // it.
    QVERIFY(m_service.requests(kVerifyPath).isEmpty());
    held.release();
    QVERIFY(waitUntilIdle(*model));
    // The read has to happen on another thread; a blocked call on this one would freeze the
    // window.
    QVERIFY(!held.calledFromTheGuiThread());
    QCOMPARE(model->stepKind(), StepKind::enterEmail);
    QCOMPARE(m_service.requests(kVerifyPath).constLast().json().value(QStringLiteral("twofa_token")).toString(),
             QStringLiteral("kept-token"));
}

void TestAccountEmail::withoutProofTheServiceMayAskForIt()
{
    // An account without a working address moves at once.
    const auto direct = sheet(false, kPlaceholder, kPlaceholderPassword);
    QCOMPARE(direct->stepKind(), StepKind::enterEmail);
    direct->setEmail(kNewAddress);
    direct->submitEmail();
    QVERIFY(waitUntilIdle(*direct));
    QCOMPARE(direct->step(), Step::code(kNewAddress));
    QVERIFY(!m_service.requests(kEmailPath).last().json().contains(QStringLiteral("password_ticket")));

    // One with a working address is asked to prove it: back to the proof, the code field cleared.
    const auto model = sheet(false);
    model->setEmail(kNewAddress);
    // A leftover code is put in on purpose, so that the empty field checked below shows the move
    // to the proof clears it.
    model->setCode(QStringLiteral("12"));
    model->submitEmail();
    QVERIFY(waitUntilIdle(*model));
    QCOMPARE(model->stepKind(), StepKind::confirm);
    QCOMPARE(model->notice(), Notice::of(NoticeKind::proveAddress));
    QCOMPARE(model->noticeKey(), QStringLiteral("email_change_prove_needed"));
    QVERIFY(model->code().isEmpty());

    prove(*model);
    QCOMPARE(model->stepKind(), StepKind::enterEmail);
    // The address is not set again: it has survived the detour through the proof, and this time
    // the request carries the ticket.
    model->submitEmail();
    QVERIFY(waitUntilIdle(*model));
    QCOMPARE(model->step(), Step::code(kNewAddress));
}

void TestAccountEmail::fallBackToATypedCurrentAddress()
{
    // The service cannot mail the account's address: the user names it.
    const auto model = sheet(true, kPlaceholder, kPlaceholderPassword);
    model->sendAccountCode();
    QVERIFY(waitUntilIdle(*model));
    QCOMPARE(model->stepKind(), StepKind::proveEmail);
    QVERIFY(!model->notice());

    model->setCurrentEmail(QStringLiteral("ph@localhost"));
    // The address is turned down on the spot, before anything is sent, so no wait is needed here.
    // There is no likely correction to offer for it either.
    model->submitCurrentEmail();
    QCOMPARE(model->notice(), Notice::of(NoticeKind::invalidEmail));
    QVERIFY(!model->emailSuggestion());

    model->setCurrentEmail(QStringLiteral(" PH@EXAMPLE.com"));
    model->submitCurrentEmail();
    QVERIFY(waitUntilIdle(*model));
    // The same clean-up as for a new address: the blank goes, the domain is lowered and PH stays
    // as typed.
    QCOMPARE(model->step(), Step::proveCode(QStringLiteral("PH@example.com")));
    QCOMPARE(m_service.requests(kCodePath).last().json().value(QStringLiteral("email")).toString(),
             QStringLiteral("PH@example.com"));

    // After the fall-back an expired proof returns to the typed address, not to the first step.
    m_service.overrideEndpoint(kVerifyPath, refusal(8, {}, 1));
    model->setCode(QStringLiteral("123456"));
    model->submitProofCode();
    QVERIFY(waitUntilIdle(*model));
    QCOMPARE(model->stepKind(), StepKind::proveEmail);
    QCOMPARE(model->notice(), Notice::of(NoticeKind::restoreExpired));

    // The address typed before is still in its field, so submitting again is enough to get a new
    // code.
    model->submitCurrentEmail();
    QVERIFY(waitUntilIdle(*model));
    model->setCode(mailedCode(m_service, kPlaceholder, kPlaceholder));
    model->submitProofCode();
    QVERIFY(waitUntilIdle(*model));
    QCOMPARE(model->stepKind(), StepKind::enterEmail);
    const QJsonObject proof = m_service.requests(kVerifyPath).last().json();
    QCOMPARE(proof.value(QStringLiteral("email")).toString(), QStringLiteral("PH@example.com"));
    // On this path the proof names the typed address, and no ticket goes with it.
    QVERIFY(!proof.contains(QStringLiteral("restore_ticket")));

    // An input refusal of the account code also asks for the address, without a notice; a rate
    // limit stays where it is.
    const auto other = sheet(true);
    // The refusal brings a text, yet it is not shown: the sheet answers by asking for the address,
    // and the next step speaks for itself.
    m_service.overrideEndpoint(kCodePath, refusal(1, QStringLiteral("No address")));
    other->sendAccountCode();
    QVERIFY(waitUntilIdle(*other));
    QCOMPARE(other->stepKind(), StepKind::proveEmail);
    QVERIFY(!other->notice());
    const auto limited = sheet(true);
    // Takes the place of the override set above for the same endpoint.
    m_service.overrideEndpoint(kCodePath, refusal(5));
    limited->sendAccountCode();
    QVERIFY(waitUntilIdle(*limited));
    QCOMPARE(limited->stepKind(), StepKind::confirm);
    QCOMPARE(limited->notice(), Notice::of(NoticeKind::rateLimited));
}

void TestAccountEmail::proofWithoutPasswordTicketIsNoProof()
{
    const auto model = sheet(true);
    model->sendAccountCode();
    QVERIFY(waitUntilIdle(*model));
    // The reply is a valid sign-in with user name and password, but lacks the password ticket.
    // Taking it for a proof would lead to a change request the service has to turn down.
    m_service.overrideEndpoint(kVerifyPath, success({{QStringLiteral("username"), kDemo},
                                                     {QStringLiteral("password"), kDemoPassword}}));
    model->setCode(QStringLiteral("123456"));
    model->submitProofCode();
    QVERIFY(waitUntilIdle(*model));
    QCOMPARE(model->notice(), Notice::of(NoticeKind::unknown));
    QCOMPARE(model->stepKind(), StepKind::proveCode);

    // A code check only runs on its step.
    model->submitCode();
    QVERIFY(!model->isWorking());
    QVERIFY(m_service.requests(kEmailPath).isEmpty());
}

void TestAccountEmail::newAddressIsQuestionedOnce()
{
    const auto model = sheet(false, kPlaceholder, kPlaceholderPassword);
    model->setEmail(QStringLiteral("me@localhost"));
    model->submitEmail();
    QCOMPARE(model->notice(), Notice::of(NoticeKind::invalidEmail));

    model->setEmail(QStringLiteral("me@outlok.com"));
    model->submitEmail();
    // A probable typing error leads to a question first. While it is open there is no notice and
    // no request; outlok.com goes out as typed once the user declines.
    QCOMPARE(model->emailSuggestion(), std::optional<QString>(QStringLiteral("me@outlook.com")));
    QVERIFY(!model->notice());
    QVERIFY(m_service.requests(kEmailPath).isEmpty());
    model->declineSuggestion();
    QVERIFY(waitUntilIdle(*model));
    QCOMPARE(m_service.requests(kEmailPath).last().json().value(QStringLiteral("email")).toString(),
             QStringLiteral("me@outlok.com"));

    // Back at the address (an expired code), the answered address is not questioned again.
    m_service.overrideEndpoint(kEmailPath, refusal(8, {}, 1));
    model->setCode(QStringLiteral("123456"));
    model->submitCode();
    QVERIFY(waitUntilIdle(*model));
    QCOMPARE(model->stepKind(), StepKind::enterEmail);
    // The sheet remembers which address was answered for, so going back and submitting it again
    // starts a request at once.
    model->submitEmail();
    QVERIFY(!model->emailSuggestion());
    QVERIFY(waitUntilIdle(*model));
    // Three requests on this endpoint: the address after the declined suggestion, the refused
    // confirmation and the address once more.
    QCOMPARE(m_service.requests(kEmailPath).size(), 3);

    model->setEmail(QStringLiteral("me@yaho.com"));
    model->submitEmail();
    QCOMPARE(model->emailSuggestion(), std::optional<QString>(QStringLiteral("me@yahoo.com")));
    // Accepting puts the suggestion into the field and submits it in one go; no further
    // submitEmail() is needed.
    model->acceptSuggestion();
    QVERIFY(waitUntilIdle(*model));
    QCOMPARE(model->email(), QStringLiteral("me@yahoo.com"));
    QCOMPARE(model->step(), Step::code(QStringLiteral("me@yahoo.com")));
}

void TestAccountEmail::resendRepeatsTheRequestOfTheStep()
{
    const auto model = sheet(true);
    // On the confirm step there is no earlier request to repeat, so the call returns without a
    // notice.
    model->resendCode(); // nothing mailed yet
    QVERIFY(!model->isWorking());
    QVERIFY(!model->notice());
    QVERIFY(m_service.requests().isEmpty());

    model->sendAccountCode();
    QVERIFY(waitUntilIdle(*model));
    model->resendCode();
    QVERIFY(!model->notice()); // not before the service has answered
    QVERIFY(waitUntilIdle(*model));
    QCOMPARE(model->notice(), Notice::of(NoticeKind::codeResent));
    // Two requests with the user name show that a resend on the proof step asks for the account
    // code again.
    QCOMPARE(m_service.requests(kCodePath).size(), 2);
    QVERIFY(m_service.requests(kCodePath).last().json().contains(QStringLiteral("username")));

    model->setCode(mailedCode(m_service, kDemo, kDemo));
    model->submitProofCode();
    QVERIFY(waitUntilIdle(*model));
    QCOMPARE(model->stepKind(), StepKind::enterEmail);
    // The proof is done and no new address was submitted, so there is again nothing to repeat.
    model->resendCode();
    QVERIFY(!model->isWorking());
    QVERIFY(!model->notice());

    model->setEmail(kNewAddress);
    model->submitEmail();
    QVERIFY(waitUntilIdle(*model));
    model->resendCode();
    QVERIFY(waitUntilIdle(*model));
    QCOMPARE(model->notice(), Notice::of(NoticeKind::codeResent));
    QCOMPARE(model->step(), Step::code(kNewAddress));
    // On the code step the same call repeats the address request instead: one from submitEmail()
    // and one from the resend.
    QCOMPARE(m_service.requests(kEmailPath).size(), 2);

    // A resend the service refuses says why, never "resent".
    m_service.overrideEndpoint(kEmailPath, refusal(5));
    model->resendCode();
    QVERIFY(waitUntilIdle(*model));
    QCOMPARE(model->notice(), Notice::of(NoticeKind::rateLimited));
    // Nor does one that cannot start while another call runs.
    m_service.clearOverride(kEmailPath);
    // Clears the rateLimited notice from above, so that the null checked below comes from the two
    // new calls.
    model->setNotice(std::nullopt);
    model->resendCode();
    model->resendCode();
    QVERIFY(!model->notice());
    QVERIFY(waitUntilIdle(*model));
    QCOMPARE(model->notice(), Notice::of(NoticeKind::codeResent));
    // Four in total: the first request, its resend, the refused one and one for the pair just
    // made. The second of that pair found the first still running and sent nothing.
    QCOMPARE(m_service.requests(kEmailPath).size(), 4);
}

void TestAccountEmail::changeRefusals_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<EndpointOverride>("reply");
    QTest::addColumn<NoticeKind>("notice");
    QTest::addColumn<QString>("text");
    // With a default override the answer comes from the service itself, which knows this address
    // as another account's.
    QTest::newRow("in use by another account") << kAlice << EndpointOverride() << NoticeKind::emailInUse << QString();
    QTest::newRow("disposable") << QStringLiteral("me@mailinator.com") << EndpointOverride()
                                << NoticeKind::disposableEmail << QString();
    QTest::newRow("rate limited") << kNewAddress << refusal(5) << NoticeKind::rateLimited << QString();
    // For these refusals the text decides: with one the notice is server and shows it, while the
    // same number without a text, two rows further down, gives unknown.
    QTest::newRow("input, with its text") << kNewAddress << refusal(1, QStringLiteral("Not that one"))
                                          << NoticeKind::server << QStringLiteral("Not that one");
    QTest::newRow("closed, with its text") << kNewAddress << refusal(9, QStringLiteral("Closed"))
                                           << NoticeKind::server << QStringLiteral("Closed");
    QTest::newRow("another code without text") << kNewAddress << refusal(33) << NoticeKind::unknown << QString();
    QTest::newRow("wrong credentials, without text") << kNewAddress << refusal(1) << NoticeKind::unknown << QString();
    QTest::newRow("no connection") << kNewAddress << EndpointOverride::closed() << NoticeKind::noConnection
                                   << QString();
    // The connection works and the status is 200, but the body lacks what a reply needs. This has
    // to stay distinct from noConnection.
    QTest::newRow("unusable reply") << kNewAddress << EndpointOverride::reply(200, "{}") << NoticeKind::unknown
                                    << QString();
}

void TestAccountEmail::changeRefusals()
{
    QFETCH(QString, address);
    QFETCH(EndpointOverride, reply);
    QFETCH(NoticeKind, notice);
    QFETCH(QString, text);
    m_service.overrideEndpoint(kEmailPath, reply);
    // The account without a working address may ask for a change without a proof, so no demand for
    // one gets in the way of the refusal under test.
    const auto model = sheet(false, kPlaceholder, kPlaceholderPassword);
    model->setEmail(address);
    model->submitEmail();
    QVERIFY(waitUntilIdle(*model));
    // All of these leave the user at the address field, where another address can be tried.
    QCOMPARE(model->stepKind(), StepKind::enterEmail);
    QCOMPARE(model->notice()->kind, notice);
    QCOMPARE(model->noticeText(), text);
    // Not each kind of notice has a key. Where it is missing, noticeKey() gives an empty string,
    // and this comparison covers both cases.
    QCOMPARE(model->noticeKey(), model->notice()->key().value_or(QString()));
}

void TestAccountEmail::expiredRefusalDependsOnTheStep()
{
    const auto model = sheet(true);
    prove(*model);
    model->setEmail(kNewAddress);
    model->submitEmail();
    QVERIFY(waitUntilIdle(*model));
    QCOMPARE(model->stepKind(), StepKind::code);

    // On the code step: back to the new address, the proof kept.
    m_service.overrideEndpoint(kEmailPath, refusal(8, {}, 1));
    // The code is the right one; the scripted refusal alone makes it fail.
    model->setCode(mailedCode(m_service, kDemo, kNewAddress));
    model->submitCode();
    QVERIFY(waitUntilIdle(*model));
    QCOMPARE(model->stepKind(), StepKind::enterEmail);
    QCOMPARE(model->notice(), Notice::of(NoticeKind::restoreExpired));
    QCOMPARE(model->noticeKey(), QStringLiteral("restore_error_expired"));
    // Submitting again without another proof leads back to the code step, so the earlier ticket is
    // still there and still accepted.
    model->submitEmail();
    QVERIFY(waitUntilIdle(*model));
    QCOMPARE(model->stepKind(), StepKind::code);

    // On the proof step: back to the first step.
    const auto proving = sheet(true);
    proving->sendAccountCode();
    QVERIFY(waitUntilIdle(*proving));
    m_service.overrideEndpoint(kVerifyPath, refusal(8, {}, 1));
    proving->setCode(QStringLiteral("123456"));
    proving->submitProofCode();
    QVERIFY(waitUntilIdle(*proving));
    QCOMPARE(proving->stepKind(), StepKind::confirm);
    QCOMPARE(proving->notice(), Notice::of(NoticeKind::restoreExpired));
}

void TestAccountEmail::twoFactorOnTheProof()
{
    const auto model = sheet(true, kTwoFactor, kTwoFactorPassword);
    prove(*model, kTwoFactor, kTwoFactor);
    QCOMPARE(model->stepKind(), StepKind::twoFactor);
    // The prompt belongs to the sheet and goes away with its step. A QPointer turns null when that
    // happens, where a plain pointer would dangle.
    QPointer<TwoFactorPromptModel> prompt = model->twoFactor();
    QVERIFY(prompt);

    // Cancelling restarts the proof.
    model->cancelTwoFactor();
    QCOMPARE(model->stepKind(), StepKind::confirm);
    QVERIFY(!model->twoFactor());
    QVERIFY(model->code().isEmpty());

    // An expired challenge restarts it too, with a notice.
    prove(*model, kTwoFactor, kTwoFactor);
    // A new challenge brings a new prompt, so the pointer has to be fetched again after each
    // proof.
    prompt = model->twoFactor();
    QVERIFY(prompt);
    m_service.overrideEndpoint(kVerifyPath, refusal(8, {}, 1));
    prompt->setCode(QStringLiteral("123456"));
    prompt->submit();
    // The check runs in the prompt and not in the sheet, hence the wait on the prompt.
    QVERIFY(waitUntilIdle(*prompt));
    QCOMPARE(model->stepKind(), StepKind::confirm);
    QCOMPARE(model->notice(), Notice::of(NoticeKind::restoreExpired));
    QVERIFY(!model->twoFactor());

    // Answered: the proof goes on as without a second factor.
    prove(*model, kTwoFactor, kTwoFactor);
    prompt = model->twoFactor();
    QVERIFY(prompt);
    prompt->setCode(QStringLiteral("000000"));
    prompt->submit();
    QVERIFY(waitUntilIdle(*prompt));
    QCOMPARE(prompt->notice()->kind, TwoFactorPromptModel::Notice::Kind::wrongCode);
    // A wrong second factor costs neither the prompt nor the proof; the next code goes into the
    // same prompt.
    QCOMPARE(model->stepKind(), StepKind::twoFactor);
    prompt->setCode(QStringLiteral("123456"));
    prompt->submit();
    QVERIFY(waitUntilIdle(*prompt));
    QCOMPARE(model->stepKind(), StepKind::enterEmail);
    QVERIFY(!model->twoFactor());
    const QJsonObject last = m_service.requests(kVerifyPath).last().json();
    // The answer repeats the proof with the second factor added, so ticket and totp travel in one
    // request.
    QVERIFY(last.contains(QStringLiteral("restore_ticket")));
    QCOMPARE(last.value(QStringLiteral("totp")).toString(), QStringLiteral("123456"));

    model->setEmail(QStringLiteral("twofa.new@example.org"));
    model->submitEmail();
    QVERIFY(waitUntilIdle(*model));
    QCOMPARE(model->step(), Step::code(QStringLiteral("twofa.new@example.org")));
}

void TestAccountEmail::missingCredentialsSendNothing()
{
    bool signedIn = false;
    // The closure reads signedIn by reference on each call, which lets the test sign the user out
    // between two steps. The variable is declared before the model so that it outlives it.
    AccountEmailModel model(std::make_shared<LiveAccountEmailService>(), true,
                            [&signedIn]() -> std::optional<std::pair<QString, QString>> {
                                if (!signedIn)
                                    return std::nullopt;
                                return std::pair(kPlaceholder, kPlaceholderPassword);
                            });
    model.sendAccountCode();
    // Without credentials the call ends at once, so the notice is there with no wait.
    QCOMPARE(model.notice(), Notice::of(NoticeKind::unknown));
    QCOMPARE(model.stepKind(), StepKind::confirm);
    model.setEmail(kNewAddress);
    model.setNotice(std::nullopt);
    model.submitEmail();
    QCOMPARE(model.notice(), Notice::of(NoticeKind::unknown));
    QVERIFY(!model.isWorking());
    QVERIFY(m_service.requests().isEmpty());

    // Signed out while the code was on its way: the confirmation says it cannot go.
    signedIn = true;
    // submitEmail() is not tied to the enterEmail step: this sheet is still on confirm and goes
    // straight to code. submitCode(), by contrast, runs on its own step alone.
    model.submitEmail();
    QVERIFY(waitUntilIdle(model));
    QCOMPARE(model.stepKind(), StepKind::code);
    signedIn = false;
    model.setCode(QStringLiteral("123456"));
    model.submitCode();
    QCOMPARE(model.notice(), Notice::of(NoticeKind::unknown));
    QVERIFY(!model.isWorking());
    // One request, the one that mailed the code. The confirmation did not go out, although the
    // sheet was on the right step with a full code.
    QCOMPARE(m_service.requests(kEmailPath).size(), 1);
}

void TestAccountEmail::repliesForAnEditedAddressAreDropped()
{
    const auto model = sheet(false, kPlaceholder, kPlaceholderPassword);
    model->setEmail(kNewAddress);
    model->submitEmail();
    // The edit has to follow submitEmail() with no wait between them, while the reply is still
    // due. The request is already on its way and is counted below, but its answer belongs to an
    // address no longer in the field.
    model->setEmail(QStringLiteral("changed.mind@example.org"));
    QVERIFY(waitUntilIdle(*model));
    QCOMPARE(m_service.requests(kEmailPath).size(), 1);
    QCOMPARE(model->stepKind(), StepKind::enterEmail);
    QVERIFY(!model->notice());

    // Editing only the letter case of the domain is the same address.
    model->submitEmail();
    model->setEmail(QStringLiteral("changed.mind@EXAMPLE.org"));
    QVERIFY(waitUntilIdle(*model));
    // The addresses are compared in their cleaned form, where EXAMPLE.org and example.org are
    // equal, so this reply is taken.
    QCOMPARE(model->step(), Step::code(QStringLiteral("changed.mind@example.org")));

    const auto proving = sheet(true, kPlaceholder, kPlaceholderPassword);
    proving->sendAccountCode();
    QVERIFY(waitUntilIdle(*proving));
    proving->setCurrentEmail(kPlaceholder);
    proving->submitCurrentEmail();
    // The same rule for the current address: the late reply must not open the code step for an
    // address the user has just replaced.
    proving->setCurrentEmail(QStringLiteral("other@example.com"));
    QVERIFY(waitUntilIdle(*proving));
    QCOMPARE(proving->stepKind(), StepKind::proveEmail);
}

// --- Address proof ----------------------------------------------------------------------------------

void TestAccountEmail::addressProof()
{
    QList<SignedInAccount> proofs;
    // The callback is how a finished proof leaves the model, so the size of the list shows how
    // many proofs got through.
    AddressProofModel model(QStringLiteral("Alice@EXAMPLE.com"), std::make_shared<LiveAccountEmailService>(),
                            [&proofs](const SignedInAccount& account) { proofs.append(account); });
    model.sendCode(false);
    QVERIFY(waitUntilIdle(model));
    QVERIFY(!model.notice());
    // Sent exactly as given.
    QCOMPARE(m_service.requests(kCodePath).last().json().value(QStringLiteral("email")).toString(),
             QStringLiteral("Alice@EXAMPLE.com"));

    // The flag marks a repeated request. It goes out like the first one, but its success is
    // announced, and not before the reply is in.
    model.sendCode(true);
    QVERIFY(!model.notice());
    QVERIFY(waitUntilIdle(model));
    QCOMPARE(model.notice(), Notice::of(NoticeKind::codeResent));

    // Five digits are too few, so nothing is sent. The hyphen in the next code is dropped before
    // sending: 12-3456 goes out as 123456.
    model.setCode(QStringLiteral("12345"));
    model.submitCode();
    QVERIFY(!model.isWorking());
    const QString code = mailedCode(m_service, kAlice, kAlice);
    model.setCode(code.left(2) + QStringLiteral("-") + code.mid(2));
    model.submitCode();
    QVERIFY(waitUntilIdle(model));
    QCOMPARE(proofs.size(), 1);
    QCOMPARE(proofs.first().username, kAlice);
    QVERIFY(proofs.first().passwordTicket);
    QCOMPARE(m_service.requests(kVerifyPath).last().json().value(QStringLiteral("code")).toString(), code);

    // A proof without a ticket is no proof.
    m_service.overrideEndpoint(kVerifyPath, success({{QStringLiteral("username"), kAlice},
                                                     {QStringLiteral("password"), kAlicePassword}}));
    // Submitted without setting the code again, as the field still holds it after the first proof.
    // The callback must not run a second time.
    model.submitCode();
    QVERIFY(waitUntilIdle(model));
    QCOMPARE(model.notice(), Notice::of(NoticeKind::unknown));
    QCOMPARE(proofs.size(), 1);
}

void TestAccountEmail::addressProofRefusals_data()
{
    QTest::addColumn<EndpointOverride>("reply");
    QTest::addColumn<NoticeKind>("notice");
    // A wrong digit or a lost connection can be put right with the same text, so the code stays.
    // An expired code is of no more use and is removed.
    QTest::addColumn<bool>("keepsCode");
    QTest::newRow("wrong code") << refusal(7) << NoticeKind::wrongCode << true;
    QTest::newRow("rate limited") << refusal(5) << NoticeKind::rateLimited << true;
    QTest::newRow("expired") << refusal(8) << NoticeKind::restoreExpired << false;
    // A proof has no notices of its own for these two refusals. As in changeRefusals(), the text
    // decides between server and unknown.
    QTest::newRow("in use, with its text") << refusal(2, QStringLiteral("Taken")) << NoticeKind::server << true;
    QTest::newRow("disposable, without text") << refusal(4) << NoticeKind::unknown << true;
    QTest::newRow("no connection") << EndpointOverride::closed() << NoticeKind::noConnection << true;
}

void TestAccountEmail::addressProofRefusals()
{
    QFETCH(EndpointOverride, reply);
    QFETCH(NoticeKind, notice);
    QFETCH(bool, keepsCode);
    int proofs = 0;
    AddressProofModel model(kAlice, std::make_shared<LiveAccountEmailService>(),
                            [&proofs](const SignedInAccount&) { ++proofs; });
    m_service.overrideEndpoint(kVerifyPath, reply);
    // No code was requested before: the model checks what is in the field, and the reply is
    // scripted anyway.
    model.setCode(QStringLiteral("123456"));
    model.submitCode();
    QVERIFY(waitUntilIdle(model));
    QCOMPARE(model.notice()->kind, notice);
    QCOMPARE(model.code().isEmpty(), !keepsCode);
    QCOMPARE(proofs, 0);

    // The same refusals when the code is requested.
    m_service.overrideEndpoint(kCodePath, reply);
    // Without this the notice from the first half would still be there and could satisfy the
    // comparison below.
    model.setNotice(std::nullopt);
    model.sendCode(true);
    QVERIFY(waitUntilIdle(model));
    QCOMPARE(model.notice()->kind, notice);
}

void TestAccountEmail::addressProofTwoFactor()
{
    int proofs = 0;
    AddressProofModel model(kTwoFactor, std::make_shared<LiveAccountEmailService>(),
                            [&proofs](const SignedInAccount&) { ++proofs; });
    // This one request serves all three rounds of the test. Neither the refused challenge nor the
    // cancelled prompt uses up the mailed code, so it can be read and entered again.
    model.sendCode(false);
    QVERIFY(waitUntilIdle(model));
    model.setCode(mailedCode(m_service, kTwoFactor, kTwoFactor));
    model.submitCode();
    QVERIFY(waitUntilIdle(model));
    QPointer<TwoFactorPromptModel> prompt = model.twoFactor();
    QVERIFY(prompt);

    // A start-over empties the code.
    m_service.overrideEndpoint(kVerifyPath, refusal(8, {}, 1));
    prompt->setCode(QStringLiteral("123456"));
    prompt->submit();
    QVERIFY(waitUntilIdle(*prompt));
    QVERIFY(!model.twoFactor());
    // Closing the prompt leads back to the code field, which is emptied; the next round therefore
    // sets the code anew.
    QVERIFY(model.code().isEmpty());
    QCOMPARE(model.notice(), Notice::of(NoticeKind::restoreExpired));

    model.setCode(mailedCode(m_service, kTwoFactor, kTwoFactor));
    model.submitCode();
    QVERIFY(waitUntilIdle(model));
    prompt = model.twoFactor();
    QVERIFY(prompt);
    model.cancelTwoFactor();
    QVERIFY(!model.twoFactor());
    QVERIFY(model.code().isEmpty());

    model.setCode(mailedCode(m_service, kTwoFactor, kTwoFactor));
    model.submitCode();
    QVERIFY(waitUntilIdle(model));
    prompt = model.twoFactor();
    QVERIFY(prompt);
    prompt->setCode(QStringLiteral("123456"));
    prompt->submit();
    QVERIFY(waitUntilIdle(*prompt));
    // The first two rounds got as far as the challenge without completing the proof, so the
    // callback has run just once.
    QCOMPARE(proofs, 1);
    QVERIFY(!model.twoFactor());
}

// Runs on a QCoreApplication, so no display is needed, while timers and network replies still have
// an event loop. The moc file is included below because the Q_OBJECT class is defined in this
// source file.
QTEST_GUILESS_MAIN(TestAccountEmail)
#include "tst_accountemail.moc"
