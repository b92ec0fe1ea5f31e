#pragma once

#include <QMainWindow>
#include <QPointer>

class MacTheme;

namespace design {
class DriftingMeshBackground;
}

// The one main window ("main"): the themed drifting background with the root view in front of
// it; the application object puts the application menu in its menu bar. Closing it only hides it; the app stays in the tray.
class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    static inline const QString identifier = QStringLiteral("main");

    explicit MainWindow(MacTheme& theme, QWidget* parent = nullptr);

    // Puts the root view in front of the background, replacing the previous one.
    void setRootView(QWidget* view);
    QWidget* rootView() const { return m_rootView; }
    design::DriftingMeshBackground* background() const { return m_background; }

    // Shows the window (again) and brings it to the front.
    void present();

Q_SIGNALS:
    void closed();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    design::DriftingMeshBackground* m_background;
    QPointer<QWidget> m_rootView;
};
