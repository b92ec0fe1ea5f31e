#pragma once

#include <QColor>
#include <QPainterPath>
#include <QPen>
#include <QRectF>
#include <QRegion>

class QPainter;

namespace ui {

// A capsule: a rectangle whose shorter sides are half circles.
QPainterPath capsule(const QRectF& rect);
// A rounded rectangle with continuous corners: the curve eases into the straight edges instead
// of meeting them at a circle's tangent point, so each corner reaches about 1.53 radii along its
// edges. Radii too large for the rect fall back to the largest ordinary rounding.
QPainterPath continuousRoundedRect(const QRectF& rect, qreal radius);

// A shape of the views, described by its kind and rect so that it can be inset exactly.
class Shape {
public:
    enum class Kind { rectangle, roundedRectangle, continuousRoundedRectangle, capsule, ellipse };

    static Shape rectangle(const QRectF& rect) { return Shape(Kind::rectangle, rect, 0); }
    static Shape roundedRectangle(const QRectF& rect, qreal radius) { return Shape(Kind::roundedRectangle, rect, radius); }
    static Shape continuous(const QRectF& rect, qreal radius) { return Shape(Kind::continuousRoundedRectangle, rect, radius); }
    static Shape capsule(const QRectF& rect) { return Shape(Kind::capsule, rect, 0); }
    static Shape ellipse(const QRectF& rect) { return Shape(Kind::ellipse, rect, 0); }

    Kind kind() const { return m_kind; }
    QRectF rect() const { return m_rect; }
    qreal radius() const { return m_radius; }

    QPainterPath path() const;
    // The same shape shrunk by `by` on every side; corner radii shrink by the same amount.
    Shape inset(qreal by) const;

    bool operator==(const Shape&) const = default;

private:
    Shape(Kind kind, const QRectF& rect, qreal radius) : m_kind(kind), m_rect(rect), m_radius(radius) { }

    Kind m_kind;
    QRectF m_rect;
    qreal m_radius;
};

// Every whole pixel a convex path touches, for widget masks: a mask cut from the path's polygon
// rounds its edge pixels in and out, and so clips the antialiased edge drawn inside the shape.
QRegion coveringRegion(const QPainterPath& convexPath);

// Strokes the outline of the shape inside its edge: the line lies wholly within the shape.
void strokeInside(QPainter& painter, const Shape& shape, const QPen& pen);

// The colour with `amount` (-1..1) added to each of red, green and blue; alpha unchanged.
QColor brightness(const QColor& color, qreal amount);

} // namespace ui
