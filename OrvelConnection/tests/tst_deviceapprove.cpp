// Approving a television's sign-in from this computer, against the service stand-in: the code,
// the device shown, approval and denial, the notices, and the second factor on the way.
#include "DeviceTestSupport.h"

#include "devices/DeviceApproveModel.h"
#include "settings/KeyChainController.h"

#include "testbed/support/ServiceFixture.h"

#include <QJsonDocument>
#include <QSignalSpy>
#include <QTest>

using namespace devicetest;
using testbed::EndpointOverride;
using Step = DeviceApproveModel::Step;
using StepKind = DeviceApproveModel::StepKind;
using Notice = DeviceApproveModel::Notice;
using NoticeKind = DeviceApproveModel::NoticeKind;

// The reply and notice columns of replyNotices_data carry these types by meta-type. The macro
// specialises a Qt template, so it stands at global scope, outside the anonymous namespace below.
Q_DECLARE_METATYPE(EndpointOverride)
Q_DECLARE_METATYPE(DeviceApproveModel::Notice)

namespace {

// Takes the override by value, so the caller's copy keeps its own count. With times at 1 the first
// matching request uses it up and the next one reaches the service's normal answer.
EndpointOverride once(EndpointOverride override)
{
    override.times = 1;
    return override;
}

// A refusal travels inside an HTTP 200 reply, so it is the body that tells it from a success.
// refusal("7", "Check the code") gives status "error" with an error object of that code and
// description; without a second argument the description is sent as an empty text.
EndpointOverride refusal(const char* code, const char* description = "")
{
    return EndpointOverride::json(200, QJsonObject{{QStringLiteral("status"), QStringLiteral("error")},
                                                   {QStringLiteral("error"), QJsonObject{{QStringLiteral("code"), QLatin1String(code)},
                                                                                         {QStringLiteral("description"),
                                                                                          QLatin1String(description)}}}});
}

} // namespace

class TestDeviceApprove : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void approvalSignsTheTelevisionIn();
    void approvalWaitsForTheKeychainAsideFromTheGuiThread();
    void denialEndsTheTelevisionsFlow();
    void canShowNeedsAWholeCodeAndNoCall();
    void answersOnlyForAShownDevice();
    void withoutCredentialsNothingIsSent();
    void replyNotices_data();
    void replyNotices();
    void refusedCodeForgetsTheShownDevice();
    void secondFactorRepeatsTheCall();
    void promptStartOverAndCancelGoBack();
    void noticeAfterThePromptLeavesThePromptStep();
    void lateAnswerOfACancelledPromptIsDropped();
    void platformNames_data();
    void platformNames();

private:
    std::unique_ptr<DeviceApproveModel> model(const QString& username = kDemo, const QString& password = kDemoPassword);
    // Shows the television behind the code and waits for the step it leads to.
    void showAndWait(DeviceApproveModel& model);
    // The action comes as a member pointer, so the same wait serves both approve and deny.
    void answerAndWait(DeviceApproveModel& model, void (DeviceApproveModel::*action)());
    void submitAndWait(TwoFactorPromptModel& prompt, const QString& code);

    testbed::ServiceFixture m_service;
    std::unique_ptr<apitest::World> m_world;
    // Read by the model's callback whenever it asks, not copied at construction; resetting it in a
    // test takes the credentials away from a model that already exists.
    std::optional<DeviceCredentials> m_credentials;
};

void TestDeviceApprove::initTestCase()
{
    QVERIFY2(m_service.isRunning(), qPrintable(m_service.startError()));
}

void TestDeviceApprove::init()
{
    // The old world has to go before the new one is built. Assignment alone would construct the
    // second World while the first still existed.
    m_world.reset();
    m_world = std::make_unique<apitest::World>();
    m_service.reset();
}

// The order matters: work still pending is settled first, then the service is checked with its
// requests in, and the world is taken down last.
void TestDeviceApprove::cleanup()
{
    apitest::settle();
    TESTBED_VERIFY_SERVICE_CLEAN(m_service);
    m_world.reset();
}

