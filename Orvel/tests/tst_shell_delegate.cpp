// The application delegate: the Command (Ctrl) key table, the application menu's visibility, the
// "orvel" link, the start-in-tray rule and the quit rule with its bounded disconnect.
#include "ShellFakes.h"

#include "shell/MacAppDelegate.h"
#include "shell/QuitSignals.h"
#include "main/WindowRouting.h"
#include "menu/LanguageMenuPicker.h"

#include <AnalyticsManagerSpy.h>
#include <platform/Clock.h>
#include <platform/NotificationCenter.h>

#include <QApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QMenuBar>
#include <QtTest>

#include <csignal>

using namespace std::chrono_literals;

namespace {

// A focusable view with the edit slots a text field has; records which ran.
class EditTarget : public QWidget {
    Q_OBJECT
public:
    // Holds the slot names in call order, so a key that ran two actions would show up as well as
    // one that ran none.
    QStringList ran;
public Q_SLOTS:
    // The base class is a plain QWidget with no edit functions, so the delegate can reach these
    // just by name through Qt's meta-object system. The names must therefore stay as the key table
    // expects them.
    void cut() { ran << QStringLiteral("cut"); }
    void copy() { ran << QStringLiteral("copy"); }
    void paste() { ran << QStringLiteral("paste"); }
    void selectAll() { ran << QStringLiteral("selectAll"); }
    void undo() { ran << QStringLiteral("undo"); }
    void redo() { ran << QStringLiteral("redo"); }
};

} // namespace

// Drives the delegate directly, without the application object: init() builds a model on fakes and
// publishes it through the static pointer the delegate reads.
class TestShellDelegate : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void keyTable_data();
    void keyTable();
    void closeAndMinimiseKeysActOnTheFocusedWindow();
    void keysReachTheTableBeforeTheFocusedView();
    void terminationSignalQuitsThroughTheQuitRule();
    void menuShowsOnlyApplicationMenuAndSettingsWhileSignedIn();
    void links_data();
    void links();
    void startInTrayClosesMainWindowUnlessAskedOtherwise_data();
    void startInTrayClosesMainWindowUnlessAskedOtherwise();
    void launchWithoutModelDoesNothing();
    void quitWhileDownIsImmediate();
    void quitWhileConnectedDisconnectsFirst();
    void quitWaitIsBounded();
    void quitAfterLanguageRelaunchIsImmediate();
    void quitWithAlwaysOnStillDisconnects();

private:
    ShellTestHome m_home;
    // The order of these members matters: the model refers to the theme and the catalogue, and the
    // delegate works on the model. cleanup() releases them in reverse.
    std::unique_ptr<platform::ScopedFakeClock> m_clock;
    std::unique_ptr<MacTheme> m_theme;
    std::unique_ptr<ServerManager> m_catalogue;
    std::unique_ptr<AppModel> m_model;
    std::unique_ptr<MacAppDelegate> m_delegate;
    FakeConnector m_connector; // the handles; the model owns the object
    int m_quits = 0;
};

void TestShellDelegate::init()
{
    clearStandardDefaults();
    m_clock = std::make_unique<platform::ScopedFakeClock>();
    // The standard defaults are one process-wide object handed out by reference, so the shared
    // pointer gets a deleter that does nothing; the usual one would destroy an object it doesn't
    // own.
    m_theme = std::make_unique<MacTheme>(std::make_unique<design::ColorSchemeManager>(
        std::shared_ptr<platform::UserDefaults>(&platform::UserDefaults::standard(), [](auto*) {})));
    markNetworkPrefsApplied();
    m_catalogue = std::make_unique<ServerManager>(offlineCatalogue());
    auto connector = std::make_unique<FakeConnector>();
    // The handles are copied before the connector is moved into the model, because the local
    // pointer is null afterwards. Through them the tests set the tunnel's status and read the call
    // log.
    m_connector.log = connector->log;
    m_connector.tunnel = connector->tunnel;
    m_connector.goesDown = connector->goesDown;
    m_model = std::make_unique<AppModel>(std::move(connector), *m_catalogue, m_catalogue.get(), m_catalogue.get(),
                                         *m_theme, std::make_shared<analytics::AnalyticsManagerSpy>(),
                                         quietModelServices());
    // The delegate looks this pointer up when it needs the model, which is why
    // launchWithoutModelDoesNothing() can clear it after the delegate has been built.
    MacAppDelegate::sharedModel = m_model.get();
    // Both flags are static and would otherwise carry a relaunch or an unopened link from one test
    // into the next.
    LanguageMenuPicker::isRelaunching = false;
    WindowRouting::pendingQuantumSafe = false;
    m_delegate = std::make_unique<MacAppDelegate>();
    m_quits = 0;
    // Stands in for ending the process. terminate() is static and still arrives here, because it
    // finds the delegate made above.
    m_delegate->setTerminator([this] { ++m_quits; });
    m_delegate->setTrayAvailable([] { return true; });
}

