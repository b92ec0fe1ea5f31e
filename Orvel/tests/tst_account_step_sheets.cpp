// The step sheets over their flow models, against the service stand-in over real sockets: the
// mailed-code sign-in, the change of e-mail through every step, and the television approval with
// its code normalised in the field. What each step shows, the keys, the busy state, the notices
// and the did-you-mean question. Renders, light and dark, go to build/Orvel/renders/sheet-*.png.
#include <support/AccountSandbox.h>
#include <support/KitThemes.h>
#include <support/RecordingAlertPresenter.h>
#include <support/ScreenRender.h>

#include <account/ChangeEmailSheet.h>
#include <account/EmailCodeSignInSheet.h>
#include <account/MacTwoFactorView.h>
#include <account/TVApproveSheet.h>
#include <resources/L10n.h>
#include <ui/IconButtons.h>

#include <accounts/AccountEmail.h>
#include <accounts/AccountEmailModel.h>
#include <accounts/AccountRestore.h>
#include <accounts/AccountRestoreModel.h>
#include <accounts/TwoFactorPromptModel.h>
#include <devices/DeviceApproveModel.h>
#include <devices/DeviceSignInService.h>

#include <Fonts.h>

#include <QAccessible>
#include <QJsonArray>
#include <QVBoxLayout>
#include <QtTest>

#include <qcoro/qcorotask.h>

namespace {

// These have to match the accounts the service holds after a reset. The demo account has no second
// factor and goes from its proof code straight to the new address, while the kTwoFactor account is
// asked for one.
const QString kDemo = QStringLiteral("demo@orvel.test");
const QString kDemoPassword = QStringLiteral("orvel-demo-2026");
const QString kAlice = QStringLiteral("alice@example.com");
const QString kTwoFactor = QStringLiteral("twofa@example.com");
const QString kTwoFactorPassword = QStringLiteral("second factor please");
// The service accepts this as the account's second factor. A test that wants a refusal types
// 999999 instead.
const QString kTwoFactorCode = QStringLiteral("123456");
// Known to the service only because init() adds it before each test.
const QString kPlaceholder = QStringLiteral("ph@example.com");
const QString kNewAddress = QStringLiteral("new.home@example.org");

// Reads the code from the account's record in place of a mailbox. Codes are kept by lower-case
// address, so one account can hold one for its old address and one for its new address. A missing
// account, level or address gives an empty string. Call it after the request that mails the code
// has ended.
QString mailedCode(const testbed::ServiceFixture& service, const QString& username, const QString& address)
{
    return service.account(username)
        .value(QStringLiteral("mail")).toObject()
        .value(QStringLiteral("codes")).toObject()
        .value(address.toLower()).toString();
}

// A television starts an exchange under a name; its code is what the user types.
QCoro::Task<DeviceCode> startTelevision(QString platform, QString name)
{
    LiveDeviceSignInService service;
    auto task = service.start(platform, name, QStringLiteral("en"));
    const DeviceResponse<DeviceCode> started = co_await std::move(task);
    // A failed start gives an empty DeviceCode, which a caller can tell by its empty userCode.
    co_return started.isSuccess() ? started.value() : DeviceCode {};
}

// A window the sheet is shown in, active so keys and focus work offscreen.
struct Stage {
    QWidget window;
    // The layout makes the sheet a child of the window, which then deletes it. The tests declare
    // the model first and the Stage after it, so the sheet is gone before the model it watches.
    explicit Stage(QWidget* sheet)
    {
        window.resize(480, 680);
        auto* layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(sheet);
        window.show();
        window.activateWindow();
        // Only a warning: a test that needs the focus fails later, at its own wait for it.
        if (!QTest::qWaitForWindowActive(&window))
            qWarning("the sheet's window did not become active");
    }
};

// The sizes the sheet parts keep on every step, whatever the step shows around them: the
// primary button 272 x 44, the secondary pill 280 x 44, every field as wide as the column. Failures
// name the step.
void keepsPartSizes(QWidget* sheet, const char* step)
{
    // Delivers the pending layout requests, then lets the event loop turn once, because a step
    // that has just changed still has its old geometry until then.
    QCoreApplication::sendPostedEvents();
    QTest::qWait(1);
    // Counts the visible primary buttons. The check at the end uses it so that a step showing none
    // cannot pass just because there was nothing to measure.
    int seen = 0;
    for (SheetPrimaryButton* button : sheet->findChildren<SheetPrimaryButton*>()) {
        // Asks whether the part is hidden inside the sheet, so parts that are present but not in
        // use on this step are not measured.
        if (!button->isVisibleTo(sheet))
            continue;
        ++seen;
        QVERIFY2(button->size() == QSize(272, 44),
                 qPrintable(QStringLiteral("%1: %2 is %3 x %4").arg(QLatin1String(step), button->text())
                                .arg(button->width()).arg(button->height())));
    }
    for (SheetSecondaryButton* button : sheet->findChildren<SheetSecondaryButton*>()) {
        if (!button->isVisibleTo(sheet))
            continue;
        QVERIFY2(button->size() == QSize(280, 44),
                 qPrintable(QStringLiteral("%1: %2 is %3 x %4").arg(QLatin1String(step), button->text())
                                .arg(button->width()).arg(button->height())));
    }
    for (MacSheetField* field : sheet->findChildren<MacSheetField*>()) {
        if (field->isVisibleTo(sheet))
            QVERIFY2(field->width() == 280, qPrintable(QStringLiteral("%1: a field %2 wide").arg(QLatin1String(step)).arg(field->width())));
    }
    QVERIFY2(seen > 0, step);
}

// Gives the raw text of the visible labels, so markup in a name comes back as the characters it
// was written with. Empty labels are left out.
QStringList texts(QWidget* sheet)
{
    QStringList shown;
    for (QLabel* label : sheet->findChildren<QLabel*>()) {
        if (label->isVisibleTo(sheet) && !label->text().isEmpty())
            shown << label->text();
    }
    return shown;
}

// Titles are set in capitals, so the translation is raised to upper case before it is compared
// with whole labels. Paragraphs are looked up in texts() as they are.
bool showsTitle(QWidget* sheet, const QString& key)
{
    return texts(sheet).contains(L10n(key).toUpper());
}

// The first visible button, or null when there is none. Callers use the result unchecked, so call
// it only on a step that shows one.
SheetPrimaryButton* primary(QWidget* sheet)
{
    for (SheetPrimaryButton* button : sheet->findChildren<SheetPrimaryButton*>()) {
        if (button->isVisibleTo(sheet))
            return button;
    }
    return nullptr;
}

// Types into the step's field and presses Return there, as a user would.
void typeAndReturn(AccountStepSheet& sheet, const QString& text)
{
    // The field can be another one after each step, so it is asked for afresh and the typing waits
    // until it has the focus. Keys sent earlier could go to a step that is about to leave.
    QTRY_VERIFY(sheet.stepField() && sheet.stepField()->field()->hasFocus());
    QLineEdit* field = sheet.stepField()->field();
    // The new text replaces what is there, such as the wrong code of an earlier attempt.
    field->selectAll();
    QTest::keyClicks(field, text);
    QTest::keyClick(field, Qt::Key_Return);
}

// A template because it serves different flow models and needs only isWorking() from them.
template <typename Model>
void waitIdle(Model& model)
{
    // Returns at once if nothing is running, so the action before it has to have started the work
    // already. The short wait after it lets the sheet finish what it does in later events, such as
    // changing the step.
    QTRY_VERIFY(!model.isWorking());
    QTest::qWait(20);
}

} // namespace