// Each call overwrites m_credentials, which the callback reads through this, so two models in one
// test would share the latest pair. The callback also ties the model to the fixture: tests keep it
// in a local variable and it ends before the fixture does.
std::unique_ptr<DeviceApproveModel> TestDeviceApprove::model(const QString& username, const QString& password)
{
    m_credentials = DeviceCredentials{username, password};
    return std::make_unique<DeviceApproveModel>(std::make_shared<LiveDeviceSignInService>(), QString(),
                                                [this] { return m_credentials; });
}

// The model must be able to show when this is called, with a whole code, credentials and no call
// on its way, because isWorking() is expected to be true as soon as show() returns. The event loop
// then runs until the reply has been handled.
void TestDeviceApprove::showAndWait(DeviceApproveModel& model)
{
    model.show();
    QVERIFY(model.isWorking());
    QTRY_VERIFY(!model.isWorking());
}

void TestDeviceApprove::answerAndWait(DeviceApproveModel& model, void (DeviceApproveModel::*action)())
{
    (model.*action)();
    QVERIFY(model.isWorking());
    QTRY_VERIFY(!model.isWorking());
}

// Submits a code and waits for the prompt's call to end, whichever way it ends: the prompt may
// stay for another try or be deleted by the model.
void TestDeviceApprove::submitAndWait(TwoFactorPromptModel& prompt, const QString& code)
{
    prompt.setCode(code);
    prompt.submit();
    QVERIFY(prompt.isWorking());
    // An accepted code makes the model drop its prompt while the loop below is spinning. The
    // guarded pointer turns null then, and a null prompt counts as finished; the plain reference
    // would dangle.
    QPointer<TwoFactorPromptModel> alive(&prompt);
    QTRY_VERIFY(!alive || !alive->isWorking());
    apitest::settle();
}

void TestDeviceApprove::approvalSignsTheTelevisionIn()
{
    const DeviceCode television = startTelevision(QStringLiteral("Den"));
    auto approving = model();
    QCOMPARE(approving->step(), Step::enterCode());
    // Types the code as a person might. ABCD-EFGH becomes abcd-efgh, then abcdefgh, then "ab
    // cdefgh"; once shown, code() must have the form the service issued again.
    approving->setCode(television.userCode.toLower().remove(QLatin1Char('-')).insert(2, QStringLiteral(" ")));
    showAndWait(*approving);
    QCOMPARE(approving->code(), television.userCode);
    QCOMPARE(approving->stepKind(), StepKind::confirm);
    QCOMPARE(approving->step().info.deviceName, QStringLiteral("Den"));
    QCOMPARE(approving->step().info.platformName(), QStringLiteral("Apple TV"));
    QCOMPARE(approving->notice(), std::nullopt);

    answerAndWait(*approving, &DeviceApproveModel::approve);
    QCOMPARE(approving->step(), Step::done(true));
    // The television asks with its device code, the other half of the pair whose user code was
    // approved, so this proves that the approval reached the same exchange.
    const DeviceResponse<DevicePollResult> polled = apitest::await(LiveDeviceSignInService().poll(television.deviceCode));
    QCOMPARE(polled.value().kind, DevicePollResult::Kind::approved);
    QCOMPARE(polled.value().grant->login.device->name, QStringLiteral("Den"));
}

// With a keychain slow to answer, the GUI thread runs on while the two-factor token is read; the
// approval goes out with it once read.
void TestDeviceApprove::approvalWaitsForTheKeychainAsideFromTheGuiThread()
{
    // Stored before the approval so that there is a token to read; the last check of the test
    // looks for this very text in the request.
    QVERIFY(KeyChainController::setTwoFactorToken(QStringLiteral("kept-token")));
    const DeviceCode television = startTelevision(QStringLiteral("Den"));
    auto approving = model();
    approving->setCode(television.userCode);
    showAndWait(*approving);
    // Counts the requests made so far, the show among them, so that the later comparison tells
    // whether the approval has gone out.
    const qsizetype shown = m_service.requests(kApprove).size();

    // Held only after the device is shown. Held earlier, the show call could be the one waiting,
    // and the test would not reach the approval.
    apitest::HeldKeychain held(*m_world);
    approving->approve();
    QVERIFY(held.guiThreadRunsWhileACallWaits());
    QVERIFY(approving->isWorking());
    // No new request while the keychain is held: the token is read first and the approval is sent
    // afterwards, not sent without it.
    QCOMPARE(m_service.requests(kApprove).size(), shown);
    held.release();
    // Allows a minute in place of the usual few seconds of QTRY_VERIFY.
    QTRY_VERIFY_WITH_TIMEOUT(!approving->isWorking(), 60000);
    QVERIFY(!held.calledFromTheGuiThread());
    QCOMPARE(approving->step(), Step::done(true));
    QCOMPARE(m_service.requests(kApprove).constLast().json().value(QStringLiteral("twofa_token")).toString(),
             QStringLiteral("kept-token"));
}