void TestShellDelegate::cleanup()
{
    // The delegate goes first because it uses the model, and the model goes before the catalogue
    // and theme it was given by reference.
    m_delegate.reset();
    m_model.reset();
    m_catalogue.reset();
    m_theme.reset();
    m_clock.reset();
    LanguageMenuPicker::isRelaunching = false;
    WindowRouting::pendingQuantumSafe = false;
}

void TestShellDelegate::keyTable_data()
{
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<int>("key");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("signedIn");
    QTest::addColumn<bool>("hasServer");
    QTest::addColumn<bool>("handled");
    QTest::addColumn<QString>("effect");

    // Plain integers, so that combinations can be added up and passed through an int column;
    // keyTable() turns them back into modifiers.
    const int ctrl = Qt::ControlModifier;
    const int shift = Qt::ShiftModifier;
    // The text here is the control character that such a press can carry, and in the next row it
    // is a capital letter. Both must copy, so the match has to be made on the key, not on its
    // text.
    QTest::newRow("Ctrl+C copies") << ctrl << int(Qt::Key_C) << "\x03" << false << false << true << "copy";
    QTest::newRow("Ctrl+C with Caps Lock") << ctrl << int(Qt::Key_C) << "C" << false << false << true << "copy";
    QTest::newRow("Ctrl+X cuts") << ctrl << int(Qt::Key_X) << "" << false << false << true << "cut";
    QTest::newRow("Ctrl+V pastes") << ctrl << int(Qt::Key_V) << "" << false << false << true << "paste";
    QTest::newRow("Ctrl+A selects all") << ctrl << int(Qt::Key_A) << "" << false << false << true << "selectAll";
    QTest::newRow("Ctrl+Z undoes") << ctrl << int(Qt::Key_Z) << "" << false << false << true << "undo";
    QTest::newRow("Ctrl+Shift+Z redoes") << ctrl + shift << int(Qt::Key_Z) << "" << false << false << true << "redo";
    // Signed in and with a server, plain Ctrl+K would connect. The row therefore proves that Shift
    // is not simply ignored.
    QTest::newRow("Ctrl+Shift+K is not a key") << ctrl + shift << int(Qt::Key_K) << "" << true << true << false << "";
    QTest::newRow("Meta+Ctrl+C is not a key") << ctrl + int(Qt::MetaModifier) << int(Qt::Key_C) << "" << false << false
                                              << false << "";
    QTest::newRow("Alt+Ctrl+C is not a key") << ctrl + int(Qt::AltModifier) << int(Qt::Key_C) << "" << false << false
                                             << false << "";
    // Both conditions are met here, so the missing Ctrl is the one reason left for the key to pass
    // through.
    QTest::newRow("C alone is typing") << 0 << int(Qt::Key_C) << "c" << true << true << false << "";
    QTest::newRow("Ctrl+K connects") << ctrl << int(Qt::Key_K) << "" << true << true << true << "connect";
    // Handled although nothing happens: once the user is signed in the key belongs to the table,
    // and the focused view must not get it.
    QTest::newRow("Ctrl+K without a server is swallowed") << ctrl << int(Qt::Key_K) << "" << true << false << true << "";
    // A server is selected, yet the key passes on, so being signed in decides first whether the
    // key is taken at all.
    QTest::newRow("Ctrl+K signed out passes") << ctrl << int(Qt::Key_K) << "" << false << true << false << "";
    // No server is selected in this row or the next; opening these pages needs a signed-in user
    // and nothing more.
    QTest::newRow("Ctrl+L opens servers") << ctrl << int(Qt::Key_L) << "" << true << false << true << "orvelOpenServers";
    QTest::newRow("Ctrl+I opens the IP test") << ctrl << int(Qt::Key_I) << "" << true << false << true << "orvelOpenTestIP";
    QTest::newRow("Ctrl+L signed out passes") << ctrl << int(Qt::Key_L) << "" << false << false << false << "";
    QTest::newRow("Ctrl+J is no key") << ctrl << int(Qt::Key_J) << "" << true << true << false << "";
}