class TestAccountStepSheets : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        // A failure here ends the run before any test, since each flow below needs the service.
        QVERIFY2(m_service.isRunning(), qPrintable(m_service.startError()));
        design::Fonts::registerBundledFonts();
    }
    void init()
    {
        // Built anew for each test, so nothing stored by one is seen by the next.
        m_sandbox = std::make_unique<AccountSandbox>();
        // Has to come before putAccount, which adds to the fresh state. It also clears what the
        // tests before left, which the checks on recorded requests depend on.
        m_service.reset();
        // An account whose address the service cannot mail.
        m_service.putAccount({{QStringLiteral("username"), kPlaceholder},
                              {QStringLiteral("password"), QStringLiteral("placeholder password")},
                              {QStringLiteral("email"), kPlaceholder},
                              {QStringLiteral("email_status"), QStringLiteral("placeholder")},
                              {QStringLiteral("cryptoids"), QJsonArray()},
                              {QStringLiteral("obfsids"), QJsonArray()}});
    }
    void cleanup()
    {
        // Lets requests still under way come to an end before the service is checked and the
        // sandbox removed.
        QTest::qWait(50);
        TESTBED_VERIFY_SERVICE_CLEAN(m_service);
        m_sandbox.reset();
    }

    void emailCodeSteps();
    void changeEmailThroughEveryStep();
    void changeEmailProofByTypedAddress();
    void tvApproval();
    void tvCodeNormalisedInTheField();
    void partsKeepTheirSizes();
    void renders();

