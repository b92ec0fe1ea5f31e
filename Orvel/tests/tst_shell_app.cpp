// The application object: the order of start-up and what each step leaves behind, the application
// menu with its keys, the theme switch, the tray and its popup, and a closed window that keeps
// the app running.
#include "ShellFakes.h"

#include "shell/AppCommands.h"
#include "menu/LanguageMenuPicker.h"
#include "shell/MacAppDelegate.h"
#include "main/MainWindow.h"
#include "shell/MenuBarExtra.h"
#include "shell/Orvel_macOSApp.h"
#include "shell/DockIconController.h"
#include "resources/ShellImages.h"
#include "shell/TrayPopupHost.h"
#include "tray/MenuBarView.h"
#include "main/WindowRouting.h"
#include "updater/DirectUpdater.h"

#include <AnalyticsManagerSpy.h>
#include <AppAnalytics.h>
#include <ColorSchemeManager.h>
#include <api/MainBundle.h>
#include <connection/TunnelProviderOverride.h>
#include <extension/SystemExtensionGatedConnector.h>
#include <platform/Clock.h>
#include <platform/NotificationCenter.h>
#include <session/AnalyticsServer.h>
#include <trackers/UpdateTracker.h>

#include <DriftingMeshBackground.h>

#include <QApplication>
#include <QMenu>
#include <QMenuBar>
#include <QSystemTrayIcon>
#include <QtTest>

namespace {

// Counts the timer events of every object of the application while it lives.
class TimerEventCounter : public QObject {
public:
    // A filter installed on the application object sees each event of the main thread's objects
    // before its receiver does, so one counter covers widgets, animations and plain timers alike.
    // Qt drops the filter by itself when the counter is destroyed.
    TimerEventCounter() { qApp->installEventFilter(this); }
    // Timeouts are counted, not objects: a timer that fires three times adds its receiver's class
    // name three times.
    int count() const { return int(m_receivers.size()); }
    void reset() { m_receivers.clear(); }
    QString describe() const { return QStringLiteral("timer events: ") + m_receivers.join(QLatin1Char(' ')); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // The class name is copied out at once because the receiver may be gone by the time
        // describe() is called.
        if (event->type() == QEvent::Timer)
            m_receivers.append(QString::fromLatin1(watched->metaObject()->className()));
        // Returning false passes the event on. Returning true would swallow the timers and stop
        // the very animation being measured.
        return false;
    }

private:
    QStringList m_receivers;
};

} // namespace

// Each test that needs the application builds a complete one through start(), with the outside
// parts replaced by recorders and fakes. The placement and state tables call static functions and
// need no application.
class TestShellApp : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void startsInOrder();
    void applicationMenuEntriesAndKeys();
    void settingsEntryFollowsSignIn();
    void themeSwitchFlipsSchemeAndReports();
    void closingMainWindowKeepsAppInTray();
    void withoutTrayClosingMainWindowQuits();
    void windowIconCarriesStatusRing();
    void trayPanelCatchesUpWhenOpened();
    void trayShowsState_data();
    void trayShowsState();
    void popupPlacement_data();
    void popupPlacement();

private:
    // The parts given to the application capture this fixture and point into it, so the result
    // must be destroyed before cleanup() runs. Holding it in a local of the test function ensures
    // that.
    std::unique_ptr<Orvel_macOSApp> start();

    ShellTestHome m_home;
    std::unique_ptr<platform::ScopedFakeClock> m_clock;
    std::unique_ptr<DirectUpdater> m_updater;
    QStringList m_seen; // what the start-up's outside parts saw when they ran
    // Shared with the fake connector, which the application owns. It lets a test change the
    // tunnel's status after the connector has been handed over; start() replaces it.
    std::shared_ptr<VPNConnectionStatus> m_tunnel;
    // Raised by the terminator that start() installs, so a quit is counted instead of ending the
    // test process.
    int m_quits = 0;
};

