#include "globe/TunnelCordView.h"

#include "raster/DeviceBlit.h"
#include "raster/RoundSegment.h"
#include "raster/HaloBreath.h"
#include "raster/OpacityRamp.h"
#include "raster/PixelBlend.h"
#include "sound/ConnectSoundPlayer.h"

#include <Colors.h>

#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPolygonF>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <tuple>
#include <vector>

namespace {

using design::Color;
constexpr double kTau = 2 * std::numbers::pi;

QColor withAlpha(QColor color, double alpha)
{
    color.setAlphaF(float(std::clamp(alpha, 0.0, 1.0)));
    return color;
}

double length(QPointF v) { return std::hypot(v.x(), v.y()); }

// The quadratic curve from a through c to b, at parameter u.
QPointF curve(QPointF a, QPointF c, QPointF b, double u)
{
    const double v = 1 - u;
    return v * v * a + 2 * v * u * c + u * u * b;
}

struct Geometry {
    QPointF a, c, b;
    double chord = 1; // L
    double rootHalfWidth = 0; // r
    double rootShare = 0; // k

    QPointF at(double u) const { return curve(a, c, b, u); }
};

// The cord's colour and strength for a state at time t.
std::pair<QColor, double> stateLook(ConnectionState state, bool isDark, double t, bool paused)
{
    switch (state) {
    case ConnectionState::disconnected:
        return isDark ? std::pair {Color::serverListBlue().resolve({}), 0.75}
                      : std::pair {QColor::fromRgbF(0.12f, 0.12f, 0.12f), 0.7};
    case ConnectionState::connecting:
        return {Color::serverListBlue().resolve({}), paused ? 0.8 : 0.55 + 0.45 * (0.5 + 0.5 * std::sin(kTau * 1.4 * t))};
    case ConnectionState::connected:
        break;
    }
    return {Color::orvelGreen2().resolve({}), paused ? 0.9 : 0.75 + 0.25 * (0.5 + 0.5 * std::sin(kTau * t / 1.8))};
}

// The radius of the disc the cord is cleared from under the shield, breathing with it.
double clearedUnderShield(const TunnelCordView& cord, double scale)
{
    return cord.shield.width() / 2 * scale - 2;
}

// The tapering stroke of one cord layer, composed apart in `layer` (device pixels, origin at
// `origin`).
void paintLayer(QImage& layer, QPointF origin, const Geometry& g, const QColor& color, double clearedRadius)
{
    layer.fill(Qt::transparent);
    const qreal dpr = layer.devicePixelRatio();
    const double sigma = 1.65 * g.rootHalfWidth * 0.5;
    const auto width = [&](double u) {
        const double x = u * g.chord / sigma;
        return 2 * (1.4 + (g.rootHalfWidth - 1.4) * std::exp(-x * x));
    };
    // The stroke: the union of its segments with round ends, each as wide as the cord where it ends.
    QList<RoundSegment> segments;
    // A segment wholly inside the disc cleared under the shield (by a pixel's margin) is left out.
    const double inside = clearedRadius - 1 / dpr;
    const auto cleared = [&](QPointF p, double radius) { return length(p - g.a) + radius <= inside; };
    QPointF from = g.at(0);
    for (int i = 1; i <= TunnelCordView::kSegments; ++i) {
        const double u = double(i) / TunnelCordView::kSegments;
        const QPointF to = g.at(u);
        const double radius = width(u) / 2;
        if (!(cleared(from, radius) && cleared(to, radius)))
            segments.append({(from - origin) * dpr, (to - origin) * dpr, radius * dpr});
        from = to;
    }
    RoundSegment::paintUnion(layer, segments, qPremultiply(color.rgba()));
}

// A layer's stroke faded in from the shield and cut at `reach` of the chord.
void fadeLayer(QImage& layer, QPointF origin, const Geometry& g, double alpha, double reach)
{
    OpacityRamp {g.a, g.b, {{0, 0.05 * alpha},
                            {std::min(0.9 * g.rootShare, 0.9), 0.12 * alpha},
                            {std::min(1.6 * g.rootShare, 0.97), 0.95 * alpha},
                            {1, alpha}}}
        .apply(layer, origin);
    if (reach < 1)
        OpacityRamp {g.a, g.b, {{0, 1}, {std::max(0.0, reach - 0.03), 1}, {std::min(reach + 0.03, 1.0), 0}, {1, 0}}}.apply(layer, origin);
}

// The bright head of a running fill, from 0.22 behind it up to the fill.
void paintHead(QImage& layer, QPointF origin, const Geometry& g, double fill)
{
    const double c0 = std::max(0.0, fill - 0.22);
    QPolygonF line;
    for (int i = 0; i <= 24; ++i)
        line.append(g.at(c0 + (fill - c0) * i / 24));
    const QColor green = Color::orvelGreen2().resolve({});
    QLinearGradient gradient(line.first(), line.last());
    gradient.setColorAt(0, withAlpha(green, 0));
    gradient.setColorAt(1, green);
    QPen pen(QBrush(gradient), 2.8, Qt::SolidLine, Qt::RoundCap, Qt::MiterJoin);
    pen.setMiterLimit(10);
    QPainter p(&layer);
    p.setRenderHint(QPainter::Antialiasing);
    p.translate(-origin);
    p.setPen(pen);
    p.drawPolyline(line);
}

// Clears a disc of the layer, its edge antialiased: a pixel keeps the share of it outside the
// disc. Centre and radius in points; the layer's top-left corner lies at `origin`.
void clearDisc(QImage& layer, QPointF origin, QPointF centre, double radius)
{
    const qreal dpr = layer.devicePixelRatio();
    const double cx = (centre.x() - origin.x()) * dpr;
    const double cy = (centre.y() - origin.y()) * dpr;
    const double r = radius * dpr;
    const int left = std::max(0, int(std::floor(cx - r - 1)));
    const int right = std::min(layer.width() - 1, int(std::ceil(cx + r + 1)));
    const int top = std::max(0, int(std::floor(cy - r - 1)));
    const int bottom = std::min(layer.height() - 1, int(std::ceil(cy + r + 1)));
    // A pixel whose centre lies this far inside the edge (or outside) is wholly in (or out).
    const double inner = std::max(0.0, r - 0.5);
    const double outer = r + 0.5;
    const qsizetype stride = layer.bytesPerLine() / 4;
    quint32* bits = reinterpret_cast<quint32*>(layer.bits());
    // Along a row: cleared where a centre lies within `inner`, worked out pixel by pixel between
    // that and `outer`.
    const auto reach = [](double radius, double dy) { return radius > std::abs(dy) ? std::sqrt(radius * radius - dy * dy) : -1.0; };
    for (int y = top; y <= bottom; ++y) {
        quint32* line = bits + y * stride;
        const double dy = y + 0.5 - cy;
        const double out = reach(outer, dy);
        if (out < 0)
            continue;
        const double in = reach(inner, dy);
        const int from = std::max(left, int(std::ceil(cx - out - 0.5)));
        const int to = std::min(right, int(std::floor(cx + out - 0.5)));
        const int clearFrom = in < 0 ? to + 1 : std::max(from, int(std::ceil(cx - in - 0.5)));
        const int clearTo = in < 0 ? to : std::min(to, int(std::floor(cx + in - 0.5)));
        if (clearFrom <= clearTo)
            std::fill(line + clearFrom, line + clearTo + 1, 0u);
        for (int x = from; x <= to; ++x) {
            if (x == clearFrom && clearFrom <= clearTo) {
                x = clearTo;
                continue;
            }
            const double dx = x + 0.5 - cx;
            const double covered = std::clamp(outer - std::sqrt(dx * dx + dy * dy), 0.0, 1.0);
            line[x] = PixelBlend::multiplied(line[x], quint32(std::lround((1 - covered) * 255)));
        }
    }
}

// The rect, in points, around the pixels of a layer lying at `origin`; empty when it holds none.
QRectF drawnPart(const QImage& layer, QPointF origin)
{
    int top = layer.height(), bottom = -1, left = layer.width(), right = -1;
    for (int y = 0; y < layer.height(); ++y) {
        const auto* line = reinterpret_cast<const quint32*>(layer.constScanLine(y));
        int from = 0;
        while (from < layer.width() && !line[from])
            ++from;
        if (from == layer.width())
            continue;
        int to = layer.width() - 1;
        while (!line[to])
            --to;
        top = std::min(top, y);
        bottom = y;
        left = std::min(left, from);
        right = std::max(right, to);
    }
    if (bottom < 0)
        return {};
    const qreal dpr = layer.devicePixelRatio();
    return QRectF(origin + QPointF(left, top) / dpr, QSizeF(right + 1 - left, bottom + 1 - top) / dpr);
}

// Erases the cord under the shield and under the server's badge.
void cutOut(QImage& layer, QPointF origin, const TunnelCordView& cord, double scale)
{
    const double shieldRadius = clearedUnderShield(cord, scale);
    if (shieldRadius > 0)
        clearDisc(layer, origin, cord.shield.center(), shieldRadius);
    if (cord.serverShowsFlag)
        clearDisc(layer, origin, cord.server, cord.serverFlagSize / 2);
}

} // namespace