private:
    // One service for the whole class, brought back to its starting state by init() and not
    // started again for each test.
    testbed::ServiceFixture m_service;
    std::unique_ptr<AccountSandbox> m_sandbox;
};

// The mailed-code sheet: the did-you-mean question, the code button's rule, the resend notice as
// good news, and the second factor with a back action to the code.
void TestAccountStepSheets::emailCodeSteps()
{
    KitThemes themes;
    RecordingAlertPresenter alerts;
    // Filled only when a sign-in completes. This test stops at the second factor, so the list has
    // to be empty at the end.
    QStringList signedIn;
    AccountRestoreModel model(std::make_shared<LiveAccountRestoreService>(), false,
                              [&](const QString& username, const QString&) { signedIn << username; });
    // Called before the sheet is built, so the sheet opens on the address step. An empty address
    // leaves the field empty.
    model.startEmailSignIn(QString());
    int closes = 0;
    auto* sheet = new EmailCodeSignInSheet(themes.light, model, [&] { ++closes; }, alerts);
    Stage stage(sheet);
    QVERIFY(showsTitle(sheet, QStringLiteral("restore_emailSignIn_title")));
    QVERIFY(!sheet->findChild<ui::RoundBackButton*>());

    // A likely typo is questioned; "no" keeps the typed address and sends it.
    typeAndReturn(*sheet, QStringLiteral("twofa@gmial.com"));
    // The question is up as soon as Return is handled, before the address has been sent.
    QVERIFY(alerts.isOpen());
    QCOMPARE(alerts.last().title, L10n(QStringLiteral("email_didYouMean"), l10n::localizable, {QStringLiteral("twofa@gmail.com")}));
    QVERIFY(alerts.tap(L10n(QStringLiteral("email_didYouMean_no"))));
    // Checked right after the tap, with no event loop turn between: the answer itself starts the
    // request, and the sheet follows the model at once.
    QVERIFY(model.isWorking());
    QVERIFY(!sheet->isEnabled());
    QVERIFY(primary(sheet)->isWorking());
    waitIdle(model);
    // Read from the request the service received, which proves that the typed address was sent and
    // not the suggested one.
    QCOMPARE(m_service.requests(QStringLiteral("/account/code/v1/")).last().json().value(QStringLiteral("email")).toString(),
             QStringLiteral("twofa@gmial.com"));
    QCOMPARE(model.stepKind(), AccountRestoreModel::StepKind::code);

    // Start over with the account's own address.
    model.startEmailSignIn(kTwoFactor);
    QTRY_VERIFY(showsTitle(sheet, QStringLiteral("restore_emailSignIn_title")));
    QCOMPARE(sheet->stepField()->field()->text(), kTwoFactor);
    QTest::keyClick(sheet->stepField()->field(), Qt::Key_Return);
    waitIdle(model);
    QTRY_VERIFY(showsTitle(sheet, QStringLiteral("restore_code_title")));
    QTRY_VERIFY(texts(sheet).contains(L10n(QStringLiteral("restore_code_body_ifAccount"), l10n::localizable, {model.maskedEmail()})));
    SheetPrimaryButton* submit = primary(sheet);
    QTRY_VERIFY(sheet->stepField()->field()->hasFocus());
    // Blanks and dashes are not counted: "12 3-45" holds five digits, and the button stays off.
    // The 6 makes six and turns it on, and the 7 makes seven and turns it off again, so exactly
    // six are needed.
    QTest::keyClicks(sheet->stepField()->field(), QStringLiteral("12 3-45"));
    QVERIFY(!submit->isEnabled());
    QTest::keyClicks(sheet->stepField()->field(), QStringLiteral("6"));
    QVERIFY(submit->isEnabled());
    QTest::keyClicks(sheet->stepField()->field(), QStringLiteral("7"));
    QVERIFY(!submit->isEnabled());

    // The secondary button of this step asks for the code again.
    sheet->findChild<SheetSecondaryButton*>()->click();
    waitIdle(model);
    QTRY_VERIFY(sheet->notice()->isVisible());
    QCOMPARE(sheet->notice()->text(), L10n(QStringLiteral("restore_code_resent")));
    QVERIFY(sheet->notice()->isGood());

    // The code is read after the resend, so it is the one the service holds now. It replaces the
    // seven digits left in the field.
    typeAndReturn(*sheet, mailedCode(m_service, kTwoFactor, kTwoFactor));
    waitIdle(model);
    QCOMPARE(model.stepKind(), AccountRestoreModel::StepKind::twoFactor);
    QTRY_VERIFY(sheet->findChild<MacTwoFactorView*>());
    auto* back = sheet->findChild<ui::RoundBackButton*>();
    QVERIFY(back);
    // Ctrl+[ goes back to the code, Escape would close.
    QTRY_VERIFY(sheet->findChild<MacTwoFactorView*>()->codeField()->field()->hasFocus());
    QTest::keyClick(sheet->findChild<MacTwoFactorView*>()->codeField()->field(), Qt::Key_BracketLeft, Qt::ControlModifier);
    // The model is back on the code step as soon as the key is handled. The button is waited for,
    // because the sheet may drop it in a later event.
    QCOMPARE(model.stepKind(), AccountRestoreModel::StepKind::code);
    QTRY_VERIFY(!sheet->findChild<ui::RoundBackButton*>());
    QCOMPARE(closes, 0);
    QVERIFY(signedIn.isEmpty());
}

