#pragma once

#include "app/ConnectionState.h"
#include "app/ServerRow.h"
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

#include <functional>
#include <optional>

class GlobeScene;
class MacTheme;

namespace platform {
class Clock;
}

// The interactive globe of the main screen: it owns the viewpoint (the latitude and longitude at
// the disc's centre and the magnification), the places built from the server rows and the
// account's dedicated IPs, and the motion that makes the globe feel physical. It draws through a
// GlobeScene laid over the whole page and reports choices only through its two callbacks; the
// results come back as new inputs. Viewpoint changes may be animated: the state holds the new
// value at once and the scene shows it easing over on the app's clock.
class ServerGlobe final : public QWidget {
    Q_OBJECT
public:
    using RowAction = std::function<void(const ServerRow&)>;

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
    static constexpr double kTurnSeconds = 1.2;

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
    bool windowVisible() const { return m_windowVisible; }
    GlobeScene* scene() const { return m_scene; }

    // The place of the selected server, if it stands on the globe.
    std::optional<GlobePlace> selectedPlace() const;
    // The camera of the current state, and of what is shown now.
    GlobeProjection projection() const;
    // Degrees one point spans at the middle of the disc, at most 180/pi.
    double panScale() const;
    // The equivalent of a longitude nearest to the current one (a turn takes the shorter way).
    double nearestLongitude(double longitude) const;

    // Turns to a place, animated while the window is visible; cancels coasting.
    void turn(const std::optional<GlobePlace>& place, bool animated);
    // Writes the viewpoint that faces a vector.
    void aim(const GlobeVector& v, const std::optional<Transition>& transition = std::nullopt);
    void windowVisibilityChanged(bool visible);
    void cancelTasks();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    double now() const;
    void rebuildPlaces();
    void selectionChanged(const std::optional<QString>& address);
    void setViewpoint(std::optional<double> latitude, std::optional<double> longitude, std::optional<double> zoom,
                      const std::optional<Transition>& transition);
    void updateScene();

    MacTheme& m_theme;
    platform::Clock& m_clock;
    Inputs m_inputs;
    GlobeScene* m_scene;
    design::Ticker m_ticker; // frames while the viewpoint eases; tells the window's visibility

    ui::AnimatedValue m_latitude;
    ui::AnimatedValue m_longitude;
    ui::AnimatedValue m_zoom {1};
    QList<GlobePlace> m_places;
    std::optional<QString> m_hovered;
    std::optional<QString> m_homeAddress;
    bool m_windowVisible = true;
    std::optional<platform::TaskHandle> m_coasting;
    std::optional<platform::TaskHandle> m_turnBack;
    std::optional<platform::TaskHandle> m_tour;
};
