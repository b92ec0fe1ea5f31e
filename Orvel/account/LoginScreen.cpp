#include "LoginScreen.h"

#include "EmailCodeSignInSheet.h"
#include "FootLinkStyle.h"
#include "LoginBackground.h"
#include "LoginFieldChrome.h"
#include "MacTheme.h"
#include "MacTwoFactorView.h"
#include "SheetParts.h"
#include "app/AppModel.h"
#include "resources/L10n.h"
#include "ui/LinkOpener.h"
#include "ui/AlertPresenter.h"
#include "ui/IconButtons.h"
#include "ui/Keys.h"
#include "ui/RefusalLine.h"
#include "ui/SheetHost.h"
#include "ui/SnapshotTextField.h"
#include "ui/ZStackLayout.h"

#include <accounts/AccountRestore.h>
#include <accounts/AccountRestoreModel.h>
#include <accounts/AccountTask.h>
#include <accounts/TwoFactor.h>
#include <accounts/TwoFactorPromptModel.h>
#include <api/APIManager.h>
#include <api/ProtocolParametersFetcher.h>
#include <devices/DeviceUserCode.h>
#include <settings/EnvironmentController.h>
#include <settings/KeyChainController.h>

#include "platform/Keychain.h"
#include "platform/UserDefaults.h"

#include <session/AnalyticsUserId.h>

#include <Fonts.h>
#include <SvgArtwork.h>

#include <QHBoxLayout>
#include <QPainter>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

using analytics::LoginFailReason;
using analytics::LoginMethod;

namespace {

constexpr int kFieldWidth = LoginFieldChrome::kWidth;

// Only blanks and tabs: a line break in a user name is the user's own business.
QString trimmedBlanks(const QString& text)
{
    qsizetype start = 0, end = text.size();
    const auto blank = [](QChar c) { return c == u' ' || c == u'\t'; };
    while (start < end && blank(text[start]))
        ++start;
    while (end > start && blank(text[end - 1]))
        --end;
    return text.mid(start, end - start);
}

// The sign-in picture, light or dark; not read out.
class LoginPicture : public QWidget {
public:
    static constexpr QSize kSize {220, 162};

    explicit LoginPicture(MacTheme& theme, QWidget* parent = nullptr) : QWidget(parent)
    {
        setFixedSize(kSize);
        setAccessibleName(QString());
        theme.follow(this, [this](design::OrvelColorScheme scheme) {
            m_artwork = design::SvgArtwork::fromFile(scheme == design::OrvelColorScheme::dark
                                                         ? QStringLiteral(":/images/loginImageDark.svg")
                                                         : QStringLiteral(":/images/loginImage.svg"));
            update();
        });
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        m_artwork.draw(painter, QRectF(rect()));
    }

private:
    design::SvgArtwork m_artwork;
};

// "or" between two hairlines, 280 x 16; decoration only.
class OrDivider : public QWidget {
public:
    explicit OrDivider(MacTheme& theme, QWidget* parent = nullptr) : QWidget(parent)
    {
        setFixedSize(kFieldWidth, 16);
        setFont(design::Font::system(13));
        theme.follow(this, [this](design::OrvelColorScheme scheme) {
            m_dark = scheme == design::OrvelColorScheme::dark;
            update();
        });
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        const QString text = L10n(QStringLiteral("login_or"));
        const qreal textWidth = fontMetrics().horizontalAdvance(text);
        const qreal spacing = 12;
        const qreal line = (width() - textWidth - 2 * spacing) / 2;
        const qreal y = height() / 2.0 - 0.5;
        const QColor lineColor = m_dark ? MacTheme::indigo() : MacTheme::haze();
        painter.fillRect(QRectF(0, y, line, 1), lineColor);
        painter.fillRect(QRectF(width() - line, y, line, 1), lineColor);
        painter.setPen(m_dark ? MacTheme::slate() : MacTheme::gray());
        painter.drawText(QRectF(line + spacing, 0, textWidth, height()), Qt::AlignCenter, text);
    }

private:
    bool m_dark = false;
};

// The page's text fields: Oswald Light 16 in the login chrome.
ui::SnapshotTextField* loginField(const QString& placeholder, bool secure, ui::MacFieldKind kind)
{
    return new ui::SnapshotTextField(placeholder, secure, design::Font::custom(QStringLiteral("Oswald-Light"), 16),
                                     MacTheme::ash(), kind);
}

// Adds an item to the form with its gap above.
void addItem(QVBoxLayout* form, QWidget* item, int topPadding)
{
    form->addSpacing(topPadding);
    form->addWidget(item, 0, Qt::AlignHCenter);
}

// Kept after the page went away: nobody waits for the result.
QCoro::Task<> refreshProtocolParameters()
{
    ProtocolParametersFetcher fetcher;
    co_await fetcher.fetchParameters();
}

} // namespace