void TestShellApp::init()
{
    // Standard defaults outlast a single test, so what an earlier one stored, such as the last run
    // version, has to go before anything that is handed them is built.
    clearStandardDefaults();
    m_clock = std::make_unique<platform::ScopedFakeClock>();
    markNetworkPrefsApplied();
    m_updater = std::make_unique<DirectUpdater>(platform::UserDefaults::standard());
    m_seen.clear();
    m_quits = 0;
    // These are process-wide statics that start-up fills in. Clearing them first means that the
    // values startsInOrder() finds were put there by its own start().
    TunnelProviderOverride::bundleIdentifier.reset();
    TunnelProviderOverride::defaultsSuiteName.reset();
    TunnelProviderOverride::storesParametersInProfile = false;
    analytics::AnalyticsServer::setIsPersonal({});
}

void TestShellApp::cleanup()
{
    // Torn down in the reverse order of init(), so the fake clock is still in place while the
    // updater goes. The test's application is gone by now and no longer holds the updater's
    // pointer.
    m_updater.reset();
    m_clock.reset();
    // A static flag that changes the quit rule; left set, it would let a later test quit without
    // disconnecting.
    LanguageMenuPicker::isRelaunching = false;
    analytics::AnalyticsServer::setIsPersonal({});
}

// Constructing the object runs the start-up steps. launch() is a separate call, which tests that
// need the shown window or a finished launch make themselves.
std::unique_ptr<Orvel_macOSApp> TestShellApp::start()
{
    Orvel_macOSApp::Parts parts;
    parts.makeConnection = [this] {
        // If the connection were made before the override was set, the recorded text would end in
        // an empty name and the comparison in startsInOrder() would show it.
        m_seen << QStringLiteral("connection with provider %1").arg(TunnelProviderOverride::bundleIdentifier.value_or(QString()));
        auto connector = std::make_unique<FakeConnector>();
        // The handle is taken now because returning the connector gives up ownership of it.
        m_tunnel = connector->tunnel;
        return connector;
    };
    parts.configureCrashReporter = [this] { m_seen << QStringLiteral("crash reporter"); };
    // Recording is all this does, so the real updater stays unstarted; the disabled update entry
    // in the menu test relies on that.
    parts.startUpdater = [this] { m_seen << QStringLiteral("updater"); };
    // A plain pointer: the fixture keeps ownership, and the updater has to outlive the
    // application.
    parts.updater = [this] { return m_updater.get(); };
    parts.catalogue = [this] {
        m_seen << QStringLiteral("catalogue, personal test %1")
                      .arg(analytics::AnalyticsServer::isPersonal() ? QStringLiteral("set") : QStringLiteral("unset"));
        return offlineCatalogue();
    };
    parts.modelServices = quietModelServices();
    auto app = std::make_unique<Orvel_macOSApp>(std::move(parts));
    app->delegate().setTerminator([this] { ++m_quits; });
    // Fixed to true so that results don't depend on the desktop running the tests. A test may
    // replace it again before launch(), as withoutTrayClosingMainWindowQuits() does.
    app->delegate().setTrayAvailable([] { return true; });
    return app;
}