CordFlow::Step CordFlow::advance(ConnectionState state, double t)
{
    Step step;
    if (state != ConnectionState::connected) {
        filledAt.reset();
    } else {
        if (!filledAt) {
            // A cord that first sees the connection already up shows it filled, without sound.
            step.startsFill = lastState.has_value();
            filledAt = lastState ? t : t - 10;
        }
        const double x = (t - *filledAt) / kFillSeconds;
        const double v = x <= 0 ? 1 : 1 - std::min(1.0, x);
        step.fill = step.bow = 1 - v * v;
    }
    lastState = state;
    return step;
}

double TunnelCordView::opacity(double length, double halfWidth)
{
    if (halfWidth <= 0)
        return length > 0 ? 1 : 0;
    return std::clamp((length - 1.5 * halfWidth) / (0.7 * halfWidth), 0.0, 1.0);
}

QPointF TunnelCordView::bowNormal(QPointF d)
{
    const double l = std::max(1.0, length(d));
    return d.x() / l > 0 ? QPointF(d.y(), -d.x()) / l : QPointF(-d.y(), d.x()) / l;
}

QPointF TunnelCordView::stepSpring(CordPhysics& physics, QPointF middle, QPointF target, double t)
{
    double dt = t - physics.lastTime.value_or(t);
    dt = dt > 0 ? std::min(dt, kMaxStep) : 0;
    physics.lastTime = t;
    const QPointF p = physics.belly.value_or(middle);
    physics.bellyVelocity += ((target - p) * 55 - physics.bellyVelocity * 6) * dt;
    physics.belly = p + physics.bellyVelocity * dt;
    return *physics.belly;
}