QUrl LoginScreen::clientAreaUrl()
{
    QUrl url;
    url.setScheme(QStringLiteral("https"));
    url.setHost(DeviceUserCode::siteHost());
    url.setPath(QStringLiteral("/clients/clientarea.php"));
    return url;
}

LoginScreen::LoginScreen(AppModel& model, MacTheme& theme, std::function<void()> onLoggedIn,
                         std::function<void()> onBack, QWidget* parent)
    : QWidget(parent), m_model(model), m_theme(theme), m_onLoggedIn(std::move(onLoggedIn)), m_onBack(std::move(onBack))
{
    m_host = new ui::SheetHost(this);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(m_host);

    m_page = new QWidget;
    auto* stack = new ui::ZStackLayout(m_page);
    stack->addWidget(new LoginBackground(theme));

    auto* formWidget = new QWidget;
    auto* form = new QVBoxLayout(formWidget);
    form->setContentsMargins(0, 0, 0, 0);
    form->setSpacing(0);
    form->addWidget(new LoginPicture(theme), 0, Qt::AlignHCenter);

    auto* title = new QLabel;
    title->setTextFormat(Qt::PlainText);
    title->setText(L10n(QStringLiteral("loginTitle")).toUpper());
    title->setAccessibleName(L10n(QStringLiteral("loginTitle")));
    title->setFont(design::Font::custom(QStringLiteral("Oswald-Light"), 24));
    title->setAlignment(Qt::AlignCenter);
    title->setFixedHeight(30);
    theme.follow(title, [title](design::OrvelColorScheme scheme) {
        QPalette palette = title->palette();
        palette.setColor(QPalette::WindowText,
                         scheme == design::OrvelColorScheme::dark ? MacTheme::frost() : MacTheme::charcoal());
        title->setPalette(palette);
    });
    addItem(form, title, 20);

    m_username = loginField(QStringLiteral("loginUsernamePlaceholder"), false, ui::MacFieldKind::username);
    m_password = loginField(QStringLiteral("loginPasswordPlaceholder"), true, ui::MacFieldKind::password);
    addItem(form, new LoginFieldChrome(m_username), 30);
    addItem(form, new LoginFieldChrome(m_password), 16);
    connect(m_username, &QLineEdit::returnPressed, this, &LoginScreen::submitLogin);
    connect(m_password, &QLineEdit::returnPressed, this, &LoginScreen::submitLogin);
    m_refusal = new ui::RefusalLine;
    m_refusal->setFixedWidth(LoginFieldChrome::kWidth);
    addItem(form, m_refusal, 8);
    for (QLineEdit* field : {static_cast<QLineEdit*>(m_username), static_cast<QLineEdit*>(m_password)})
        connect(field, &QLineEdit::textEdited, m_refusal, &ui::RefusalLine::clear);

    m_signIn = new SheetPrimaryButton(theme, QStringLiteral("loginAction"), [this] { submitLogin(); });
    addItem(form, m_signIn, 24);
    // A sign-in that waits on the keyring's unlock prompt says so, not only by its spinning button.
    m_keychainLine = new QLabel(L10n(QStringLiteral("keychainWaiting")));
    m_keychainLine->setObjectName(QStringLiteral("login.keychainWait"));
    m_keychainLine->setTextFormat(Qt::PlainText);
    m_keychainLine->setAlignment(Qt::AlignCenter);
    m_keychainLine->setFont(design::Font::system(12));
    m_keychainLine->hide();
    theme.follow(m_keychainLine, [line = m_keychainLine](design::OrvelColorScheme scheme) {
        QPalette palette = line->palette();
        palette.setColor(QPalette::WindowText,
                         scheme == design::OrvelColorScheme::dark ? MacTheme::frost() : MacTheme::charcoal());
        line->setPalette(palette);
    });
    addItem(form, m_keychainLine, 8);
    connect(&m_model, &AppModel::waitsForKeychainChanged, this, &LoginScreen::showKeychainWait);
    addItem(form, new OrDivider(theme), 20);
    m_emailButton = new SheetSecondaryButton(theme, QStringLiteral("login_emailMeCode"), [this] { emailMeCode(); });
    addItem(form, m_emailButton, 20);

    auto* link = new ui::StyledButton(theme);
    link->setText(L10n(QStringLiteral("loginManageAccount")));
    link->setFont(design::Font::system(14));
    link->setStyleFor([](bool dark) {
        return std::make_shared<FootLinkStyle>(dark ? MacTheme::frost() : MacTheme::charcoal());
    });
    link->setCursor(Qt::PointingHandCursor);
    connect(link, &QAbstractButton::clicked, this, [] { ui::LinkOpener::open(clientAreaUrl()); });
    addItem(form, link, 40);
    stack->addWidget(formWidget, Qt::AlignCenter);

    if (m_onBack) {
        m_backHolder = new QWidget;
        auto* holder = new QHBoxLayout(m_backHolder);
        holder->addWidget(new ui::RoundBackButton(theme, [this] { m_onBack(); }));
        stack->addWidget(m_backHolder, Qt::AlignTop | Qt::AlignLeft);
        setCorner({});
        // Escape leaves the page like the back button; not while a sheet covers it (the page is
        // disabled then).
        ui::bindKey(m_page, QKeySequence(Qt::Key_Escape), [this] { m_onBack(); });
    }
    m_host->setPage(m_page);
    setTabOrder(m_username, m_password);
}

