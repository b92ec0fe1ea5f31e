#pragma once

#include "ui/CornerInsets.h"

#include <QMainWindow>
#include <QPointer>

class MacTheme;
class WindowControls;

namespace design {
class DriftingMeshBackground;
}

// The window set-up of the main window: no system title bar (the window's own close and minimise
// buttons stand in, at its top-left corner), movable by dragging its background or the bar with
// the application menu, and the application's scheme rather than the desktop's: a deep navy or
// white background and text colours to match. Safe to apply again; only the scheme is re-read.
void applyMainWindowChrome(QMainWindow& window, bool dark);

// The one main window ("main"): the themed drifting background with the root view in front of
// it, 400 x 700 points; the application object puts the application menu in its menu bar, whose
// leading corner the window's own buttons stand over. Closing it only hides it; the app stays in
// the tray.
class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    static inline const QString identifier = QStringLiteral("main");
    static constexpr QSize kContentSize{400, 700};

    explicit MainWindow(MacTheme& theme, QWidget* parent = nullptr);

    // Puts the root view in front of the background, replacing the previous one.
    void setRootView(QWidget* view);
    QWidget* rootView() const { return m_rootView; }
    design::DriftingMeshBackground* background() const { return m_background; }
    WindowControls* windowControls() const { return m_controls; }

    // How far the window's buttons reach into the pages; top 7, side 16 until first measured.
    ui::CornerInsets cornerInsets() const { return m_cornerInsets; }

    // Shows the window (again) and brings it to the front.
    void present();

Q_SIGNALS:
    void closed();
    void cornerInsetsChanged(const ui::CornerInsets& insets);

protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Applies the chrome for the current scheme and measures the insets again, later on the
    // event loop, outside whatever change asked for it.
    void scheduleConfiguration();
    void configureWindow();
    // Puts the window's buttons over the room kept for them in the menu bar.
    void placeControls();

    MacTheme& m_theme;
    design::DriftingMeshBackground* m_background;
    WindowControls* m_controls;
    QWidget* m_controlsRoom;
    QPointer<QWidget> m_rootView;
    ui::CornerInsets m_cornerInsets;
    bool m_configurationScheduled = false;
};
