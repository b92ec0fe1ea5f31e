#pragma once

#include "app/ConnectionState.h"
#include "app/TrafficHistory.h"

#include <QColor>
#include <QImage>
#include <QPointF>
#include <QRectF>

#include <optional>

class QPainter;

// The spring of the cord's belly: where its middle is, how fast it moves, and when it last moved.
// Advanced in place by each animated frame.
struct CordPhysics {
    std::optional<QPointF> belly;
    QPointF bellyVelocity;
    std::optional<double> lastTime;
};

// The green fill that runs along the cord when the connection comes up.
struct CordFlow {
    std::optional<ConnectionState> lastState;
    std::optional<double> filledAt;

    static constexpr double kFillSeconds = 0.9;

    struct Step {
        double fill = 1; // how far the fill has run, 0...1
        double bow = 0;  // how far the cord has arched, 0...1
        bool startsFill = false; // the fill began at this frame: the connect sound is due
    };
    // The fill at time t for the state: a connection seen coming up starts a fill; one that was
    // already up at the first frame shows the full cord at once.
    Step advance(ConnectionState state, double t);
};

// The animated line from the connection shield to the selected server's pin: a wide root at the
// shield tapering to a thin line, bowing on a damped spring when the pin moves, breathing with
// the shield, in the colour of the connection state, filling in green as the connection comes up.
struct TunnelCordView {
    QRectF shield;          // the shield's frame
    QPointF server;         // the server pin's point
    bool serverShowsFlag = false; // a badge sits on the server point: the cord stops under it
    qreal serverFlagSize = 30;
    ConnectionState state = ConnectionState::disconnected;
    bool isDark = false;
    const TrafficHistory* traffic = nullptr; // the tunnel's traffic; handed through, not drawn

    // What one cord keeps from frame to frame; a new cord starts from a fresh one.
    struct Motion {
        CordPhysics physics;
        CordFlow flow;
        // The cord composed at full strength over the part of the device it shows, kept while its
        // shape stays: a pulse of the strength draws it at another opacity, a visible breath
        // composes the root's part again.
        struct Layer {
            QImage pixels;
            QRectF rect; // where it lies, on whole device pixels
            QRectF shield;
            QPointF server;
            QPointF control;
            bool cut = false;
            qreal cutSize = 0;
            QColor color;
            double rootHalfWidth = 0;
            QRectF root;
            QRectF drawn; // around the pixels it holds
        } layer;
    };

    static constexpr int kSegments = 160;
    static constexpr double kMaxStep = 1.0 / 30;

    // The cord's opacity for a chord of that length: nothing within 1.5 half-widths of the
    // shield's centre, fading in up to 2.2.
    static double opacity(double length, double halfWidth);
    // The unit normal the cord bows along: up the screen for a slanted or level chord; for a
    // vertical one to the left when the server is below and to the right when above.
    static QPointF bowNormal(QPointF chord);
    // Moves the spring one frame towards the target; returns the new belly.
    static QPointF stepSpring(CordPhysics& physics, QPointF middle, QPointF target, double t);

    // What decides the pixels of one frame of a cord whose inputs stay the same, and where it draws.
    struct Pose {
        QPointF control;          // the curve's control point
        double rootHalfWidth = 0; // breathing
        double strength = 0;      // the cord's opacity times its state's strength
        double fill = 1;
        QRectF bounds;            // where it draws; empty when nothing
        QRectF root;              // where the root's width shows
        QRectF drawn;             // around the pixels of the cord as kept; empty when not known

        // The least move of the root's edge, in device pixels, worth a frame.
        static constexpr double kRootStep = 0.5;
        // The least change of the strength worth a frame. A pixel moves by at most this many levels
        // of 255, and by far less on the pale page; at the connected pulse's fastest it still
        // gives more than a dozen frames a second.
        static constexpr double kStrengthStep = 6.0 / 255;

        // Where a frame in this pose looks different from one drawn in `shown`, at dpr device pixels
        // a point: nothing while the root's width moves by less than kRootStep and the strength by
        // less than kStrengthStep; where the cord's pixels are when only its strength changes; the
        // root's area while it breathes; else both frames' areas.
        QRectF changeFrom(const Pose& shown, qreal dpr) const;
    };

    // Draws one frame at time t, composing only the part within `within` (in the painter's
    // coordinates; empty for all of it). When paused neither the spring nor the fill advances and
    // the cord is drawn bowed straight through its middle; otherwise the motion moves on (a fill
    // that starts asks for the connect sound). Returns the frame's pose.
    static Pose draw(QPainter& painter, const TunnelCordView& cord, double t, bool paused, Motion& motion,
                     const QRectF& within = {});
    // The pose of the frame at time t, leaving the motion as it is.
    static Pose pose(const TunnelCordView& cord, double t, bool paused, Motion motion);
};
