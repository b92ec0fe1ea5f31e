/*
 * Works out antialiased arcs and straight segments from distances instead of filling paths. The
 * public calls convert lengths to device pixels and queue strokes, a glow going in as three wider,
 * fainter strokes ahead of its own. draw() empties the queue, blends the strokes in order into one
 * transparent layer and puts that on the device. A pixel's cover comes from band(), given the
 * distance from its centre to the centre line and the direction of that distance. Scale and offset
 * are read once, at construction, so the painter must outlive this object and keep its transform
 * until draw().
 */
#include "raster/RoundStrokes.h"

#include "raster/DeviceBlit.h"

#include <QImage>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

constexpr double kTurn = 2 * std::numbers::pi;

double cross(QPointF a, QPointF b)
{
    return a.x() * b.y() - a.y() * b.x();
}

double dot(QPointF a, QPointF b)
{
    return a.x() * b.x() + a.y() * b.y();
}

double length(double x, double y)
{
    return std::sqrt(x * x + y * y);
}

// How much of a pixel lies on the near side of an edge at a signed distance from its centre,
// the edge's normal being (nx, ny): the pixel's square seen along the normal.
double inside(double distance, double nx, double ny)
{
    // The pixel's square is symmetric, so only the sizes of the normal's parts matter, larger one
    // first.
    double a = std::abs(nx), b = std::abs(ny);
    if (a < b)
        std::swap(a, b);
    // Seen along the normal the square is a trapezoid, flat up to inner and falling to nothing at
    // outer. For the normal (1, 0) both are 0.5 and the cover is the plain ramp distance + 0.5; at
    // 45 degrees they are 0 and about 0.707.
    const double outer = (a + b) / 2, inner = (a - b) / 2;
    if (distance <= -outer)
        return 0;
    if (distance >= outer)
        return 1;
    // Here the edge cuts off just a corner triangle, whose area grows with the square of the
    // depth. When b is 0, inner equals outer, so neither quadratic branch is reached and nothing
    // is divided by zero.
    if (distance < -inner)
        return (distance + outer) * (distance + outer) / (2 * a * b);
    if (distance > inner)
        return 1 - (outer - distance) * (outer - distance) / (2 * a * b);
    return distance / a + 0.5;
}

// The part of a pixel within `half` of a line (or point) at `distance`, seen along (nx, ny).
float band(double half, double distance, double nx, double ny)
{
    // The far edge is subtracted from the near one, so a line thinner than a pixel fades instead
    // of vanishing: with half 0.25, distance 0 and normal (1, 0) this is 0.75 - 0.25 = 0.5, the
    // line's width.
    return float(std::max(0.0, inside(half - distance, nx, ny) - inside(-half - distance, nx, ny)));
}

// A premultiplied colour at a cover, over a premultiplied pixel.
void blend(QRgb& pixel, const float (&color)[4], float cover)
{
    // The colour runs from 0 to 1 with alpha already multiplied in, the pixel from 0 to 255; cover
    // scales all four channels alike, so the result stays premultiplied.
    const float a = color[3] * cover;
    if (a <= 0)
        return;
    const float keep = 1 - a;
    const auto mix = [&](int channel, float source) { return int(source * cover * 255 + channel * keep + 0.5f); };
    pixel = qRgba(mix(qRed(pixel), color[0]), mix(qGreen(pixel), color[1]), mix(qBlue(pixel), color[2]),
                  mix(qAlpha(pixel), color[3]));
}

} // namespace

RoundStrokes::RoundStrokes(QPainter& painter)
    : m_painter(painter)
{
    const QTransform device = painter.deviceTransform();
    // One scale serves both directions, since a radius or a width has a single value; rotation and
    // uneven scaling have no place in a Stroke.
    Q_ASSERT(device.type() <= QTransform::TxScale && qFuzzyCompare(device.m11(), device.m22()));
    m_scale = device.m11();
    m_offset = QPointF(device.dx(), device.dy());
}

