/*
 * Assembles the app and starts it in two phases. The constructor runs the ordered set-up, noting
 * each stage through step(), and ends in buildScenes(), which makes the window, the application
 * menu, the tray popup and the tray entry around one shared model and theme. launch() then shows
 * the window, and the first paint or a fallback timer leads to finishLaunching(), which releases
 * the work held back and hands over to the delegate. pages() supplies factories, so a screen is
 * built when the root view asks for it. The quit entries wired here lead to
 * MacAppDelegate::terminate().
 */
#include "shell/Orvel_macOSApp.h"

#include "MacTheme.h"
#include "account/LoginScreen.h"
#include "breach/BreachScannerPage.h"
#include "breach/BreachScannerStore.h"
#include "main/RootView.h"
#include "menu/MenuAccountTab.h"
#include "menu/MenuScreen.h"
#include "messages/QuantumSafeScreen.h"
#include "messages/InAppMessageCards.h"
#include "messages/InAppMessages.h"
#include "servers/ServerListScreen.h"
#include "tray/MenuBarView.h"
#include "ultra/MyServerPage.h"
#include "extension/SystemExtensionActivator.h"
#include "extension/SystemExtensionGatedConnector.h"
#include "crash/CrashReporter.h"
#include "shell/AppCommands.h"
#include "shell/CrashReportPrompt.h"
#include "resources/L10n.h"
#include "menu/LanguageMenuPicker.h"
#include "shell/MacAppDelegate.h"
#include "main/MainWindow.h"
#include "shell/DisplayPacer.h"
#include "shell/MenuBarExtra.h"
#include "resources/ShellImages.h"
#include "ui/Environment.h"
#include "shell/TrayPopupHost.h"
#include "main/WindowRouting.h"
#include "sound/ConnectSoundPlayer.h"
#include "stories/StoriesScreen.h"
#include "ui/AlertPresenter.h"
#include "ui/LinkOpener.h"
#include "ui/MacFonts.h"
#include "updater/CheckForUpdatesCommand.h"
#include "updater/DirectUpdater.h"
#include "updater/UpdatePromptDialog.h"

#include <AppAnalytics.h>
#include <ColorSchemeManager.h>
#include <api/MainBundle.h>
#include <api/SecureTransport.h>
#include <catalogue/DedicatedIPs.h>
#include <connection/TunnelProviderOverride.h>
#include <session/AnalyticsEnvironment.h>
#include <session/AnalyticsServer.h>
#include <settings/EnvironmentController.h>
#include <trackers/UpdateTracker.h>
#include <tunnel/VPNConnection.h>

#include "platform/Keychain.h"
#include "platform/UserDefaults.h"

#include <QApplication>
#include <QLoggingCategory>
#include <QMenuBar>
#include <QMessageBox>
#include <QSystemTrayIcon>
#include <QTimer>

namespace {

// Info is the lowest level enabled by default, so the debug lines of step() print only when a
// logging rule turns them on.
Q_LOGGING_CATEGORY(lcStartup, "orvel.startup", QtInfoMsg)

} // namespace

// Fills the replaceable parts with the real ones. The constructor calls makeConnection and
// catalogue without a check, so any other set of parts must provide both; the crash, updater and
// crash report hooks are tested first and may be left empty.
Orvel_macOSApp::Parts Orvel_macOSApp::Parts::live()
{
    Parts parts;
    parts.makeConnection = [] { return std::make_unique<VPNConnection>(); };
    parts.configureCrashReporter = [] { CrashReporter::install(); };
    parts.offerCrashReports = [](QWidget* parent) { CrashReportPrompt::offerIfAny(parent); };
    parts.startUpdater = [] { DirectUpdater::shared().start(); };
    parts.updater = [] { return &DirectUpdater::shared(); };
    parts.catalogue = [] { return ServerManager::liveConfiguration(); };
    parts.modelServices = AppModel::Services::live();
    // Asks the activator at each call instead of keeping an answer, so an approval given later is
    // noticed.
    parts.modelServices.extensionAwaitsApproval = [] {
        return SystemExtensionActivator::shared().state().kind() == SystemExtensionActivator::State::Kind::NeedsApproval;
    };
    return parts;
}

