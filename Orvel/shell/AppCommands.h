#pragma once

#include <QObject>

#include <functional>

class MacTheme;
class QAction;
class QMenu;
class QWidget;

// The application menu: About, check for updates, the settings entry (Ctrl+,) with its divider,
// the language submenu, Hide, the light/dark switch (Ctrl+Shift+D) and Quit (Ctrl+Q). There is no
// other top-level menu. The same actions serve the main window's menu bar and the tray's menu, and
// their shortcuts work in every window of the app.
class AppCommands : public QObject {
    Q_OBJECT
public:
    // What the entries do beyond the theme; the application object supplies them.
    struct Handlers {
        std::function<void()> about;
        std::function<void()> openSettings;
        // The check-for-updates entry, enabled while a check can start; the updater makes it.
        std::function<QAction*(QObject* parent)> makeCheckForUpdates;
        std::function<void()> hide;
        std::function<void()> quit;
    };

    // The menus belong to menuParent.
    AppCommands(MacTheme& theme, Handlers handlers, QWidget* menuParent);

    QMenu* menu() const { return m_menu; }
    QAction* aboutAction() const { return m_about; }
    QAction* checkForUpdatesAction() const { return m_checkForUpdates; }
    QAction* settingsAction() const { return m_settings; }
    QMenu* languageMenu() const { return m_language; }
    QAction* hideAction() const { return m_hide; }
    QAction* themeAction() const { return m_theme; }
    QAction* quitAction() const { return m_quit; }

private:
    void toggleTheme();
    void showThemeTitle();

    MacTheme& m_themeObject;
    Handlers m_handlers;
    QMenu* m_menu; // owned by the menu parent widget
    QAction* m_about = nullptr;
    QAction* m_checkForUpdates = nullptr;
    QAction* m_settings = nullptr;
    QMenu* m_language = nullptr;
    QAction* m_hide = nullptr;
    QAction* m_theme = nullptr;
    QAction* m_quit = nullptr;
};