LoginScreen::~LoginScreen() = default;

void LoginScreen::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    showSignInAgain();
    // The first empty field takes the keyboard once the page is on screen.
    QTimer::singleShot(0, this, [this] {
        if (!m_sheet)
            focus(m_username->text().isEmpty() || !m_password->text().isEmpty() ? Field::username : Field::password);
    });
}

void LoginScreen::showSignInAgain()
{
    // The last run kept the password in memory only, and this start found it gone: the account is
    // filled in and the user told why it asks again.
    platform::UserDefaults& defaults = platform::UserDefaults::standard();
    const std::optional<QString> again = defaults.string(AppModel::signInAgainKey);
    if (!again)
        return;
    defaults.remove(AppModel::signInAgainKey);
    m_username->setText(*again);
    QMetaObject::invokeMethod(this, [self = QPointer(this)] {
        if (!self)
            return;
        self->alerts().present(self->window(), ui::Alert {L10n(QStringLiteral("login_sessionOnlyEnded_title")),
                                                          L10n(QStringLiteral("login_sessionOnlyEnded_body")),
                                                          {ui::AlertButton {L10n(QStringLiteral("okAction")),
                                                                            ui::AlertButton::Role::cancel,
                                                                            [self] {
                                                                                if (self)
                                                                                    self->focus(Field::password);
                                                                            }}}});
    }, Qt::QueuedConnection);
}

void LoginScreen::setAlertPresenter(ui::AlertPresenter* presenter)
{
    m_alerts = presenter;
}

void LoginScreen::setCorner(ui::CornerInsets corner)
{
    if (m_backHolder)
        m_backHolder->layout()->setContentsMargins(qRound(corner.side), qRound(corner.top), 0, 0);
}

ui::AlertPresenter& LoginScreen::alerts()
{
    return m_alerts ? *m_alerts : appDialogs();
}

LoginScreen::Entry LoginScreen::entry()
{
    return {&m_model, m_onLoggedIn, &alerts(), window()};
}

ui::AlertPresenter& LoginScreen::appDialogs()
{
    // Lives with the app: a sign-in that ends after the page went still shows its notices.
    static ui::DialogAlertPresenter dialogs;
    return dialogs;
}

QWidget* LoginScreen::sheet() const
{
    return m_sheet;
}

TwoFactorPromptModel* LoginScreen::twoFactorModel() const
{
    return m_twoFactorModel;
}

AccountRestoreModel* LoginScreen::restoreModel() const
{
    return m_restoreModel;
}


void LoginScreen::focus(Field field)
{
    (field == Field::username ? m_username : m_password)->setFocus(Qt::OtherFocusReason);
}

void LoginScreen::setBusy(bool busy)
{
    if (m_isBusy == busy)
        return;
    m_isBusy = busy;
    m_signIn->setWorking(busy);
    showKeychainWait();
    Q_EMIT busyChanged(busy);
}