void TestDeviceApprove::denialEndsTheTelevisionsFlow()
{
    const DeviceCode television = startTelevision(QStringLiteral("Den"));
    auto approving = model();
    approving->setCode(television.userCode);
    showAndWait(*approving);
    answerAndWait(*approving, &DeviceApproveModel::deny);
    QCOMPARE(approving->step(), Step::done(false));
    const DeviceResponse<DevicePollResult> polled = apitest::await(LiveDeviceSignInService().poll(television.deviceCode));
    // A denial is a successful poll whose kind says denied, not a refusal by the service.
    QCOMPARE(polled.value().kind, DevicePollResult::Kind::denied);
    // From done, another code can be shown.
    const DeviceCode next = startTelevision(QStringLiteral("Kitchen"));
    approving->setCode(next.userCode);
    showAndWait(*approving);
    QCOMPARE(approving->step().info.deviceName, QStringLiteral("Kitchen"));
}

void TestDeviceApprove::canShowNeedsAWholeCodeAndNoCall()
{
    const DeviceCode television = startTelevision(QStringLiteral("Den"));
    auto approving = model();
    QSignalSpy changes(approving.get(), &DeviceApproveModel::canShowChanged);
    // The first eight characters of ABCD-EFGH are ABCD-EFG, one letter short of a whole code.
    approving->setCode(television.userCode.left(8));
    QVERIFY(!approving->canShow());
    approving->show(); // a code that cannot be whole is never sent
    // Now the text has the full nine characters, yet the code is still not whole: length alone is
    // not enough, and a 0 does not complete it.
    approving->setCode(television.userCode.left(8) + QLatin1Char('0'));
    QVERIFY(!approving->canShow());
    approving->show();
    // One check covers both calls of show() above, since a call that had started would still be on
    // its way here.
    QVERIFY(!approving->isWorking());
    approving->setCode(television.userCode);
    QVERIFY(approving->canShow());
    approving->show();
    QVERIFY(!approving->canShow());
    approving->show(); // ignored while the first call is on its way
    QTRY_VERIFY(approving->canShow());
    // Three of the four calls of show() were ignored, two for the code and one for the call
    // already running, so a single request arrived.
    QCOMPARE(m_service.requests(kApprove).size(), 1);
    // At least three changes: true once the code is whole, false when the call starts, true when
    // it ends. Further signals are allowed.
    QVERIFY(changes.count() >= 3);
}

void TestDeviceApprove::answersOnlyForAShownDevice()
{
    const DeviceCode television = startTelevision(QStringLiteral("Den"));
    auto approving = model();
    approving->setCode(television.userCode);
    // The code is whole, but nothing has been shown for it yet, so neither answer may go out.
    approving->approve();
    approving->deny();
    QVERIFY(!approving->isWorking());
    QCOMPARE(m_service.requests(kApprove).size(), 0);
    showAndWait(*approving);
    answerAndWait(*approving, &DeviceApproveModel::approve);
    approving->approve();
    approving->deny();
    QVERIFY(!approving->isWorking());
    // One request for the show and one for the approval. The approve and deny after it met the
    // done step and sent nothing.
    QCOMPARE(m_service.requests(kApprove).size(), 2);
}

