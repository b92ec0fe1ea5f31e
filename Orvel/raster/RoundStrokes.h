#pragma once

#include <QColor>
#include <QPointF>
#include <QRect>

#include <vector>

class QPainter;

// Solid strokes of circles, arcs and straight segments, gathered and then drawn together: each
// device pixel gets its cover from its distance to the stroke's centre line (solid inside, ramped
// over the outer pixel), worked out here a row at a time into a layer of device pixels that goes
// on the device in short bands. Qt's raster engine hands every antialiased fill of more than
// about a hundred spans to its thread pool; a growing ripple or a turning link did so on every
// frame. Lengths are in the painter's units; the painter must only move and scale evenly.
class RoundStrokes {
public:
    explicit RoundStrokes(QPainter& painter);

    // The part of a circle's outline from `from` to `to` (fractions of a turn), starting at
    // `startAngle` (radians) and running clockwise; a whole turn or more is the full circle.
    void arc(QPointF center, double diameter, double from, double to, double startAngle, double width,
             const QColor& color, bool roundCaps = true);
    void circle(QPointF center, double diameter, double width, const QColor& color);
    // A straight segment with round ends.
    void segment(QPointF a, QPointF b, double width, const QColor& color);
    // A stroke with a soft glow of `glow` around it reaching `radius` further out: three widening
    // strokes at falling strength under it.
    void glowingArc(QPointF center, double diameter, double from, double to, double startAngle, double width,
                    const QColor& color, const QColor& glow, double radius);
    void glowingSegment(QPointF a, QPointF b, double width, const QColor& color, const QColor& glow, double radius);

    // Draws what was gathered, in order, at the painter's opacity, and forgets it.
    void draw();

private:
    struct Stroke {
        bool isArc = true;
        QPointF a;       // centre, or first end (device pixels)
        QPointF b;       // second end of a segment
        double radius = 0;
        double start = 0; // radians
        double sweep = 0; // radians, clockwise
        bool roundCaps = true;
        double half = 0;  // half the width
        QColor color;
    };
    template <typename Each>
    void withGlow(const QColor& glow, double width, double radius, Each&& each);
    QRect reach(const Stroke& stroke) const;

    QPainter& m_painter;
    double m_scale = 1;
    QPointF m_offset;
    std::vector<Stroke> m_strokes;
};