// Proof of the account's address by a mailed code, a second factor, the new address with its
// did-you-mean question, a wrong and a right confirmation code, done.
void TestAccountStepSheets::changeEmailThroughEveryStep()
{
    KitThemes themes;
    RecordingAlertPresenter alerts;
    // The callback hands the model the user name and password of the signed-in account when it
    // asks for them.
    AccountEmailModel model(std::make_shared<LiveAccountEmailService>(), true,
                            [] { return std::optional(std::pair(kTwoFactor, kTwoFactorPassword)); });
    int closes = 0;
    auto* sheet = new ChangeEmailSheet(themes.dark, model, false, [&] { ++closes; }, &alerts);
    Stage stage(sheet);

    // confirm: no field, Return presses the button.
    QVERIFY(showsTitle(sheet, QStringLiteral("email_change_prove_title")));
    QVERIFY(texts(sheet).contains(L10n(QStringLiteral("email_change_confirm_body"))));
    QVERIFY(!sheet->stepField());
    // With no field on this step the key goes to the sheet itself, which has to pass it on to its
    // button.
    QTest::keyClick(sheet, Qt::Key_Return);
    QVERIFY(model.isWorking());
    QVERIFY(!sheet->isEnabled());
    waitIdle(model);

    // proveCode, to the address on file.
    QCOMPARE(model.stepKind(), AccountEmailModel::StepKind::proveCode);
    QTRY_VERIFY(texts(sheet).contains(L10n(QStringLiteral("restore_code_body"), l10n::localizable, {model.maskedEmail()})));
    // Going back is offered on the second factor only, so none of the other steps here has the
    // button.
    QVERIFY(!sheet->findChild<ui::RoundBackButton*>());
    typeAndReturn(*sheet, mailedCode(m_service, kTwoFactor, kTwoFactor));
    waitIdle(model);

    // twoFactor, with its back action.
    QCOMPARE(model.stepKind(), AccountEmailModel::StepKind::twoFactor);
    QTRY_VERIFY(sheet->findChild<ui::RoundBackButton*>());
    auto* view = sheet->findChild<MacTwoFactorView*>();
    QVERIFY(view);
    QTRY_VERIFY(view->codeField()->field()->hasFocus());
    QTest::keyClicks(view->codeField()->field(), kTwoFactorCode);
    QTest::keyClick(view->codeField()->field(), Qt::Key_Return);
    // Waits for the step and not for the model to be idle, since the step is what the next lines
    // depend on.
    QTRY_COMPARE(model.stepKind(), AccountEmailModel::StepKind::enterEmail);

    // enterEmail: the typo is questioned; "yes" takes the suggestion and sends it.
    QTRY_VERIFY(showsTitle(sheet, QStringLiteral("email_change_title")));
    QTRY_VERIFY(!sheet->findChild<ui::RoundBackButton*>());
    typeAndReturn(*sheet, QStringLiteral("new.home@gmial.com"));
    QVERIFY(alerts.isOpen());
    QVERIFY(alerts.tap(L10n(QStringLiteral("email_didYouMean_yes"))));
    waitIdle(model);
    QCOMPARE(model.email(), QStringLiteral("new.home@gmail.com"));
    QCOMPARE(model.stepKind(), AccountEmailModel::StepKind::code);

    // code: a wrong code keeps the step with its notice; the right one ends it.
    QTRY_VERIFY(texts(sheet).contains(L10n(QStringLiteral("restore_code_body"), l10n::localizable, {model.maskedEmail()})));
    // The account is still found by its old user name. The code is filed under the new address,
    // the one being confirmed.
    const QString code = mailedCode(m_service, kTwoFactor, QStringLiteral("new.home@gmail.com"));
    // Certain to be wrong: 000000 is typed unless it is the real code, and then 111111.
    typeAndReturn(*sheet, code == QStringLiteral("000000") ? QStringLiteral("111111") : QStringLiteral("000000"));
    waitIdle(model);
    QCOMPARE(model.stepKind(), AccountEmailModel::StepKind::code);
    QCOMPARE(sheet->notice()->text(), L10n(QStringLiteral("restore_code_wrong")));
    QVERIFY(!sheet->notice()->isGood());
    // The same step is still up after the refusal, so the right code is typed over the wrong one.
    typeAndReturn(*sheet, code);
    waitIdle(model);

    // done: its button closes, never busy; Return presses it.
    QCOMPARE(model.stepKind(), AccountEmailModel::StepKind::done);
    QTRY_VERIFY(showsTitle(sheet, QStringLiteral("email_change_done_title")));
    QTest::keyClick(sheet, Qt::Key_Return);
    // Checked with no wait, since this button only calls the close callback and sends nothing.
    QCOMPARE(closes, 1);
    // Looks at the service's own record, so the change has to have reached the account and not
    // just the sheet.
    QCOMPARE(m_service.account(kTwoFactor).value(QStringLiteral("email")).toString(), QStringLiteral("new.home@gmail.com"));
}