void TestShellDelegate::keyTable()
{
    QFETCH(int, modifiers);
    QFETCH(int, key);
    QFETCH(QString, text);
    QFETCH(bool, signedIn);
    QFETCH(bool, hasServer);
    QFETCH(bool, handled);
    QFETCH(QString, effect);

    m_model->setIsLoggedIn(signedIn);
    m_model->setSelectedServer(hasServer ? AppModel::OptionalServer(testServer()) : std::nullopt);
    EditTarget target;
    target.setFocusPolicy(Qt::StrongFocus);
    target.show();
    // A widget gets the keyboard focus just in an active window, and the window system may grant
    // that late, so the focus is awaited before the key is tried.
    QApplication::setActiveWindow(&target);
    target.setFocus();
    QTRY_COMPARE(QApplication::focusWidget(), &target);

    QStringList posted;
    auto& center = platform::NotificationCenter::defaultCenter();
    for (const QString& name : {WindowRouting::openServers, WindowRouting::openTestIP})
        center.addObserver(name, &target, [&posted](const platform::Notification& n) { posted << n.name; });

    // Handed straight to the delegate instead of being sent through Qt, so that its answer, taken
    // or passed on, can be checked.
    const QKeyEvent event(QEvent::KeyPress, key, Qt::KeyboardModifiers(modifiers), text);
    QCOMPARE(m_delegate->handleKeyEquivalent(event), handled);

    // Slots, notifications and connects end up in one list, so an unexpected extra effect fails
    // the row just as a missing one does.
    QStringList effects = target.ran + posted;
    if (m_connector.log->connects > 0)
        effects << QStringLiteral("connect");
    // An empty effect stands for an empty list. A list holding one empty string would not compare
    // equal to it.
    QCOMPARE(effects, effect.isEmpty() ? QStringList() : QStringList{effect});
}

void TestShellDelegate::closeAndMinimiseKeysActOnTheFocusedWindow()
{
    QWidget plain;
    plain.setFocusPolicy(Qt::StrongFocus);
    plain.show();
    QApplication::setActiveWindow(&plain);
    plain.setFocus();
    QTRY_COMPARE(QApplication::focusWidget(), &plain);
    // A view without edit actions lets the key pass on.
    QVERIFY(!m_delegate->handleKeyEquivalent(QKeyEvent(QEvent::KeyPress, Qt::Key_C, Qt::ControlModifier)));
    QVERIFY(m_delegate->handleKeyEquivalent(QKeyEvent(QEvent::KeyPress, Qt::Key_M, Qt::ControlModifier)));
    // Minimising goes through the window system and may take a few turns, unlike the close further
    // down, which is checked at once.
    QTRY_VERIFY(plain.isMinimized());
    plain.showNormal();
    // The key acts on the focused window, so the restored one has to be made active again before
    // Ctrl+W.
    QApplication::setActiveWindow(&plain);
    QVERIFY(m_delegate->handleKeyEquivalent(QKeyEvent(QEvent::KeyPress, Qt::Key_W, Qt::ControlModifier)));
    QVERIFY(!plain.isVisible());
    QCOMPARE(m_quits, 0); // closing a window never quits
}

