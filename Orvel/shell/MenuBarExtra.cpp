/*
 * Ties the tray icon to the model in both directions. State changes flow out through showState()
 * to the picture, the tooltip and the text of the connect entry, while sign-in and server changes
 * go through a separate handler that switches that entry on or off. Clicks and menu entries flow
 * back to the popup, the window routing or the model. The model and the popup are held by
 * reference, so both must outlive this object.
 */
#include "shell/MenuBarExtra.h"

#include "app/AppModel.h"
#include "resources/L10n.h"
#include "shell/TrayPopupHost.h"
#include "main/WindowRouting.h"

#include "resources/ShellImages.h"

#include <QMenu>
#include <QSystemTrayIcon>

MenuBarExtra::MenuBarExtra(AppModel& model, TrayPopupHost& popup, QMenu* applicationMenu, QObject* parent)
    : QObject(parent)
    , m_tray(new QSystemTrayIcon(this))
    , m_popup(popup)
    , m_menu(new QMenu())
{
    m_menu->setObjectName(QStringLiteral("tray.menu"));
    QAction* show = m_menu->addAction(L10n(QStringLiteral("menuShowItem")));
    show->setObjectName(QStringLiteral("tray.show"));
    connect(show, &QAction::triggered, this, [] { WindowRouting::openMainWindow(); });
    // Some desktops deliver only a tray icon's menu, never its clicks: connecting is here too.
    m_connect = m_menu->addAction(QString());
    m_connect->setObjectName(QStringLiteral("tray.toggleConnection"));
    connect(m_connect, &QAction::triggered, this, [&model] { model.toggleConnection(analytics::ConnectSource::tray); });
    if (applicationMenu) {
        m_menu->addSeparator();
        // The same actions as the application menu, so their state and visibility stay in step.
        m_menu->addActions(applicationMenu->actions());
    }
    m_tray->setContextMenu(m_menu);

    connect(m_tray, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger)
            togglePopup();
        else if (reason == QSystemTrayIcon::DoubleClick)
            WindowRouting::openMainWindow();
    });
    // Painted once by hand, since the signal reports later changes; m_tray and m_connect must
    // exist by now.
    showState(model.state());
    connect(&model, &AppModel::stateChanged, this, [this](ConnectionState state) { showState(state); });
    // With nobody signed in or no server selected the entry is disabled, but showState() still
    // keeps its text current.
    auto enable = [this, &model] { m_connect->setEnabled(model.isLoggedIn() && model.selectedServer().has_value()); };
    enable();
    connect(&model, &AppModel::isLoggedInChanged, this, enable);
    connect(&model, &AppModel::selectedServerChanged, this, enable);
}

MenuBarExtra::~MenuBarExtra()
{
    // The tray icon does not own its context menu. Deleting the menu leaves the application menu's
    // actions alone, as addActions() shares them without taking them over.
    delete m_menu;
}

QString MenuBarExtra::statusKey(ConnectionState state)
{
    switch (state) {
    case ConnectionState::connected:
        return QStringLiteral("statusConnected");
    case ConnectionState::connecting:
        return QStringLiteral("statusConnecting");
    case ConnectionState::disconnected:
        break;
    }
    return QStringLiteral("statusDisconnected");
}

QString MenuBarExtra::imageName(ConnectionState state)
{
    // Connecting shares the disconnected picture; the tooltip tells the three states apart.
    return state == ConnectionState::connected ? QStringLiteral("trayShieldConnected")
                                               : QStringLiteral("trayShieldDisconnected");
}

void MenuBarExtra::togglePopup()
{
    m_popup.toggleAt(m_tray->geometry());
}

void MenuBarExtra::showState(ConnectionState state)
{
    m_tray->setIcon(ShellImages::icon(imageName(state)));
    m_tray->setToolTip(L10n(QStringLiteral("Orvel")) + QStringLiteral(" — ") + L10n(statusKey(state)));
    // While connecting, the entry already reads as disconnect.
    m_connect->setText(L10n(state == ConnectionState::disconnected ? QStringLiteral("actionConnect")
                                                                   : QStringLiteral("actionDisconnect")));
}
