#pragma once

#include "app/ConnectionState.h"

#include <QObject>

class AppModel;
class QAction;
class QMenu;
class QSystemTrayIcon;
class TrayPopupHost;

// The app's tray entry: a shield icon whose tooltip says the connection state, a click that opens the
// popup window at the icon, and a menu with "Show Orvel", connect or disconnect (signed in with a
// server selected) and the application menu's entries.
// It stays while the main window is closed, so the app keeps running from here.
class MenuBarExtra : public QObject {
    Q_OBJECT
public:
    MenuBarExtra(AppModel& model, TrayPopupHost& popup, QMenu* applicationMenu, QObject* parent = nullptr);
    ~MenuBarExtra() override;

    QSystemTrayIcon& trayIcon() const { return *m_tray; }
    QMenu* contextMenu() const { return m_menu; }
    TrayPopupHost& popup() const { return m_popup; }

    // The localisation key of the tooltip for a state.
    static QString statusKey(ConnectionState state);

    // The artwork of the icon for a state: the connected shield only while connected.
    static QString imageName(ConnectionState state);

    // Opens or closes the popup at the icon (a click on the icon).
    void togglePopup();

private:
    void showState(ConnectionState state);

    QSystemTrayIcon* m_tray;
    TrayPopupHost& m_popup;
    QMenu* m_menu; // owned here: a context menu has no parent widget
    QAction* m_connect;
};
