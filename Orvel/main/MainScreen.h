#pragma once

#include "app/ConnectionState.h"
#include "globe/ServerGlobe.h"
#include "ui/ActionButtonStyle.h"
#include "ui/ModalSheet.h"

#include <QPointer>
#include <QRectF>
#include <QWidget>

#include <functional>
#include <optional>

class AppModel;
class BreachScannerStore;
class MacTheme;
class QLabel;

namespace design {
class ConnectionWave;
class DriftingMeshBackground;
}

namespace ui {
class AlertPresenter;
class ConnectShield;
class FlagView;
class StyledButton;
class ToolbarIconButton;
}

// The signed-in user's page: the connection at a glance and the one place to connect. Top to
// bottom: the menu button (with a red dot while breaches wait for review) and the IP test button,
// the shield (itself a connect button), the status word, the server pill that opens the server
// list, and the large connect button (Ctrl+K). Behind them the page's colour with a drifting band
// at the top, through which a ripple runs from the shield when a connection comes up; in the globe
// layout the server globe lies over the band, around a smaller shield. The page
// also presents the connection error and the personal-server ended and ready notices (ended
// first). It holds no connection logic: every action goes to the model.
class MainScreen final : public QWidget {
    Q_OBJECT
public:
    using Action = std::function<void()>;
    struct Callbacks {
        Action onOpenServers;
        Action onOpenTestIP;
        Action onOpenSettings;
    };

    // Where the page's parts go, in page coordinates, for a page size and layout.
    struct Frames {
        QRectF menuButton;
        QRectF breachBadge; // on the menu button's top-trailing corner
        QRectF testIPButton;
        QRectF shield;
        QRectF status;
        QRectF pill;
        QRectF connect;
        QRectF meshBand;
        // The globe's area, centre and radius (globe layout only).
        QRectF globeArea;
        QPointF globeCentre;
        qreal globeRadius = 0;
    };
    static Frames frames(const QSizeF& page, bool globeLayout, qreal topInset = 0);

    // The globe layout: the globe is wanted and there are servers to put on it.
    static bool isGlobeLayout(bool globeShown, bool hasServers) { return globeShown && hasServers; }
    // The user's choice of the globe (on by default).
    static bool globeShown();

    static QString statusKey(ConnectionState state);
    static ui::ActionButtonStyle connectStyle(ConnectionState state, bool dark);
    // The breach dot's ring colour and whether it shows.
    static bool showsBreachBadge(int unreviewed) { return unreviewed >= 1; }

    static constexpr qreal kMeshHeight = 231;
    static constexpr int kBreachBadge = 15;

    // breaches: the store whose unreviewed count the menu button's dot shows; loaded each time the
    // page is shown. None: no dot.
    MainScreen(AppModel& model, MacTheme& theme, ui::AlertPresenter& alerts, Callbacks callbacks,
               BreachScannerStore* breaches, QWidget* parent = nullptr);
    ~MainScreen() override;

    // The globe is wanted and the catalogue's rows have come (until then the plain layout).
    bool globeLayout() const;
    // The globe, in the globe layout only; a new globe each time the layout comes back.
    ServerGlobe* globe() const { return m_globe; }
    ui::StyledButton* shieldButton() const { return m_shieldButton; }
    ui::ConnectShield* shield() const { return m_shield; }
    QLabel* statusLabel() const { return m_status; }
    ui::StyledButton* pill() const { return m_pill; }
    ui::FlagView* pillFlag() const { return m_flag; }
    ui::StyledButton* connectButton() const { return m_connect; }
    ui::ToolbarIconButton* menuButton() const { return m_menuButton; }
    ui::ToolbarIconButton* testIPButton() const { return m_testIPButton; }
    QWidget* breachBadge() const { return m_badge; }
    design::DriftingMeshBackground* mesh() const { return m_mesh; }
    design::ConnectionWave* wave() const { return m_wave; }
    int waveTrigger() const { return m_waveTrigger; }
    ui::ModalSheet* endedSheet() const { return m_endedSheet; }
    ui::ModalSheet* readySheet() const { return m_readySheet; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void stateChanged(ConnectionState state);
    void showState();
    void showSelection();
    void showBreaches();
    void applyScheme();
    void updateMotion();
    void updateAlert();
    void showKeychainWait();
    void updateSheets();
    void place();
    void updateLayout();
    void feedGlobe();
    ServerGlobe::Inputs globeInputs();

    AppModel& m_model;
    MacTheme& m_theme;
    ui::AlertPresenter& m_alerts;
    Callbacks m_callbacks;
    QPointer<BreachScannerStore> m_breaches;

    QWidget* m_background;
    design::DriftingMeshBackground* m_mesh;
    design::ConnectionWave* m_wave;
    ui::ToolbarIconButton* m_menuButton;
    ui::ToolbarIconButton* m_testIPButton;
    QWidget* m_badge;
    ui::StyledButton* m_shieldButton;
    ui::ConnectShield* m_shield;
    QLabel* m_status;
    // Under the status word while the keychain keeps a request waiting.
    QLabel* m_keychainLine;
    ui::StyledButton* m_pill;
    ui::FlagView* m_flag;
    QWidget* m_chevron;
    ui::StyledButton* m_connect;
    ServerGlobe* m_globe = nullptr;

    std::optional<ConnectionState> m_previousState;
    int m_waveTrigger = 0;
    bool m_alertShown = false;
    QPointer<ui::ModalSheet> m_endedSheet;
    QPointer<ui::ModalSheet> m_readySheet;
};
