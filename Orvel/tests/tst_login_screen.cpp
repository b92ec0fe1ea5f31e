// The sign-in page against the service stand-in over real sockets: what the page shows and what
// is stored for each outcome of the sign-in, the two-factor prompt and the mailed-code sheet drawn
// over it, a keychain that will not take the password, the keys, and that no secret is logged.
// Renders of the page and its sheets, light and dark, go to build/Orvel/renders/login-*.png.
#include <support/AppModelFixture.h>
#include <support/KitThemes.h>
#include <support/LogCapture.h>
#include <support/RecordingAlertPresenter.h>
#include <support/ScreenRender.h>

#include <account/EmailCodeSignInSheet.h>
#include <account/LoginScreen.h>
#include <account/MacTwoFactorView.h>
#include <account/SheetParts.h>
#include <resources/L10n.h>
#include <ui/IconButtons.h>
#include <ui/RefusalLine.h>
#include <ui/SheetHost.h>

#include <accounts/AccountRestoreModel.h>
#include <accounts/TwoFactor.h>
#include <accounts/TwoFactorPromptModel.h>
#include <api/CryptoId.h>

#include <session/AnalyticsUserId.h>

#include <Fonts.h>

#include <QAccessible>
#include <QLabel>
#include <QMessageBox>
#include <QVBoxLayout>
#include <QtTest>

using testbed::EndpointOverride;

Q_DECLARE_METATYPE(EndpointOverride)

namespace {

const QString kLogin = QStringLiteral("/login/v5/");
const QString kParameters = QStringLiteral("/protocolparams/");
const QString kDemo = QStringLiteral("demo@orvel.test");
const QString kDemoPassword = QStringLiteral("orvel-demo-2026");
const QString kTwoFactor = QStringLiteral("twofa@example.com");
const QString kTwoFactorPassword = QStringLiteral("second factor please");
const QString kAlice = QStringLiteral("alice@example.com");

EndpointOverride refusal(const QString& code, const QString& description, const QJsonObject& extra = {})
{
    QJsonObject error {{QStringLiteral("code"), code}, {QStringLiteral("description"), description}};
    for (auto it = extra.begin(); it != extra.end(); ++it)
        error.insert(it.key(), it.value());
    return EndpointOverride::json(200, QJsonObject {{QStringLiteral("status"), QStringLiteral("error")},
                                                    {QStringLiteral("error"), error}});
}

// A store that refuses every write and finds nothing, as a locked keyring does.
class RefusingKeychain final : public platform::KeychainStore {
public:
    qint32 add(const platform::KeychainItem&) override { return platform::KeychainStatus::interactionNotAllowed; }
    qint32 update(const platform::KeychainQuery&, const QByteArray&) override
    {
        return platform::KeychainStatus::interactionNotAllowed;
    }
    qint32 copy(const platform::KeychainQuery&, platform::KeychainItem*) override
    {
        return platform::KeychainStatus::interactionNotAllowed;
    }
    qint32 remove(const platform::KeychainQuery&) override { return platform::KeychainStatus::interactionNotAllowed; }
};

// The page in an active window over the application model of the fixture.
struct Page {
    appmodeltest::Fixture fixture;
    RecordingAlertPresenter alerts;
    QWidget window;
    LoginScreen* screen = nullptr;
    int loggedIn = 0;
    int backs = 0;

    explicit Page(bool withBack = true, MacTheme* theme = nullptr)
    {
        fixture.make();
        window.resize(520, 720);
        auto* layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        screen = new LoginScreen(*fixture.model, theme ? *theme : fixture.theme, [this] { ++loggedIn; },
                                 withBack ? std::function<void()>([this] { ++backs; }) : std::function<void()>());
        screen->setAlertPresenter(&alerts);
        layout->addWidget(screen);
        window.show();
        window.activateWindow();
        if (!QTest::qWaitForWindowActive(&window))
            qWarning("the page's window did not become active");
    }