// The service cannot mail the address on file: the user types it, and the code paragraph says
// "if it belongs to the account". A needed working address changes the texts of the new address.
void TestAccountStepSheets::changeEmailProofByTypedAddress()
{
    KitThemes themes;
    RecordingAlertPresenter alerts;
    AccountEmailModel model(std::make_shared<LiveAccountEmailService>(), true, [] {
        return std::optional(std::pair(kPlaceholder, QStringLiteral("placeholder password")));
    });
    // The third argument says that a working address is needed. It selects the
    // email_change_working texts checked further down.
    auto* sheet = new ChangeEmailSheet(themes.light, model, true, [] {}, &alerts);
    Stage stage(sheet);
    QTest::keyClick(sheet, Qt::Key_Return);
    waitIdle(model);
    // The first request does not lead to a code here, because the address on file has the
    // placeholder status.
    QCOMPARE(model.stepKind(), AccountEmailModel::StepKind::proveEmail);
    QTRY_VERIFY(texts(sheet).contains(L10n(QStringLiteral("email_change_prove_body"))));
    typeAndReturn(*sheet, kPlaceholder);
    waitIdle(model);
    QCOMPARE(model.stepKind(), AccountEmailModel::StepKind::proveCode);
    QTRY_VERIFY(texts(sheet).contains(
        L10n(QStringLiteral("restore_code_body_ifAccount"), l10n::localizable, {model.maskedEmail()})));
    typeAndReturn(*sheet, mailedCode(m_service, kPlaceholder, kPlaceholder));
    waitIdle(model);
    QCOMPARE(model.stepKind(), AccountEmailModel::StepKind::enterEmail);
    QTRY_VERIFY(showsTitle(sheet, QStringLiteral("email_change_working_title")));
    QVERIFY(texts(sheet).contains(L10n(QStringLiteral("email_change_working_body"))));
    // A service refusal is shown as sent, plain.
    m_service.overrideEndpoint(QStringLiteral("/account/email/v1/"),
                               testbed::EndpointOverride::json(200, QJsonObject {
                                   {QStringLiteral("status"), QStringLiteral("error")},
                                   {QStringLiteral("error"), QJsonObject {{QStringLiteral("code"), QStringLiteral("42")},
                                                                          {QStringLiteral("description"),
                                                                           QStringLiteral("<b>No</b> thanks")}}}}));
    typeAndReturn(*sheet, kNewAddress);
    waitIdle(model);
    // Code 42 comes with a description, and the notice shows that text with its tags as
    // characters.
    QCOMPARE(sheet->notice()->text(), QStringLiteral("<b>No</b> thanks"));
    QCOMPARE(sheet->notice()->textFormat(), Qt::PlainText);
}

