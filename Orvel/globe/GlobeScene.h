#pragma once

#include "app/ConnectionState.h"
#include "globe/GlobePlace.h"
#include "globe/GlobeProjection.h"
#include "globe/TunnelCordView.h"
#include "app/TrafficHistory.h"

#include <Ticker.h>

#include <QHash>
#include <QList>
#include <QRectF>
#include <QSet>
#include <QStringList>
#include <QWidget>

#include <optional>

class QPainter;

namespace platform {
class Clock;
}

// The globe for one state of the globe view: a lit sphere with a soft glow, land as dots, coasts
// when zoomed in, a marker per server place, flag badges laid out so they do not pile up, the big
// flag of the selected place, the tunnel cord from the shield to it, and the name of the place
// under the pointer. The widget only draws: its owner hands it every input. A frame is a pure
// function of the inputs, the time and the motion kept between frames (badge transitions and the
// cord's spring), so tests draw it at chosen times and angles.
class GlobeScene final : public QWidget {
    Q_OBJECT
public:
    struct Inputs {
        double latitude = 30;  // degrees: the point at the disc's centre
        double longitude = 10;
        double zoom = 1;
        QRectF area;           // the window's part given to the globe; below it the markers fade
        QPointF centre;        // the disc's centre
        double radius = 150;   // the disc's radius at zoom 1
        QRectF shield;         // the connection shield's frame, where the cord starts
        QList<GlobePlace> places;
        std::optional<QString> selected; // the home place's identity
        std::optional<QString> hovered;  // the identity of the place under the pointer
        ConnectionState state = ConnectionState::disconnected;
        bool isDark = false;
        bool moves = true;     // the animated cord; otherwise a still line
        bool touring = false;  // the favourites tour runs
        QStringList liked;     // the places the tour shows
        double greeting = 1;   // the opacity of the newest of them, fading in as it is greeted
        double homeFlag = 1;   // the opacity of the home flag, faded out while the tour travels
        double tourFade = 1;
        TrafficHistory traffic; // the tunnel's traffic while connected, handed to the cord
    };

    // A flag badge: where it goes, the depth of its place's pin and its opacity before the
    // scene-wide factors.
    struct FlagMark {
        GlobePlace place;
        QPointF point;
        double depth = 0;
        double alpha = 0;
    };
    struct Disc {
        QPointF centre;
        double radius = 0;
    };

    // What a frame carries over from earlier frames.
    struct Motion {
        bool still = false; // reduce motion or low power: the cord stands still
        QHash<QString, double> hoverChangedAt; // badges growing or shrinking with the pointer
        QHash<QString, double> markAddedAt;    // badges fading and scaling in
        QHash<QString, std::pair<FlagMark, double>> markRemoved; // badges fading out (alpha: their last opacity), and since when
        TunnelCordView::Motion cord;
    };

    static constexpr qreal kMarkSize = 22;
    static constexpr qreal kHomeFlagSize = 30;
    // A dedicated place's badge with its ring and person badge, as a disc.
    static constexpr double kDedicatedRadius = 13.64;
    static constexpr double kTransitionSeconds = 0.35;
    // Level of detail: the fine dots from this zoom, the coasts from the other.
    static constexpr double kFineDotsZoom = 2.2;
    static constexpr double kCoastsZoom = 1.8;
    // The most frames a resting cord skips at once.
    static constexpr int kRestingFrames = 60;

    static GlobeProjection camera(const Inputs& inputs);
    // The badges, in drawing order: the tour's liked places, or the layout below.
    static QList<FlagMark> marks(const Inputs& inputs, const GlobeProjection& camera);
    // Dedicated places get a badge moved off other pins; server places get one from zoom 1.05 on,
    // favourites first, only where no earlier badge sits close by. Also used by hit-testing.
    static QList<FlagMark> flagMarks(const QList<GlobePlace>& places, const std::optional<QString>& selected,
                                     const GlobeProjection& projection, double zoom);
    // A badge's opacity: the tour's fade, else its alpha, faded in with the zoom unless dedicated.
    static double markOpacity(const Inputs& inputs, const FlagMark& mark);
    // Where a badge of that radius goes near a point without covering the discs.
    static QPointF freeSpot(QPointF near, double radius, const QList<Disc>& avoiding);
    // The centre of the hover label for a pin at `pin` in a view `width` wide: above the pin, or
    // below it near the top edge.
    static QPointF labelCentre(QPointF pin, double width);
    // How opaque the markers are at height y of a view h high whose globe area ends at b.
    static double maskOpacity(double y, double b, double h);

    // Draws the scene into (0, 0, size) at time t (seconds), advancing the motion: the globe layer,
    // then the front.
    static void draw(QPainter& painter, const Inputs& inputs, const QSizeF& size, double t, Motion& motion);
    // The globe layer: the glow, the sphere, land, coasts, pins and badges, faded below the area,
    // drawn into `layer` (device pixels, made anew when its size changes). Returns the part of the
    // view the layer covers. It changes with the time only while badges are in transition.
    static QRectF drawGlobe(QImage& layer, const Inputs& inputs, const QSizeF& size, qreal dpr, double t, const Motion& motion);
    // What goes over the globe layer: the cord (composed within `within` only, unless empty), the
    // home place's flag and the hover label. Returns the cord's pose.
    static TunnelCordView::Pose drawFront(QPainter& painter, const Inputs& inputs, const QSizeF& size, double t,
                                          Motion& motion, const QRectF& within = {});
    // The pose of the cord's frame at time t, leaving the motion as it is (drawing nothing without
    // a cord).
    static TunnelCordView::Pose cordPose(const Inputs& inputs, double t, const Motion& motion);

    explicit GlobeScene(QWidget* parent = nullptr, platform::Clock* clock = nullptr);

    const Inputs& inputs() const { return m_inputs; }
    void setInputs(const Inputs& inputs);
    void setLowPower(bool on);

    const design::Ticker& ticker() const { return m_ticker; }
    const Motion& motion() const { return m_motion; }
    double now() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    bool hasCord() const;
    bool hasTransitions() const;
    // Whether the layer is on its way from a pool thread: the first layer, when the window draws
    // aside and nothing in it is drawn from this thread's caches (badges).
    bool layerComesAside(qreal dpr);

    void updateTicker();
    void nextFrame();

    platform::Clock& m_clock;
    Inputs m_inputs;
    Motion m_motion;
    QSet<QString> m_marked;
    design::Ticker m_ticker;
    // The globe layer of the last frame, kept while only the cord moves, and where it goes.
    QImage m_layer;
    QRectF m_band;
    QSize m_layerSize;
    bool m_layerIsCurrent = false;
    quint64 m_layerGeneration = 0; // counts the inputs' changes to the layer
    bool m_layerAside = false;
    TunnelCordView::Pose m_cordShown; // the cord as the last frame drew it
};
