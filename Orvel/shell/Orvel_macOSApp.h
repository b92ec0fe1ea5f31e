#pragma once

#include "app/AppModel.h"
#include "main/RootView.h"

#include <catalogue/ServerManager.h>

#include <QList>
#include <QObject>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <memory>

class AppCommands;
class DirectUpdater;
class UpdatePromptDialog;
class MacAppDelegate;
class MacTheme;
class MainWindow;
class MenuBarExtra;
class TrayPopupHost;
class QWidget;
class VPNConnecting;

// The application object: created once, it wires the process together in a fixed order (the
// connection library's switches, the colour scheme, fonts and theme, the gated connector, crash
// reporting, analytics, the tunnel extension, the updater, the catalogue and the central model),
// then builds the two windows of the app: the main window and the tray with its popup.
// It keeps the model and the theme for the life of the process.
class Orvel_macOSApp : public QObject {
    Q_OBJECT
public:
    static inline const QString bundleIdentifier = QStringLiteral("com.quenlo.orvel.direct");
    static inline const QString tunnelBundleIdentifier = QStringLiteral("com.quenlo.orvel.direct.tunnel");
    static inline const QString applicationGroup = QStringLiteral("KQ7R2ZX4WT.com.quenlo.orvel.direct");

    // What start-up creates or starts that reaches outside the process; live() gives the app's
    // own, tests replace single entries.
    struct Parts {
        std::function<std::unique_ptr<VPNConnecting>()> makeConnection;
        std::function<void()> configureCrashReporter;
        // Once launched: offers the reports an earlier crash left.
        std::function<void(QWidget* parent)> offerCrashReports;
        std::function<void()> startUpdater;
        // The updater behind the menu's check and the update prompt; none: no update checks.
        std::function<DirectUpdater*()> updater;
        std::function<ServerManager::Configuration()> catalogue;
        AppModel::Services modelServices;

        static Parts live();
    };

    explicit Orvel_macOSApp(Parts parts = Parts::live(), QObject* parent = nullptr);
    ~Orvel_macOSApp() override;

    // The start-up steps by name, in the order they ran.
    const QStringList& startupSteps() const { return m_steps; }

    // Shows the main window and the tray, and hands the delegate the end of launching (with the
    // links the app was started with) once the window has painted.
    void launch(const QList<QUrl>& urls = {});
    bool isLaunchFinished() const { return m_launchFinished; }

    AppModel& model() const { return *m_model; }
    MacTheme& theme() const { return *m_theme; }
    MacAppDelegate& delegate() const { return *m_delegate; }
    AppCommands& commands() const { return *m_commands; }
    MainWindow& mainWindow() const { return *m_mainWindow; }
    TrayPopupHost& trayPopup() const { return *m_trayPopup; }
    MenuBarExtra& menuBarExtra() const { return *m_menuBarExtra; }
    ServerManager& serverManager() const { return *m_serverManager; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    static constexpr int kLaunchFallbackMs = 1000;

    void step(const char* name);
    void finishLaunching();
    void buildScenes();
    // The main window's pages that other parts of the app build.
    RootView::Pages pages();
    void showAbout();

    Parts m_parts;
    QStringList m_steps;
    QList<QUrl> m_launchURLs;
    bool m_launchFinished = false;
    MacAppDelegate* m_delegate = nullptr;
    std::unique_ptr<MacTheme> m_theme;
    std::unique_ptr<ServerManager> m_serverManager;
    std::unique_ptr<AppModel> m_model;
    AppCommands* m_commands = nullptr;
    std::unique_ptr<MainWindow> m_mainWindow;
    std::unique_ptr<UpdatePromptDialog> m_updatePrompt;
    std::unique_ptr<TrayPopupHost> m_trayPopup;
    std::unique_ptr<MenuBarExtra> m_menuBarExtra;
};