    void type(const QString& username, const QString& password)
    {
        screen->usernameField()->setText(username);
        screen->passwordField()->setText(password);
    }
    // Signs in with Return in the password field and waits for the request to end.
    void submit()
    {
        QTest::keyClick(screen->passwordField(), Qt::Key_Return);
        QTRY_VERIFY(!screen->isBusy());
    }
    int count(const analytics::AnalyticsEvent& event) const { return fixture.count(event); }
};

template <typename Fn>
std::vector<analytics::AnalyticsManagerSpy::Reported> reported(Fn&& call)
{
    analytics::AnalyticsManagerSpy spy;
    call(spy);
    return spy.events();
}

bool contains(const std::vector<analytics::AnalyticsManagerSpy::Reported>& events,
              const analytics::AnalyticsManagerSpy::Reported& event)
{
    return std::find(events.begin(), events.end(), event) != events.end();
}

// The sheet fades in; renders wait for it to be whole.
void settleSheet()
{
    QTest::qWait(ui::SheetHost::kFadeMs + 150);
}

} // namespace

class TestLoginScreen : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY2(m_service.isRunning(), qPrintable(m_service.startError()));
        design::Fonts::registerBundledFonts();
    }
    void init()
    {
        m_service.reset();
        TwoFactor::setTurnedOffByBackupCode(false);
    }
    void cleanup() { TESTBED_VERIFY_SERVICE_CLEAN(m_service); }

    void outcomes_data();
    void outcomes();
    void successStoresTheSessionAndFetchesParameters();
    void replyCredentialsWin();
    void successAfterThePageWentStillSignsIn();
    void twoFactorCodes();
    void backupCodeNoticeComesFirst();
    void twoFactorStartOver();
    void refusingKeychainKeepsThePasswordForThisRun();
    void passwordOfTheLastRunOnlyIsAskedAgain();
    void namesTrimmingAndEmptyFields();
    void busyButtonIgnoresPresses();
    void keyringWaitIsSaidInWords();
    void keys();
    void emailCodeSignIn();
    void plainTextInDialogs();
    void renders();

private:
    testbed::ServiceFixture m_service;
};

// One row per way the sign-in can end other than success: the alert's text, the reason reported,
// and that nothing of the account is stored.
void TestLoginScreen::outcomes_data()
{
    QTest::addColumn<QString>("username");
    QTest::addColumn<QString>("password");
    QTest::addColumn<std::optional<EndpointOverride>>("override");
    QTest::addColumn<QString>("message");
    QTest::addColumn<analytics::LoginFailReason>("reason");

    using R = analytics::LoginFailReason;
    const std::optional<EndpointOverride> none;
    QTest::newRow("wrong password") << kDemo << QStringLiteral("not it") << none << L10n(QStringLiteral("loginFailed"))
                                    << R::credentials;
    QTest::newRow("unknown user") << QStringLiteral("nobody@example.com") << QStringLiteral("x") << none
                                  << L10n(QStringLiteral("loginFailed")) << R::credentials;
    QTest::newRow("account closed") << QStringLiteral("closed@example.com") << QStringLiteral("account closed") << none
                                    << QStringLiteral("This account has been closed") << R::server;
    QTest::newRow("closed, markup shown as sent")
        << kDemo << kDemoPassword
        << std::optional(refusal(QStringLiteral("9"), QStringLiteral("<b>Closed</b> <a href=\"x\">here</a>")))
        << QStringLiteral("<b>Closed</b> <a href=\"x\">here</a>") << R::server;
    QTest::newRow("closed without text") << kDemo << kDemoPassword << std::optional(refusal(QStringLiteral("9"), {}))
                                         << L10n(QStringLiteral("loginFailed")) << R::server;
    QTest::newRow("two-factor without challenge")
        << kDemo << kDemoPassword << std::optional(refusal(QStringLiteral("11"), QStringLiteral("code please")))
        << L10n(QStringLiteral("loginFailed")) << R::server;
    QTest::newRow("other refusal") << kDemo << kDemoPassword
                                   << std::optional(refusal(QStringLiteral("42"), QStringLiteral("Maintenance")))
                                   << L10n(QStringLiteral("loginFailed")) << R::server;
    QTest::newRow("no connection") << kDemo << kDemoPassword << std::optional(EndpointOverride::closed())
                                   << L10n(QStringLiteral("loginNoConnection")) << R::network;
    QTest::newRow("malformed reply") << kDemo << kDemoPassword
                                     << std::optional(EndpointOverride::reply(200, "{\"status\": \"success\", \"cryptoids\""))
                                     << L10n(QStringLiteral("loginFailed")) << R::server;
    QTest::newRow("server error") << kDemo << kDemoPassword << std::optional(EndpointOverride::reply(500, "oops"))
                                  << L10n(QStringLiteral("loginFailed")) << R::server;
}

