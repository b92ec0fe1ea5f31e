/*
 * Paints the globe in two parts: a kept layer with the disc, land, coasts, pins and badges, and a
 * front with the cord, the home flag and the hovered label, painted anew over it. setInputs()
 * compares new inputs with old, marks the layer stale where needed and notes start times in
 * m_motion. While something moves, the ticker calls nextFrame(), which asks for a full repaint or
 * just the cord's changed area, and paintEvent() redraws a stale layer before copying it. The
 * first layer may be drawn on a worker thread, so the caches used by that drawing are per thread
 * or locked.
 */
#include "globe/GlobeScene.h"

#include "ui/Accessibility.h"
#include "ui/Environment.h"
#include "raster/DeviceBlit.h"
#include "globe/DotSprites.h"
#include "world/GlobeGeography.h"
#include "raster/Hairlines.h"
#include "raster/PixelBlend.h"
#include "globe/PlaceFlag.h"
#include "globe/PlaceLabel.h"
#include "platform/Clock.h"
#include "platform/LowPowerMode.h"
#include "ui/Tween.h"

#include <Colors.h>

#include <QFutureWatcher>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>
#include <QRadialGradient>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>
#include <numbers>

namespace {

using design::Color;

QColor withAlpha(QColor color, double alpha)
{
    color.setAlphaF(float(std::clamp(alpha, 0.0, 1.0)));
    return color;
}

QColor token(const Color& color) { return color.resolve({}); }

double distance(QPointF a, QPointF b) { return std::hypot(a.x() - b.x(), a.y() - b.y()); }

// The veil laid over the whole disc last: the deep navy or white at a fraction.
std::pair<QColor, double> veil(bool dark)
{
    return dark ? std::pair {token(Color::brandDeepNavy()), 0.18} : std::pair {QColor(Qt::white), 0.22};
}

// What a colour drawn under the veil looks like through it. Everything drawn over the sphere is
// a solid colour at some opacity, so drawing it in this colour over the veiled sphere gives
// exactly the picture of drawing it first and the veil after.
QColor veiled(const QColor& color, bool dark)
{
    // In light mode a channel of 0.5 becomes 0.5 * 0.78 + 0.22 = 0.61. The colour keeps its own
    // alpha, so callers can set the opacity before or after.
    const auto [over, a] = veil(dark);
    const auto mix = [a = a](float under, float top) { return under * float(1 - a) + top * float(a); };
    QColor out = QColor::fromRgbF(mix(color.redF(), over.redF()), mix(color.greenF(), over.greenF()),
                                  mix(color.blueF(), over.blueF()), color.alphaF());
    return out;
}


// The result points into `places` and holds only while that list is alive and unchanged. It is
// null without an id and for an id no place has.
const GlobePlace* findPlace(const QList<GlobePlace>& places, const std::optional<QString>& id)
{
    if (!id)
        return nullptr;
    for (const GlobePlace& place : places) {
        if (place.id() == *id)
            return &place;
    }
    return nullptr;
}

QPointF pointOf(const GlobeProjection::Point& p) { return {p.x, p.y}; }

// 0 to 1 over a transition that started at `since`: an ease-in-out of 0.35 s.
double transitionProgress(double since, double t)
{
    static const QEasingCurve curve = ui::Curve::easeInOut();
    // Clamped at both ends, so a time before the start counts as 0 and a finished transition stays
    // at its end.
    return curve.valueForProgress(std::clamp((t - since) / GlobeScene::kTransitionSeconds, 0.0, 1.0));
}

void drawLand(QImage& image, QPointF origin, const GlobeProjection& camera, const GlobeProjection::Frame& frame,
              const GlobeScene::Inputs& inputs, const QSizeF& size)
{
    const bool fine = inputs.zoom >= GlobeScene::kFineDotsZoom;
    const QList<GlobeVector>& dots = fine ? GlobeGeography::fineLand() : GlobeGeography::coarseLand();
    const double cell = fine ? std::numbers::pi / 360 : std::numbers::pi / 64;
    const double cap = fine ? 2.2 : 3;
    // Dots grow with the disc until the cap: in the coarse set a radius of 150 gives about 2.36,
    // while 200 would give 3.14 and is held at 3.
    const double base = std::min(cap, cell * camera.radius * 0.32);
    const qreal dpr = image.devicePixelRatio();

    // One set per thread, since this also runs on the worker that draws a layer aside. prepare()
    // sets the look before any dot is blended.
    static thread_local DotSprites sprites;
    const QColor ink = veiled(token(inputs.isDark ? Color::orvelWhite2() : Color::brandNavy()), inputs.isDark);
    sprites.prepare({base * dpr, inputs.isDark ? 0.18 : 0.16, ink});
    // Four points of margin keep dots whose centre lies just outside the canvas but whose edge
    // reaches in.
    const QRectF canvas = QRectF(QPointF(), size).adjusted(-4, -4, 4, 4);
    for (const GlobeVector& v : dots) {
        // Depth is tested before the screen point is worked out, which spares the far half of the
        // sphere that work.
        const double depth = frame.depth(v);
        if (depth <= 0.02)
            continue;
        const QPointF p = frame.screen(v);
        if (!canvas.contains(p))
            continue;
        sprites.blend(image, (p.x() - origin.x()) * dpr, (p.y() - origin.y()) * dpr, DotSprites::level(depth));
    }
}

void drawCoasts(QImage& image, QPointF origin, const GlobeProjection::Frame& frame, const GlobeScene::Inputs& inputs)
{
    if (inputs.zoom < GlobeScene::kCoastsZoom)
        return;
    // The coasts fade in over 0.8 of zoom: 0.4 past the threshold the alpha is 0.175, from 0.8 on
    // it stays at 0.35.
    const double alpha = std::min(1.0, (inputs.zoom - GlobeScene::kCoastsZoom) / 0.8) * 0.35;
    if (alpha <= 0)
        return;
    // A hairline of one device pixel carrying the ink of the 0.8-point line. Each visible run is
    // its own polyline; runs meet only at their ends.
    const qreal dpr = image.devicePixelRatio();
    const QColor ink = veiled(token(inputs.isDark ? Color::orvelWhite2() : Color::brandNavy()), inputs.isDark);
    // The thinner line gets a stronger ink: at a pixel ratio of 2 an alpha of 0.35 becomes 0.56.
    // The colour is premultiplied to match the layer's format.
    Hairlines lines(image, qPremultiply(withAlpha(ink, std::min(1.0, alpha * 0.8 * dpr)).rgba()));
    for (const GlobePolyline& line : GlobeGeography::coasts()) {
        // Tells whether the vertex before was visible. A hidden vertex ends the run and the next
        // visible one starts with moveTo, so no line is drawn across a stretch on the far side.
        bool open = false;
        for (const GlobeVector& v : line) {
            if (frame.depth(v) <= 0) {
                open = false;
                continue;
            }
            const QPointF p = (frame.screen(v) - origin) * dpr;
            if (open)
                lines.lineTo(p);
            else
                lines.moveTo(p);
            open = true;
        }
    }
}

// A pin's halo, ring and core at full fade, drawn once per look; a frame draws each pin as one
// picture at its fade.
QImage pinPicture(const QColor& color, bool hovered, bool dedicated, qreal dpr)
{
    // The key names everything the picture depends on. Dark mode needs no part of its own, because
    // the colour arrives already veiled.
    const QString key = QStringLiteral("%1|%2%3|%4").arg(color.rgba()).arg(hovered).arg(dedicated).arg(dpr);
    static thread_local QHash<QString, QImage> pictures;
    if (const auto kept = pictures.constFind(key); kept != pictures.cend())
        return *kept;
    const double halo = hovered ? 9 : 7;
    const double core = hovered ? 4.5 : 3.5;
    // One spare point on each side leaves room for the smoothed edge: a halo of 7 gives 16 points,
    // or 32 pixels at a ratio of 2.
    const double side = 2 * halo + 2;
    QImage image(QSize(qCeil(side * dpr), qCeil(side * dpr)), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(dpr);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    const QPointF centre(side / 2, side / 2);
    p.setPen(Qt::NoPen);
    p.setBrush(withAlpha(color, hovered ? 0.4 : 0.22));
    p.drawEllipse(centre, halo, halo);
    if (dedicated) {
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(color, 1.5));
        p.drawEllipse(centre, halo - 1, halo - 1);
        p.setPen(Qt::NoPen);
    }
    p.setBrush(color);
    p.drawEllipse(centre, core, core);
    p.end();
    // A bound on memory: past 64 looks all are dropped, and those still in use are drawn again
    // when next asked for.
    if (pictures.size() > 64)
        pictures.clear();
    pictures.insert(key, image);
    return image;
}

void drawPins(QPainter& painter, const GlobeProjection::Frame& frame, const GlobeScene::Inputs& inputs,
              const QSet<QString>& marked)
{
    const qreal dpr = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    for (const GlobePlace& place : inputs.places) {
        // A marked place shows its badge and the selected one is left to drawFront(), so neither
        // gets a pin underneath.
        if (marked.contains(place.id()) || (inputs.selected && place.id() == *inputs.selected))
            continue;
        const GlobeProjection::Point p = frame.project(place.pin.place);
        if (p.depth <= 0.05)
            continue;
        const bool hovered = inputs.hovered && *inputs.hovered == place.id();
        const QColor color = !place.pin.isDedicated ? token(Color::orvelGreen2())
                             : inputs.isDark        ? QColor(238, 242, 255)
                                                    : QColor(32, 43, 81);
        const QImage picture = pinPicture(veiled(color, inputs.isDark), hovered, place.pin.isDedicated, dpr);
        const QSizeF size = QSizeF(picture.size()) / dpr;
        // Pins pale towards the rim: full opacity at the disc's centre, about 0.38 at the depth of
        // 0.05 where they vanish.
        painter.setOpacity(0.35 + 0.65 * p.depth);
        painter.drawImage(QPointF(p.x - size.width() / 2, p.y - size.height() / 2), picture);
    }
    painter.setOpacity(1);
}

void drawStillCord(QPainter& painter, const QRectF& shield, QPointF end, bool showsFlag, ConnectionState state)
{
    const QPointF m = shield.center();
    const QPointF d = end - m;
    // The floor of 1 avoids a division by zero when the pin lies on the shield's centre.
    const double len = std::max(1.0, std::hypot(d.x(), d.y()));
    const QPointF u = d / len;
    const QPointF from = m + u * (shield.width() / 2);
    // Stops at the flag's edge instead of its middle. With a shield 60 wide and a flag 100 points
    // from its centre, the line runs from 30 to 85; one of 8 points or less is not drawn.
    const QPointF to = showsFlag ? end - u * 15 : end;
    if (distance(from, to) <= 8)
        return;
    const QColor color = state == ConnectionState::connected ? token(Color::orvelGreen2()) : token(Color::serverListBlue());
    QPen pen(withAlpha(color, 0.85), 2.8, Qt::SolidLine, Qt::RoundCap, Qt::MiterJoin);
    pen.setMiterLimit(10);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(pen);
    painter.drawLine(from, to);
    painter.restore();
}

// Where the cord ends for the home pin: the pin, or where a pin behind the globe meets its rim.
QPointF cordEnd(const GlobeProjection& cam, const GlobeProjection::Point& p)
{
    const QPointF point = pointOf(p);
    if (p.depth > 0.02)
        return point;
    const QPointF d = point - cam.centre;
    // A pin straight behind the disc's centre has no direction; the floor avoids dividing by zero
    // and the cord then ends at the centre.
    const double len = std::max(std::hypot(d.x(), d.y()), 1e-6);
    return cam.centre + d / len * cam.radius;
}

TunnelCordView cordView(const GlobeScene::Inputs& inputs, const GlobeProjection& cam, const GlobePlace& home)
{
    const GlobeProjection::Point p = cam.project(home.pin.place);
    // The view keeps a pointer to the traffic inside `inputs`, so it must not outlive them.
    return {inputs.shield, cordEnd(cam, p), p.depth > 0.02, GlobeScene::kHomeFlagSize, inputs.state, inputs.isDark, &inputs.traffic};
}

qreal hoverScale(const GlobeScene::Motion& motion, const QString& id, bool hovered, double t)
{
    // An entry exists only while the size is changing. Without one the badge has its resting size,
    // which is why settled entries can be dropped.
    const auto changed = motion.hoverChangedAt.constFind(id);
    if (changed == motion.hoverChangedAt.cend())
        return hovered ? PlaceFlag::kHoverScale : 1;
    return PlaceFlag::hoverScale(hovered, *changed, t);
}

// The glow, the lit sphere with its rim, and the veil: everything of the canvas that depends on
// the disc alone. Drawn into an image of the band, kept while the disc stays (the globe turning).
QImage backdrop(const QRectF& band, qreal dpr, QPointF c, double r, bool dark)
{
    struct Kept {
        QRectF band;
        qreal dpr = 0;
        QPointF centre;
        double radius = 0;
        bool dark = false;
        QImage image;
    };
    // Shared, so a layer drawn aside leaves it ready for the GUI thread; the lock is held only to
    // look and to keep.
    static std::mutex lock;
    static Kept kept;
    {
        // The image is returned by value and shares its pixels, so it stays good even if the other
        // thread replaces the kept one. Two threads that both miss draw the same picture twice and
        // the later one is kept.
        const std::lock_guard hold(lock);
        if (!kept.image.isNull() && kept.band == band && kept.dpr == dpr && kept.centre == c && kept.radius == r && kept.dark == dark)
            return kept.image;
    }

    QImage image((band.size() * dpr).toSize(), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(dpr);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.translate(-band.topLeft());
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    const QColor blue = token(Color::serverListBlue());

    // The glow is even up to 0.86 * 1.14, about 0.98 of the radius, and so fades out only from
    // just inside the rim to 1.14 radii.
    QRadialGradient glow(c, 1.14 * r);
    glow.setColorAt(0, withAlpha(blue, dark ? 0.35 : 0.28));
    glow.setColorAt(0.86, withAlpha(blue, dark ? 0.35 : 0.28));
    glow.setColorAt(1, withAlpha(blue, 0));
    painter.setBrush(glow);
    painter.drawEllipse(c, 1.14 * r, 1.14 * r);

    // The gradient's centre sits up and to the left of the disc's, so the sphere looks lit from
    // there.
    QRadialGradient sphere(c + QPointF(-0.35 * r, -0.4 * r), 1.5 * r);
    sphere.setColorAt(0, dark ? token(Color::brandNavyRow()) : QColor::fromRgbF(0.96f, 0.98f, 1.0f));
    sphere.setColorAt(1, dark ? token(Color::brandDeepNavy()) : QColor::fromRgbF(0.80f, 0.87f, 0.98f));
    painter.setBrush(sphere);
    painter.drawEllipse(c, r, r);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(withAlpha(blue, dark ? 0.6 : 0.45), 1));
    painter.drawEllipse(c, r, r);

    // The veil is already part of the backdrop, before any land or pin is drawn, which is why
    // colours drawn over it pass through veiled().
    const auto [over, a] = veil(dark);
    painter.setPen(Qt::NoPen);
    painter.setBrush(withAlpha(over, a));
    painter.drawEllipse(c, r, r);
    painter.end();
    const std::lock_guard hold(lock);
    kept = {band, dpr, c, r, dark, image};
    return image;
}

// Land, coasts and pins over the backdrop already in the image behind the painter (its top left
// at `origin` in scene points): the land dots are blended into the image directly.
void drawCanvas(QPainter& painter, QImage& image, QPointF origin, const GlobeProjection& camera,
                const GlobeScene::Inputs& inputs, const QSet<QString>& marked, const QSizeF& size)
{
    painter.setRenderHint(QPainter::Antialiasing);
    const GlobeProjection::Frame frame = camera.frame();
    // Bottom to top: coasts lie over the land, and pins over both.
    drawLand(image, origin, camera, frame, inputs, size);
    drawCoasts(image, origin, frame, inputs);
    drawPins(painter, frame, inputs, marked);
}

} // namespace