void TestDeviceApprove::withoutCredentialsNothingIsSent()
{
    const DeviceCode television = startTelevision(QStringLiteral("Den"));
    auto approving = model();
    // Works on the finished model because its callback looks at m_credentials anew. The show below
    // is then turned down before a call starts, with the same notice as credentials the service
    // refuses.
    m_credentials.reset();
    approving->setCode(television.userCode);
    approving->show();
    QVERIFY(!approving->isWorking());
    QCOMPARE(approving->notice(), std::optional<Notice>(Notice::of(NoticeKind::credentialsRefused)));
    QCOMPARE(approving->noticeKey(), QStringLiteral("tv_approve_error_credentials"));
    QCOMPARE(approving->step(), Step::enterCode());
    // Gives a request sent by mistake the time to arrive before they are counted.
    apitest::settle();
    QCOMPARE(m_service.requests(kApprove).size(), 0);
}

void TestDeviceApprove::replyNotices_data()
{
    QTest::addColumn<EndpointOverride>("reply");
    QTest::addColumn<Notice>("notice");

    QTest::newRow("too many attempts") << refusal("5") << Notice::of(NoticeKind::rateLimited);
    // For this code the notice is a fixed kind and the service's description is dropped; the next
    // row, with a code that has no notice of its own, passes the description on.
    QTest::newRow("credentials refused") << refusal("1", "Wrong password") << Notice::of(NoticeKind::credentialsRefused);
    // The text is kept exactly as sent, markup included, so whoever displays the notice receives
    // the raw tags.
    QTest::newRow("another refusal with its text") << refusal("70", "<b>Signed out</b>")
                                                   << Notice::server(QStringLiteral("<b>Signed out</b>"));
    QTest::newRow("another refusal without text") << refusal("99") << Notice::of(NoticeKind::unknown);
    // With code 11 but no challenge in the reply there is nothing to prompt for, so the step stays
    // and the description is shown like that of any other refusal.
    QTest::newRow("second factor without challenge") << refusal("11", "Confirm") << Notice::server(QStringLiteral("Confirm"));
    QTest::newRow("call not offered") << EndpointOverride::reply(404, "") << Notice::of(NoticeKind::unavailable);
    QTest::newRow("no reply") << EndpointOverride::closed() << Notice::of(NoticeKind::noConnection);
    // An opening brace alone is not valid JSON, which gives the same notice as a refusal without
    // text.
    QTest::newRow("unreadable reply") << EndpointOverride::reply(200, "{") << Notice::of(NoticeKind::unknown);
}

void TestDeviceApprove::replyNotices()
{
    QFETCH(EndpointOverride, reply);
    QFETCH(Notice, notice);
    const DeviceCode television = startTelevision(QStringLiteral("Den"));
    auto approving = model();
    approving->setCode(television.userCode);
    showAndWait(*approving);
    // A copy for comparing after the failed approval: these notices must leave the shown device
    // and the code in place, so that the user can try again.
    const Step shown = approving->step();
    // Not once: the HTTP client sends a request again when a reused connection drops.
    m_service.overrideEndpoint(kApprove, reply);
    answerAndWait(*approving, &DeviceApproveModel::approve);
    QCOMPARE(approving->notice(), std::optional<Notice>(notice));
    QCOMPARE(approving->step(), shown);
    QCOMPARE(approving->code(), television.userCode);
    // A new call clears the notice. (A dropped connection may have carried the approval to the
    // service: the next code is another television's.)
    m_service.clearOverride(kApprove);
    approving->setCode(startTelevision(QStringLiteral("Kitchen")).userCode);
    showAndWait(*approving);
    QCOMPARE(approving->notice(), std::nullopt);
    QCOMPARE(approving->step().info.deviceName, QStringLiteral("Kitchen"));
}

