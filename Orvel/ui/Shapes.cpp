#include "Shapes.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

namespace ui {

namespace {

// Continuous corner, as distances from the corner in radii: where the curve leaves the edge,
// and the control points of its three cubic pieces.
constexpr qreal kReach = 1.52866483;
constexpr qreal kA = 1.08849323, kB = 0.86840689, kC = 0.63149399, kD = 0.07491100, kE = 0.37282392, kF = 0.16905096;

} // namespace

QPainterPath capsule(const QRectF& rect)
{
    QPainterPath path;
    const qreal r = std::min(rect.width(), rect.height()) / 2;
    path.addRoundedRect(rect, r, r);
    return path;
}

QPainterPath continuousRoundedRect(const QRectF& rect, qreal radius)
{
    QPainterPath path;
    const qreal limit = std::min(rect.width(), rect.height()) / 2;
    if (radius <= 0) {
        path.addRect(rect);
        return path;
    }
    if (radius * kReach > limit) {
        const qreal r = std::min(radius, limit);
        path.addRoundedRect(rect, r, r);
        return path;
    }
    const qreal r = radius;
    const qreal l = rect.left(), t = rect.top(), rt = rect.right(), b = rect.bottom();
    path.moveTo(l + kReach * r, t);
    // top-right
    path.lineTo(rt - kReach * r, t);
    path.cubicTo(rt - kA * r, t, rt - kB * r, t, rt - kC * r, t + kD * r);
    path.cubicTo(rt - kE * r, t + kF * r, rt - kF * r, t + kE * r, rt - kD * r, t + kC * r);
    path.cubicTo(rt, t + kB * r, rt, t + kA * r, rt, t + kReach * r);
    // bottom-right
    path.lineTo(rt, b - kReach * r);
    path.cubicTo(rt, b - kA * r, rt, b - kB * r, rt - kD * r, b - kC * r);
    path.cubicTo(rt - kF * r, b - kE * r, rt - kE * r, b - kF * r, rt - kC * r, b - kD * r);
    path.cubicTo(rt - kB * r, b, rt - kA * r, b, rt - kReach * r, b);
    // bottom-left
    path.lineTo(l + kReach * r, b);
    path.cubicTo(l + kA * r, b, l + kB * r, b, l + kC * r, b - kD * r);
    path.cubicTo(l + kE * r, b - kF * r, l + kF * r, b - kE * r, l + kD * r, b - kC * r);
    path.cubicTo(l, b - kB * r, l, b - kA * r, l, b - kReach * r);
    // top-left
    path.lineTo(l, t + kReach * r);
    path.cubicTo(l, t + kA * r, l, t + kB * r, l + kD * r, t + kC * r);
    path.cubicTo(l + kF * r, t + kE * r, l + kE * r, t + kF * r, l + kC * r, t + kD * r);
    path.cubicTo(l + kB * r, t, l + kA * r, t, l + kReach * r, t);
    path.closeSubpath();
    return path;
}

QPainterPath Shape::path() const
{
    QPainterPath path;
    switch (m_kind) {
    case Kind::rectangle:
        path.addRect(m_rect);
        return path;
    case Kind::roundedRectangle:
        path.addRoundedRect(m_rect, m_radius, m_radius);
        return path;
    case Kind::continuousRoundedRectangle:
        return continuousRoundedRect(m_rect, m_radius);
    case Kind::capsule:
        return ui::capsule(m_rect);
    case Kind::ellipse:
        path.addEllipse(m_rect);
        return path;
    }
    return path;
}

Shape Shape::inset(qreal by) const
{
    const QRectF rect = m_rect.adjusted(by, by, -by, -by);
    return Shape(m_kind, rect.isValid() ? rect : QRectF(m_rect.center(), QSizeF(0, 0)), std::max<qreal>(0, m_radius - by));
}

QRegion coveringRegion(const QPainterPath& convexPath)
{
    const QRectF bounds = convexPath.boundingRect();
    const int top = int(std::floor(bounds.top())), bottom = int(std::ceil(bounds.bottom()));
    const int left = int(std::floor(bounds.left())), right = int(std::ceil(bounds.right()));
    const auto span = [&](int y) {
        QPainterPath band;
        band.addRect(QRectF(left, y, right - left, 1));
        const QRectF row = convexPath.intersected(band).boundingRect();
        return row.isEmpty() ? QRect() : QRect(int(std::floor(row.left())), y, int(std::ceil(row.right())) - int(std::floor(row.left())), 1);
    };
    // A convex shape is widest over one run of rows: only the rows above and below it need working out.
    QRegion region;
    int y = top;
    for (QRect row; y < bottom && (row = span(y)).width() < right - left; ++y)
        region += row;
    int end = bottom;
    for (QRect row; end > y && (row = span(end - 1)).width() < right - left; --end)
        region += row;
    if (end > y)
        region += QRect(left, y, right - left, end - y);
    return region;
}

void strokeInside(QPainter& painter, const Shape& shape, const QPen& pen)
{
    painter.save();
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(shape.inset(pen.widthF() / 2).path());
    painter.restore();
}

QColor brightness(const QColor& color, qreal amount)
{
    const QColor rgb = color.toRgb();
    const auto shift = [amount](float v) { return std::clamp(v + float(amount), 0.0f, 1.0f); };
    return QColor::fromRgbF(shift(rgb.redF()), shift(rgb.greenF()), shift(rgb.blueF()), rgb.alphaF());
}

} // namespace ui
