#pragma once

#include <QPointer>
#include <QString>

class MainWindow;

// How the parts of the app ask the main window for a page: they bring the window up and post one
// of these notifications (default centre, no object); the root view shows the page while the user
// is signed in. The pending flags carry a request over until the root view can take it.
class WindowRouting {
public:
    WindowRouting() = delete;

    static inline const QString openMenu = QStringLiteral("orvelOpenMenu");
    static inline const QString openServers = QStringLiteral("orvelOpenServers");
    static inline const QString openTestIP = QStringLiteral("orvelOpenTestIP");
    static inline const QString openQuantumSafe = QStringLiteral("orvelOpenQuantumSafe");

    // Set when the menu page or the quantum-safe page was asked for; the root view clears them.
    static inline bool pendingMenu = false;
    static inline bool pendingQuantumSafe = false;

    // The one main window, set by the application object.
    static void setMainWindow(MainWindow* window);
    static MainWindow* mainWindow();

    // Shows the main window (again) in front.
    static void openMainWindow();
    // The settings entry: the main window on the menu page.
    static void openMenuScreen();
    // The "orvel://quantum-safe" link: the main window on the quantum-safe page.
    static void openQuantumSafeScreen();
};
