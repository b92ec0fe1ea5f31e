#pragma once

#include "app/ConnectionState.h"
#include "app/ServerRow.h"
#include "globe/GlobeInputView.h"
#include "globe/GlobePlace.h"
#include "globe/GlobeProjection.h"
#include "ui/AnimatedValue.h"

#include "platform/TaskHandle.h"

#include <catalogue/DedicatedIP.h>
#include <catalogue/ServerDescriptor.h>

#include <Ticker.h>

#include <QEasingCurve>
#include <QList>
#include <QPointer>
#include <QRectF>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

class GlobeScene;
class MacTheme;
class QMenu;

namespace platform {
class Clock;
}

// The interactive globe of the main screen: it owns the viewpoint (the latitude and longitude at
// the disc's centre and the magnification), the places built from the server rows and the
// account's dedicated IPs, and the motion that makes the globe feel physical. It draws through a
// GlobeScene laid over the whole page, takes its input through a GlobeInputView over its area, and
// reports choices only through its two callbacks; the results come back as new inputs. Viewpoint
// changes may be animated: the state holds the new value at once and the scene shows it easing
// over on the app's clock. Coasting, the turn back to the selected place and the favourites tour
// are tasks on that clock; each is cancelled when replaced, when the window hides (the tour goes
// on) and when the globe goes, and tests for it after every sleep.
class ServerGlobe final : public QWidget {
    Q_OBJECT
public:
    using RowAction = std::function<void(const ServerRow&)>;

    // The user's choice of the globe on the main screen (a stored bool, on by default).
    static inline const QString shownKey = QStringLiteral("macMainScreenShowsGlobe");

    // What the creator hands over; a change of rows, dedicated IPs or the selection's address
    // runs the matching change handler.
    struct Inputs {
        QList<ServerRow> rows;
        QList<DedicatedIP> dedicated;
        std::optional<ServerDescriptor> selected;
        ConnectionState state = ConnectionState::disconnected;
        QRectF area;          // the globe's part of the page; the input overlay covers it
        QPointF centre;       // the disc's centre
        double radius = 106;  // the disc's radius at magnification 1
        QRectF shield;        // the connection shield's frame, where the cord starts
        bool takesKeys = true;   // keys go to the globe and the cord animates
        bool startReady = false; // the window has finished opening (the tour waits for it)
        RowAction onSelect;
        RowAction onToggleFavourite;
    };

    // An animation of a viewpoint change: its length and curve.
    struct Transition {
        double seconds = 0;
        QEasingCurve curve;
    };

    static constexpr double kMaxLatitude = 75;
    static constexpr double kMinZoom = 1;
    static constexpr double kMaxZoom = 12;
    static constexpr double kTurnSeconds = 1.2;
    static constexpr double kTurnBackSeconds = 2;
    static constexpr double kFlingThreshold = 60; // points per second
    static constexpr double kClickZoom = 2.5;
    static constexpr double kKeyZoom = 1.6;
    static constexpr double kResetZoomBelow = 11.88;
    // Hit radii around a place's marker point.
    static constexpr double kSelectedReach = 18;
    static constexpr double kMarkReach = 14;
    static constexpr double kPinReach = 7;
    static inline const QString tourPendingKey = QStringLiteral("globeFavoritesTourPending");

    // The favourites tour's zoom for a stop: its nearest other stop lies about 43.4 points away.
    static double fitZoom(const GlobeVector& stop, const QList<GlobeVector>& among, double radius);
    // The zoom at which a move by `angle` radians spans 0.8 of the disc.
    static double travelZoom(double angle, double radius);

    // The viewpoint that shows a place at the widest view: 80 % of the way to its latitude.
    static std::pair<double, double> startViewpoint(const std::optional<ServerDescriptor>& selected,
                                                    const QList<GlobePlace>& places);

    ServerGlobe(MacTheme& theme, Inputs inputs, QWidget* parent = nullptr, platform::Clock* clock = nullptr);
    ~ServerGlobe() override;

    const Inputs& inputs() const { return m_inputs; }
    void setInputs(Inputs inputs);