void RoundStrokes::arc(QPointF center, double diameter, double from, double to, double startAngle, double width,
                       const QColor& color, bool roundCaps)
{
    // Both ends are clamped before subtracting, so 0.25 to 1.2 sweeps 0.75 of a turn. The negated
    // comparisons below also drop NaN, which a plain "<= 0" would let through.
    const double sweep = std::clamp(to, 0.0, 1.0) - std::clamp(from, 0.0, 1.0);
    if (!(sweep > 0) || !(diameter > 0) || !(width > 0) || color.alpha() == 0)
        return;
    Stroke stroke;
    stroke.a = center * m_scale + m_offset;
    stroke.radius = diameter / 2 * m_scale;
    stroke.start = startAngle + std::clamp(from, 0.0, 1.0) * kTurn;
    stroke.sweep = sweep * kTurn;
    stroke.roundCaps = roundCaps;
    stroke.half = width / 2 * m_scale;
    stroke.color = color;
    m_strokes.push_back(stroke);
}

void RoundStrokes::circle(QPointF center, double diameter, double width, const QColor& color)
{
    // The full sweep makes draw() treat the ring as closed, so the start angle has no effect.
    arc(center, diameter, 0, 1, 0, width, color);
}

void RoundStrokes::segment(QPointF a, QPointF b, double width, const QColor& color)
{
    if (!(width > 0) || color.alpha() == 0)
        return;
    // Equal ends are kept here and come out as a round dot.
    Stroke stroke;
    stroke.isArc = false;
    stroke.a = a * m_scale + m_offset;
    stroke.b = b * m_scale + m_offset;
    stroke.half = width / 2 * m_scale;
    stroke.color = color;
    m_strokes.push_back(stroke);
}

template <typename Each>
void RoundStrokes::withGlow(const QColor& glow, double width, double radius, Each&& each)
{
    if (radius > 0 && glow.alpha() > 0) {
        // The widest stroke goes first so the narrower, stronger ones lie over it. Width 4 and
        // radius 10 give widths 24, 16 and 10; where all three overlap, an opaque glow adds up to
        // 1 - 0.88 * 0.8 * 0.7, about half strength.
        for (const auto& [spread, strength] : {std::pair {1.0, 0.12}, std::pair {0.6, 0.2}, std::pair {0.3, 0.3}}) {
            QColor soft = glow;
            soft.setAlphaF(float(glow.alphaF() * strength));
            each(width + 2 * radius * spread, soft);
        }
    }
}

void RoundStrokes::glowingArc(QPointF center, double diameter, double from, double to, double startAngle, double width,
                              const QColor& color, const QColor& glow, double radius)
{
    withGlow(glow, width, radius,
             [&](double w, const QColor& soft) { arc(center, diameter, from, to, startAngle, w, soft); });
    arc(center, diameter, from, to, startAngle, width, color);
}

void RoundStrokes::glowingSegment(QPointF a, QPointF b, double width, const QColor& color, const QColor& glow,
                                  double radius)
{
    if (a == b)
        return; // as an empty path draws nothing
    withGlow(glow, width, radius, [&](double w, const QColor& soft) { segment(a, b, w, soft); });
    segment(a, b, width, color);
}

QRect RoundStrokes::reach(const Stroke& stroke) const
{
    // The ramp reaches at most about 0.71 pixel past the edge, so one pixel of margin holds it. An
    // arc takes the box of its whole circle, however short its sweep.
    const double out = stroke.half + 1;
    QRectF box = stroke.isArc ? QRectF(stroke.a, stroke.a).adjusted(-stroke.radius, -stroke.radius, stroke.radius, stroke.radius)
                              : QRectF(stroke.a, stroke.b).normalized();
    return box.adjusted(-out, -out, out, out).toAlignedRect();
}