void TestLoginScreen::outcomes()
{
    QFETCH(QString, username);
    QFETCH(QString, password);
    QFETCH(std::optional<EndpointOverride>, override);
    QFETCH(QString, message);
    QFETCH(analytics::LoginFailReason, reason);

    if (override)
        m_service.overrideEndpoint(kLogin, *override);
    Page page;
    page.type(username, password);
    page.submit();

    QCOMPARE(page.alerts.shown().size(), 1);
    QCOMPARE(page.alerts.last().title, L10n(QStringLiteral("loginFailedTitle")));
    QCOMPARE(page.alerts.last().message, message);
    QCOMPARE(page.alerts.role(L10n(QStringLiteral("okAction"))), ui::AlertButton::Role::cancel);
    QVERIFY(contains(page.fixture.spy->events(), reported([&](auto& spy) { spy.loginFailed(reason); }).front()));
    QCOMPARE(page.count(analytics::AnalyticsEvent::loginSucceeded), 0);
    QCOMPARE(page.loggedIn, 0);
    QVERIFY(!page.screen->sheet());
    // Nothing of the account is kept; the fields are as typed.
    QVERIFY(!EnvironmentController::username());
    QVERIFY(!KeyChainController::passwordText(username));
    QVERIFY(!KeyChainController::getGetCryptoIds());
    QCOMPARE(page.screen->usernameField()->text(), username);
    QCOMPARE(page.screen->passwordField()->text(), password);
    // The alert goes with its button and the page is usable again.
    QVERIFY(page.alerts.tap(L10n(QStringLiteral("okAction"))));
    QVERIFY(page.screen->signInButton()->isEnabled());
}

void TestLoginScreen::successStoresTheSessionAndFetchesParameters()
{
    LogCapture log;
    Page page;
    page.type(kDemo, kDemoPassword);
    page.submit();

    QCOMPARE(page.loggedIn, 1);
    QVERIFY(page.alerts.shown().isEmpty());
    QCOMPARE(EnvironmentController::username(), kDemo);
    QCOMPARE(KeyChainController::passwordText(kDemo), kDemoPassword);
    QCOMPARE(KeyChainController::getGetCryptoIds().value().size(), 2);
    QCOMPARE(KeyChainController::getGetObfsIds().value().size(), 2);
    const auto expected = reported([](auto& spy) {
        spy.setUserId(analytics::AnalyticsUserId::make(kDemo));
        spy.loginSucceeded(analytics::LoginMethod::password);
        spy.setLoggedIn(true);
    });
    for (const auto& event : expected)
        QVERIFY(contains(page.fixture.spy->events(), event));
    QCOMPARE(page.fixture.spy->userId(), std::optional(std::optional(analytics::AnalyticsUserId::make(kDemo))));
    // The parameter fetch runs after the hand-over, with the stored password.
    QTRY_VERIFY(bool(KeyChainController::getVPNProtocolConfig()));
    QCOMPARE(m_service.requests(kParameters).size(), 1);
    for (const QString& line : LogCapture::lines())
        QVERIFY2(!line.contains(kDemoPassword), qPrintable(line));
}

// The request is not the page's: a success that arrives after the user went back still signs in.
void TestLoginScreen::successAfterThePageWentStillSignsIn()
{
    EndpointOverride slow;
    slow.delayMs = 300;
    m_service.overrideEndpoint(kLogin, slow);
    Page page;
    page.type(kDemo, kDemoPassword);
    QTest::keyClick(page.screen->passwordField(), Qt::Key_Return);
    QVERIFY(page.screen->isBusy());
    delete page.screen;
    QTRY_COMPARE(page.loggedIn, 1);
    QCOMPARE(EnvironmentController::username(), kDemo);
    QCOMPARE(KeyChainController::passwordText(kDemo), kDemoPassword);
    QCOMPARE(page.count(analytics::AnalyticsEvent::loginSucceeded), 1);
    QTRY_VERIFY(bool(KeyChainController::getVPNProtocolConfig()));
}

