#pragma once

#include "app/ConnectionState.h"
#include "app/ServerRow.h"
#include "ui/ActionButtonStyle.h"

#include "catalogue/DedicatedIP.h"

#include <QWidget>

#include <functional>

class AppModel;
class MacTheme;
class QLabel;
class QVBoxLayout;

namespace ui {
class StyledButton;
}

// The tray window's content, 240 points wide and as tall as its rows: the connection state with
// the selected server, a connect button, then (signed in) the personal servers, the recent and
// the favourite servers to connect to with one click, and the rows that bring up the main window,
// open its menu page (signed in) and quit. It keeps no state: every change of the model or the
// theme rebuilds what it shows. The host window draws the background.
class MenuBarView final : public QWidget {
    Q_OBJECT
public:
    struct Actions {
        std::function<void()> openMainWindow;
        std::function<void()> openMenuScreen;
        std::function<void()> quit;
    };

    static constexpr int kWidth = 240;
    static constexpr int kPadding = 14;
    static constexpr int kSpacing = 10;

    static QColor statusColor(ConnectionState state, bool dark);
    static ui::ActionButtonStyle connectButtonStyle(ConnectionState state, bool dark);

    MenuBarView(AppModel& model, MacTheme& theme, Actions actions, QWidget* parent = nullptr);

    ui::StyledButton* connectButton() const { return m_connect; }
    QLabel* statusTitle() const { return m_title; }
    QLabel* subtitle() const { return m_subtitle; }
    // The rows shown now, top to bottom, by accessible name.
    QStringList rowNames() const;
    // The section titles shown now, top to bottom.
    QStringList sectionTitles() const;

    // Rebuilds what changed while the panel was hidden; the host calls it before placing the panel.
    void bringUpToDate();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void rebuild();
    // Notes a change for when the panel opens, when it is hidden.
    bool staleWhileHidden();
    void showState();
    ui::StyledButton* serverRow(const ServerRow& row, bool showsHeart);
    ui::StyledButton* dedicatedRow(const DedicatedIP& entry);
    ui::StyledButton* trayRow(const QString& titleKey, const QString& symbol, std::function<void()> action);
    void addSection(const QString& title, const QList<ui::StyledButton*>& rows);
    void addDivider();

    AppModel& m_model;
    MacTheme& m_theme;
    Actions m_actions;
    QVBoxLayout* m_column;
    QWidget* m_dot;
    QLabel* m_title;
    QLabel* m_subtitle;
    ui::StyledButton* m_connect;
    QList<QWidget*> m_dynamic; // sections and rows, rebuilt on every change
    bool m_rebuildQueued = false;
    bool m_stale = false; // changed while hidden
};
