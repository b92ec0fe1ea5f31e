#include "menu/MenuAccountTab.h"

#include "MacTheme.h"
#include "account/ChangeEmailSheet.h"
#include "account/LoginScreen.h"
#include "account/TVApproveSheet.h"
#include "app/AppModel.h"
#include "globe/ServerGlobe.h"
#include "menu/CheckForUpdatesFooterButton.h"
#include "updater/DevicePlatform.h"
#include "menu/LanguagePage.h"
#include "menu/LaunchAtLoginToggle.h"
#include "app/MenuExtras.h"
#include "menu/MenuHome.h"
#include "menu/MenuScreen.h"
#include "menu/YourTVsPage.h"
#include "resources/L10n.h"
#include "menu/LanguageMenuPicker.h"
#include "sound/ConnectSoundPlayer.h"
#include "ui/AlertPresenter.h"
#include "ui/BrandSwitch.h"
#include "ui/Environment.h"
#include "ui/GlassCapsuleButton.h"
#include "ui/LinkOpener.h"
#include "ui/MacFonts.h"
#include "ui/MenuCard.h"
#include "ui/MenuGlyph.h"
#include "ui/MenuRow.h"
#include "ui/MenuRowButton.h"

#include "AnalyticsManager.h"
#include "settings/EnvironmentController.h"
#include "accounts/AccountEmail.h"
#include "accounts/AccountEmailModel.h"
#include "accounts/AccountEmailStatus.h"
#include "devices/DeviceApproveModel.h"
#include "devices/DeviceLoginService.h"
#include "devices/DeviceSignInService.h"
#include "devices/DeviceUserCode.h"
#include "devices/YourTVs.h"

#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"

#include <Fonts.h>

#include <QHBoxLayout>
#include <QLabel>
#include <QUrlQuery>
#include <QVBoxLayout>

using analytics::AnalyticsFeature;
using analytics::MenuItem;
using analytics::MenuOrigin;

namespace {

QString text(const char* key, const QStringList& args = {})
{
    return L10n(QString::fromLatin1(key), l10n::localizable, args);
}

// The chat site of the service: its address is configuration, the path and query are fixed.
const QString kChatHost = QStringLiteral("chat.orvel.app");

QVBoxLayout* stack(QWidget* box)
{
    auto* rows = new QVBoxLayout(box);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(0);
    return rows;
}

ui::MenuCard* card(MacTheme& theme, const QString& title, QWidget* content, const char* id)
{
    auto* card = new ui::MenuCard(theme, title, 0);
    card->setObjectName(QStringLiteral("menu.card.") + QLatin1String(id));
    card->addContent(content);
    return card;
}

// The forward chevron, mirrored in right-to-left layouts.
ui::MenuGlyph* chevron(MacTheme& theme)
{
    auto* glyph = new ui::MenuGlyph(theme, QStringLiteral("chevron.right"));
    glyph->setMirroredInRightToLeft(true);
    return glyph;
}

ui::MenuRowButton* rowButton(MacTheme& theme, ui::MenuRow* row, const QString& id, const QString& shot = {})
{
    auto* button = new ui::MenuRowButton(theme, row, shot);
    button->setObjectName(QStringLiteral("menu.account.") + id);
    return button;
}

// A switch whose label (its accessible name) is the setting's title key.
ui::BrandSwitch* settingSwitch(MacTheme& theme, const char* key)
{
    auto* control = new ui::BrandSwitch(theme, text(key));
    control->setObjectName(QStringLiteral("menu.switch.") + QLatin1String(key));
    return control;
}

ui::MenuRow* settingRow(MacTheme& theme, const char* symbol, const char* fallback, const char* title, const char* subtitle,
                        QWidget* trailing)
{
    return new ui::MenuRow(theme, QString::fromLatin1(symbol), QString::fromLatin1(fallback), text(title),
                           subtitle ? text(subtitle) : QString(), std::nullopt, trailing);
}

// A switch over a Bool of the standard defaults: written, then reported.
ui::BrandSwitch* defaultsSwitch(MacTheme& theme, AppModel& model, const char* key, const QString& defaultsKey, bool fallback,
                                AnalyticsFeature feature)
{
    ui::BrandSwitch* control = settingSwitch(theme, key);
    control->setChecked(platform::UserDefaults::standard().boolean(defaultsKey).value_or(fallback));
    QObject::connect(control, &QAbstractButton::clicked, control, [&model, defaultsKey, feature](bool on) {
        platform::UserDefaults::standard().set(defaultsKey, on);
        model.analytics()->featureToggled(feature, on);
    });
    return control;
}

} // namespace