namespace {

// Everything of one frame but the pixels: the curve, the fill, the breath, the look and the area.
struct Frame {
    Geometry g;
    CordFlow::Step step;
    double scale = 1;
    double alpha = 0;
    QColor color;
    double strength = 0;
    QRectF bounds;
};

Frame frameAt(const TunnelCordView& cord, double t, bool paused, TunnelCordView::Motion& motion)
{
    Frame f;
    const bool connected = cord.state == ConnectionState::connected;
    f.step = {1, connected ? 1.0 : 0.0, false};
    if (!paused)
        f.step = motion.flow.advance(cord.state, t);

    const QPointF a = cord.shield.center();
    const QPointF b = cord.server;
    const QPointF d = b - a;
    const double len = length(d);
    const double chord = std::max(1.0, len);
    const QPointF middle = (a + b) / 2;
    const QPointF target = middle + TunnelCordView::bowNormal(d) * 0.06 * chord * f.step.bow;
    const QPointF belly = paused ? target : TunnelCordView::stepSpring(motion.physics, middle, target, t);

    const double halfWidth = cord.shield.width() / 2;
    f.alpha = TunnelCordView::opacity(len, halfWidth);
    if (f.alpha <= 0)
        return f;

    // The root breathes with the shield.
    f.scale = HaloBreath::at(t, paused).scale;
    f.g.a = a;
    f.g.b = b;
    f.g.c = 2 * belly - middle;
    f.g.chord = chord;
    f.g.rootHalfWidth = cord.shield.width() * 0.5 * 0.87 * f.scale;
    f.g.rootShare = std::min(1.65 * f.g.rootHalfWidth * 0.86 / chord, 0.95);
    std::tie(f.color, f.strength) = stateLook(cord.state, cord.isDark, t, paused);

    // The curve stays inside the triangle of its three points; the root is the widest part.
    const double reach = f.g.rootHalfWidth + 4;
    const double left = std::min({a.x(), b.x(), f.g.c.x()}) - reach;
    const double top = std::min({a.y(), b.y(), f.g.c.y()}) - reach;
    const double right = std::max({a.x(), b.x(), f.g.c.x()}) + reach;
    const double bottom = std::max({a.y(), b.y(), f.g.c.y()}) + reach;
    f.bounds = QRectF(left, top, right - left, bottom - top);
    return f;
}

TunnelCordView::Pose poseOf(const Frame& f)
{
    TunnelCordView::Pose pose;
    if (f.alpha <= 0)
        return pose;
    const Geometry& g = f.g;
    pose.control = g.c;
    pose.rootHalfWidth = g.rootHalfWidth;
    pose.strength = f.alpha * f.strength;
    pose.fill = f.step.fill;
    pose.bounds = f.bounds;
    // The root's width and the fade whose stops follow it reach about 3.5 half-widths along the
    // chord; the curve up to there has the control points a, a + (c - a) u and its end.
    const double u = std::min(1.0, 3.5 * g.rootHalfWidth / g.chord);
    const QPointF p1 = g.a + (g.c - g.a) * u;
    const QPointF p2 = g.at(u);
    const double reach = g.rootHalfWidth + 4;
    pose.root = QRectF(QPointF(std::min({g.a.x(), p1.x(), p2.x()}), std::min({g.a.y(), p1.y(), p2.y()})),
                       QPointF(std::max({g.a.x(), p1.x(), p2.x()}), std::max({g.a.y(), p1.y(), p2.y()})))
                    .adjusted(-reach, -reach, reach, reach)
                    .intersected(f.bounds);
    return pose;
}

} // namespace