double GlobeScene::markOpacity(const Inputs& inputs, const FlagMark& mark)
{
    if (inputs.touring)
        return inputs.tourFade;
    // Server badges appear between zoom 1.05 and 1.3, at half strength at 1.175. Dedicated ones
    // are exempt, as they show at every zoom; on tour the tour's own fade replaces both rules.
    const double markFade = std::clamp((inputs.zoom - 1.05) * 4, 0.0, 1.0);
    return mark.alpha * (mark.place.pin.isDedicated ? 1 : markFade);
}

GlobeProjection GlobeScene::camera(const Inputs& inputs)
{
    // Zooming only enlarges the disc: a radius of 200 at zoom 1.5 projects with 300.
    return {inputs.latitude, inputs.longitude, inputs.radius * inputs.zoom, inputs.centre};
}

QList<GlobeScene::FlagMark> GlobeScene::marks(const Inputs& inputs, const GlobeProjection& camera)
{
    if (!inputs.touring)
        return flagMarks(inputs.places, inputs.selected, camera, inputs.zoom);
    QList<FlagMark> result;
    const GlobeProjection::Frame frame = camera.frame();
    for (const GlobePlace& place : inputs.places) {
        // On tour only liked places get a badge, and the selected one is left out because
        // drawFront() draws its flag. The contains() test also ensures that the list is not empty
        // when constLast() is read below.
        if (!inputs.liked.contains(place.id()) || (inputs.selected && place.id() == *inputs.selected))
            continue;
        const GlobeProjection::Point p = frame.project(place.pin.place);
        if (p.depth > 0)
            result.append({place, pointOf(p), p.depth, place.id() == inputs.liked.constLast() ? inputs.greeting : 1});
    }
    return result;
}