MenuAccountTab::MenuAccountTab(AppModel& model, MacTheme& theme, MenuHome& home, Actions actions, Services services, QWidget* parent)
    : QWidget(parent), m_model(model), m_theme(theme), m_home(home), m_actions(std::move(actions)), m_services(std::move(services))
{
    setObjectName(QStringLiteral("menu.accountTab"));
    setAttribute(Qt::WA_TranslucentBackground);
    emailStatusChanged();

    auto* cards = new QVBoxLayout(this);
    cards->setContentsMargins(0, 0, 0, 0);
    cards->setSpacing(MenuHome::kSpacing);
    cards->addWidget(card(theme, L10n(QStringLiteral("menuAppSection"), l10n::menuLocalizable), appSettingsRows(), "app"));
    m_subscription = new ui::MenuCard(theme, text("menuSubscriptionTitle"), 0);
    m_subscription->setObjectName(QStringLiteral("menu.card.subscription"));
    cards->addWidget(m_subscription);
    cards->addWidget(card(theme, text("settingsAccountHeader"), accountRows(), "account"));
    cards->addWidget(card(theme, text("menuSupportTitle"), supportRows(), "support"));
    cards->addWidget(card(theme, text("menuDevicesTitle"), platformRows(), "devices"));
    cards->addWidget(footer());

    connect(&model.extras(), &MenuExtras::planChanged, this, &MenuAccountTab::showPlan);
    showPlan();
    platform::NotificationCenter::defaultCenter().addObserver(AccountEmailStatus::didChangeNotification, this,
                                                              [this](const platform::Notification&) { emailStatusChanged(); });
}

std::function<QWidget*(MenuScreen&, MenuHome&)> MenuAccountTab::factory(AppModel& model, MacTheme& theme, Services services)
{
    return [&model, &theme, services](MenuScreen& screen, MenuHome& home) -> QWidget* {
        static ui::DialogAlertPresenter dialogs;
        ui::AlertPresenter& alerts = services.alerts ? *services.alerts : dialogs;
        auto followInsets = [&screen](MenuSubPage* page) {
            page->setCornerInsets(screen.cornerInsets());
            QObject::connect(&screen, &MenuScreen::cornerInsetsChanged, page, &MenuSubPage::setCornerInsets);
        };
        Actions actions;
        actions.openLanguage = [&screen, &theme, followInsets] {
            auto* page = new LanguagePage(theme, shownLanguage(), [&screen] { screen.closePage(); });
            followInsets(page);
            screen.showPage(MenuScreen::Page::language, page);
        };
        actions.openYourTVs = [&screen, &theme, &alerts, followInsets] {
            // A fresh model each time; it goes with the page.
            auto* tvs = new YourTVsModel(std::make_shared<LiveDeviceLoginService>(), &YourTVsRow::shared(),
                                         [] { return YourTVsRow::storedCredentials(); });
            auto* page = new YourTVsPage(theme, tvs, alerts, [&screen] { screen.closePage(); });
            followInsets(page);
            screen.showPage(MenuScreen::Page::yourTVs, page);
        };
        Services tabServices = services;
        tabServices.alerts = &alerts;
        return new MenuAccountTab(model, theme, home, std::move(actions), tabServices);
    };
}

std::optional<std::pair<QString, QString>> MenuAccountTab::storedCredentials()
{
    const std::optional<DeviceCredentials> stored = YourTVsRow::storedCredentials();
    if (!stored)
        return std::nullopt;
    return std::pair(stored->username, stored->password);
}

QString MenuAccountTab::accountName() const
{
    const std::optional<QString> username = EnvironmentController::username();
    if (ui::Environment::isSnapshotting(this) || !username)
        return text("accountUnknownUser");
    return *username;
}