Orvel_macOSApp::Orvel_macOSApp(Parts parts, QObject* parent)
    : QObject(parent)
    , m_parts(std::move(parts))
{
    // The order matters: the tunnel switches before the first connection controller, the colour
    // suite before the first scheme manager, analytics before anything reports.
    m_delegate = new MacAppDelegate(this);
    // A relaunch for a new language thus ends through the same rule as a quit. While isRelaunching
    // is set, the delegate answers "now" and does not wait for a disconnect.
    LanguageMenuPicker::environment().terminate = [] { MacAppDelegate::terminate(); };
    step("delegate");

    TunnelProviderOverride::bundleIdentifier = tunnelBundleIdentifier;
    TunnelProviderOverride::defaultsSuiteName = applicationGroup;
    TunnelProviderOverride::storesParametersInProfile = true;
    step("tunnelProviderOverride");

    design::ColorSchemeManager::setDefaultsSuiteName(applicationGroup);
    step("colorSchemeSuite");

    MacFonts::registerFonts();
    step("fonts");

    auto schemeManager = std::make_unique<design::ColorSchemeManager>();
    step("colorSchemeManager");

    m_theme = std::make_unique<MacTheme>(std::move(schemeManager));
    step("theme");

    std::unique_ptr<VPNConnecting> connection = m_parts.makeConnection();
    step("connection");

    SystemExtensionActivator& activator = SystemExtensionActivator::shared();
    step("extensionActivator");

    // Ownership passes along a chain: the gate takes the connection here and the model takes the
    // gate below. The local connection is null after this move.
    auto connector = std::make_unique<SystemExtensionGatedConnector>(std::move(connection), activator);
    step("gatedConnector");

    if (m_parts.configureCrashReporter)
        m_parts.configureCrashReporter();
    step("crashReporter");

    analytics::AppAnalytics::configure(analytics::AnalyticsPlatform::macos, analytics::AnalyticsChannel::macDirect,
                                       analytics::AnalyticsFormFactor::desktop,
                                       analytics::AppAnalytics::amplitudeAPIKey(),
                                       analytics::AnalyticsEnvironment::sendsEvents());
    step("analytics");

    activator.reactivateIfNeeded();
    step("extensionReactivation");

    if (m_parts.startUpdater)
        m_parts.startUpdater();
    step("updater");

    analytics::AnalyticsServer::setIsPersonal(&DedicatedIPs::isPersonalServerAddress);
    step("personalServerTest");

    analytics::AppAnalytics::restoreSession(EnvironmentController::username());
    step("analyticsSession");

    const QString version = MainBundle::info().shortVersion.value_or(QString());
    step("shortVersion");

    const std::shared_ptr<analytics::AnalyticsManager> facade = analytics::AppAnalytics::shared();
    // A temporary is enough, as the tracker is needed for this one check. With no version in the
    // bundle it receives an empty string.
    analytics::UpdateTracker(facade, platform::UserDefaults::standard()).checkAtLaunch(version);
    step("updateTracker");

    ServerManager::Configuration catalogue = m_parts.catalogue();
    catalogue.holdsStoredList = true; // read once the first frame is out (finishLaunching)
    m_serverManager = std::make_unique<ServerManager>(std::move(catalogue));
    step("serverCatalogue");

    // The server manager is passed three times, once by reference and twice as a pointer, because
    // it fills three roles for the model. It has to be created first.
    m_model = std::make_unique<AppModel>(std::move(connector), *m_serverManager, m_serverManager.get(),
                                         m_serverManager.get(), *m_theme, facade, m_parts.modelServices);
    // What the breach scanner keeps for the account goes with it.
    connect(m_model.get(), &AppModel::signedOut, this, [] { BreachScannerStore::shared().reset(); });
    step("model");

    // The model and the theme stay with this object for the life of the process.
    step("keepModelAndTheme");

    // Has to be set before launching finishes: without a model the delegate's
    // applicationDidFinishLaunching() returns at once, with no menu rules, key table or
    // auto-connect.
    MacAppDelegate::sharedModel = m_model.get();
    step("sharedModel");

    ConnectSoundPlayer::installObserver();
    step("connectSound");

    // Comes last because the scenes dereference the delegate, the theme and the model.
    buildScenes();
}