// Hands out badges by priority: dedicated IPs, then favourites, British servers and the rest. Two
// lists settle conflicts: dedicated badges move aside from the discs in `occupied`, while server
// badges stay on their spot and are dimmed by whatever is in `anchors`. The selected place gets no
// badge here but enters both lists, so the others make way for its flag.
QList<GlobeScene::FlagMark> GlobeScene::flagMarks(const QList<GlobePlace>& places, const std::optional<QString>& selected,
                                                  const GlobeProjection& projection, double zoom)
{
    const GlobeProjection::Frame frame = projection.frame();
    struct Anchor {
        QPointF point;
        double alpha;
    };
    QList<Anchor> anchors;
    QList<Disc> occupied;
    const bool hasSelection = selected.has_value();
    const auto isSelected = [&](const GlobePlace& place) { return hasSelection && place.id() == *selected; };

    std::optional<QPointF> home;
    if (const GlobePlace* chosen = findPlace(places, selected)) {
        const GlobeProjection::Point p = frame.project(chosen->pin.place);
        // The home flag gains weight from the rim inwards: half at a depth of 0.075, full from
        // 0.15.
        const double alpha = std::clamp(p.depth / 0.15, 0.0, 1.0);
        if (alpha > 0) {
            anchors.append({pointOf(p), alpha});
            home = pointOf(p);
        }
    }
    // Runs parallel to `places`, index by index, so the passes below can share one projection per
    // place.
    QList<GlobeProjection::Point> projected;
    projected.reserve(places.size());
    for (const GlobePlace& place : places)
        projected.append(frame.project(place.pin.place));

    // Visible server pins are entered first, so that a dedicated badge does not cover them.
    for (qsizetype i = 0; i < places.size(); ++i) {
        if (!places[i].pin.isDedicated && !isSelected(places[i]) && projected[i].depth > 0.05)
            occupied.append({pointOf(projected[i]), 11});
    }
    if (home)
        occupied.append({*home, 15});

    QList<FlagMark> result;
    for (qsizetype i = 0; i < places.size(); ++i) {
        if (!places[i].pin.isDedicated || isSelected(places[i]))
            continue;
        // Fades in between depths 0.15 and 0.35; at 0.25 the alpha is 0.5.
        const double alpha = std::clamp((projected[i].depth - 0.15) / 0.2, 0.0, 1.0);
        if (alpha <= 0)
            continue;
        const QPointF q = freeSpot(pointOf(projected[i]), kDedicatedRadius, occupied);
        // Entered at once, so the next dedicated badge avoids this one too.
        occupied.append({q, kDedicatedRadius});
        anchors.append({q, alpha});
        result.append({places[i], q, projected[i].depth, alpha});
    }
    // At this zoom markOpacity() would give server badges 0; leaving them out keeps their places
    // unmarked, so they are drawn as pins.
    if (zoom <= 1.05)
        return result;

    QList<qsizetype> order;
    const auto serverPlace = [&](qsizetype i) { return !places[i].pin.isDedicated && !isSelected(places[i]); };
    const auto isBritish = [&](qsizetype i) {
        // Remembers the answer for each flag, as this is asked in two passes and again on later
        // calls. One table per thread needs no lock.
        static thread_local QHash<QString, bool> british;
        const QString& flag = places[i].pin.server.flag();
        auto known = british.constFind(flag);
        if (known == british.cend())
            known = british.insert(flag, GlobeGeography::flagName(flag) == QLatin1String("United_Kingdom"));
        return *known;
    };
    // The three passes exclude one another, so each server place enters the order at most once,
    // and list order decides within a group.
    for (qsizetype i = 0; i < places.size(); ++i) {
        if (serverPlace(i) && places[i].pin.isFavorite)
            order.append(i);
    }
    for (qsizetype i = 0; i < places.size(); ++i) {
        if (serverPlace(i) && !places[i].pin.isFavorite && isBritish(i))
            order.append(i);
    }
    for (qsizetype i = 0; i < places.size(); ++i) {
        if (serverPlace(i) && !places[i].pin.isFavorite && !isBritish(i))
            order.append(i);
    }
    for (qsizetype i : order) {
        const QPointF p = pointOf(projected[i]);
        double alpha = std::clamp((projected[i].depth - 0.15) / 0.2, 0.0, 1.0);
        const qsizetype anchorCount = anchors.size();
        for (qsizetype a = 0; a < anchorCount && alpha > 0; ++a) {
            // 36 points apart or more a badge is not dimmed by the anchor.
            const QPointF gap = p - anchors[a].point;
            const double squared = gap.x() * gap.x() + gap.y() * gap.y();
            if (squared >= 36.0 * 36.0)
                continue;
            // Closeness dims from 36 points down to 28: at 32 apart the limit is 0.5. A faint
            // anchor dims less: at 20 points an anchor of alpha 0.4 still leaves 0.6. The
            // strictest anchor wins.
            const double apart = std::clamp((std::sqrt(squared) - 28) * 0.125, 0.0, 1.0);
            alpha = std::min(alpha, std::max(apart, 1 - anchors[a].alpha));
        }
        // Only a badge that shows becomes an anchor, so a suppressed one takes no room from those
        // after it and its place keeps its plain pin.
        if (alpha > 0) {
            anchors.append({p, alpha});
            result.append({places[i], p, projected[i].depth, alpha});
        }
    }
    return result;
}