void TestShellDelegate::keysReachTheTableBeforeTheFocusedView()
{
    m_model->setIsLoggedIn(true);
    // Launching comes first because the presses below travel through Qt's own delivery and are not
    // given to handleKeyEquivalent() by the test.
    m_delegate->applicationDidFinishLaunching();
    EditTarget target;
    target.setFocusPolicy(Qt::StrongFocus);
    target.show();
    QApplication::setActiveWindow(&target);
    target.setFocus();
    QTRY_COMPARE(QApplication::focusWidget(), &target);
    int servers = 0;
    platform::NotificationCenter::defaultCenter().addObserver(WindowRouting::openServers, &target,
                                                              [&servers](const platform::Notification&) { ++servers; });
    QTest::keyClick(&target, Qt::Key_L, Qt::ControlModifier);
    // Exactly one, although a click is both a press and a release: the key must not act twice.
    QCOMPARE(servers, 1);
    QTest::keyClick(&target, Qt::Key_A, Qt::ControlModifier);
    // A plain QWidget does nothing with Ctrl+A, so the slot can have run just because the table
    // called it.
    QCOMPARE(target.ran, QStringList{QStringLiteral("selectAll")});
}

void TestShellDelegate::terminationSignalQuitsThroughTheQuitRule()
{
    QuitSignals signals;
    // Has to hold before the signal is raised. With no handler in place, SIGTERM would end the
    // test process, and a failing QVERIFY returns before that.
    QVERIFY(signals.isInstalled());
    *m_connector.tunnel = VPNConnectionStatus::connected;
    ::raise(SIGTERM);
    // The signal is acted on from the event loop, not inside the handler, so the quit becomes
    // pending a little later.
    QTRY_VERIFY(m_delegate->isTerminationPending());
    QCOMPARE(m_connector.log->disconnects, 1);
    // A second signal while the disconnect runs changes nothing.
    ::raise(SIGTERM);
    QCoreApplication::processEvents();
    QCOMPARE(m_connector.log->disconnects, 1);
    // The fake tunnel is down straight after the disconnect, so the short path applies: 200 ms and
    // then 300 ms.
    m_clock->clock.advance(500ms);
    QCOMPARE(m_quits, 1);
}

void TestShellDelegate::menuShowsOnlyApplicationMenuAndSettingsWhileSignedIn()
{
    QMenuBar bar;
    QMenu* app = bar.addMenu(QStringLiteral("Orvel"));
    app->addAction(QStringLiteral("About"));
    // The delegate receives just the menu bar, so it has to recognise this entry by what the entry
    // itself carries: its text and the Ctrl+comma key.
    QAction* settings = app->addAction(QStringLiteral("Settings"));
    settings->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Comma));
    // The line after Settings has to come and go with it, or signed-out users would see a divider
    // that belongs to a hidden entry.
    QAction* divider = app->addSeparator();
    app->addAction(QStringLiteral("Quit"));
    QMenu* edit = bar.addMenu(QStringLiteral("Edit"));
    m_delegate->setMenuBar(&bar);

    m_delegate->applicationDidFinishLaunching();
    // Checked without waiting: the launch call applies the visibility rules before it returns.
    QVERIFY(!edit->menuAction()->isVisible());
    QVERIFY(!settings->isVisible());
    QVERIFY(!divider->isVisible());
    QVERIFY(app->menuAction()->isVisible());

    m_model->setIsLoggedIn(true);
    QTRY_VERIFY(settings->isVisible());
    QTRY_VERIFY(divider->isVisible());

    // A menu added later is hidden on the next turn.
    QMenu* view = bar.addMenu(QStringLiteral("View"));
    QTRY_VERIFY(!view->menuAction()->isVisible());

    m_model->setIsLoggedIn(false);
    QTRY_VERIFY(!settings->isVisible());
    // No wait of its own, because the divider is hidden in the same pass as the entry above it.
    QVERIFY(!divider->isVisible());
}