void LoginScreen::showKeychainWait()
{
    m_keychainLine->setVisible(m_isBusy && m_model.waitsForKeychain());
}

void LoginScreen::submitLogin()
{
    if (m_isBusy)
        return;
    const QString username = trimmedBlanks(m_username->text());
    if (username.isEmpty()) {
        focus(Field::username);
        m_refusal->refuse(m_username, L10n(QStringLiteral("loginEmptyUsername")));
        return;
    }
    const QString password = m_password->text();
    if (password.isEmpty()) {
        focus(Field::password);
        m_refusal->refuse(m_password, L10n(QStringLiteral("loginEmptyPassword")));
        return;
    }
    m_refusal->clear();
    startLogin(username, password, LoginMethod::password);
}

void LoginScreen::startLogin(const QString& username, const QString& password, LoginMethod method)
{
    // Asked by the user: a locked keyring may ask them to unlock it again.
    platform::SecretServiceKeychain::allowUnlockPrompt();
    setBusy(true);
    // The request outlives the page: left meanwhile, a success still signs the user in.
    const QPointer<LoginScreen> self(this);
    AccountTask::start<Response<LoginResponse>>(
        &m_model, APIManager::loginWith(username, password),
        [self, next = entry(), username, password, method](Response<LoginResponse> result) {
            if (self) {
                self->setBusy(false);
                self->handleLoginResult(result, username, password, method);
            } else if (result.isSuccess()) {
                storeSession(next, nullptr, result.value(), username, password, method);
            }
        });
}

void LoginScreen::handleLoginResult(const Response<LoginResponse>& result, const QString& username,
                                    const QString& password, LoginMethod method)
{
    using Case = Response<LoginResponse>::Case;
    switch (result.kind()) {
    case Case::success:
        storeSession(entry(), this, result.value(), username, password, method);
        return;
    case Case::refused: {
        const APIRefusal& refusal = result.refusal();
        if (refusal.kind() == APIRefusal::Kind::twoFactor && refusal.challenge) {
            openTwoFactor(*refusal.challenge, username, password, method);
            return;
        }
        if (refusal.kind() == APIRefusal::Kind::accountClosed && !refusal.description.isEmpty()) {
            fail(LoginFailReason::server, refusal.description);
            return;
        }
        fail(LoginFailReason::server, L10n(QStringLiteral("loginFailed")));
        return;
    }
    case Case::wrongUsernameOrPassword:
        fail(LoginFailReason::credentials, L10n(QStringLiteral("loginFailed")));
        return;
    case Case::noConnection:
        fail(LoginFailReason::network, L10n(QStringLiteral("loginNoConnection")));
        return;
    default:
        fail(LoginFailReason::server, L10n(QStringLiteral("loginFailed")));
        return;
    }
}

QCoro::Task<> LoginScreen::storeSession(Entry entry, QPointer<LoginScreen> page, LoginResponse reply, QString username,
                                        QString password, LoginMethod method)
{
    const QString accountName = reply.username.value_or(username);
    const QString accountPassword = reply.password.value_or(password);
    EnvironmentController::setUsername(accountName);
    // Stored on the keychain's side, the button working meanwhile (the keyring may be asking the
    // user to unlock it). A keychain that will not take the password must not leave a session
    // whose requests all fail for want of it: it stays in memory for this run, and the user hears
    // of it first.
    if (page)
        page->setBusy(true);
    QCoro::Task<bool> stored = platform::Keychain::askFor<bool>([reply, accountName, accountPassword] {
        if (!KeyChainController::setPassword(accountPassword, accountName))
            KeyChainController::keepPasswordForThisRun(accountPassword, accountName);
        KeyChainController::saveCryptoIds(reply.cryptoIds);
        KeyChainController::saveObfsIds(reply.obfsIds);
        return KeyChainController::isPasswordKeptForThisRunOnly(accountName);
    });
    const bool keptForThisRun = co_await stored;
    if (keptForThisRun)
        platform::UserDefaults::standard().set(AppModel::keptForSessionOnlyKey, accountName);
    else
        platform::UserDefaults::standard().remove(AppModel::keptForSessionOnlyKey);
    if (page)
        page->setBusy(false);

    const auto& reporter = entry.model->analytics();
    reporter->setUserId(analytics::AnalyticsUserId::make(accountName));
    reporter->loginSucceeded(method);
    reporter->setLoggedIn(true);

    QList<ui::Alert> notices;
    if (TwoFactor::turnedOffByBackupCode()) {
        TwoFactor::setTurnedOffByBackupCode(false);
        notices << ui::Alert {L10n(QStringLiteral("twofa_backupUsed")), {}, {}};
    }
    if (keptForThisRun && entry.model->takeKeptForThisRunNotice()) {
        notices << ui::Alert {L10n(QStringLiteral("login_passwordKept_title")),
                              AppModel::keptForThisRunMessage(), {}};
    }
    noticeThen(entry, notices);
}