QPointF GlobeScene::freeSpot(QPointF near, double radius, const QList<Disc>& avoiding)
{
    const auto isFree = [&](QPointF spot) {
        return std::all_of(avoiding.begin(), avoiding.end(), [&](const Disc& disc) {
            // Discs need a gap of 4 points. The 0.01 absorbs rounding, since the candidates below
            // lie exactly at the required distance.
            return distance(spot, disc.centre) >= disc.radius + radius + 4 - 0.01;
        });
    };
    if (isFree(near))
        return near;
    // The list cannot be empty here: with nothing to avoid, `near` counts as free and was returned
    // above.
    const Disc* nearest = &avoiding.first();
    for (const Disc& disc : avoiding) {
        if (distance(near, disc.centre) < distance(near, nearest->centre))
            nearest = &disc;
    }
    const double l = nearest->radius + radius + 4;
    const QPointF c = nearest->centre;
    // Tries the right side, then the upper left, both at distance l from the nearest disc; beside
    // a disc of 11 a radius of 10 gives l = 25.
    for (const QPointF spot : {c + QPointF(l, 0), c + QPointF(-l / std::sqrt(2.0), -l / std::sqrt(2.0))}) {
        if (isFree(spot))
            return spot;
    }
    // The last resort is the left side, taken without a check, so a badge in a crowd may overlap
    // there.
    return c - QPointF(l, 0);
}