void TestShellDelegate::links_data()
{
    QTest::addColumn<QStringList>("urls");
    QTest::addColumn<int>("opened");
    QTest::newRow("quantum-safe") << QStringList{"orvel://quantum-safe"} << 1;
    // QUrl turns the scheme and host to lower case when it parses, so this link compares equal to
    // the one in the row before.
    QTest::newRow("capitals") << QStringList{"ORVEL://Quantum-Safe"} << 1;
    QTest::newRow("other host") << QStringList{"orvel://settings"} << 0;
    QTest::newRow("other scheme") << QStringList{"https://quantum-safe"} << 0;
    // The first text parses as a bare path and the second as a scheme with a path. Neither has a
    // host, so neither matches.
    QTest::newRow("no scheme or host") << QStringList{"quantum-safe", "orvel:quantum-safe"} << 0;
    // The unknown link is skipped, not taken as the end of the list, and the second match is
    // ignored, so the count is 1 and not 2.
    QTest::newRow("first of two acts") << QStringList{"orvel://x", "orvel://quantum-safe", "orvel://quantum-safe"} << 1;
}

void TestShellDelegate::links()
{
    QFETCH(QStringList, urls);
    QFETCH(int, opened);
    QObject context;
    int posts = 0;
    platform::NotificationCenter::defaultCenter().addObserver(WindowRouting::openQuantumSafe, &context,
                                                              [&posts](const platform::Notification&) { ++posts; });
    QList<QUrl> links;
    for (const QString& url : urls)
        links << QUrl(url);
    m_delegate->openURLs(links);
    // The flag is set at once, for a view that doesn't exist yet; the notification follows later
    // for one that does. No view takes the request here, so the flag stays set until cleanup().
    QCOMPARE(WindowRouting::pendingQuantumSafe, opened > 0);
    QCOMPARE(posts, 0); // the page opens on the next turn
    QCoreApplication::processEvents();
    QCOMPARE(posts, opened);
}

void TestShellDelegate::startInTrayClosesMainWindowUnlessAskedOtherwise_data()
{
    // The window closes when the first of these columns and the tray column are true and the two
    // between are false. Starting from the plain tray row, each of the last three rows changes one
    // condition and keeps the window.
    QTest::addColumn<bool>("startInTray");
    QTest::addColumn<bool>("showOnce");
    QTest::addColumn<bool>("linked");
    QTest::addColumn<bool>("tray");
    QTest::addColumn<bool>("visible");
    QTest::newRow("window start") << false << false << false << true << true;
    QTest::newRow("tray start") << true << false << false << true << false;
    QTest::newRow("tray start after language change") << true << true << false << true << true;
    QTest::newRow("tray start from a link") << true << false << true << true << true;
    QTest::newRow("tray start on a desktop without tray") << true << false << false << false << true;
}

void TestShellDelegate::startInTrayClosesMainWindowUnlessAskedOtherwise()
{
    QFETCH(bool, startInTray);
    QFETCH(bool, showOnce);
    QFETCH(bool, linked);
    QFETCH(bool, tray);
    QFETCH(bool, visible);
    m_delegate->setTrayAvailable([tray] { return tray; });
    m_model->setStartInMenuBar(startInTray);
    auto& defaults = platform::UserDefaults::standard();
    if (showOnce)
        defaults.set(MacAppDelegate::showWindowAtNextLaunchKey, true);
    QWidget main;
    // Nothing hands this window to the delegate; the object name is what marks it as the main one.
    main.setObjectName(QStringLiteral("main"));
    main.show();
    m_delegate->applicationDidFinishLaunching();
    // The link arrives after the launch call has returned but before the window would be closed.
    // It can still keep the window open because the decision is made on the later turn.
    if (linked)
        m_delegate->openURLs({QUrl(QStringLiteral("orvel://quantum-safe"))});
    QVERIFY(main.isVisible()); // closing waits for the next turn
    QCoreApplication::processEvents();
    QCOMPARE(main.isVisible(), visible);
    // The request holds for one launch, so the key must be gone afterwards, or each later start
    // would show the window too.
    QVERIFY(!defaults.contains(MacAppDelegate::showWindowAtNextLaunchKey));
    QCOMPARE(m_quits, 0);
}