void TestShellApp::startsInOrder()
{
    // The version has to be in place before start(), because the update tracker stores it during
    // construction.
    MainBundle::Info info = MainBundle::info();
    info.shortVersion = QStringLiteral("3.1.4");
    MainBundle::setInfo(info);

    const auto app = start();
    // Put back before the first check, since a failing QCOMPARE leaves the function at once and
    // would carry the changed version into later tests.
    MainBundle::reset();
    // The order carries dependencies: the provider override precedes the connection, the colour
    // scheme suite precedes its manager, and the personal server test precedes the catalogue.
    const QStringList expected{
        "delegate", "tunnelProviderOverride", "colorSchemeSuite", "fonts", "colorSchemeManager", "theme",
        "connection", "extensionActivator", "gatedConnector", "crashReporter", "analytics", "extensionReactivation",
        "updater", "personalServerTest", "analyticsSession", "shortVersion", "updateTracker", "serverCatalogue",
        "model", "keepModelAndTheme", "sharedModel", "connectSound"};
    QCOMPARE(app->startupSteps(), expected);
    // A second witness to the order. startupSteps() is the application's own account, while these
    // lines were written by the parts as they were called, with the state they found.
    QCOMPARE(m_seen, (QStringList{"connection with provider com.quenlo.orvel.direct.tunnel", "crash reporter",
                                  "updater", "catalogue, personal test set"}));

    // What the steps leave behind.
    QCOMPARE(TunnelProviderOverride::defaultsSuiteName, std::optional<QString>("KQ7R2ZX4WT.com.quenlo.orvel.direct"));
    QVERIFY(TunnelProviderOverride::storesParametersInProfile);
    QCOMPARE(design::ColorSchemeManager::defaultsSuiteName(), QStringLiteral("KQ7R2ZX4WT.com.quenlo.orvel.direct"));
    QCOMPARE(MacAppDelegate::sharedModel.data(), &app->model());
    // The model must hold the gate that waits for the system extension, not the bare fake
    // connector returned by makeConnection.
    QVERIFY(dynamic_cast<SystemExtensionGatedConnector*>(&app->model().connector()));
    // Under the test runner sending is off: the model reports to the process-wide (do-nothing) facade.
    QCOMPARE(app->model().analytics(), analytics::AppAnalytics::shared());
    QCOMPARE(platform::UserDefaults::standard().string(analytics::UpdateTracker::lastRunVersionKey()),
             std::optional<QString>("3.1.4"));
    QCOMPARE(&app->model().theme(), &app->theme());
    QCOMPARE(WindowRouting::mainWindow(), &app->mainWindow());
    // Qt's default is to quit when the last window closes, which would bypass both the tray and
    // the delegate's quit rule.
    QVERIFY(QApplication::quitOnLastWindowClosed() == false);
}

void TestShellApp::applicationMenuEntriesAndKeys()
{
    const auto app = start();
    const QList<QAction*> topLevel = app->mainWindow().menuBar()->actions();
    QCOMPARE(topLevel.size(), 1);
    QCOMPARE(topLevel.first()->menu(), app->commands().menu());

    QStringList entries;
    // Each entry becomes one string, its text followed by a space and its key, so order, wording
    // and keys are compared together. actions() returns hidden entries too, so visibility plays no
    // part here.
    for (QAction* action : app->commands().menu()->actions()) {
        if (action->isSeparator())
            entries << QStringLiteral("-");
        else
            entries << action->text() + (action->shortcut().isEmpty() ? QString() : QLatin1Char(' ') + action->shortcut().toString());
    }
    QCOMPARE(entries, (QStringList{"About Orvel", "Check for Updates…", "-", "Settings… Ctrl+,", "-", "Language", "-",
                                   "Hide Orvel Ctrl+H", "Dark Theme Ctrl+Shift+D", "-", "Quit Orvel Ctrl+Q"}));
    // With Qt's default context a key works just in the window that holds the menu; the
    // application context makes it work from the other windows as well.
    for (QAction* action : app->commands().menu()->actions()) {
        if (!action->shortcut().isEmpty())
            QCOMPARE(action->shortcutContext(), Qt::ApplicationShortcut);
    }
    // The updater has not started: no check yet.
    QVERIFY(!app->commands().checkForUpdatesAction()->isEnabled());

    // Quit goes through the quit rule: with the tunnel up, it waits for the disconnect.
    *m_tunnel = VPNConnectionStatus::connected;
    app->commands().quitAction()->trigger();
    QVERIFY(app->delegate().isTerminationPending());
    // The longest the quit may wait: 200 ms, then 24 × 200 ms, then 300 ms, which is 5300 ms. The
    // quit is due by then whether or not the tunnel has reported down.
    m_clock->clock.advance(std::chrono::milliseconds(5300));
    QCOMPARE(m_quits, 1);
}