QPointF GlobeScene::labelCentre(QPointF pin, double width)
{
    // Keeps the centre 110 points from both sides. Where the width is below 220 both cannot hold
    // and the right limit wins: a width of 200 gives 90.
    const double x = std::min(std::max(pin.x(), 110.0), width - 110);
    // The label stands 34 points above the pin, or below it when that would come too near the top:
    // a pin at 60 gives 26, one at 50 gives 84.
    return {x, pin.y() - 34 < 20 ? pin.y() + 34 : pin.y() - 34};
}

double GlobeScene::maskOpacity(double y, double b, double h)
{
    const double scale = h > 1 ? h : 1;
    // Both ends are capped at the height, so an area ending near the bottom gets a shorter fade.
    // With b 400 and h 600, y 445 is halfway and gives 0.56. If both ends meet, one of the two
    // tests below returns before the division.
    const double solid = std::min(1.0, b / scale) * scale;
    const double faint = std::min(1.0, (b + 90) / scale) * scale;
    if (y <= solid)
        return 1;
    if (y >= faint)
        return 0.12;
    return 1 - 0.88 * (y - solid) / (faint - solid);
}

// Returns the band in scene points that the layer covers. It is empty when the globe lies outside
// the canvas, and the layer is then left as it was.
QRectF GlobeScene::drawGlobe(QImage& layer, const Inputs& inputs, const QSizeF& size, qreal dpr, double t, const Motion& motion)
{
    const GlobeProjection cam = camera(inputs);
    const QList<FlagMark> flagMarks = marks(inputs, cam);
    QSet<QString> marked;
    for (const FlagMark& mark : flagMarks)
        marked.insert(mark.place.id());

    // The canvas and the badges, composed apart so the fade below the globe's area applies to
    // both. Only the band the globe and its badges can reach is composed.
    const double r = cam.radius;
    // The glow's radius plus room for an enlarged badge at the rim.
    const double reach = 1.14 * r + kMarkSize * PlaceFlag::kHoverScale + 30;
    QRectF band = QRectF(0, cam.centre.y() - reach, size.width(), 2 * reach).intersected(QRectF(QPointF(), size));
    if (band.isEmpty())
        return {};
    // Rounds the band outwards to whole device pixels, so the layer can be copied to the screen
    // without resampling. At a ratio of 1.5 a top of 10.1 is pixel 15.15, becomes 15 and reads
    // back as 10.
    const QRect pixels = QRectF(band.topLeft() * dpr, band.size() * dpr).toAlignedRect();
    band = QRectF(QPointF(pixels.topLeft()) / dpr, QSizeF(pixels.size()) / dpr);
    // The layer is kept from frame to frame and starts as a copy of the backdrop: a frame
    // allocates nothing.
    const QImage back = backdrop(band, dpr, cam.centre, r, inputs.isDark);
    if (layer.size() != back.size() || layer.format() != QImage::Format_ARGB32_Premultiplied)
        layer = QImage(back.size(), QImage::Format_ARGB32_Premultiplied);
    layer.setDevicePixelRatio(dpr);
    // A plain copy works because the test above gives both images the same size and format, and
    // thus equal rows.
    std::memcpy(layer.bits(), back.constBits(), size_t(back.sizeInBytes()));
    QPainter p(&layer);
    p.translate(-band.topLeft());
    drawCanvas(p, layer, band.topLeft(), cam, inputs, marked, size);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    const auto badge = [&](const FlagMark& mark, double opacity, double scale) {
        const bool hovered = inputs.hovered && *inputs.hovered == mark.place.id();
        const PlaceFlag flag {mark.place, kMarkSize, hovered, false, inputs.isDark};
        PlaceFlag::draw(p, flag, mark.point, scale * hoverScale(motion, mark.place.id(), hovered, t), opacity);
    };
    // A badge on its way out keeps the opacity it had when it left.
    for (const auto& [mark, since] : std::as_const(motion.markRemoved)) {
        const double left = 1 - transitionProgress(since, t);
        badge(mark, mark.alpha * left, left);
    }
    for (const FlagMark& mark : flagMarks) {
        const auto added = motion.markAddedAt.constFind(mark.place.id());
        // No entry means the badge has settled; otherwise it grows and appears by the same factor.
        const double shown = added == motion.markAddedAt.cend() ? 1 : transitionProgress(*added, t);
        badge(mark, markOpacity(inputs, mark) * shown, shown);
    }
    p.end();
    // Below the area the layer fades row by row: a row is one opacity, so it is multiplied in
    // place rather than masked with a gradient.
    const double b = inputs.area.bottom();
    const double h = size.height();
    if (band.bottom() > std::min(b, h)) {
        // The row length in pixels, since the pointer below steps over 32-bit pixels and not
        // bytes.
        const qsizetype stride = layer.bytesPerLine() / 4;
        quint32* bits = reinterpret_cast<quint32*>(layer.bits());
        for (int row = 0; row < layer.height(); ++row) {
            // Measured at the middle of the pixel row, in scene points. The faintest opacity,
            // 0.12, becomes 31 of 255.
            const double opacity = maskOpacity(band.top() + (row + 0.5) / dpr, b, h);
            if (opacity >= 1)
                continue;
            const quint32 a = quint32(std::lround(std::clamp(opacity, 0.0, 1.0) * 255));
            PixelBlend::multiplyRow(bits + row * stride, layer.width(), a);
        }
    }
    return band;
}