void TestShellDelegate::launchWithoutModelDoesNothing()
{
    MacAppDelegate::sharedModel = nullptr;
    // Set so that the check below can tell whether the launch stopped early. Without a model the
    // request must remain stored and not be used up.
    platform::UserDefaults::standard().set(MacAppDelegate::showWindowAtNextLaunchKey, true);
    QMenuBar bar;
    bar.addMenu(QStringLiteral("Orvel"));
    QMenu* edit = bar.addMenu(QStringLiteral("Edit"));
    m_delegate->setMenuBar(&bar);
    m_delegate->applicationDidFinishLaunching();
    QVERIFY(edit->menuAction()->isVisible());
    QVERIFY(platform::UserDefaults::standard().contains(MacAppDelegate::showWindowAtNextLaunchKey));
    // Quitting without a model is immediate.
    MacAppDelegate::terminate();
    QCOMPARE(m_quits, 1);
}

void TestShellDelegate::quitWhileDownIsImmediate()
{
    // The first call asks for the rule's answer and the second carries it out, so both the reply
    // and the resulting quit are covered.
    QCOMPARE(m_delegate->applicationShouldTerminate(), MacAppDelegate::TerminateReply::now);
    MacAppDelegate::terminate();
    QCOMPARE(m_quits, 1);
    QCOMPARE(m_connector.log->disconnects, 0);
}

void TestShellDelegate::quitWhileConnectedDisconnectsFirst()
{
    *m_connector.tunnel = VPNConnectionStatus::connected;
    MacAppDelegate::terminate();
    QVERIFY(m_delegate->isTerminationPending());
    QCOMPARE(m_connector.log->disconnects, 1);
    QCOMPARE(m_quits, 0);
    // A second quit while the first waits changes nothing.
    MacAppDelegate::terminate();
    // Still one disconnect: a repeated quit joins the wait already running and doesn't restart it.
    QCOMPARE(m_connector.log->disconnects, 1);
    // The tunnel went down at once: 200 ms, then the final 300 ms.
    m_clock->clock.advance(499ms);
    // One millisecond short of 200 + 300, which together with the next step pins the delay
    // exactly.
    QCOMPARE(m_quits, 0);
    m_clock->clock.advance(1ms);
    QCOMPARE(m_quits, 1);
    QVERIFY(!m_delegate->isTerminationPending());
}

void TestShellDelegate::quitWaitIsBounded()
{
    *m_connector.tunnel = VPNConnectionStatus::connected;
    *m_connector.goesDown = false;
    // Asking for the reply is enough to start the disconnect and the wait; the quit below comes
    // without any call to terminate().
    QCOMPARE(m_delegate->applicationShouldTerminate(), MacAppDelegate::TerminateReply::later);
    // 200 ms + 24 × 200 ms + 300 ms, and no longer, even though the tunnel never reports down.
    m_clock->clock.advance(5299ms);
    QCOMPARE(m_quits, 0);
    m_clock->clock.advance(1ms);
    QCOMPARE(m_quits, 1);
}

void TestShellDelegate::quitAfterLanguageRelaunchIsImmediate()
{
    *m_connector.tunnel = VPNConnectionStatus::connected;
    // The relaunch flag outranks the tunnel's status: a connected tunnel would otherwise hold the
    // quit back.
    LanguageMenuPicker::isRelaunching = true;
    MacAppDelegate::terminate();
    QCOMPARE(m_quits, 1);
    QCOMPARE(m_connector.log->disconnects, 0); // the tunnel is left to the new instance
}

void TestShellDelegate::quitWithAlwaysOnStillDisconnects()
{
    // Model and tunnel down, but on-demand would bring the tunnel back after the app is gone.
    m_model->setAlwaysOn(true);
    // Shows that the model's state alone would allow an immediate quit, so the delayed reply below
    // is owed to the always-on setting.
    QCOMPARE(m_model->state(), ConnectionState::disconnected);
    QCOMPARE(m_delegate->applicationShouldTerminate(), MacAppDelegate::TerminateReply::later);
    QCOMPARE(m_connector.log->disconnects, 1);
    m_clock->clock.advance(5300ms);
    QCOMPARE(m_quits, 1);
}

// Supplies the main function with a QApplication, which the widgets and menu bars in these tests
// need before they can be created.
QTEST_MAIN(TestShellDelegate)
#include "tst_shell_delegate.moc"