void TestShellApp::settingsEntryFollowsSignIn()
{
    const auto app = start();
    app->launch();
    QTRY_VERIFY(app->isLaunchFinished());
    QAction* settings = app->commands().settingsAction();
    QTRY_VERIFY(!settings->isVisible());
    // The test changes nothing but the model. The menu entry follows on a later turn of the event
    // loop, which QTRY_VERIFY keeps running.
    app->model().setIsLoggedIn(true);
    QTRY_VERIFY(settings->isVisible());

    // The entry brings the window back on the menu page.
    app->mainWindow().close();
    QObject context;
    int menuPosts = 0;
    // Added after the window was closed and just before the trigger, so the count covers this one
    // request.
    platform::NotificationCenter::defaultCenter().addObserver(WindowRouting::openMenu, &context,
                                                              [&menuPosts](const platform::Notification&) { ++menuPosts; });
    settings->trigger();
    QVERIFY(app->mainWindow().isVisible());
    QCOMPARE(menuPosts, 1);
    // The root view took the request (the window being shown or the notification, whichever came first).
    QVERIFY(!WindowRouting::pendingMenu);
}

void TestShellApp::themeSwitchFlipsSchemeAndReports()
{
    const auto app = start();
    auto spy = std::make_shared<analytics::AnalyticsManagerSpy>();
    const auto saved = analytics::AppAnalytics::shared();
    // Swapped in after start(), so start-up events stay out of the exact count below. The switch
    // reaches the spy because it asks for the shared facade when triggered.
    analytics::AppAnalytics::setShared(spy);

    QAction* theme = app->commands().themeAction();
    // The starting scheme is read, not assumed, and each later expectation is stated relative to
    // it.
    const bool wasDark = app->theme().isDark();
    // The entry names the theme it would switch to, not the current one: while dark it reads
    // "Light Theme".
    QCOMPARE(theme->text(), wasDark ? QStringLiteral("Light Theme") : QStringLiteral("Dark Theme"));
    theme->trigger();
    // The theme follows its manager one turn later.
    QTRY_COMPARE(app->theme().isDark(), !wasDark);
    QCOMPARE(theme->text(), wasDark ? QStringLiteral("Dark Theme") : QStringLiteral("Light Theme"));
    theme->trigger();
    QTRY_COMPARE(app->theme().isDark(), wasDark);

    const auto events = spy->events();
    QCOMPARE(int(events.size()), 2);
    QCOMPARE(events.at(0).event.rawValue, QStringLiteral("feature_toggled"));
    QCOMPARE(events.at(0).parameters->value(QStringLiteral("feature")), analytics::AnalyticsValue(QStringLiteral("dark_theme")));
    // The event carries the state after the switch. Starting from light, the first event says true
    // and the second, from switching back, says false.
    QCOMPARE(events.at(0).parameters->value(QStringLiteral("on")), analytics::AnalyticsValue(!wasDark));
    QCOMPARE(events.at(1).parameters->value(QStringLiteral("on")), analytics::AnalyticsValue(wasDark));
    analytics::AppAnalytics::setShared(saved);
}