Orvel_macOSApp::~Orvel_macOSApp()
{
    m_menuBarExtra.reset(); // before the menu whose actions it shows
    WindowRouting::setMainWindow(nullptr);
    // The delegate is a child object, destroyed after this class's members, so it must stop seeing
    // the model before they go. The comparison leaves the pointer alone if another app object has
    // put its own model there.
    if (MacAppDelegate::sharedModel == m_model.get())
        MacAppDelegate::sharedModel = nullptr;
}

void Orvel_macOSApp::step(const char* name)
{
    // Called after a stage is done, so the last name in the list is the last stage completed.
    m_steps.append(QLatin1String(name));
    qCDebug(lcStartup, "%s", name);
}

// Builds from the window outwards: the commands need its menu bar, and the tray entry needs both
// the popup and the commands' menu.
void Orvel_macOSApp::buildScenes()
{
    // The icon the status ring is painted over (the delegate's ring controller reads it at launch).
    QApplication::setWindowIcon(ShellImages::icon(QStringLiteral("AppIcon")));
    m_mainWindow = std::make_unique<MainWindow>(*m_theme);
    WindowRouting::setMainWindow(m_mainWindow.get());

    AppCommands::Handlers handlers;
    handlers.about = [this] { showAbout(); };
    handlers.openSettings = [] { WindowRouting::openMenuScreen(); };
    // Null when the parts have no updater; the menu then gets no handler for update checks and no
    // prompt is made.
    DirectUpdater* updater = m_parts.updater ? m_parts.updater() : nullptr;
    if (updater) {
        handlers.makeCheckForUpdates = [updater](QObject* parent) {
            return CheckForUpdatesCommand::makeAction(*updater, parent);
        };
    }
    handlers.hide = [this] {
        // Hidden windows could not be brought back without a tray icon, so here the main window is
        // minimised instead.
        if (!m_delegate->hasTray()) {
            m_mainWindow->showMinimized();
            return;
        }
        for (QWidget* window : QApplication::topLevelWidgets()) {
            if (window->isVisible())
                window->hide();
        }
    };
    handlers.quit = [] { MacAppDelegate::terminate(); };
    m_commands = new AppCommands(*m_theme, std::move(handlers), m_mainWindow.get());
    m_mainWindow->menuBar()->addMenu(m_commands->menu());
    // Before launch this just stores the bar; the delegate first prunes the menus in
    // applicationDidFinishLaunching().
    m_delegate->setMenuBar(m_mainWindow->menuBar());
    // Closing the window keeps the app in the tray; on a desktop without a tray it is a quit.
    connect(m_mainWindow.get(), &MainWindow::closed, this, [this] {
        if (!m_delegate->hasTray())
            MacAppDelegate::terminate();
    });

    if (updater) {
        // The prompt shows what a check found; it hides itself when the updater goes idle.
        m_updatePrompt = std::make_unique<UpdatePromptDialog>(*updater);
        // The prompt is the context object, so the connection ends with it.
        connect(updater, &DirectUpdater::stateChanged, m_updatePrompt.get(), [this](DirectUpdater::State state) {
            // Idle and checking do not bring up the prompt. Any other state shows and raises it,
            // even if the user closed it during an earlier state.
            if (state == DirectUpdater::State::idle || state == DirectUpdater::State::checking)
                return;
            m_updatePrompt->show();
            m_updatePrompt->raise();
            m_updatePrompt->activateWindow();
        });
    }

    RootView::Options options;
    options.activator = &SystemExtensionActivator::shared();
    options.breaches = &BreachScannerStore::shared();
    options.messages = &InAppMessages::shared();
    auto* root = new RootView(*m_model, *m_theme, pages(), std::move(options));
    // The current insets are set by hand because the signal reports later changes. The pages below
    // follow the same pattern.
    root->setCornerInsets(m_mainWindow->cornerInsets());
    connect(m_mainWindow.get(), &MainWindow::cornerInsetsChanged, root, &RootView::setCornerInsets);
    m_mainWindow->setRootView(root);

    m_trayPopup = std::make_unique<TrayPopupHost>(*m_theme);
    MenuBarView::Actions trayActions;
    trayActions.openMainWindow = [this] {
        m_trayPopup->hide();
        WindowRouting::openMainWindow();
    };
    trayActions.openMenuScreen = [this] {
        m_trayPopup->hide();
        WindowRouting::openMenuScreen();
    };
    trayActions.quit = [] { MacAppDelegate::terminate(); };
    auto* trayView = new MenuBarView(*m_model, *m_theme, std::move(trayActions));
    m_trayPopup->setContent(trayView);
    // Refreshes the view just before the popup opens, so it does not appear with old contents.
    connect(m_trayPopup.get(), &TrayPopupHost::aboutToShow, trayView, &MenuBarView::bringUpToDate);
    m_menuBarExtra = std::make_unique<MenuBarExtra>(*m_model, *m_trayPopup, m_commands->menu());
}