void TestDeviceApprove::refusedCodeForgetsTheShownDevice()
{
    const DeviceCode television = startTelevision(QStringLiteral("Den"));
    auto approving = model();
    approving->setCode(television.userCode);
    showAndWait(*approving);
    // Applies to the approval only; the second show further down has to be refused by the service
    // itself.
    m_service.overrideEndpoint(kApprove, once(refusal("7", "Check the code")));
    answerAndWait(*approving, &DeviceApproveModel::approve);
    // Unlike the refusals in replyNotices, this one concerns the code itself, so the device shown
    // for it is forgotten while the typed text stays for correcting.
    QCOMPARE(approving->step(), Step::enterCode());
    QCOMPARE(approving->shownInfo(), std::nullopt);
    QCOMPARE(approving->notice(), std::optional<Notice>(Notice::of(NoticeKind::checkCode)));
    QCOMPARE(approving->code(), television.userCode);

    // A code the service does not know is refused the same way.
    approving->setCode(QStringLiteral("ZZZZ-ZZZZ"));
    showAndWait(*approving);
    QCOMPARE(approving->notice(), std::optional<Notice>(Notice::of(NoticeKind::checkCode)));
}

void TestDeviceApprove::secondFactorRepeatsTheCall()
{
    const DeviceCode television = startTelevision(QStringLiteral("Den"));
    auto approving = model(kTwoFactor, kTwoFactorPassword);
    approving->setCode(television.userCode);
    showAndWait(*approving);
    // For this account the show call already asks for the second factor, so the prompt comes
    // before any device is shown.
    QCOMPARE(approving->step(), Step::twoFactor());
    // Guarded, so that the test can see the prompt being deleted later on.
    QPointer<TwoFactorPromptModel> prompt = approving->twoFactor();
    QVERIFY(prompt);

    submitAndWait(*prompt, QStringLiteral("000000"));
    QCOMPARE(approving->step(), Step::twoFactor());
    // A wrong code keeps the same prompt object and puts the notice on it; the model does not
    // build a new one.
    QCOMPARE(approving->twoFactor(), prompt.data());
    QCOMPARE(prompt->notice()->kind, TwoFactorPromptModel::Notice::Kind::wrongCode);

    submitAndWait(*prompt, kTwoFactorCode);
    QCOMPARE(approving->stepKind(), StepKind::confirm);
    QCOMPARE(approving->step().info.deviceName, QStringLiteral("Den"));
    // The model lets go of the prompt at once, but the object itself may be deleted a little later
    // by the event loop, hence the wait on the next line.
    QCOMPARE(approving->twoFactor(), nullptr);
    QTRY_VERIFY(!prompt);
    // The accepted code goes out with the call that was interrupted, here the show, and not in a
    // request of its own.
    const QJsonObject repeated = m_service.requests(kApprove).last().json();
    QCOMPARE(repeated.value(QStringLiteral("action")).toString(), QStringLiteral("show"));
    QCOMPARE(repeated.value(QStringLiteral("totp")).toString(), kTwoFactorCode);

    // The approval meets the second factor again; its reply leaves the token for later calls.
    answerAndWait(*approving, &DeviceApproveModel::approve);
    QCOMPARE(approving->step(), Step::twoFactor());
    submitAndWait(*approving->twoFactor(), kTwoFactorCode);
    QCOMPARE(approving->step(), Step::done(true));
    QVERIFY(KeyChainController::twoFactorToken().has_value());
    const DeviceCode next = startTelevision(QStringLiteral("Kitchen"));
    approving->setCode(next.userCode);
    // Leads straight to the confirm step, without a prompt: the token left by the approval stands
    // in for the code.
    showAndWait(*approving);
    QCOMPARE(approving->stepKind(), StepKind::confirm);
}

void TestDeviceApprove::promptStartOverAndCancelGoBack()
{
    const DeviceCode television = startTelevision(QStringLiteral("Den"));
    auto approving = model(kTwoFactor, kTwoFactorPassword);
    approving->setCode(television.userCode);

    // An expired confirmation starts over: back to the code, nothing was shown yet.
    showAndWait(*approving);
    // Set after the first show has opened the prompt, so the refusal meets the repeated call that
    // carries the code.
    m_service.overrideEndpoint(kApprove, once(refusal("8", "Start again")));
    submitAndWait(*approving->twoFactor(), kTwoFactorCode);
    QCOMPARE(approving->step(), Step::enterCode());
    QCOMPARE(approving->twoFactor(), nullptr);

    // Cancelling the prompt of a shown device goes back to it.
    showAndWait(*approving);
    submitAndWait(*approving->twoFactor(), kTwoFactorCode);
    // The step to return to, device details included. The approval below opens a second prompt on
    // top of it, and cancelling must bring back an equal step.
    const Step shown = approving->step();
    QCOMPARE(shown.kind, StepKind::confirm);
    answerAndWait(*approving, &DeviceApproveModel::approve);
    QCOMPARE(approving->step(), Step::twoFactor());
    approving->cancelTwoFactor();
    QCOMPARE(approving->step(), shown);
    QCOMPARE(approving->twoFactor(), nullptr);
    approving->cancelTwoFactor(); // only from the prompt step
    QCOMPARE(approving->step(), shown);
}