void TestShellApp::closingMainWindowKeepsAppInTray()
{
    const auto app = start();
    app->launch();
    QTRY_VERIFY(app->isLaunchFinished());
    QVERIFY(app->mainWindow().isVisible());
    QVERIFY(app->menuBarExtra().trayIcon().isVisible());
    QVERIFY(qobject_cast<design::DriftingMeshBackground*>(app->mainWindow().centralWidget()));
    // Past the launch's fallback moment, the shown window's drift is all that fires.
    QTest::qWait(1200);
    TimerEventCounter timers;
    QTest::qWait(1200);
    // This check gives the later zero its meaning: it proves that the counter does see the drift's
    // timers. Without it a counter that saw nothing would pass.
    QTRY_VERIFY2(timers.count() >= 2, qPrintable(timers.describe()));

    QVERIFY(app->mainWindow().close());
    // Lets work queued by the close run before the counter is reset, so that it isn't charged to
    // the quiet period.
    QCoreApplication::processEvents();
    QVERIFY(!app->mainWindow().isVisible());
    QVERIFY(app->menuBarExtra().trayIcon().isVisible());
    QCOMPARE(m_quits, 0);
    // In the tray the app sits still: not one timer fires.
    timers.reset();
    // Real time, which the fake clock doesn't affect, and as long as the wait with the window
    // shown, so the two counts can be compared.
    QTest::qWait(1200);
    QVERIFY2(timers.count() == 0, qPrintable(timers.describe()));

    // Another start of the app (or the tray's "Show Orvel") brings it back.
    app->menuBarExtra().contextMenu()->actions().first()->trigger();
    QVERIFY(app->mainWindow().isVisible());
}

void TestShellApp::withoutTrayClosingMainWindowQuits()
{
    const auto app = start();
    app->delegate().setTrayAvailable([] { return false; });
    app->launch();
    QTRY_VERIFY(app->isLaunchFinished());
    app->mainWindow().close();
    // Checked without running the event loop: with the tunnel down, the quit happens within
    // close() itself.
    QCOMPARE(m_quits, 1);
}

void TestShellApp::windowIconCarriesStatusRing()
{
    // The app's own artwork has the green ring the status ring is found by.
    const QImage icon = ShellImages::icon(QStringLiteral("AppIcon")).pixmap(512, 512).toImage();
    // An empty result means that no ring was found in the artwork, and then there would be no
    // place to draw the status colour.
    QVERIFY(DockIconController::ringGeometry(icon).has_value());

    const auto app = start();
    app->launch();
    QTRY_VERIFY(app->delegate().dockIcon());
    // Disconnected: once the status icon is made, the ring of the main window's icon is red, not
    // green (a point on the ring, right of the centre); the other windows keep the app's icon.
    QCOMPARE(app->delegate().dockIcon()->state(), ConnectionState::disconnected);
    // In a 256-pixel square the centre is at 128,128, so this point lies 75 pixels to its right.
    // Red and green are compared with each other, which leaves room for shading and smoothed
    // edges.
    const auto ringOf = [](const QIcon& icon) { return icon.pixmap(256, 256).toImage().pixelColor(203, 128); };
    // Asks the window for its icon on each call. A QIcon kept from before would go on showing the
    // old ring while QTRY_VERIFY2 retries.
    const auto ring = [&] { return ringOf(app->mainWindow().windowIcon()); };
    QTRY_VERIFY2(ring().red() > ring().green(), qPrintable(ring().name()));
    QVERIFY(ringOf(app->trayPopup().windowIcon()).green() > ringOf(app->trayPopup().windowIcon()).red());
}

// The tray's panel keeps its rows while closed and shows what changed meanwhile when it opens,
// sized for the rows it opens with.
void TestShellApp::trayPanelCatchesUpWhenOpened()
{
    const auto app = start();
    app->launch();
    TrayPopupHost& popup = app->trayPopup();
    auto* panel = qobject_cast<MenuBarView*>(popup.content());
    QVERIFY(panel);
    const QStringList before = panel->rowNames();
    const QSize closedSize = popup.size();
    // Flipping the value, whatever it was, guarantees a real change for the closed panel to miss.
    app->model().setIsLoggedIn(!app->model().isLoggedIn());
    QCoreApplication::processEvents();
    QCOMPARE(panel->rowNames(), before);

    // An icon at the foot of the screen: the panel opens above it, placed by its new height.
    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    // The icon is 22 pixels high and starts 30 above the bottom edge, which leaves no room for the
    // panel underneath.
    const QRect icon(available.center().x(), available.bottom() - 30, 22, 22);
    popup.showAt(icon);
    QVERIFY(panel->rowNames() != before);
    QVERIFY(popup.size() != closedSize);
    QCOMPARE(popup.size(), popup.sizeHint());
    // QRect::bottom() is the last row inside the rectangle, hence the extra 1. A 400-high popup
    // over an icon at 774 starts at 374 - gap and ends at 773 - gap.
    QCOMPARE(popup.geometry().bottom(), icon.top() - TrayPopupHost::gap - 1);
    popup.hide();
}