// A reply that hands over its own credentials (a device login taken over) is stored as sent.
void TestLoginScreen::replyCredentialsWin()
{
    QJsonObject reply = testbed::ServiceFixture::fixtureAccount(kDemo);
    m_service.overrideEndpoint(kLogin, EndpointOverride::json(200, QJsonObject {
        {QStringLiteral("status"), QStringLiteral("success")},
        {QStringLiteral("username"), QStringLiteral("handed@example.com")},
        {QStringLiteral("password"), QStringLiteral("handed-over-secret")},
        {QStringLiteral("cryptoids"), reply.value(QStringLiteral("cryptoids"))},
        {QStringLiteral("obfsids"), QJsonArray()}}));
    Page page;
    page.type(kDemo, kDemoPassword);
    page.submit();
    QCOMPARE(page.loggedIn, 1);
    QCOMPARE(EnvironmentController::username(), QStringLiteral("handed@example.com"));
    QCOMPARE(KeyChainController::passwordText(QStringLiteral("handed@example.com")), QStringLiteral("handed-over-secret"));
    QVERIFY(!KeyChainController::passwordText(kDemo));
    QCOMPARE(page.fixture.spy->userId(),
             std::optional(std::optional(analytics::AnalyticsUserId::make(QStringLiteral("handed@example.com")))));
    m_service.clearOverride(kLogin);
    // Let the parameter fetch end before the service is reset.
    QTRY_VERIFY(m_service.requests(kLogin).size() >= 2);
    QTest::qWait(200);
}

// The service asks for a second factor: the prompt comes over the page, a wrong code keeps it up
// with its notice, a good one signs in. No code reaches a log line.
void TestLoginScreen::twoFactorCodes()
{
    LogCapture log;
    Page page;
    page.type(kTwoFactor, kTwoFactorPassword);
    page.submit();
    QVERIFY(page.screen->twoFactorModel());
    QVERIFY(page.screen->sheet());
    QCOMPARE(page.loggedIn, 0);
    QCOMPARE(page.count(analytics::AnalyticsEvent::loginFailed), 0);
    QVERIFY(!EnvironmentController::username());
    auto* view = page.screen->sheet()->findChild<MacTwoFactorView*>();
    QVERIFY(view);
    QTRY_VERIFY(view->codeField()->field()->hasFocus());
    settleSheet();
    QTRY_VERIFY(!page.screen->usernameField()->isVisible()); // the form left the accessibility tree

    QTest::keyClicks(view->codeField()->field(), QStringLiteral("654 321"));
    QTest::keyClick(view->codeField()->field(), Qt::Key_Return);
    QTRY_VERIFY(view->notice()->isVisible());
    QCOMPARE(view->notice()->text(), L10n(QStringLiteral("twofa_error_wrongCode")));
    QVERIFY(view->codeField()->field()->text().isEmpty());
    QCOMPARE(page.loggedIn, 0);

    QTest::keyClicks(view->codeField()->field(), QStringLiteral("123456"));
    QTest::keyClick(view->codeField()->field(), Qt::Key_Return);
    QTRY_COMPARE(page.loggedIn, 1);
    QVERIFY(!page.screen->twoFactorModel());
    QVERIFY(!page.screen->sheet());
    QCOMPARE(EnvironmentController::username(), kTwoFactor);
    QCOMPARE(KeyChainController::passwordText(kTwoFactor), kTwoFactorPassword);
    QVERIFY(KeyChainController::twoFactorToken());
    QVERIFY(page.alerts.shown().isEmpty());
    QCOMPARE(page.count(analytics::AnalyticsEvent::loginSucceeded), 1);
    for (const QString& line : LogCapture::lines()) {
        QVERIFY2(!line.contains(kTwoFactorPassword) && !line.contains(QStringLiteral("123456"))
                     && !line.contains(QStringLiteral("654321")),
                 qPrintable(line));
    }
    QTRY_VERIFY(bool(KeyChainController::getVPNProtocolConfig()));
}