// Code, device, approval, with a second factor on the way; the back action only on its prompt.
void TestAccountStepSheets::tvApproval()
{
    // waitFor runs the event loop until the coroutine has finished. The name contains markup on
    // purpose, to show later that it is displayed as written.
    const DeviceCode television = QCoro::waitFor(startTelevision(QStringLiteral("androidtv"), QStringLiteral("Living <i>room</i>")));
    // An empty code would mean that the exchange did not start, and the steps below would have
    // nothing to approve.
    QVERIFY(!television.userCode.isEmpty());
    KitThemes themes;
    // The callback gives the model the credentials of the account that approves. This account has
    // a second factor, so the prompt comes before the device is shown.
    DeviceApproveModel model(std::make_shared<LiveDeviceSignInService>(), QString(),
                             [] { return std::optional(DeviceCredentials {kTwoFactor, kTwoFactorPassword}); });
    int closes = 0;
    auto* sheet = new TVApproveSheet(themes.dark, model, [&] { ++closes; });
    Stage stage(sheet);
    QVERIFY(showsTitle(sheet, QStringLiteral("tv_approve_menu")));
    // Named by its step's title for assistive technology (the focus may rest on the sheet).
    QCOMPARE(QAccessible::queryAccessibleInterface(sheet)->text(QAccessible::Name), L10n(QStringLiteral("tv_approve_menu")));
    QCOMPARE(sheet->findChild<SheetSymbol*>()->name(), QStringLiteral("tv"));
    SheetPrimaryButton* next = primary(sheet);
    // Nothing has been typed yet, so the button is off.
    QVERIFY(!next->isEnabled());
    // Incomplete: Return changes nothing.
    typeAndReturn(*sheet, television.userCode.left(5));
    QVERIFY(!model.isWorking());
    QVERIFY(m_service.requests(QStringLiteral("/device/approve/v1/")).isEmpty());
    // Typed in lower case, as a user may do. The field raises it to the form the service expects.
    typeAndReturn(*sheet, television.userCode.toLower());
    QVERIFY(model.isWorking());
    QVERIFY(next->isWorking());
    QVERIFY(!sheet->isEnabled());
    waitIdle(model);

    QCOMPARE(model.stepKind(), DeviceApproveModel::StepKind::twoFactor);
    QTRY_VERIFY(sheet->findChild<ui::RoundBackButton*>());
    // The accessible name follows the step, so a change of step is also noticed when the focus
    // stays on the sheet.
    QCOMPARE(sheet->accessibleName(), L10n(QStringLiteral("twofa_title")));
    auto* view = sheet->findChild<MacTwoFactorView*>();
    QTRY_VERIFY(view->codeField()->field()->hasFocus());
    QTest::keyClicks(view->codeField()->field(), kTwoFactorCode);
    QTest::keyClick(view->codeField()->field(), Qt::Key_Return);
    QTRY_COMPARE(model.stepKind(), DeviceApproveModel::StepKind::confirm);
    QTRY_VERIFY(!sheet->findChild<ui::RoundBackButton*>());
    // The device's name as the television sent it.
    QTRY_VERIFY(texts(sheet).contains(QStringLiteral("Living <i>room</i>")));
    // The platform was sent as "androidtv" and is shown under its readable name.
    QTRY_VERIFY(texts(sheet).contains(QStringLiteral("Android TV")));
    QTest::keyClick(sheet, Qt::Key_Return);
    waitIdle(model);
    // Approving may ask for the second factor once more. The test accepts either course, and in
    // this one it looks the view up again, because the earlier view belonged to a step that has
    // ended.
    if (model.stepKind() == DeviceApproveModel::StepKind::twoFactor) {
        auto* again = sheet->findChild<MacTwoFactorView*>();
        QTRY_VERIFY(again && again->codeField()->field()->hasFocus());
        QTest::keyClicks(again->codeField()->field(), kTwoFactorCode);
        QTest::keyClick(again->codeField()->field(), Qt::Key_Return);
        QTRY_COMPARE(model.stepKind(), DeviceApproveModel::StepKind::done);
    }
    // Compares the whole step and not only its kind, since done carries a flag, which is true
    // after an approval.
    QCOMPARE(model.step(), DeviceApproveModel::Step::done(true));
    QTRY_VERIFY(showsTitle(sheet, QStringLiteral("tv_approve_done")));
    QCOMPARE(sheet->accessibleName(), L10n(QStringLiteral("tv_approve_done")));
    QCOMPARE(sheet->findChild<SheetSymbol*>()->name(), QStringLiteral("checkmark.circle"));
    QTest::keyClick(sheet, Qt::Key_Return);
    QCOMPARE(closes, 1);
}