void TestShellApp::trayShowsState_data()
{
    QTest::addColumn<ConnectionState>("state");
    QTest::addColumn<QString>("image");
    QTest::addColumn<QString>("label");
    QTest::newRow("disconnected") << ConnectionState::disconnected << "trayShieldDisconnected" << "statusDisconnected";
    // Connecting shares the disconnected shield, so the label is what tells the two apart.
    QTest::newRow("connecting") << ConnectionState::connecting << "trayShieldDisconnected" << "statusConnecting";
    QTest::newRow("connected") << ConnectionState::connected << "trayShieldConnected" << "statusConnected";
}

void TestShellApp::trayShowsState()
{
    QFETCH(ConnectionState, state);
    QFETCH(QString, image);
    QFETCH(QString, label);
    QCOMPARE(MenuBarExtra::imageName(state), image);
    QCOMPARE(MenuBarExtra::statusKey(state), label);
    QVERIFY(!ShellImages::icon(image).isNull());
}

void TestShellApp::popupPlacement_data()
{
    QTest::addColumn<QRect>("icon");
    QTest::addColumn<QPoint>("cursor");
    QTest::addColumn<QPoint>("expected");
    // Expected x centres the popup on the icon. QRect::center() of 500 to 521 is 510, and 510 -
    // 150 gives 360. The gap is read from the class so that the rows follow a change to it.
    const int gap = TrayPopupHost::gap;
    // Screen 0,0 1000x800 with a panel at the top (y 0-30); the popup is 300x400.
    QTest::newRow("under an icon at the top") << QRect(500, 4, 22, 22) << QPoint() << QPoint(360, 26 + gap);
    // Below the icon the popup would reach 796 + gap + 400, past the area's end at 800, so it goes
    // above instead.
    QTest::newRow("over an icon at the bottom") << QRect(500, 774, 22, 22) << QPoint() << QPoint(360, 774 - gap - 400);
    // The icon's centre is 1000, which would put the left edge at 850. It is pulled back to 1000 -
    // 300 = 700.
    QTest::newRow("kept inside at the right edge") << QRect(990, 4, 22, 22) << QPoint() << QPoint(700, 26 + gap);
    QTest::newRow("near the pointer without an icon") << QRect() << QPoint(200, 100) << QPoint(50, 100 + gap);
    QTest::newRow("above the pointer near the bottom") << QRect() << QPoint(200, 700) << QPoint(50, 700 - gap - 400);
    // Both coordinates are clamped: 5 - 150 is left of the screen and becomes 0, and 5 + gap is
    // still under the panel and becomes 30.
    QTest::newRow("pointer in a corner") << QRect() << QPoint(5, 5) << QPoint(0, 30);
}

void TestShellApp::popupPlacement()
{
    QFETCH(QRect, icon);
    QFETCH(QPoint, cursor);
    QFETCH(QPoint, expected);
    // The usable area runs from y 30 to 800. Passing it in makes the result independent of the
    // real screen.
    const QRect available(0, 30, 1000, 770);
    QCOMPARE(TrayPopupHost::placement(QSize(300, 400), icon, cursor, available), expected);
}

QTEST_MAIN(TestShellApp)
#include "tst_shell_app.moc"