// The factories capture this object and read the window's insets when they run, not when they are
// made, so a screen opened late starts with the current values.
RootView::Pages Orvel_macOSApp::pages()
{
    RootView::Pages pages;
    pages.login = [this](RootView::Action onLoggedIn, RootView::Action onBack) -> QWidget* {
        auto* screen = new LoginScreen(*m_model, *m_theme, std::move(onLoggedIn), std::move(onBack));
        auto follow = [screen](const ui::CornerInsets& insets) { screen->setCorner(insets); };
        follow(m_mainWindow->cornerInsets());
        // With the screen as context, the connection goes when the screen does, and the captured
        // pointer is not used after that.
        connect(m_mainWindow.get(), &MainWindow::cornerInsetsChanged, screen, follow);
        return screen;
    };
    pages.stories = [this](RootView::Action onLogin) -> QWidget* {
        return new StoriesScreen(*m_model, *m_theme, std::move(onLogin));
    };
    pages.serverList = [this](RootView::Action onClose) {
        // Static, so the reference given to the page stays valid after this factory returns; later
        // list pages share the same presenter.
        static ui::DialogAlertPresenter alerts;
        auto* page = new ServerListScreen(*m_model, *m_theme, alerts, [](const QUrl& url) { ui::LinkOpener::open(url); },
                                          std::move(onClose));
        page->setCornerInsets(m_mainWindow->cornerInsets());
        connect(m_mainWindow.get(), &MainWindow::cornerInsetsChanged, page, &ServerListScreen::setCornerInsets);
        page->showMessages(InAppMessages::shared());
        return page;
    };
    pages.menu = [this](RootView::Action onClose) -> QWidget* {
        // Static for two reasons: the nested breachPage factory can use it without a capture, and
        // the account tab keeps a valid pointer after this call.
        static ui::DialogAlertPresenter alerts;
        MenuScreen::Options options;
        options.breaches = &BreachScannerStore::shared();
        options.messageCards = [this](MenuHome&) -> QWidget* {
            return new InAppMessageCards(*m_theme, InAppMessages::shared(), InAppMessageCards::Place::menu,
                                         [](const QUrl& url) { ui::LinkOpener::open(url); });
        };
        options.breachPage = [this](MenuScreen& screen) -> QWidget* {
            auto* page = new BreachScannerPage(BreachScannerStore::shared(), *m_theme, alerts);
            // Its back button goes below the menu's header.
            auto follow = [page](const ui::CornerInsets& insets) {
                // Only the top moves: insets of top 12 and side 8 become 12 + kCloseSize and 8.
                page->setCornerInsets({insets.top + MenuScreen::kCloseSize, insets.side});
            };
            // The insets travel in a chain, from the window to the menu screen and from there to
            // its pages, so a page follows the screen and not the window.
            follow(screen.cornerInsets());
            connect(&screen, &MenuScreen::cornerInsetsChanged, page, follow);
            // The add page covers the panel: its own close button and Escape stand alone.
            connect(page, &BreachScannerPage::coveredChanged, &screen, &MenuScreen::setCovered);
            return page;
        };
        options.myServerPage = [this](MenuScreen& screen) -> QWidget* {
            // The callback holds the screen by reference, so the page must not outlive it.
            auto* page = new MyServerPage(*m_model, *m_theme, [&screen] { screen.close(); });
            page->setCornerInsets(screen.cornerInsets());
            connect(&screen, &MenuScreen::cornerInsetsChanged, page, &MyServerPage::setCornerInsets);
            connect(page, &MyServerPage::coveredChanged, &screen, &MenuScreen::setCovered);
            return page;
        };
        MenuAccountTab::Services account;
        account.updater = m_parts.updater ? m_parts.updater() : nullptr;
        account.alerts = &alerts;
        account.quit = [] { MacAppDelegate::terminate(); };
        options.accountTab = MenuAccountTab::factory(*m_model, *m_theme, account);
        auto* screen = new MenuScreen(*m_model, *m_theme, std::move(onClose), std::move(options));
        screen->setCornerInsets(m_mainWindow->cornerInsets());
        connect(m_mainWindow.get(), &MainWindow::cornerInsetsChanged, screen, &MenuScreen::setCornerInsets);
        return screen;
    };
    pages.quantumSafe = [this](analytics::AnalyticsQuantumSafeSource source, RootView::Action onConfetti,
                               RootView::Action onOpenedOn, RootView::Action onClose) -> QWidget* {
        auto* screen = new QuantumSafeScreen(*m_model, *m_theme, source, std::move(onConfetti), std::move(onOpenedOn),
                                             std::move(onClose));
        screen->setCornerInsets(m_mainWindow->cornerInsets());
        connect(m_mainWindow.get(), &MainWindow::cornerInsetsChanged, screen, &QuantumSafeScreen::setCornerInsets);
        return screen;
    };
    return pages;
}

