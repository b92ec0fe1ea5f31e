#pragma once

#include "world/GlobeVector.h"

#include <QPointF>

#include <cmath>
#include <optional>

// The camera of one globe frame: an orthographic view of the unit sphere with the point at
// (latitude, longitude) at the disc's centre. View coordinates grow downwards in y.
struct GlobeProjection {
    double latitude = 0;  // degrees
    double longitude = 0; // degrees
    double radius = 0;    // on-screen radius of the disc, in points
    QPointF centre;

    // A projected vector: the screen point and the depth (1 at the disc's centre, 0 on the rim,
    // negative on the far side). Callers compare the depth with their own visibility threshold.
    struct Point {
        double x = 0;
        double y = 0;
        double depth = 0;
    };

    // The camera's axes worked out once, for loops that project many vectors per frame.
    class Frame {
    public:
        explicit Frame(const GlobeProjection& projection);

        // Depth alone: the cheap test that rejects the far half before any projection.
        double depth(const GlobeVector& v) const
        {
            const double length = std::sqrt(v.dot(v));
            return v.dot(m_out) / (length > 1e-9 ? length : 1e-9);
        }
        // The screen point alone; the vector's length plays no part in it.
        QPointF screen(const GlobeVector& v) const
        {
            return {m_cx + m_radius * v.dot(m_east), m_cy - m_radius * v.dot(m_north)};
        }
        Point project(const GlobeVector& v) const
        {
            const QPointF p = screen(v);
            return {p.x(), p.y(), depth(v)};
        }
        std::optional<GlobeVector> unproject(QPointF point) const;

    private:
        GlobeVector m_east;
        GlobeVector m_north;
        GlobeVector m_out;
        double m_radius;
        double m_cx;
        double m_cy;
    };

    Frame frame() const { return Frame(*this); }

    Point project(const GlobeVector& v) const { return frame().project(v); }
    // The point of the front half under a screen point, or none outside the disc (the rim is inside).
    std::optional<GlobeVector> unproject(QPointF point) const { return frame().unproject(point); }
};
