#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QUrl>

#include <functional>
#include <memory>

class AppModel;
class DockIconController;
class QKeyEvent;
class QMenuBar;

// Answers the application's life events and owns what no single window owns: the launch sequence,
// the "orvel" links, the application menu's visibility rules, the Command (Ctrl) key table and
// quitting, which waits for the tunnel to go down while a connection is up.
//
// Every quit of the app goes through terminate(): the Quit entry, the tray, a signal from the
// session, and the language change. Main thread only.
class MacAppDelegate : public QObject {
    Q_OBJECT
public:
    enum class TerminateReply { now, later };

    // The running model; weak, set once by the application object.
    static inline QPointer<AppModel> sharedModel;

    static inline const QString showWindowAtNextLaunchKey = QStringLiteral("macShowWindowAtNextLaunch");

    explicit MacAppDelegate(QObject* parent = nullptr);
    ~MacAppDelegate() override;

    // The delegate of this process (the last one created), if any.
    static MacAppDelegate* current();
    // Quits the app by the termination rule; quits at once when there is no delegate.
    static void terminate();

    // The menu bar whose top-level menus and settings entry the delegate keeps in line.
    void setMenuBar(QMenuBar* menuBar);
    // The window icon's status ring, from the end of launching on.
    DockIconController* dockIcon() const { return m_dockIcon.get(); }

    // Whether the desktop shows tray icons; without one the app must keep its window.
    bool hasTray() const { return m_trayAvailable && m_trayAvailable(); }
    void setTrayAvailable(std::function<bool()> available) { m_trayAvailable = std::move(available); }
    // What finally ends the process; tests replace it.
    void setTerminator(std::function<void()> terminator) { m_terminator = std::move(terminator); }

    // Once the event loop runs: observers, the menu rule, the key table, the start-in-tray rule,
    // auto-connect. Does nothing without a model.
    void applicationDidFinishLaunching();
    // Links from the command line or from a later start: the first "orvel://quantum-safe" acts.
    void openURLs(const QList<QUrl>& urls);
    void applicationDidBecomeActive();
    // The termination rule; `later` when a disconnect runs first (the quit then follows by itself).
    TerminateReply applicationShouldTerminate();
    bool isTerminationPending() const { return m_terminationPending; }

    // Top-level menus but the first are hidden; the settings entry (Ctrl+,) and the divider after
    // it show only while signed in.
    void pruneMainMenu();
    // The Command (Ctrl) keys: edit actions and close/minimise for the focused window, and, while
    // signed in, Ctrl+K (connect or disconnect), Ctrl+L (servers), Ctrl+I (IP test). True when handled.
    bool handleKeyEquivalent(const QKeyEvent& event);

Q_SIGNALS:
    // The quit rule ended in a quit (now, or after the disconnect).
    void terminating();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void installMenuHandling(AppModel& model);
    void queuePrune();
    void closeMainWindowsUnlessLinked();
    void finishTermination();

    std::unique_ptr<DockIconController> m_dockIcon;
    QPointer<QMenuBar> m_menuBar;
    std::function<void()> m_terminator;
    std::function<bool()> m_trayAvailable;
    bool m_launched = false;
    bool m_keyMonitorInstalled = false;
    bool m_prunePending = false;
    bool m_terminationPending = false;
};