// The field keeps the code as the service wants it: upper case, no blanks, one dash after the
// fourth character, at most nine characters; a refused code shows the notice.
void TestAccountStepSheets::tvCodeNormalisedInTheField()
{
    KitThemes themes;
    DeviceApproveModel model(std::make_shared<LiveDeviceSignInService>(), QString(),
                             [] { return std::optional(DeviceCredentials {kDemo, kDemoPassword}); });
    auto* sheet = new TVApproveSheet(themes.light, model, [] {});
    Stage stage(sheet);
    QTRY_VERIFY(sheet->stepField()->field()->hasFocus());
    QLineEdit* field = sheet->stepField()->field();
    // Without its blanks and in capitals the text is ABCDEFGH. The dash after the fourth character
    // makes it ABCD-EFGH, nine characters in all. The model holds the same form as the field.
    QTest::keyClicks(field, QStringLiteral("ab cd ef gh"));
    QCOMPARE(field->text(), QStringLiteral("ABCD-EFGH"));
    QCOMPARE(model.code(), QStringLiteral("ABCD-EFGH"));
    // The field is full, so further characters are dropped and do not push out the earlier ones.
    QTest::keyClicks(field, QStringLiteral("JK"));
    QCOMPARE(field->text(), QStringLiteral("ABCD-EFGH"));
    field->clear();
    // The same rule applies to a code set on the model: the blanks and the early dash go, which
    // leaves WXYZ234567, the dash returns after the fourth character, and the cut at nine gives
    // WXYZ-2345. The field has to follow the model.
    model.setCode(QStringLiteral("wx-yz 2345 67"));
    QCOMPARE(field->text(), QStringLiteral("WXYZ-2345"));
    QVERIFY(primary(sheet)->isEnabled());
    QTest::keyClick(field, Qt::Key_Return);
    waitIdle(model);
    // No television was started in this test, so the service does not know the code. The step
    // stays, and the notice says why.
    QCOMPARE(model.stepKind(), DeviceApproveModel::StepKind::enterCode);
    QTRY_VERIFY(sheet->notice()->isVisible());
    QVERIFY(!sheet->notice()->isGood());
}

// In the app's window, on every step of each sheet, with and without a notice under the parts.
void TestAccountStepSheets::partsKeepTheirSizes()
{
    KitThemes themes;
    RecordingAlertPresenter alerts;
    // Narrower than the 480 the Stage starts with. The posted events are delivered at once, so the
    // sheet has its new width before anything is measured.
    const auto windowSized = [](Stage& stage) {
        stage.window.resize(400, 700);
        QCoreApplication::sendPostedEvents();
    };
    {
        AccountEmailModel model(std::make_shared<LiveAccountEmailService>(), true,
                                [] { return std::optional(std::pair(kDemo, kDemoPassword)); });
        auto* sheet = new ChangeEmailSheet(themes.light, model, false, [] {}, &alerts);
        Stage stage(sheet);
        windowSized(stage);
        keepsPartSizes(sheet, "e-mail: confirm");
        // The steps are driven through the model and not by keys. The sheet only has to follow,
        // and what is tested is its layout.
        model.sendAccountCode();
        waitIdle(model);
        keepsPartSizes(sheet, "e-mail: proof code");
        model.setCode(QStringLiteral("000000"));
        model.submitProofCode();
        waitIdle(model);
        // The notice has to be visible before measuring, since the room it takes is what could
        // squeeze the other parts.
        QTRY_VERIFY(sheet->notice()->isVisible());
        keepsPartSizes(sheet, "e-mail: proof code refused");
        model.setCode(mailedCode(m_service, kDemo, kDemo));
        model.submitProofCode();
        waitIdle(model);
        // This account has no second factor, so the new address follows the proof code directly.
        QCOMPARE(model.stepKind(), AccountEmailModel::StepKind::enterEmail);
        keepsPartSizes(sheet, "e-mail: new address");
        model.setEmail(QStringLiteral("fresh@example.org"));
        model.submitEmail();
        waitIdle(model);
        keepsPartSizes(sheet, "e-mail: code");
        // Sending again brings up a good-news notice, so the code step is measured with that under
        // its parts too.
        model.resendCode();
        waitIdle(model);
        keepsPartSizes(sheet, "e-mail: code sent again");
    }
    {
        AccountRestoreModel model(std::make_shared<LiveAccountRestoreService>(), false, [](const QString&, const QString&) {});
        // Started with the address, so the first step opens with its field filled and needs only
        // Return.
        model.startEmailSignIn(kTwoFactor);
        auto* sheet = new EmailCodeSignInSheet(themes.dark, model, [] {}, alerts);
        Stage stage(sheet);
        windowSized(stage);
        keepsPartSizes(sheet, "mailed code: address");
        QTest::keyClick(sheet->stepField()->field(), Qt::Key_Return);
        waitIdle(model);
        keepsPartSizes(sheet, "mailed code: code");
        typeAndReturn(*sheet, mailedCode(m_service, kTwoFactor, kTwoFactor));
        waitIdle(model);
        QTRY_VERIFY(sheet->findChild<MacTwoFactorView*>());
        keepsPartSizes(sheet, "mailed code: second factor");
        // Not the account's second factor, so the prompt stays and is measured again after the
        // refusal.
        QTest::keyClicks(sheet->findChild<MacTwoFactorView*>()->codeField()->field(), QStringLiteral("999999"));
        QTest::keyClick(sheet->findChild<MacTwoFactorView*>()->codeField()->field(), Qt::Key_Return);
        waitIdle(model);
        keepsPartSizes(sheet, "mailed code: second factor refused");
    }
    {
        const DeviceCode television = QCoro::waitFor(startTelevision(QStringLiteral("tvos"), QStringLiteral("Den")));
        DeviceApproveModel model(std::make_shared<LiveDeviceSignInService>(), QString(),
                                 [] { return std::optional(DeviceCredentials {kDemo, kDemoPassword}); });
        auto* sheet = new TVApproveSheet(themes.light, model, [] {});
        Stage stage(sheet);
        windowSized(stage);
        keepsPartSizes(sheet, "TV: code");
        // Complete in form, so it is sent, but no television here has it, and the code step stays
        // with its notice.
        model.setCode(QStringLiteral("ZZZZ-ZZZZ"));
        // Looks up the device behind the code. The step moves on to confirm only if the service
        // knows it.
        model.show();
        waitIdle(model);
        keepsPartSizes(sheet, "TV: code refused");
        model.setCode(television.userCode);
        model.show();
        waitIdle(model);
        keepsPartSizes(sheet, "TV: confirm");
        model.approve();
        waitIdle(model);
        keepsPartSizes(sheet, "TV: done");
    }
}