std::optional<QString> MenuAccountTab::shownLanguage()
{
    return LanguageMenuPicker::effectiveLanguage(LanguageMenuPicker::overrideLanguage(), LanguageMenuPicker::currentLocalization(),
                                                 LanguageMenuPicker::systemLanguage());
}

QString MenuAccountTab::versionText(const QString& version)
{
    return QStringLiteral("v") + version;
}

std::optional<QString> MenuAccountTab::planDetail(const std::optional<PlanInfo>& plan)
{
    if (!plan || !plan->expiration)
        return std::nullopt;
    const QLocale locale = l10n::locale();
    const QString day = locale.toString(plan->expiration->date(), l10n::longDateFormat(locale));
    return text(plan->isTrial ? "menuTrialEnds %@" : "menuPaidUntil %@", {day});
}

QUrl MenuAccountTab::clientAreaURL()
{
    return LoginScreen::clientAreaUrl();
}

QUrl MenuAccountTab::chatURL()
{
    QUrl url;
    url.setScheme(QStringLiteral("https"));
    url.setHost(kChatHost);
    url.setPath(QStringLiteral("/"));
    url.setQuery(QStringLiteral("src=mac"));
    return url;
}

QUrl MenuAccountTab::supportTicketURL()
{
    QUrl url;
    url.setScheme(QStringLiteral("https"));
    url.setHost(DeviceUserCode::siteHost());
    url.setPath(QStringLiteral("/clients/submitticket.php"));
    return url;
}

QWidget* MenuAccountTab::appSettingsRows()
{
    auto* box = new QWidget;
    QVBoxLayout* rows = stack(box);
    auto divider = [this, rows] { rows->addWidget(new ui::MenuDivider(m_theme, ui::MenuDivider::kRowInset)); };

    rows->addWidget(settingRow(m_theme, "autostartstop", "power", "settingLaunchAtLogin", "settingLaunchAtLoginSubtitle",
                               new LaunchAtLoginToggle(m_theme)));
    divider();

    ui::BrandSwitch* menuBar = settingSwitch(m_theme, "settingStartInMenuBar");
    menuBar->setChecked(m_model.startInMenuBar());
    connect(menuBar, &QAbstractButton::clicked, &m_model, [this](bool on) { m_model.setStartInMenuBar(on); });
    connect(&m_model, &AppModel::startInMenuBarChanged, menuBar, [menuBar](bool on) {
        if (menuBar->isChecked() != on)
            menuBar->setChecked(on);
    });
    rows->addWidget(settingRow(m_theme, "menubar.rectangle", "", "settingStartInMenuBar", "settingStartInMenuBarSubtitle", menuBar));
    divider();

    // Whatever it shows, a flip toggles the scheme once; its value is the theme's scheme.
    ui::BrandSwitch* dark = settingSwitch(m_theme, "settingDarkTheme");
    m_theme.follow(dark, [this, dark](design::OrvelColorScheme) { dark->setChecked(m_theme.isDark()); });
    connect(dark, &QAbstractButton::clicked, this, [this] {
        m_theme.manager().toggleScheme();
        const bool on = m_theme.manager().currentScheme() == design::OrvelColorScheme::dark;
        m_model.analytics()->featureToggled(AnalyticsFeature::darkTheme, on);
    });
    rows->addWidget(settingRow(m_theme, "moon", "", "settingDarkTheme", nullptr, dark));
    divider();

    rows->addWidget(settingRow(m_theme, "globe.europe.africa", "", "settingGlobe", nullptr,
                               defaultsSwitch(m_theme, m_model, "settingGlobe", ServerGlobe::shownKey, true, AnalyticsFeature::globe)));
    divider();
    rows->addWidget(settingRow(m_theme, "speaker.wave.2", "", "settingConnectSound", nullptr,
                               defaultsSwitch(m_theme, m_model, "settingConnectSound", ConnectSoundPlayer::enabledKey, false,
                                              AnalyticsFeature::connectSound)));
    divider();

    auto* trailing = new QWidget;
    auto* line = new QHBoxLayout(trailing);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(6);
    const std::optional<QString> language = shownLanguage();
    QLabel* current = ui::menuLabel(m_theme, language ? LanguageMenuPicker::displayName(*language) : text("settingLanguageSystem"),
                                    MacFonts::rowText(), ui::MenuTextRole::secondary);
    current->setObjectName(QStringLiteral("menu.account.languageName"));
    line->addWidget(current, 0, Qt::AlignVCenter);
    line->addWidget(chevron(m_theme), 0, Qt::AlignVCenter);
    ui::MenuRowButton* languageRow = rowButton(m_theme, settingRow(m_theme, "globe", "", "settingLanguage", nullptr, trailing),
                                               QStringLiteral("language"));
    connect(languageRow, &QAbstractButton::clicked, this, [this] {
        if (m_actions.openLanguage)
            m_actions.openLanguage();
    });
    rows->addWidget(languageRow);
    return box;
}