void LoginScreen::noticeThen(Entry entry, QList<ui::Alert> notices)
{
    if (notices.isEmpty()) {
        enterSignedIn(entry.onLoggedIn);
        return;
    }
    ui::Alert notice = notices.takeFirst();
    // The one button ends the notice; the app is entered only from there.
    notice.buttons = {ui::AlertButton {L10n(QStringLiteral("okAction")), ui::AlertButton::Role::normal,
                                       [entry, notices] { noticeThen(entry, notices); }}};
    entry.alerts->present(entry.window, notice);
}

void LoginScreen::fail(LoginFailReason reason, const QString& message)
{
    m_model.analytics()->loginFailed(reason);
    showFailure(message);
}

void LoginScreen::showFailure(const QString& message)
{
    // The message may be the service's own text: the alert shows it as plain text.
    alerts().present(window(), ui::Alert {L10n(QStringLiteral("loginFailedTitle")), message,
                                          {ui::AlertButton {L10n(QStringLiteral("okAction")),
                                                            ui::AlertButton::Role::cancel, {}}}});
}

void LoginScreen::enterSignedIn(const std::function<void()>& onLoggedIn)
{
    if (onLoggedIn)
        onLoggedIn();
    refreshProtocolParameters();
}

void LoginScreen::openTwoFactor(const TwoFactorChallenge& challenge, const QString& username, const QString& password,
                                LoginMethod method)
{
    std::function<QCoro::Task<Response<LoginResponse>>(TwoFactorAnswer)> request = [username, password](TwoFactorAnswer answer) {
        return APIManager::loginWith(username, password, std::move(answer));
    };
    // The prompt is the page's child: its closures never outlive the page.
    std::function<void(Response<LoginResponse>)> finish = [this, username, password, method](Response<LoginResponse> last) {
        dropSheet();
        handleLoginResult(last, username, password, method);
    };
    std::function<void()> startOver = [this] {
        dropSheet();
        showFailure(L10n(QStringLiteral("restore_error_expired")));
    };
    m_twoFactorModel = TwoFactorPromptModel::repeating<LoginResponse>(challenge, request, finish, startOver, this);
    auto* sheet = new MacAccountSheet(m_theme, {}, [this] { dropSheet(); });
    sheet->addPart(new MacTwoFactorView(m_theme, *m_twoFactorModel));
    showSheet(sheet);
}

void LoginScreen::emailMeCode()
{
    if (m_isBusy)
        return;
    m_model.analytics()->menuItemPressed(analytics::MenuItem::emailCodeSignIn, analytics::MenuOrigin::login);
    m_restoreModel = new AccountRestoreModel(std::make_shared<LiveAccountRestoreService>(), false,
                                             [this](const QString& username, const QString& password) {
                                                 signInWithCode(username, password);
                                             },
                                             this);
    const QString typed = trimmedBlanks(m_username->text());
    m_restoreModel->startEmailSignIn(typed.contains(u'@') ? typed : QString());
    showSheet(new EmailCodeSignInSheet(m_theme, *m_restoreModel, [this] { dropSheet(); }, alerts()));
}

void LoginScreen::signInWithCode(const QString& username, const QString& password)
{
    dropSheet();
    startLogin(username, password, LoginMethod::emailCode);
}

void LoginScreen::showSheet(QWidget* sheet)
{
    m_sheet = sheet;
    m_host->present(sheet);
    Q_EMIT sheetChanged();
}

void LoginScreen::dropSheet()
{
    // The models may be the callers: they go once their handlers have returned.
    if (m_twoFactorModel)
        m_twoFactorModel->deleteLater();
    if (m_restoreModel)
        m_restoreModel->deleteLater();
    m_twoFactorModel = nullptr;
    m_restoreModel = nullptr;
    if (m_sheet && m_host->topSheet() == m_sheet)
        m_host->dismiss();
    m_sheet = nullptr;
    Q_EMIT sheetChanged();
}