void TestAccountStepSheets::renders()
{
    for (const bool dark : {false, true}) {
        // A new exchange for each scheme, because the first pass ends by denying its television
        // and so uses up the code.
        const DeviceCode television = QCoro::waitFor(startTelevision(QStringLiteral("tvos"), QStringLiteral("Den")));
        KitThemes themes;
        MacTheme& theme = themes(dark);
        const QString scheme = dark ? QStringLiteral("dark") : QStringLiteral("light");
        RecordingAlertPresenter alerts;
        {
            AccountEmailModel model(std::make_shared<LiveAccountEmailService>(), true,
                                    [] { return std::optional(std::pair(kDemo, kDemoPassword)); });
            auto* sheet = new ChangeEmailSheet(theme, model, false, [] {}, &alerts);
            Stage stage(sheet);
            saveRender(stage.window, QStringLiteral("sheet-email-confirm-%1").arg(scheme));
            model.sendAccountCode();
            waitIdle(model);
            // Four digits and a blank, so the picture shows a code still being typed, with the
            // submit button off.
            model.setCode(QStringLiteral("12 34"));
            saveRender(stage.window, QStringLiteral("sheet-email-provecode-%1").arg(scheme));
            model.setCode(mailedCode(m_service, kDemo, kDemo));
            model.submitProofCode();
            waitIdle(model);
            model.setEmail(QStringLiteral("someone@gmial"));
            // The picture follows directly, with no wait for the model, so it shows the step as it
            // is right after submitting this address.
            model.submitEmail();
            saveRender(stage.window, QStringLiteral("sheet-email-enter-%1").arg(scheme));
        }
        {
            DeviceApproveModel model(std::make_shared<LiveDeviceSignInService>(), QString(),
                                     [] { return std::optional(DeviceCredentials {kDemo, kDemoPassword}); });
            auto* sheet = new TVApproveSheet(theme, model, [] {});
            Stage stage(sheet);
            // Half a code, to show the step before it is complete.
            model.setCode(QStringLiteral("abcd"));
            saveRender(stage.window, QStringLiteral("sheet-tv-code-%1").arg(scheme));
            model.setCode(television.userCode);
            model.show();
            waitIdle(model);
            saveRender(stage.window, QStringLiteral("sheet-tv-confirm-%1").arg(scheme));
            // Ends the exchange the other way from tvApproval, so this picture shows the final
            // step after a refusal by the user.
            model.deny();
            waitIdle(model);
            saveRender(stage.window, QStringLiteral("sheet-tv-denied-%1").arg(scheme));
        }
    }
}

// As the class with its Q_OBJECT is declared in this source file, moc's output for it is included
// below.
QTEST_MAIN(TestAccountStepSheets)
#include "tst_account_step_sheets.moc"