// Returns the pose of the cord as drawn, or an empty one when there is no moving cord;
// paintEvent() keeps it as the state on screen that nextFrame() compares with.
TunnelCordView::Pose GlobeScene::drawFront(QPainter& painter, const Inputs& inputs, const QSizeF& size, double t,
                                           Motion& motion, const QRectF& within)
{
    TunnelCordView::Pose cord;
    const GlobeProjection cam = camera(inputs);
    if (const GlobePlace* home = findPlace(inputs.places, inputs.selected)) {
        const GlobeProjection::Point p = cam.project(home->pin.place);
        const QPointF point = pointOf(p);
        const bool showsFlag = p.depth > 0.02;
        if (!inputs.touring) {
            // A cord that does not move is a plain line and leaves the returned pose empty.
            if (inputs.moves)
                cord = TunnelCordView::draw(painter, cordView(inputs, cam, *home), t, motion.still, motion.cord, within);
            else
                drawStillCord(painter, inputs.shield, cordEnd(cam, p), showsFlag, inputs.state);
        }
        if (p.depth > 0 && inputs.homeFlag > 0) {
            const bool hovered = inputs.hovered && *inputs.hovered == home->id();
            const PlaceFlag flag {*home, kHomeFlagSize, hovered, true, inputs.isDark};
            // The flag comes up quickly at the rim: 0.6 at a depth of 0.05 and full from 0.1,
            // times the home flag's own fade.
            PlaceFlag::draw(painter, flag, point, hoverScale(motion, home->id(), hovered, t),
                            std::min(1.0, 8 * p.depth + 0.2) * inputs.homeFlag);
        }
    }

    // Drawn last, so the label lies over the cord and the flags.
    if (const GlobePlace* hovered = findPlace(inputs.places, inputs.hovered)) {
        const GlobeProjection::Point p = cam.project(hovered->pin.place);
        if (p.depth > 0.05)
            PlaceLabel::draw(painter, {*hovered}, labelCentre(pointOf(p), size.width()));
    }
    return cord;
}

// The pose at time t without drawing. It takes the motion as const, so nextFrame() can ask about
// future times and leave the running cord undisturbed.
TunnelCordView::Pose GlobeScene::cordPose(const Inputs& inputs, double t, const Motion& motion)
{
    const GlobePlace* home = findPlace(inputs.places, inputs.selected);
    if (!home || inputs.touring || !inputs.moves)
        return {};
    const GlobeProjection cam = camera(inputs);
    return TunnelCordView::pose(cordView(inputs, cam, *home), t, motion.still, motion.cord);
}

// Draws the whole scene through a given painter, using a layer of its own instead of the widget's.
// Where no device pixels can be had for the band, the painter places the image itself.
void GlobeScene::draw(QPainter& painter, const Inputs& inputs, const QSizeF& size, double t, Motion& motion)
{
    const qreal dpr = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    static thread_local QImage layer;
    const QRectF band = drawGlobe(layer, inputs, size, dpr, t, motion);
    if (const std::optional<QRect> pixels = DeviceBlit::pixels(painter, band))
        DeviceBlit::draw(painter, pixels->topLeft(), layer);
    else if (!band.isEmpty())
        painter.drawImage(band.topLeft(), layer);
    drawFront(painter, inputs, size, t, motion);
}