void MenuAccountTab::showPlan()
{
    const std::optional<PlanInfo> plan = m_model.extras().plan();
    m_subscription->setVisible(plan.has_value());
    delete m_plan;
    if (!plan)
        return;
    ui::MenuRow* row = planRow(plan, planDetail(plan));
    m_subscription->addContent(row);
    m_plan = row;
}

ui::MenuRow* MenuAccountTab::planRow(const std::optional<PlanInfo>& plan, const std::optional<QString>& detail)
{
    auto* row = new ui::MenuRow(m_theme, QStringLiteral("creditcard"), {}, text(qPrintable(planTitleKey(plan))), detail.value_or(QString()),
                                std::nullopt, nullptr);
    row->setObjectName(QStringLiteral("menu.account.plan"));
    return row;
}

QWidget* MenuAccountTab::accountRows()
{
    auto* box = new QWidget;
    QVBoxLayout* rows = stack(box);
    auto divider = [this] { return new ui::MenuDivider(m_theme, ui::MenuDivider::kRowInset); };

    auto* myAccount = new ui::MenuRow(m_theme, QStringLiteral("person"), {}, text("menuMyAccount"), accountName(), std::nullopt,
                                      new ui::MenuGlyph(m_theme, QStringLiteral("arrow.up.right")));
    m_accountName = myAccount->subtitleLabel();
    ui::MenuRowButton* client = rowButton(m_theme, myAccount, QStringLiteral("clientArea"), QStringLiteral("first"));
    connect(client, &QAbstractButton::clicked, this, [this] { openLink(clientAreaURL(), MenuItem::myProfile); });
    rows->addWidget(client);
    rows->addWidget(divider());

    m_emailSlot = new QVBoxLayout;
    m_emailSlot->setSpacing(0);
    rows->addLayout(m_emailSlot);
    rows->addWidget(divider());
    m_email = emailRow();
    m_emailSlot->addWidget(m_email);

    ui::MenuRowButton* approve = rowButton(
        m_theme, new ui::MenuRow(m_theme, QStringLiteral("tv"), {}, text("tv_approve_menu"), {}, std::nullopt, chevron(m_theme)),
        QStringLiteral("tvApprove"), QStringLiteral("middle"));
    connect(approve, &QAbstractButton::clicked, this, &MenuAccountTab::startTVApproval);
    rows->addWidget(approve);
    rows->addWidget(divider());

    // The TVs row and its divider come and go together.
    auto* tvs = new QWidget;
    QVBoxLayout* tvsRows = stack(tvs);
    ui::MenuRowButton* tvsButton = rowButton(
        m_theme, new ui::MenuRow(m_theme, QStringLiteral("tv.and.mediabox"), QStringLiteral("tv"), text("tvs_row"), {}, std::nullopt, chevron(m_theme)),
        QStringLiteral("yourTVs"));
    connect(tvsButton, &QAbstractButton::clicked, this, [this] {
        if (m_actions.openYourTVs)
            m_actions.openYourTVs();
    });
    tvsRows->addWidget(tvsButton);
    tvsRows->addWidget(divider());
    YourTVsRow& tvsRow = YourTVsRow::shared();
    auto showTVs = [tvs, &tvsRow] { tvs->setVisible(tvsRow.isShown()); };
    connect(&tvsRow, &YourTVsRow::isShownChanged, tvs, showTVs);
    showTVs();
    rows->addWidget(tvs);

    ui::MenuRowButton* signOut = rowButton(m_theme,
                                           new ui::MenuRow(m_theme, QStringLiteral("rectangle.portrait.and.arrow.right"),
                                                           QStringLiteral("arrow.right.square"), text("accountSignOut"), {},
                                                           MacTheme::red(), nullptr),
                                           QStringLiteral("signOut"), QStringLiteral("last"));
    connect(signOut, &QAbstractButton::clicked, this, &MenuAccountTab::signOut);
    rows->addWidget(signOut);
    return box;
}