void TestDeviceApprove::noticeAfterThePromptLeavesThePromptStep()
{
    const DeviceCode television = startTelevision(QStringLiteral("Den"));
    auto approving = model(kTwoFactor, kTwoFactorPassword);
    approving->setCode(television.userCode);
    showAndWait(*approving);
    // The repeated call fails for a reason unrelated to the code. The notice then belongs to the
    // model, the prompt closes, and with no device shown the step is the code entry.
    m_service.overrideEndpoint(kApprove, once(EndpointOverride::reply(404, "")));
    submitAndWait(*approving->twoFactor(), kTwoFactorCode);
    QCOMPARE(approving->twoFactor(), nullptr);
    QCOMPARE(approving->step(), Step::enterCode());
    QCOMPARE(approving->notice(), std::optional<Notice>(Notice::of(NoticeKind::unavailable)));
}

void TestDeviceApprove::lateAnswerOfACancelledPromptIsDropped()
{
    const DeviceCode television = startTelevision(QStringLiteral("Den"));
    auto approving = model(kTwoFactor, kTwoFactorPassword);
    approving->setCode(television.userCode);
    showAndWait(*approving);
    EndpointOverride slow = EndpointOverride::delayed(300);
    m_service.overrideEndpoint(kApprove, once(slow));
    TwoFactorPromptModel* prompt = approving->twoFactor();
    prompt->setCode(kTwoFactorCode);
    prompt->submit();
    // Cancelled while the repeated call is still out. Its answer would otherwise lead to the
    // confirm step, so the model has to recognise it as outdated.
    approving->cancelTwoFactor();
    QCOMPARE(approving->step(), Step::enterCode());
    // The show and the repeated call: the second must have reached the service, or there would be
    // no late answer to drop.
    QTRY_COMPARE(m_service.requests(kApprove).size(), 2);
    // Longer than the 300 ms delay counted from a request that has already arrived, so the answer
    // comes in during this wait and the checks below see its effect, if any.
    QTest::qWait(500);
    QCOMPARE(approving->step(), Step::enterCode());
    QCOMPARE(approving->shownInfo(), std::nullopt);
    QCOMPARE(approving->notice(), std::nullopt);
}

void TestDeviceApprove::platformNames_data()
{
    QTest::addColumn<QString>("platform");
    QTest::addColumn<QString>("name");
    QTest::newRow("tvos") << QStringLiteral("tvos") << QStringLiteral("Apple TV");
    QTest::newRow("androidtv") << QStringLiteral("androidtv") << QStringLiteral("Android TV");
    QTest::newRow("firetv") << QStringLiteral("firetv") << QStringLiteral("Fire TV");
    QTest::newRow("vega") << QStringLiteral("vega") << QStringLiteral("Fire TV");
    // The comparison is exact in letter case: TVOS is not tvos and gets the general name, as an
    // empty platform does.
    QTest::newRow("other letter case") << QStringLiteral("TVOS") << QStringLiteral("TV");
    QTest::newRow("empty") << QString() << QStringLiteral("TV");
}

void TestDeviceApprove::platformNames()
{
    QFETCH(QString, platform);
    QFETCH(QString, name);
    // The extra parentheses keep the commas inside the braces from being read as separate macro
    // arguments.
    QCOMPARE((DeviceShowInfo{QStringLiteral("x"), platform, 0}.platformName()), name);
}

// Runs on a QCoreApplication, which gives the waits their event loop without needing a display.
// The moc file is included below because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestDeviceApprove)
#include "tst_deviceapprove.moc"
