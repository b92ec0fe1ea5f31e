#pragma once

#include "BreachPalette.h"

#include <Ticker.h>

#include <QConicalGradient>
#include <QDateTime>
#include <QGradientStops>
#include <QWidget>

#include <array>

// The picture of a running scan: two range rings, a green sweep that turns clockwise once every
// 2.4 s, six database marks that light up as the sweep passes and fade over 0.7 of a turn, and
// an envelope in the middle. Every frame is a pure function of the time. Under reduced motion
// or in low power the picture stands still: no sweep, no lit marks. The view is decorative and
// hidden from assistive technology.
//
// Angles are in degrees, 0 pointing right and growing clockwise on screen (y down); -90 is up.
class BreachRadar : public QWidget {
    Q_OBJECT
public:
    static constexpr double kTurnSeconds = 2.4;
    static constexpr qreal kFadeTurn = 0.7;  // of a turn, for a mark to go dark again
    static constexpr qreal kTrail = 0.28;    // of a turn, the glow behind the sweep and the arc
    static constexpr std::array<qreal, 6> kBlipAngles {-90, -30, 30, 90, 150, 210};

    struct Inputs {
        qreal side = 144;
        qreal lineWidth = 9;
        BreachPalette palette {false};
        bool reduceMotion = false;
    };

    struct Geometry {
        qreal diameter;     // of the outer ring
        qreal blipRadius;   // distance of the marks' centres from the centre
        qreal blipSize;     // edge of one mark's tile
        qreal centreFrame;  // edge of the envelope's disc
        qreal envelopeSize; // of the envelope symbol
        qreal arcDiameter;  // of the circle the sweep's arc runs on
    };
    static Geometry geometry(qreal side, qreal lineWidth);

    // The sweep's angle at t seconds since the reference date (2001-01-01 00:00 UTC).
    static qreal sweepAngle(double t, bool reduceMotion);
    // How lit the mark at blipAngle is (1 under the sweep, 0 from 0.7 of a turn behind it).
    static qreal highlight(qreal sweep, qreal blipAngle, bool reduceMotion);
    // A mark grows by up to 12 % while its highlight is above 0.75.
    static qreal blipScale(qreal highlight);
    // Seconds since the reference date the radar's turn counts from.
    static double referenceSeconds(const QDateTime& date);

    // A gradient whose stops run clockwise from startAngle to endAngle (locations 0 to 1), as a
    // conical gradient (whose positions run counter-clockwise from its own start). Outside the
    // span each end's colour holds, meeting halfway round the gap.
    static QConicalGradient angularGradient(QPointF centre, qreal startAngle, qreal endAngle, const QGradientStops& stops);

    // The frame at time t in the square (0, 0, side, side); the sweep's arc reaches half its line
    // width beyond the square.
    static void draw(QPainter& painter, const Inputs& inputs, double t);

    BreachRadar(qreal side, qreal lineWidth, const BreachPalette& palette, QWidget* parent = nullptr);

    const Inputs& inputs() const { return m_inputs; }
    // Low power, as the desktop reports it: no frames, and the still picture of reduced motion.
    void setLowPower(bool on);
    bool isLowPower() const { return m_lowPower; }
    // The radar's square inside the view; the view leaves room around it for the arc's line.
    QRectF radarRect() const;
    bool isAnimating() const { return m_ticker.isTicking(); }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    bool event(QEvent* event) override;

private:
    void refresh();

    Inputs m_inputs;
    bool m_lowPower = false;
    design::Ticker m_ticker;
};