// A backup code switches the second factor off: the session is stored and reported at once, but
// the app is entered only from the notice's own button.
void TestLoginScreen::backupCodeNoticeComesFirst()
{
    Page page;
    page.type(kTwoFactor, kTwoFactorPassword);
    page.submit();
    QVERIFY(page.screen->twoFactorModel());
    page.screen->twoFactorModel()->setCode(QStringLiteral("BACKUP42"));
    page.screen->twoFactorModel()->submit();
    QTRY_VERIFY(page.alerts.isOpen());
    QCOMPARE(page.alerts.last().title, L10n(QStringLiteral("twofa_backupUsed")));
    QCOMPARE(page.alerts.role(L10n(QStringLiteral("okAction"))), ui::AlertButton::Role::normal);
    QCOMPARE(EnvironmentController::username(), kTwoFactor);
    QCOMPARE(page.count(analytics::AnalyticsEvent::loginSucceeded), 1);
    QVERIFY(!TwoFactor::turnedOffByBackupCode());
    QTest::qWait(50);
    QCOMPARE(page.loggedIn, 0);
    QVERIFY(page.alerts.tap(L10n(QStringLiteral("okAction"))));
    QCOMPARE(page.loggedIn, 1);
    QTRY_VERIFY(bool(KeyChainController::getVPNProtocolConfig()));
}

// An expired challenge takes the prompt away and says so, without a failure event; closing the
// prompt returns to the form as it was.
void TestLoginScreen::twoFactorStartOver()
{
    Page page;
    page.type(kTwoFactor, kTwoFactorPassword);
    page.submit();
    QVERIFY(page.screen->twoFactorModel());
    m_service.overrideEndpoint(kLogin, refusal(QStringLiteral("8"), QStringLiteral("expired")));
    page.screen->twoFactorModel()->setCode(QStringLiteral("123456"));
    page.screen->twoFactorModel()->submit();
    QTRY_VERIFY(page.alerts.isOpen());
    QCOMPARE(page.alerts.last().message, L10n(QStringLiteral("restore_error_expired")));
    QVERIFY(!page.screen->sheet());
    QCOMPARE(page.count(analytics::AnalyticsEvent::loginFailed), 0);
    QVERIFY(page.alerts.tap(L10n(QStringLiteral("okAction"))));
    m_service.clearOverride(kLogin);

    // Escape closes the prompt (once: not the page's back too) and the form comes back whole.
    page.submit();
    QVERIFY(page.screen->sheet());
    auto* view = page.screen->sheet()->findChild<MacTwoFactorView*>();
    QTRY_VERIFY(view->codeField()->field()->hasFocus());
    QTest::keyClick(view->codeField()->field(), Qt::Key_Escape);
    QVERIFY(!page.screen->sheet());
    QVERIFY(!page.screen->twoFactorModel());
    QCOMPARE(page.backs, 0);
    QTRY_VERIFY(page.screen->usernameField()->isVisible());
    QCOMPARE(page.screen->usernameField()->text(), kTwoFactor);
    QCOMPARE(page.screen->passwordField()->text(), kTwoFactorPassword);
    QCOMPARE(page.loggedIn, 0);
}

// A keyring that refuses the password: the session still has it (in memory, for this run), the
// user is told before entering, and later requests sign with it. The notice comes once a run.
void TestLoginScreen::refusingKeychainKeepsThePasswordForThisRun()
{
    Page page;
    RefusingKeychain refusing;
    platform::Keychain::setShared(&refusing);
    page.type(kDemo, kDemoPassword);
    page.submit();
    QVERIFY(page.alerts.isOpen());
    QCOMPARE(page.alerts.last().title, L10n(QStringLiteral("login_passwordKept_title")));
    QCOMPARE(page.alerts.last().message, L10n(QStringLiteral("login_passwordKept_body")));
    QCOMPARE(page.loggedIn, 0);
    QCOMPARE(KeyChainController::passwordText(kDemo), kDemoPassword);
    QVERIFY(page.alerts.tap(L10n(QStringLiteral("okAction"))));
    QCOMPARE(page.loggedIn, 1);
    // The parameter fetch signs in again with the kept password and asks for the parameters.
    QTRY_VERIFY(m_service.requests(kLogin).size() >= 2);
    QTRY_COMPARE(m_service.requests(kParameters).size(), 1);
    QTest::qWait(200);

    // Once a run: a second sign-in enters at once.
    page.submit();
    QCOMPARE(page.loggedIn, 2);
    QCOMPARE(page.alerts.shown().size(), 1);
    QTRY_COMPARE(m_service.requests(kParameters).size(), 2);
    QTest::qWait(200);
    KeyChainController::removeSessionData(kDemo);
    platform::Keychain::setShared(nullptr);
}