void RoundStrokes::draw()
{
    // The queue is taken before the early returns, so strokes are forgotten even when nothing can
    // be seen of them.
    const std::vector<Stroke> strokes = std::exchange(m_strokes, {});
    const double opacity = m_painter.opacity();
    if (strokes.empty() || !(opacity > 0))
        return;
    QRect area;
    for (const Stroke& stroke : strokes)
        area |= reach(stroke);
    // This only saves work: the clip's bounds, widened by a pixel, shrink the layer, while the
    // exact clip shape is left to the painter.
    if (m_painter.hasClipping())
        area &= m_painter.deviceTransform().mapRect(m_painter.clipBoundingRect()).toAlignedRect().adjusted(-1, -1, 1, 1);
    if (area.isEmpty())
        return;
    QImage layer(area.size(), QImage::Format_ARGB32_Premultiplied);
    layer.fill(Qt::transparent);

    for (const Stroke& stroke : strokes) {
        const QColor rgb = stroke.color.toRgb();
        // Opacity goes into each stroke, not the finished layer, so overlapping strokes show
        // through one another as if drawn separately.
        const float alpha = float(rgb.alphaF() * std::min(1.0, opacity));
        const float color[4] {rgb.redF() * alpha, rgb.greenF() * alpha, rgb.blueF() * alpha, alpha};
        const double half = stroke.half;
        // A pixel is covered by the part of its square within half the width of the centre line.
        const auto cover = [half](double distance, double nx, double ny) { return band(half, distance, nx, ny); };
        // Half a pixel's diagonal is about 0.7071; beyond this distance the cover is zero in any
        // direction.
        const double outer = half + 0.71;
        const QRect box = reach(stroke) & area;
        if (box.isEmpty())
            continue;
        if (stroke.isArc) {
            const QPointF c = stroke.a;
            const double r = stroke.radius;
            // The tolerance keeps rounding in the sweep from giving a full circle ends and a seam.
            const bool whole = stroke.sweep >= kTurn - 1e-9;
            const QPointF s(std::cos(stroke.start), std::sin(stroke.start));
            const QPointF e(std::cos(stroke.start + stroke.sweep), std::sin(stroke.start + stroke.sweep));
            const bool wide = stroke.sweep > kTurn / 2;
            // Tells whether a direction lies in the sweep; its length doesn't matter. Up to half a
            // turn, it must be past the start and before the end. Beyond that the test is turned
            // round to the gap: starting at 0 with three quarters of a turn, s is (1, 0) and e is
            // (0, -1), and (0.7, -0.7) falls in the gap.
            const auto within = [&](QPointF u) {
                return wide ? !(cross(e, u) > 0 && cross(u, s) > 0) : cross(s, u) >= 0 && cross(u, e) >= 0;
            };
            const double ro = r + outer, ri = r - outer;
            for (int y = box.top(); y <= box.bottom(); ++y) {
                const double dy = y + 0.5 - c.y();
                if (std::abs(dy) >= ro)
                    continue;
                const double xo = std::sqrt(ro * ro - dy * dy);
                // -1 marks a row that misses the hole, or a ring too small to have one; such a row
                // is one run, others are two with the hole skipped.
                const double xi = ri > 0 && std::abs(dy) < ri ? std::sqrt(ri * ri - dy * dy) : -1;
                auto* row = reinterpret_cast<QRgb*>(layer.scanLine(y - area.top()));
                const auto run = [&](double from, double to) {
                    // Pixel centres sit at x + 0.5. Rounding outwards may add a pixel at either
                    // end, which then gets zero cover and is skipped.
                    const int x0 = std::max(box.left(), int(std::floor(from - 0.5)));
                    const int x1 = std::min(box.right(), int(std::ceil(to - 0.5)));
                    for (int x = x0; x <= x1; ++x) {
                        const QPointF p(x + 0.5 - c.x(), dy);
                        const double fromCentre = length(p.x(), p.y());
                        const double distance = std::abs(fromCentre - r);
                        // The circle's own centre has no direction, so any unit normal stands in
                        // and avoids 0 / 0.
                        const double nx = fromCentre > 0 ? p.x() / fromCentre : 1, ny = fromCentre > 0 ? p.y() / fromCentre : 0;
                        float k = 0;
                        if (whole) {
                            k = cover(distance, nx, ny);
                        } else if (stroke.roundCaps) {
                            if (within(p)) {
                                k = cover(distance, nx, ny);
                            } else {
                                // Round ends: the distance to the nearer end.
                                const QPointF q0 = p - r * s, q1 = p - r * e;
                                // Squared distances are enough to choose the nearer end.
                                const QPointF q = dot(q0, q0) < dot(q1, q1) ? q0 : q1;
                                const double d = length(q.x(), q.y());
                                k = d > 0 ? cover(d, q.x() / d, q.y() / d) : cover(0, 1, 0);
                            }
                        } else {
                            // Flat ends: cut square across the ring, ramped over a pixel.
                            const double d0 = dot(s, p) > 0 ? std::abs(cross(s, p)) : 1e9;
                            // An end counts only on its own side of the centre, or its line
                            // carried through the centre would cut the opposite part of the ring
                            // too. 1e9 means too far to matter.
                            const double d1 = dot(e, p) > 0 ? std::abs(cross(e, p)) : 1e9;
                            const double edge = std::min(d0, d1);
                            // On the cut itself half the cover is left; 0.2 pixel inside gives
                            // 0.7, and 0.2 outside gives 0.3.
                            const double cut = within(p) ? std::min(1.0, 0.5 + edge) : std::max(0.0, 0.5 - edge);
                            k = cover(distance, nx, ny) * float(cut);
                        }
                        if (k > 0)
                            blend(row[x - area.left()], color, k);
                    }
                };
                if (xi >= 0) {
                    run(c.x() - xo, c.x() - xi);
                    run(c.x() + xi, c.x() + xo);
                } else {
                    run(c.x() - xo, c.x() + xo);
                }
            }
        } else {
            const QPointF a = stroke.a, d = stroke.b - stroke.a;
            const double length2 = dot(d, d);
            const QPointF normal = length2 > 0 ? QPointF(-d.y(), d.x()) / std::sqrt(length2) : QPointF(1, 0);
            for (int y = box.top(); y <= box.bottom(); ++y) {
                const double py = y + 0.5;
                // A nearly level line keeps the full width of the box, as dividing by its tiny
                // rise would be useless.
                double from = box.left(), to = box.right() + 1;
                // Only the pixels near the line's crossing of this row.
                if (std::abs(d.y()) > 1e-6) {
                    const double across = a.x() + (py - a.y()) * d.x() / d.y();
                    // A slanted band is wider along a row than across itself: for d = (30, 40) and
                    // outer = 2, it reaches 2 * 50 / 40 = 2.5 pixels to either side.
                    const double spread = outer * std::sqrt(length2) / std::abs(d.y());
                    from = std::max(from, across - spread);
                    to = std::min(to, across + spread);
                }
                auto* row = reinterpret_cast<QRgb*>(layer.scanLine(y - area.top()));
                const int x0 = std::max(box.left(), int(std::floor(from - 0.5)));
                const int x1 = std::min(box.right(), int(std::ceil(to - 0.5)));
                for (int x = x0; x <= x1; ++x) {
                    const QPointF p(x + 0.5 - a.x(), py - a.y());
                    // Clamping picks the nearest point of the segment itself, which makes the ends
                    // round; a segment without length measures from a.
                    const double t = length2 > 0 ? std::clamp(dot(p, d) / length2, 0.0, 1.0) : 0;
                    const QPointF q = p - t * d;
                    const double distance = length(q.x(), q.y());
                    // On the centre line any normal of the line will do.
                    const float k = distance > 0 ? cover(distance, q.x() / distance, q.y() / distance)
                                                 : cover(0, normal.x(), normal.y());
                    if (k > 0)
                        blend(row[x - area.left()], color, k);
                }
            }
        }
    }
    // The strokes already carry the opacity, so it is set to 1 to avoid applying it twice, and the
    // caller's value is put back afterwards.
    m_painter.save();
    m_painter.setOpacity(1);
    DeviceBlit::draw(m_painter, area.topLeft(), layer);
    m_painter.restore();
}