QRectF TunnelCordView::Pose::changeFrom(const Pose& shown, qreal dpr) const
{
    const double pixel = 1 / dpr;
    const QPointF moved = control - shown.control;
    if (bounds.isEmpty() != shown.bounds.isEmpty() || fill < 1 || shown.fill < 1 || std::hypot(moved.x(), moved.y()) >= 0.1 * pixel)
        return bounds.united(shown.bounds);
    QRectF changed;
    if (std::abs(rootHalfWidth - shown.rootHalfWidth) >= kRootStep * pixel)
        changed = root.united(shown.root);
    // The shape stays: a new strength changes the kept pixels only.
    if (std::abs(strength - shown.strength) >= kStrengthStep)
        changed = changed.united(shown.drawn.isEmpty() ? bounds.united(shown.bounds) : shown.drawn);
    return changed;
}

TunnelCordView::Pose TunnelCordView::pose(const TunnelCordView& cord, double t, bool paused, Motion motion)
{
    Pose pose = poseOf(frameAt(cord, t, paused, motion));
    pose.drawn = motion.layer.drawn;
    return pose;
}

TunnelCordView::Pose TunnelCordView::draw(QPainter& painter, const TunnelCordView& cord, double t, bool paused,
                                          Motion& motion, const QRectF& within)
{
    const Frame f = frameAt(cord, t, paused, motion);
    if (f.step.startsFill)
        ConnectSoundPlayer::playSoon();
    Pose pose = poseOf(f);
    if (f.alpha <= 0)
        return pose;
    const Geometry& g = f.g;
    const CordFlow::Step& step = f.step;
    QRectF bounds = f.bounds;
    // Only the part on the device is composed: a zoomed-in pin can lie far off the view.
    const qreal dpr = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    if (const QPaintDevice* device = painter.device()) {
        const bool pixels = device->devType() == QInternal::Image || device->devType() == QInternal::Pixmap;
        const QRectF visible(0, 0, device->width() / (pixels ? dpr : 1), device->height() / (pixels ? dpr : 1));
        bounds = bounds.intersected(painter.transform().inverted().mapRect(visible));
    }
    // Layers lie on whole device pixels, so parts composed apart meet without a seam.
    const QTransform toDevice = painter.deviceTransform();
    const auto aligned = [&](const QRectF& rect) {
        if (toDevice.type() > QTransform::TxScale || rect.isEmpty())
            return rect;
        return toDevice.inverted().mapRect(QRectF(toDevice.mapRect(rect).toAlignedRect()));
    };
    const QRectF shown = aligned(bounds);
    const QRectF part = within.isEmpty() ? shown : aligned(shown.intersected(within));
    if (part.isEmpty())
        return pose;
    const auto blit = [&](const QImage& layer, const QRectF& from, double opacity) {
        const QRect source = QRectF((part.topLeft() - from.topLeft()) * dpr, part.size() * dpr).toAlignedRect().intersected(layer.rect());
        painter.save();
        painter.setOpacity(painter.opacity() * opacity);
        const QPointF corner = toDevice.map(part.topLeft());
        DeviceBlit::draw(painter, QPoint(int(std::lround(corner.x())), int(std::lround(corner.y()))), layer, source);
        painter.restore();
    };
    // Composes one cord layer into `layer` lying at `origin`.
    const auto compose = [&](QImage& layer, QPointF origin, const QColor& c, double alpha, double reachShare, bool head) {
        paintLayer(layer, origin, g, c, clearedUnderShield(cord, f.scale));
        // Cut before the fade, which passes over cleared pixels quickly.
        cutOut(layer, origin, cord, f.scale);
        fadeLayer(layer, origin, g, alpha, reachShare);
        if (head) {
            paintHead(layer, origin, g, step.fill);
            cutOut(layer, origin, cord, f.scale);
        }
    };

    Motion::Layer& kept = motion.layer;
    if (step.fill < 1) {
        // A running fill changes every frame: composed for this frame alone, in a buffer kept from
        // frame to frame and grown when a frame needs more.
        kept = {};
        const QSize pixels = (part.size() * dpr).toSize().expandedTo(QSize(1, 1));
        static thread_local std::vector<uchar> buffer;
        buffer.resize(std::max(buffer.size(), size_t(pixels.width()) * size_t(pixels.height()) * 4));
        QImage layer(buffer.data(), pixels.width(), pixels.height(), pixels.width() * 4, QImage::Format_ARGB32_Premultiplied);
        layer.setDevicePixelRatio(dpr);
        compose(layer, part.topLeft(), Color::serverListBlue().resolve({}), 0.75, 1, false);
        blit(layer, part, f.alpha);
        compose(layer, part.topLeft(), f.color, f.strength, step.fill, true);
        blit(layer, part, f.alpha);
        return pose;
    }

    const QPointF moved = g.c - kept.control;
    const bool same = !kept.pixels.isNull() && kept.rect == shown && kept.pixels.devicePixelRatio() == dpr
                      && kept.shield == cord.shield && kept.server == cord.server && kept.cut == cord.serverShowsFlag
                      && kept.cutSize == cord.serverFlagSize && kept.color == f.color
                      && std::hypot(moved.x(), moved.y()) < 0.1 / dpr;
    if (!same) {
        kept = {QImage((shown.size() * dpr).toSize().expandedTo(QSize(1, 1)), QImage::Format_ARGB32_Premultiplied), shown,
                cord.shield, cord.server, g.c, cord.serverShowsFlag, cord.serverFlagSize, f.color, g.rootHalfWidth, pose.root, {}};
        kept.pixels.setDevicePixelRatio(dpr);
        compose(kept.pixels, shown.topLeft(), f.color, 1, 1, false);
        kept.drawn = drawnPart(kept.pixels, shown.topLeft());
    } else if (std::abs(g.rootHalfWidth - kept.rootHalfWidth) >= Pose::kRootStep / dpr) {
        // Only the root's part is composed again, in place.
        const QRectF root = aligned(pose.root.united(kept.root).intersected(shown));
        const QRect pixels = QRectF((root.topLeft() - shown.topLeft()) * dpr, root.size() * dpr).toAlignedRect().intersected(kept.pixels.rect());
        if (!pixels.isEmpty()) {
            const qsizetype stride = kept.pixels.bytesPerLine();
            QImage layer(kept.pixels.bits() + pixels.y() * stride + pixels.x() * 4, pixels.width(), pixels.height(), stride,
                         QImage::Format_ARGB32_Premultiplied);
            layer.setDevicePixelRatio(dpr);
            compose(layer, shown.topLeft() + QPointF(pixels.topLeft()) / dpr, f.color, 1, 1, false);
        }
        kept.rootHalfWidth = g.rootHalfWidth;
        kept.root = pose.root;
        kept.drawn = drawnPart(kept.pixels, shown.topLeft());
    }
    blit(kept.pixels, shown, f.alpha * f.strength);
    // What shows is the kept layer's shape.
    pose.control = kept.control;
    pose.rootHalfWidth = kept.rootHalfWidth;
    pose.root = kept.root;
    pose.drawn = kept.drawn;
    return pose;
}