QWidget* MenuAccountTab::emailRow()
{
    const bool working = m_needsWorkingEmail;
    auto* row = new ui::MenuRow(m_theme, working ? QStringLiteral("exclamationmark.circle") : QStringLiteral("envelope"), {},
                                text(working ? "rowAccountAddWorkingEmail" : "rowAccountChangeEmail"),
                                working ? text("rowAccountAddWorkingEmailSubtitle") : QString(), std::nullopt, chevron(m_theme));
    ui::MenuRowButton* button = rowButton(m_theme, row, QStringLiteral("email"));
    connect(button, &QAbstractButton::clicked, this, &MenuAccountTab::startEmailChange);
    return button;
}

void MenuAccountTab::emailStatusChanged()
{
    const std::optional<AccountEmailStatus::Value> status = AccountEmailStatus::current();
    const bool needs = status && AccountEmailStatus::needsWorkingEmail(*status);
    if (std::exchange(m_needsWorkingEmail, needs) == needs)
        return;
    if (m_emailSheet)
        m_emailSheet->setNeedsWorkingEmail(needs);
    if (!m_emailSlot)
        return;
    delete m_email;
    m_email = emailRow();
    m_emailSlot->addWidget(m_email);
}

QWidget* MenuAccountTab::supportRows()
{
    auto* box = new QWidget;
    QVBoxLayout* rows = stack(box);
    struct Link {
        const char* symbol;
        const char* title;
        QUrl url;
        MenuItem item;
        const char* id;
    };
    const Link links[] {{"message", "menuChatWithUs", chatURL(), MenuItem::chatAi, "chat"},
                        {"paperplane", "accountSupport", supportTicketURL(), MenuItem::support, "support"}};
    for (const Link& link : links) {
        if (rows->count() > 0)
            rows->addWidget(new ui::MenuDivider(m_theme, ui::MenuDivider::kRowInset));
        ui::MenuRowButton* button = rowButton(m_theme,
                                              new ui::MenuRow(m_theme, QString::fromLatin1(link.symbol), {}, text(link.title), {},
                                                              std::nullopt, new ui::MenuGlyph(m_theme, QStringLiteral("arrow.up.right"))),
                                              QString::fromLatin1(link.id));
        connect(button, &QAbstractButton::clicked, this, [this, url = link.url, item = link.item] { openLink(url, item); });
        rows->addWidget(button);
    }
    return box;
}

QWidget* MenuAccountTab::platformRows()
{
    auto* box = new QWidget;
    QVBoxLayout* rows = stack(box);
    auto addPlatforms = [this](QVBoxLayout* into, const QList<DevicePlatform>& platforms) {
        for (const DevicePlatform& platform : platforms) {
            auto* row = new ui::MenuRow(m_theme, platform.symbol, QStringLiteral("desktopcomputer"), platform.name, {}, std::nullopt,
                                        new ui::MenuGlyph(m_theme, QStringLiteral("arrow.up.right")));
            ui::MenuRowButton* button = rowButton(m_theme, row, QStringLiteral("platform.") + platform.name);
            // No report for these links.
            connect(button, &QAbstractButton::clicked, this, [page = platform.page] { ui::LinkOpener::open(QUrl(page)); });
            into->addWidget(button);
            into->addWidget(new ui::MenuDivider(m_theme, ui::MenuDivider::kRowInset));
        }
    };
    addPlatforms(rows, DevicePlatform::primary());
    m_morePlatforms = new QWidget;
    addPlatforms(stack(m_morePlatforms), DevicePlatform::more());
    rows->addWidget(m_morePlatforms);

    m_moreChevron = new ui::MenuGlyph(m_theme, QStringLiteral("chevron.down"));
    m_moreRow = new ui::MenuRow(m_theme, QStringLiteral("ellipsis"), {}, text("menuDevicesMore"), {}, std::nullopt, m_moreChevron);
    ui::MenuRowButton* more = rowButton(m_theme, m_moreRow, QStringLiteral("morePlatforms"));
    connect(more, &QAbstractButton::clicked, this, [this] { setShowsAllPlatforms(!m_showsAllPlatforms); });
    rows->addWidget(more);
    setShowsAllPlatforms(false);
    return box;
}