GlobeScene::GlobeScene(QWidget* parent, platform::Clock* clock)
    : QWidget(parent), m_clock(clock ? *clock : platform::Clock::shared()), m_ticker(this)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    ui::hideFromAccessibility(this);
    // The order matters: updateTicker() drops finished transitions and sets the wait to 0, then
    // nextFrame() may set a longer one. The other way round, that longer wait would be lost.
    connect(&m_ticker, &design::Ticker::tick, this, [this] {
        updateTicker();
        nextFrame();
    });
    connect(&m_ticker, &design::Ticker::tickingChanged, this, [this] { update(); });
    platform::LowPowerMode& lowPower = platform::LowPowerMode::shared();
    // The signal reports only later changes, so the present state is read once here.
    m_ticker.setLowPower(lowPower.isOn());
    connect(&lowPower, &platform::LowPowerMode::isOnChanged, this, &GlobeScene::setLowPower);
}

double GlobeScene::now() const
{
    return double(m_clock.monotonicMs()) / 1000;
}

bool GlobeScene::hasCord() const
{
    return m_inputs.moves && !m_inputs.touring && findPlace(m_inputs.places, m_inputs.selected);
}

void GlobeScene::setInputs(const Inputs& inputs)
{
    const Inputs& was = m_inputs;
    // Holds what makes the layer stale. What differs only in sameFront is painted over the layer
    // and lets it be used again.
    const bool sameGlobe = inputs.latitude == was.latitude && inputs.longitude == was.longitude && inputs.zoom == was.zoom
                           && inputs.area == was.area && inputs.centre == was.centre && inputs.radius == was.radius
                           && inputs.places == was.places && inputs.selected == was.selected && inputs.hovered == was.hovered
                           && inputs.isDark == was.isDark && inputs.touring == was.touring && inputs.liked == was.liked
                           && inputs.tourFade == was.tourFade;
    const bool sameFront = inputs.shield == was.shield && inputs.state == was.state && inputs.moves == was.moves
                           && inputs.homeFlag == was.homeFlag && inputs.greeting == was.greeting;
    if (sameGlobe && sameFront) {
        // Traffic alone asks for no repaint: a running cord reads the stored value at its next
        // frame.
        m_inputs.traffic = inputs.traffic;
        return;
    }
    if (!sameGlobe) {
        m_layerIsCurrent = false;
        // Lets a layer still being drawn aside be recognised as outdated when it arrives.
        ++m_layerGeneration;
    }
    const double t = now();
    // Read before the inputs change, as hasCord() looks at the current ones.
    const bool hadCord = hasCord();
    // Both ends of the change get a start time: the place left shrinks while the one entered
    // grows.
    if (inputs.hovered != m_inputs.hovered) {
        if (m_inputs.hovered)
            m_motion.hoverChangedAt.insert(*m_inputs.hovered, t);
        if (inputs.hovered)
            m_motion.hoverChangedAt.insert(*inputs.hovered, t);
    }
    // A copy, because `was` refers to m_inputs and would read the new values once they are
    // assigned.
    const Inputs previous = m_inputs;
    const QList<FlagMark> oldMarks = marks(previous, camera(previous));
    m_inputs = inputs;
    QSet<QString> marked;
    for (const FlagMark& mark : marks(m_inputs, camera(m_inputs)))
        marked.insert(mark.place.id());
    for (FlagMark mark : oldMarks) {
        if (!marked.contains(mark.place.id())) {
            // The loop works on its own copy, whose alpha becomes the opacity actually shown under
            // the old inputs, so the fade starts from there.
            mark.alpha = markOpacity(previous, mark);
            m_motion.markRemoved.insert(mark.place.id(), {mark, t});
            m_motion.markAddedAt.remove(mark.place.id());
        }
    }
    for (const QString& id : marked) {
        if (!m_marked.contains(id)) {
            m_motion.markAddedAt.insert(id, t);
            // A badge that returns while leaving is dropped from the leaving ones, or it would be
            // drawn twice.
            m_motion.markRemoved.remove(id);
        }
    }
    m_marked = marked;
    // A cord that goes away and comes back is a new cord: its spring and fill start afresh.
    if (hadCord && !hasCord())
        m_motion.cord = {};
    updateTicker();
    update();
}

void GlobeScene::setLowPower(bool on)
{
    m_ticker.setLowPower(on);
    // The paint is what turns the ticker's pause reasons into a still cord, so one is needed even
    // if no further tick comes.
    update();
}

bool GlobeScene::hasTransitions() const
{
    return !m_motion.hoverChangedAt.isEmpty() || !m_motion.markAddedAt.isEmpty() || !m_motion.markRemoved.isEmpty();
}

void GlobeScene::nextFrame()
{
    // Badges in transition change the globe layer; otherwise only the cord moves, and it is drawn
    // again where it looks different by a visible amount, when it does.
    if (hasTransitions() || !m_layerIsCurrent) {
        m_layerIsCurrent = false;
        update();
        return;
    }
    const double t = now();
    const qreal dpr = devicePixelRatioF();
    const TunnelCordView::Pose next = cordPose(m_inputs, t, m_motion);
    // Compared with the pose last painted, not that of the last tick, so changes too small to see
    // add up until they show.
    const QRectF changed = next.changeFrom(m_cordShown, dpr);
    if (!changed.isEmpty())
        update(changed.adjusted(-2, -2, 2, 2).toAlignedRect());
    // No frame is needed until the cord would look different: a resting cord's breath moves its
    // root by a visible amount only every few frames, and for a second at each turn not at all.
    const TunnelCordView::Pose& shown = changed.isEmpty() ? m_cordShown : next;
    const double step = m_ticker.intervalMs() / 1000.0;
    int frames = 1;
    // Looks ahead one interval at a time. If the cord first differs visibly after four intervals,
    // the ticker waits for four; the search stops at kRestingFrames, and the wait is never below
    // one.
    while (frames < kRestingFrames && cordPose(m_inputs, t + frames * step, m_motion).changeFrom(shown, dpr).isEmpty())
        ++frames;
    m_ticker.waitFor(frames * m_ticker.intervalMs());
}