void Orvel_macOSApp::launch(const QList<QUrl>& urls)
{
    // Kept until finishLaunching(), as links are handled after the delegate has launched.
    m_launchURLs = urls;
    // Launching finishes once the window has painted its first frame, so the window does not wait
    // for the status ring and the rest of the delegate's launch; a window that paints nothing
    // (a desktop that never maps it) still gets it a moment later.
    m_mainWindow->centralWidget()->installEventFilter(this);
    // The timer is not cancelled when the paint comes first; finishLaunching() ignores the second
    // call.
    QTimer::singleShot(kLaunchFallbackMs, this, &Orvel_macOSApp::finishLaunching);
    DisplayPacer::pace(m_mainWindow.get());
    // Its heaviest pictures (the globe) are drawn aside, so the first frame comes in one short turn.
    ui::Environment::setDrawsAside(m_mainWindow.get(), true);
    // Shown after the filter is installed, or the first paint could slip past it.
    m_mainWindow->show();
    m_menuBarExtra->trayIcon().show();
}

bool Orvel_macOSApp::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Paint && watched == m_mainWindow->centralWidget()) {
        watched->removeEventFilter(this);
        // A filter sees the event before the widget does. Queuing the call lets this paint finish
        // first; a direct call would put the launch work ahead of the frame.
        QMetaObject::invokeMethod(this, &Orvel_macOSApp::finishLaunching, Qt::QueuedConnection);
    }
    return QObject::eventFilter(watched, event);
}

void Orvel_macOSApp::finishLaunching()
{
    // Both the first paint and the timer arrive here; whichever is first does the work.
    if (m_launchFinished)
        return;
    m_launchFinished = true;
    // What the first frame held back: keychain work, TLS and the cached server list.
    platform::Keychain::releaseAsks();
    SecureTransport::releaseSetUp();
    // All three releases come before the delegate's launch, because that launch ends by starting
    // auto-connect.
    m_serverManager->releaseStoredList();
    m_delegate->applicationDidFinishLaunching();
    // The delegate may just have queued the closing of the window for a start in the tray. A
    // quantum-safe link sets pendingQuantumSafe right here, before that queued call runs, and so
    // keeps the window open.
    if (!m_launchURLs.isEmpty())
        m_delegate->openURLs(m_launchURLs);
    if (m_parts.offerCrashReports)
        m_parts.offerCrashReports(m_mainWindow.get());
}

void Orvel_macOSApp::showAbout()
{
    // open() returns at once, so the box lives on the heap and deletes itself when closed; the
    // parent window deletes it if it goes first.
    auto* box = new QMessageBox(m_mainWindow.get());
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowTitle(L10n(QStringLiteral("menuAboutItem")));
    box->setTextFormat(Qt::PlainText);
    // The version fills the first placeholder of the translated text.
    box->setText(L10n(QStringLiteral("menuAboutText"), l10n::localizable, {AppModel::appVersion()}));
    box->open();
}