    double latitude() const { return m_latitude.value(); }
    double longitude() const { return m_longitude.value(); }
    double zoom() const { return m_zoom.value(); }
    const QList<GlobePlace>& places() const { return m_places; }
    const std::optional<QString>& hovered() const { return m_hovered; }
    const std::optional<QString>& homeAddress() const { return m_homeAddress; }
    const std::optional<QPointF>& pointer() const { return m_pointer; }
    bool windowVisible() const { return m_windowVisible; }
    bool touring() const { return m_touring; }
    const QStringList& liked() const { return m_liked; }
    bool hidesHomeFlag() const { return m_hidesHomeFlag; }
    double tourFade() const { return m_tourFade.value(); }
    // The home flag's and the newest greeted mark's opacity now, as they fade.
    double homeFlag() const { return m_homeFlag.shown(now()); }
    double greeting() const { return m_greeting.shown(now()); }
    GlobeScene* scene() const { return m_scene; }
    GlobeInputView* inputView() const { return m_input; }
    // The tasks' handles (kept once started, also when finished or cancelled).
    const std::optional<platform::TaskHandle>& coasting() const { return m_coasting; }
    const std::optional<platform::TaskHandle>& turnBack() const { return m_turnBack; }
    const std::optional<platform::TaskHandle>& tour() const { return m_tour; }

    // The place of the selected server, if it stands on the globe.
    std::optional<GlobePlace> selectedPlace() const;
    // The camera of the current state, and of what is shown now.
    GlobeProjection projection() const;
    // Degrees one point spans at the middle of the disc, at most 180/pi.
    double panScale() const;
    // The equivalent of a longitude nearest to the current one (a turn takes the shorter way).
    double nearestLongitude(double longitude) const;

    // Motion. Points are in the globe's (the page's) coordinates.
    void pan(double dx, double dy, bool dragging);
    void fling(double vx, double vy);
    void zoom(double factor, std::optional<QPointF> anchor, bool animated);
    void stopMotion();
    void scheduleTurnBack();
    // Turns to a place, animated while the window is visible; cancels coasting.
    void turn(const std::optional<GlobePlace>& place, bool animated);
    // Writes the viewpoint that faces a vector.
    void aim(const GlobeVector& v, const std::optional<Transition>& transition = std::nullopt);
    void windowVisibilityChanged(bool visible);
    void cancelTasks();

    // Pointing.
    std::optional<GlobePlace> hitTest(QPointF point) const;
    bool crowded(QPointF point) const;
    bool claimsPoint(QPointF point) const;
    // The pointer at a point of the overlay, or gone.
    void hover(std::optional<QPointF> point);
    void enabledChanged(bool enabled);
    void click(QPointF point, int count);
    // The context menu for a place under the point (the caller owns it), or none.
    QMenu* menu(QPointF point);
    bool handleKey(GlobeKey key);

    void startTourIfNeeded();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    double now() const;
    void rebuildPlaces();
    void placesBuilt(QList<GlobePlace> places);
    void selectionChanged(const std::optional<QString>& address);
    void setViewpoint(std::optional<double> latitude, std::optional<double> longitude, std::optional<double> zoom,
                      const std::optional<Transition>& transition);
    void updateScene();
    void updateInput();
    void resetView(double seconds);
    QPointF toGlobe(QPointF overlayPoint) const;
    std::optional<Transition> whileVisible(double seconds, const QEasingCurve& curve) const;
    QCoro::Task<> coast(platform::TaskHandle task, double latitudeSpeed, double longitudeSpeed);
    QCoro::Task<> turnBackLater(platform::TaskHandle task);
    QCoro::Task<> runFavouritesTour(platform::TaskHandle task);
    void aimTour(const GlobeVector& v, double longitude, double zoom, const std::optional<Transition>& transition);
    void finishTour();
    // Clears hidesHomeFlag, the flag fading back in.
    void showHomeFlag(double seconds, const QEasingCurve& curve);

    MacTheme& m_theme;
    platform::Clock& m_clock;
    Inputs m_inputs;
    GlobeScene* m_scene;
    GlobeInputView* m_input;
    design::Ticker m_ticker; // frames while the viewpoint eases; tells the window's visibility

    ui::AnimatedValue m_latitude;
    ui::AnimatedValue m_longitude;
    ui::AnimatedValue m_zoom {1};
    QList<GlobePlace> m_places;
    // Places of many rows are built aside; a newer build makes an older one stale.
    quint64 m_placesGeneration = 0;
    std::optional<QString> m_hovered;
    std::optional<QPointF> m_pointer; // in the overlay's coordinates
    std::optional<QString> m_homeAddress;
    bool m_windowVisible = true;
    bool m_touring = false;
    QStringList m_liked;
    bool m_hidesHomeFlag = false;
    ui::AnimatedValue m_homeFlag {1}; // the home flag's opacity
    ui::AnimatedValue m_greeting {1}; // the newest greeted place's mark
    ui::AnimatedValue m_tourFade {1};
    std::optional<platform::TaskHandle> m_coasting;
    std::optional<platform::TaskHandle> m_turnBack;
    std::optional<platform::TaskHandle> m_tour;
};