// After a start found a password gone that only the last run kept, the page names the account and
// says why it asks again, once.
void TestLoginScreen::passwordOfTheLastRunOnlyIsAskedAgain()
{
    Page page;
    QCOMPARE(page.screen->usernameField()->text(), QString());
    platform::UserDefaults::standard().set(AppModel::signInAgainKey, kDemo);
    page.screen->hide();
    page.screen->show();
    QCOMPARE(page.screen->usernameField()->text(), kDemo);
    QTRY_VERIFY(page.alerts.isOpen());
    QCOMPARE(page.alerts.last().title, L10n(QStringLiteral("login_sessionOnlyEnded_title")));
    QVERIFY(!platform::UserDefaults::standard().string(AppModel::signInAgainKey));
    QVERIFY(page.alerts.tap(L10n(QStringLiteral("okAction"))));
    page.screen->hide();
    page.screen->show();
    QTest::qWait(50);
    QCOMPARE(page.alerts.shown().size(), 1);
}

void TestLoginScreen::namesTrimmingAndEmptyFields()
{
    Page page;
    // Only blanks: the user-name field takes the focus, a line says why, and nothing is sent.
    ui::RefusalLine* refusal = page.screen->refusalLine();
    QVERIFY(refusal->isHidden());
    page.type(QStringLiteral(" \t "), kDemoPassword);
    QTest::keyClick(page.screen->passwordField(), Qt::Key_Return);
    QVERIFY(!page.screen->isBusy());
    QVERIFY(page.screen->usernameField()->hasFocus());
    QVERIFY(refusal->isVisible());
    QCOMPARE(refusal->text(), L10n(QStringLiteral("loginEmptyUsername")));
    QCOMPARE(page.screen->usernameField()->accessibleDescription(), refusal->text()); // read with the field
    page.type(kDemo, QString());
    QTest::keyClick(page.screen->usernameField(), Qt::Key_Return);
    QVERIFY(!page.screen->isBusy());
    QVERIFY(page.screen->passwordField()->hasFocus());
    QCOMPARE(refusal->text(), L10n(QStringLiteral("loginEmptyPassword")));
    QCOMPARE(page.screen->passwordField()->accessibleDescription(), refusal->text());
    QVERIFY(page.screen->usernameField()->accessibleDescription().isEmpty());
    QVERIFY(m_service.requests(kLogin).isEmpty());
    // The next keystroke takes the line away.
    QTest::keyClicks(page.screen->passwordField(), QStringLiteral("x"));
    QVERIFY(refusal->isHidden());
    QVERIFY(page.screen->passwordField()->accessibleDescription().isEmpty());

    // Blanks around the name go; the password is sent as typed.
    page.type(QStringLiteral("  ") + kDemo + QStringLiteral("\t"), QStringLiteral("  "));
    page.submit();
    const QJsonObject sent = m_service.requests(kLogin).last().json();
    QCOMPARE(sent.value(QStringLiteral("username")).toString(), kDemo);
    QCOMPARE(sent.value(QStringLiteral("password")).toString(), QStringLiteral("  "));
}

// While a request runs the button shows its spinner, stays enabled, and neither it nor Return
// starts another sign-in; the e-mail button does nothing either.
void TestLoginScreen::busyButtonIgnoresPresses()
{
    EndpointOverride slow = EndpointOverride::delayed(600);
    m_service.overrideEndpoint(kLogin, slow);
    Page page;
    page.type(kDemo, QStringLiteral("wrong"));
    QTest::keyClick(page.screen->passwordField(), Qt::Key_Return);
    QVERIFY(page.screen->isBusy());
    QVERIFY(page.screen->signInButton()->isWorking());
    QVERIFY(page.screen->signInButton()->isEnabled());
    QTest::mouseClick(page.screen->signInButton(), Qt::LeftButton);
    QTest::keyClick(page.screen->passwordField(), Qt::Key_Return);
    QTest::keyClick(page.screen->usernameField(), Qt::Key_Return);
    page.screen->emailButton()->click();
    QVERIFY(!page.screen->sheet());
    QTRY_VERIFY(!page.screen->isBusy());
    QVERIFY(!page.screen->signInButton()->isWorking());
    QCOMPARE(m_service.requests(kLogin).size(), 1);
    QCOMPARE(page.alerts.shown().size(), 1);
}