// True means a layer is on its way and the caller must not draw one now. Only the first layer
// comes like this, with no transition running and no badge to show.
bool GlobeScene::layerComesAside(qreal dpr)
{
    if (m_layerAside)
        return true;
    if (!m_layer.isNull() || hasTransitions() || !ui::Environment::drawsAside(this)
        || !marks(m_inputs, camera(m_inputs)).isEmpty())
        return false;
    m_layerAside = true;
    const quint64 generation = m_layerGeneration;
    const QSize size = this->size();
    using Drawn = std::pair<QImage, QRectF>;
    auto* watcher = new QFutureWatcher<Drawn>(this);
    // Connected before the future is set, so its end cannot be missed. With `this` as context the
    // handler does not run once the scene is gone.
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, generation, size, dpr] {
        watcher->deleteLater();
        m_layerAside = false;
        // Moves the image out of the future, so the layer does not share its pixels and can later
        // be written without a copy.
        auto [layer, band] = watcher->future().takeResult();
        // Inputs changed meanwhile: the next frame draws again.
        if (generation == m_layerGeneration && size == this->size() && dpr == devicePixelRatioF() && !hasTransitions()) {
            m_layer = std::move(layer);
            m_band = band;
            m_layerSize = size;
            m_layerIsCurrent = true;
        }
        // Needed even when the result is dropped, because paintEvent() returned without painting
        // while it waited.
        update();
    });
    // The worker gets copies of the inputs and motion, and the time is read here, so it touches no
    // member of the widget.
    watcher->setFuture(QtConcurrent::run([inputs = m_inputs, size, dpr, t = now(), motion = m_motion] {
        QImage layer;
        const QRectF band = drawGlobe(layer, inputs, QSizeF(size), dpr, t, motion);
        return Drawn {std::move(layer), band};
    }));
    return true;
}

void GlobeScene::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Started as the window comes up, so the layer is on its way before the window's first frame
    // and often there by the time it is painted.
    if (m_layer.isNull())
        layerComesAside(devicePixelRatioF());
}

void GlobeScene::updateTicker()
{
    const double t = now();
    const auto settled = [&](double since, double length) { return t - since >= length; };
    m_motion.hoverChangedAt.removeIf([&](auto it) { return settled(it.value(), PlaceFlag::kHoverSeconds); });
    m_motion.markAddedAt.removeIf([&](auto it) { return settled(it.value(), kTransitionSeconds); });
    m_motion.markRemoved.removeIf([&](auto it) { return settled(it.value().second, kTransitionSeconds); });
    // With no cord and no transition the ticker rests, and only new inputs or outside changes
    // cause a paint.
    m_ticker.setActive(hasCord() || hasTransitions());
    // Cancels a longer wait left by nextFrame(), so a change of inputs shows without delay.
    m_ticker.waitFor(0);
}

void GlobeScene::paintEvent(QPaintEvent* event)
{
    using P = design::Ticker::Pause;
    // Under reduce motion or low power the cord stands still and transitions jump to their end.
    m_motion.still = bool(m_ticker.reasons() & (design::Ticker::Pauses(P::ReduceMotion) | P::LowPower));
    if (m_motion.still) {
        m_motion.hoverChangedAt.clear();
        m_motion.markAddedAt.clear();
        m_motion.markRemoved.clear();
    }
    const double t = now();
    const qreal dpr = devicePixelRatioF();
    // The kept layer also goes stale when the widget changes size or moves to a screen with
    // another pixel ratio.
    if (hasTransitions() || !m_layerIsCurrent || m_layer.devicePixelRatio() != dpr || m_layerSize != size()) {
        // Nothing is painted this time; the finished worker asks for the next paint.
        if (layerComesAside(dpr))
            return;
        m_band = drawGlobe(m_layer, m_inputs, size(), dpr, t, m_motion);
        m_layerSize = size();
        m_layerIsCurrent = true;
    }
    QPainter painter(this);
    // Only the part of the layer the update covers is copied.
    const QRectF shown = m_band.intersected(QRectF(event->rect()));
    if (!shown.isEmpty()) {
        // The covered part in the layer's own pixels. Rounding outwards may overshoot by a pixel,
        // hence the cut to the layer's bounds.
        const QRect source = QRectF((shown.topLeft() - m_band.topLeft()) * dpr, shown.size() * dpr).toAlignedRect().intersected(m_layer.rect());
        // The blit takes the corner in the device's pixels: a child widget's painter starts at the
        // widget's offset in its window, which the device transform carries.
        const QPoint corner = painter.deviceTransform().map(m_band.topLeft()).toPoint() + source.topLeft();
        DeviceBlit::draw(painter, corner, m_layer, source);
    }
    // Remembers what is now on screen for the next comparison in nextFrame().
    m_cordShown = drawFront(painter, m_inputs, size(), t, m_motion, event->rect());
}
