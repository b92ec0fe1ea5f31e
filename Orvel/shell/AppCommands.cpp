/*
 * Builds the application menu once, in the constructor, and ties its entries to the supplied
 * handlers. The theme switch is handled here: it flips the scheme through the theme's manager, and
 * its title follows the theme's change signal, so a change made elsewhere updates it too.
 */
#include "shell/AppCommands.h"

#include "MacTheme.h"
#include "resources/L10n.h"
#include "menu/LanguageMenuPicker.h"

#include <AnalyticsEventReporter.h>
#include <AppAnalytics.h>

#include <QAction>
#include <QMenu>

AppCommands::AppCommands(MacTheme& theme, Handlers handlers, QWidget* menuParent)
    : QObject(menuParent)
    , m_themeObject(theme)
    , m_handlers(std::move(handlers))
    , m_menu(new QMenu(L10n(QStringLiteral("Orvel")), menuParent))
{
    m_menu->setObjectName(QStringLiteral("menu.application"));
    auto add = [this](const QString& titleKey, const QString& table, const QString& id, const QKeySequence& key,
                      std::function<void()> handler) {
        QAction* action = m_menu->addAction(L10n(titleKey, table));
        action->setObjectName(id);
        if (!key.isEmpty()) {
            action->setShortcut(key);
            // The menu lives in the main window and in the tray: the keys work in every window.
            action->setShortcutContext(Qt::ApplicationShortcut);
        }
        // Each action keeps its own copy of the handler. An empty handler leaves the entry in
        // place and clickable, but doing nothing.
        connect(action, &QAction::triggered, this, [handler = std::move(handler)] {
            if (handler)
                handler();
        });
        return action;
    };

    m_about = add(QStringLiteral("menuAboutItem"), l10n::localizable, QStringLiteral("menu.about"), {}, m_handlers.about);
    // Without a maker, a disabled action fills the place, so `checkForUpdatesAction()` still has
    // something to return. A supplied maker must return an action, because its text is set
    // straight away.
    m_checkForUpdates = m_handlers.makeCheckForUpdates ? m_handlers.makeCheckForUpdates(this) : new QAction(this);
    if (!m_handlers.makeCheckForUpdates)
        m_checkForUpdates->setEnabled(false);
    m_checkForUpdates->setText(L10n(QStringLiteral("menuCheckForUpdates"), l10n::direct));
    m_menu->addAction(m_checkForUpdates);
    m_menu->addSeparator();
    m_settings = add(QStringLiteral("menuSettingsItem"), l10n::localizable, QStringLiteral("menu.settings"),
                     QKeySequence(Qt::CTRL | Qt::Key_Comma), m_handlers.openSettings);
    m_menu->addSeparator();
    m_language = LanguageMenuPicker::makeMenu(menuParent);
    m_menu->addMenu(m_language);
    m_menu->addSeparator();
    m_hide = add(QStringLiteral("menuHideItem"), l10n::localizable, QStringLiteral("menu.hide"),
                 QKeySequence(Qt::CTRL | Qt::Key_H), m_handlers.hide);
    // Added without a title, since that depends on the scheme; `showThemeTitle` fills it in below,
    // once `m_theme` is set.
    m_theme = add(QString(), l10n::localizable, QStringLiteral("menu.theme"),
                  QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_D), [this] { toggleTheme(); });
    m_menu->addSeparator();
    m_quit = add(QStringLiteral("menuQuitItem"), l10n::localizable, QStringLiteral("menu.quit"),
                 QKeySequence(Qt::CTRL | Qt::Key_Q), m_handlers.quit);
    m_quit->setMenuRole(QAction::QuitRole);

    showThemeTitle();
    connect(&theme, &MacTheme::schemeChanged, this, [this] { showThemeTitle(); });
}

void AppCommands::toggleTheme()
{
    design::ColorSchemeManagerProtocol& manager = m_themeObject.manager();
    manager.toggleScheme();
    // Read after the switch, so the report carries the new state: going from light to dark reports
    // true.
    const bool dark = manager.currentScheme() == design::OrvelColorScheme::dark;
    analytics::AppAnalytics::shared()->featureToggled(analytics::AnalyticsFeature::darkTheme, dark);
}

void AppCommands::showThemeTitle()
{
    // The title names the scheme the switch leads to, so the dark scheme shows the light theme's
    // title.
    m_theme->setText(L10n(m_themeObject.isDark() ? QStringLiteral("menuLightTheme") : QStringLiteral("menuDarkTheme")));
}