void MenuAccountTab::setShowsAllPlatforms(bool shows)
{
    m_showsAllPlatforms = shows;
    MenuHome::showRows(m_morePlatforms, shows);
    m_moreRow->titleLabel()->setText(text(shows ? "menuDevicesLess" : "menuDevicesMore"));
    m_moreRow->parentWidget()->setAccessibleName(m_moreRow->title());
    m_moreChevron->setTurned(shows);
}

QWidget* MenuAccountTab::footer()
{
    auto* box = new QWidget;
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 4, 0, 0);
    column->setSpacing(10);
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(10);
    buttons->addStretch(1);
    if (m_services.updater)
        buttons->addWidget(new CheckForUpdatesFooterButton(*m_services.updater, m_theme));
    auto* quit = new ui::GlassCapsuleButton(m_theme, text("menuBarQuit"), [this] { m_services.quit(); });
    quit->setObjectName(QStringLiteral("menu.account.quit"));
    buttons->addWidget(quit);
    buttons->addStretch(1);
    column->addLayout(buttons);
    QLabel* version = ui::menuLabel(m_theme, versionText(AppModel::appVersion()), design::Font::system(12), ui::MenuTextRole::secondary);
    version->setObjectName(QStringLiteral("menu.account.version"));
    column->addWidget(version, 0, Qt::AlignHCenter);
    return box;
}

void MenuAccountTab::openLink(const QUrl& url, MenuItem item)
{
    m_model.analytics()->menuItemPressed(item, MenuOrigin::menu);
    ui::LinkOpener::open(url);
}

void MenuAccountTab::startEmailChange()
{
    m_model.analytics()->menuItemPressed(MenuItem::changeEmail, MenuOrigin::menu);
    auto* flow = new AccountEmailModel(std::make_shared<LiveAccountEmailService>(), !m_needsWorkingEmail, &MenuAccountTab::storedCredentials);
    QPointer<MenuHome> home = &m_home;
    auto* sheet = new ChangeEmailSheet(m_theme, *flow, m_needsWorkingEmail, [home] {
        if (home)
            home->dismissSheet();
    }, m_services.alerts);
    sheet->setObjectName(QStringLiteral("menu.sheet.changeEmail"));
    flow->setParent(sheet);
    m_emailSheet = sheet;
    m_home.presentSheet(sheet);
}

void MenuAccountTab::startTVApproval()
{
    auto* flow = new DeviceApproveModel(std::make_shared<LiveDeviceSignInService>(), QString(),
                                        [] { return YourTVsRow::storedCredentials(); });
    QPointer<MenuHome> home = &m_home;
    auto* sheet = new TVApproveSheet(m_theme, *flow, [home] {
        if (home)
            home->dismissSheet();
    });
    sheet->setObjectName(QStringLiteral("menu.sheet.tvApprove"));
    flow->setParent(sheet);
    m_home.presentSheet(sheet);
}

void MenuAccountTab::signOut()
{
    m_model.signOut(true);
}

void MenuAccountTab::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    m_accountName->setText(accountName());
    if (!std::exchange(m_appeared, true))
        loadTVDevices();
}

bool MenuAccountTab::event(QEvent* event)
{
    if (event->type() == ui::Environment::changedEvent() && m_accountName)
        m_accountName->setText(accountName());
    return QWidget::event(event);
}

void MenuAccountTab::loadTVDevices()
{
    if (ui::Environment::isSnapshotting(this))
        return;
    // The shared row outlives the tab; its answer decides whether the TVs row shows.
    YourTVsRow::shared().refresh(std::make_shared<LiveDeviceLoginService>(), [] { return YourTVsRow::storedCredentials(); });
}