// A sign-in kept waiting by the keyring (its unlock prompt up) says so in words under the spinning
// button, clear of it, and only while it waits.
void TestLoginScreen::keyringWaitIsSaidInWords()
{
    m_service.overrideEndpoint(kLogin, EndpointOverride::delayed(600));
    Page page;
    auto* line = page.screen->findChild<QLabel*>(QStringLiteral("login.keychainWait"));
    QVERIFY(line);
    AppModel& model = *page.fixture.model;
    model.setWaitsForKeychain(true);
    QVERIFY(!line->isVisible());
    page.type(kDemo, QStringLiteral("wrong"));
    QTest::keyClick(page.screen->passwordField(), Qt::Key_Return);
    QVERIFY(page.screen->isBusy());
    QVERIFY(line->isVisible());
    QCOMPARE(line->text(), L10n(QStringLiteral("keychainWaiting")));
    QWidget* button = page.screen->signInButton();
    const QRect buttonRect(button->mapTo(&page.window, QPoint()), button->size());
    const QRect lineRect(line->mapTo(&page.window, QPoint()), line->size());
    QVERIFY(lineRect.top() > buttonRect.bottom());
    QVERIFY(page.window.rect().contains(lineRect));
    QVERIFY(line->fontMetrics().horizontalAdvance(line->text()) <= line->width());
    model.setWaitsForKeychain(false);
    QVERIFY(!line->isVisible());
    model.setWaitsForKeychain(true);
    QVERIFY(line->isVisible());
    QTRY_VERIFY_WITH_TIMEOUT(!page.screen->isBusy(), 15000);
    QVERIFY(!line->isVisible());
    model.setWaitsForKeychain(false);
}

void TestLoginScreen::keys()
{
    {
        Page page;
        // The user-name field has the keyboard when the page appears.
        QTRY_VERIFY(page.screen->usernameField()->hasFocus());
        QCOMPARE(QAccessible::queryAccessibleInterface(page.screen->usernameField())->text(QAccessible::Name),
                 QStringLiteral("User name"));
        QCOMPARE(QAccessible::queryAccessibleInterface(page.screen->passwordField())->text(QAccessible::Name),
                 QStringLiteral("Password"));
        QCOMPARE(QAccessible::queryAccessibleInterface(page.screen->signInButton())->text(QAccessible::Name),
                 QStringLiteral("Sign In"));
        QTest::keyClick(page.screen->usernameField(), Qt::Key_Escape);
        QCOMPARE(page.backs, 1);
        QTest::keyClick(page.screen->passwordField(), Qt::Key_BracketLeft, Qt::ControlModifier);
        QTRY_COMPARE(page.backs, 2); // the button's shortcut presses it visibly first
    }
    {
        Page page(false);
        QVERIFY(!page.screen->findChild<ui::RoundBackButton*>());
        QTest::keyClick(page.screen->usernameField(), Qt::Key_Escape);
        QCOMPARE(page.backs, 0);
    }
}

// The e-mail button opens the mailed-code sheet with the typed address; the accepted code signs
// in through the page like a password, reported as an e-mailed-code sign-in.
void TestLoginScreen::emailCodeSignIn()
{
    Page page;
    page.type(QStringLiteral("no address"), QString());
    page.screen->emailButton()->click();
    QVERIFY(page.screen->restoreModel());
    QCOMPARE(page.screen->restoreModel()->email(), QString());
    QVERIFY(contains(page.fixture.spy->events(), reported([](auto& spy) {
        spy.menuItemPressed(analytics::MenuItem::emailCodeSignIn, analytics::MenuOrigin::login);
    }).front()));
    auto* sheet = qobject_cast<EmailCodeSignInSheet*>(page.screen->sheet());
    QVERIFY(sheet);
    QTRY_VERIFY(sheet->stepField() && sheet->stepField()->field()->hasFocus());
    // Escape closes the sheet, once.
    QTest::keyClick(sheet->stepField()->field(), Qt::Key_Escape);
    QVERIFY(!page.screen->sheet());
    QCOMPARE(page.backs, 0);
    QTRY_VERIFY(page.screen->usernameField()->isVisible());

    page.type(QStringLiteral(" ") + kAlice + QStringLiteral(" "), QString());
    page.screen->emailButton()->click();
    sheet = qobject_cast<EmailCodeSignInSheet*>(page.screen->sheet());
    QCOMPARE(page.screen->restoreModel()->email(), kAlice);
    QCOMPARE(sheet->stepField()->field()->text(), kAlice);
    QTest::keyClick(sheet->stepField()->field(), Qt::Key_Return);
    QTRY_COMPARE(page.screen->restoreModel()->stepKind(), AccountRestoreModel::StepKind::code);
    const QString code = m_service.account(kAlice)
                             .value(QStringLiteral("mail")).toObject()
                             .value(QStringLiteral("codes")).toObject()
                             .value(kAlice).toString();
    QCOMPARE(code.size(), 6);
    QTRY_VERIFY(sheet->stepField() && sheet->stepField()->field()->hasFocus());
    QTest::keyClicks(sheet->stepField()->field(), code);
    QTest::keyClick(sheet->stepField()->field(), Qt::Key_Return);
    QTRY_COMPARE(page.loggedIn, 1);
    QVERIFY(!page.screen->sheet());
    QCOMPARE(EnvironmentController::username(), kAlice);
    QVERIFY(KeyChainController::passwordText(kAlice));
    QVERIFY(contains(page.fixture.spy->events(), reported([](auto& spy) {
        spy.loginSucceeded(analytics::LoginMethod::emailCode);
    }).front()));
    QTRY_VERIFY(bool(KeyChainController::getVPNProtocolConfig()));
}

// The app's alert dialogs show the title and the message as plain text: service text may hold markup.
void TestLoginScreen::plainTextInDialogs()
{
    QWidget window;
    window.show();
    ui::DialogAlertPresenter().present(&window, ui::Alert {QStringLiteral("<i>t</i>"), QStringLiteral("<b>m</b>"), {}});
    auto* box = window.findChild<QMessageBox*>();
    QVERIFY(box);
    for (QLabel* label : box->findChildren<QLabel*>()) {
        if (label->text() == QStringLiteral("<i>t</i>") || label->text() == QStringLiteral("<b>m</b>"))
            QCOMPARE(label->textFormat(), Qt::PlainText);
    }
    box->close();
}

void TestLoginScreen::renders()
{
    KitThemes themes;
    for (const bool dark : {false, true}) {
        const QString scheme = dark ? QStringLiteral("dark") : QStringLiteral("light");
        Page page(true, &themes(dark));
        saveRender(page.window, QStringLiteral("login-page-%1").arg(scheme));
        // In the app's window the buttons keep their sizes, the empty sign-in's refusal shown too.
        page.window.resize(400, 700);
        page.type(QString(), QString());
        page.screen->signInButton()->click();
        QTRY_COMPARE(page.screen->signInButton()->size(), QSize(272, 44));
        QCOMPARE(page.screen->emailButton()->size(), QSize(280, 44));
        page.type(kDemo, QStringLiteral("secret"));
        page.screen->signInButton()->setWorking(true);
        saveRender(page.window, QStringLiteral("login-page-busy-%1").arg(scheme));
        page.screen->signInButton()->setWorking(false);

        page.type(kTwoFactor, kTwoFactorPassword);
        page.submit();
        settleSheet();
        saveRender(page.window, QStringLiteral("login-twofactor-%1").arg(scheme));
        QCOMPARE(page.screen->sheet()->findChild<SheetPrimaryButton*>()->size(), QSize(272, 44));
        QTest::keyClick(page.screen->sheet()->findChild<MacTwoFactorView*>()->codeField()->field(), Qt::Key_Escape);

        page.type(kAlice, QString());
        page.screen->emailButton()->click();
        settleSheet();
        saveRender(page.window, QStringLiteral("login-emailcode-address-%1").arg(scheme));
        page.screen->restoreModel()->submitSignInEmail();
        QTRY_COMPARE(page.screen->restoreModel()->stepKind(), AccountRestoreModel::StepKind::code);
        page.screen->restoreModel()->setCode(QStringLiteral("12"));
        saveRender(page.window, QStringLiteral("login-emailcode-code-%1").arg(scheme));
    }
}

QTEST_MAIN(TestLoginScreen)
#include "tst_login_screen.moc"
