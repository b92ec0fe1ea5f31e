/*
 * Paints the round badge and keeps the result as an image, so later draws with the same look only
 * copy it. draw asks picture for an image at a suitable pixel ratio; picture looks in a shared
 * cache and, on a miss, lets paintBadge render into a transparent image with a margin around it.
 * The scale and opacity are applied when the image is drawn and are not part of the cache key.
 */
#include "globe/PlaceFlag.h"

#include "MacTheme.h"
#include "ui/Effects.h"
#include "ui/FlagView.h"
#include "ui/Shapes.h"
#include "ui/Symbols.h"
#include "ui/Tween.h"

#include <QCache>
#include <QHash>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace {

// Room around the badge for its overlays, its shadow and the hover growth.
qreal margin(qreal size) { return size * 0.25 + 4; }

// A symbol with a soft shadow under it, as the heart carries it.
void drawSymbolShadow(QPainter& painter, const QString& name, const QRectF& rect, qreal dpr)
{
    // The shadow is the same symbol in translucent black, blurred. The blur makes the image larger
    // by a margin on each side, so it is placed that far up and left, then half a point down.
    const QImage shape = ui::Symbols::shared().image(name, rect.size(), dpr, QColor(0, 0, 0, 77));
    if (shape.isNull())
        return;
    QImage soft = ui::blurred(shape, dpr);
    soft.setDevicePixelRatio(dpr);
    const qreal reach = ui::blurMargin(dpr) / dpr;
    painter.drawImage(rect.topLeft() + QPointF(-reach, 0.5 - reach), soft);
}

// Draws with the badge's own square at (0, 0) to (s, s); the caller has already moved the painter
// in by the margin. The overlays reach outside that square.
void paintBadge(QPainter& p, const PlaceFlag& flag, const std::optional<QString>& asset, qreal dpr)
{
    const qreal s = flag.size;
    const QRectF rect(0, 0, s, s);
    const bool dedicated = flag.place.pin.isDedicated;
    const QColor ring = PlaceFlag::ringColor(flag.isDark);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);

    ui::drawShadow(p, ui::Shape::ellipse(rect), QColor(0, 0, 0, 77), PlaceFlag::shadowRadius(s), QPointF(0, 1));
    ui::FlagView::draw(p, {asset, s, dpr, flag.isDark});
    QPen pen(dedicated ? ring : QColor(Qt::white), PlaceFlag::ringWidth(s, dedicated), Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
    pen.setMiterLimit(10);
    ui::strokeInside(p, ui::Shape::ellipse(rect), pen);

    if (dedicated) {
        const QColor symbol = flag.isDark ? QColor(32, 43, 81) : QColor(Qt::white);
        // The badge spans 0.62 s to 1.12 s on both axes. At size 22 it runs from 13.64 to 24.64,
        // so it sticks out 2.64 points, well inside the margin of 9.5.
        const QRectF badge(s - 0.5 * s + 0.12 * s, s - 0.5 * s + 0.12 * s, 0.5 * s, 0.5 * s);
        p.setPen(Qt::NoPen);
        p.setBrush(ring);
        p.drawEllipse(badge);
        ui::strokeInside(p, ui::Shape::ellipse(badge), QPen(symbol, 1));
        const qreal glyph = 0.24 * s;
        ui::Symbols::shared().draw(p, QStringLiteral("person.fill"),
                                   QRectF(badge.center() - QPointF(glyph / 2, glyph / 2), QSizeF(glyph, glyph)), symbol);
    } else if (flag.place.pin.isFavorite) {
        const QColor heart = flag.isDark ? MacTheme::periwinkle() : QColor::fromRgbF(1.0, 0.27, 0.4);
        const qreal glyph = 0.42 * s;
        // The heart spans 0.8 s to 1.22 s across and -0.18 s to 0.24 s down, over the top right
        // edge of the flag.
        const QRectF frame(s - glyph + 0.22 * s, -0.18 * s, glyph, glyph);
        drawSymbolShadow(p, QStringLiteral("heart.fill"), frame, dpr);
        ui::Symbols::shared().draw(p, QStringLiteral("heart.fill"), frame, heart);
    }
}

// What a badge's picture depends on.
struct Look {
    QString flag;
    qreal size;
    bool dedicated;
    bool favourite;
    bool dark;
    qreal dpr;
    bool operator==(const Look&) const = default;
};

size_t qHash(const Look& look, size_t seed = 0)
{
    return qHashMulti(seed, look.flag, look.size, look.dedicated, look.favourite, look.dark, look.dpr);
}

} // namespace

QColor PlaceFlag::ringColor(bool isDark)
{
    return isDark ? QColor(238, 242, 255) : QColor(32, 43, 81);
}

qreal PlaceFlag::ringWidth(qreal size, bool isDedicated)
{
    // At size 22 this gives 2.2; below 20 the floor of 2 takes over.
    if (isDedicated)
        return std::max(size / 10, qreal(2));
    return size <= 24 ? 1.5 : 2;
}

qreal PlaceFlag::hoverScale(bool isHovered, double changedAt, double t)
{
    // The clamp holds the starting scale before the change and the final scale once 0.12 s have
    // passed, so a caller may pass a late or early time.
    const double progress = std::clamp((t - changedAt) / kHoverSeconds, 0.0, 1.0);
    static const QEasingCurve curve = ui::Curve::easeOut();
    const qreal eased = curve.valueForProgress(progress);
    const qreal from = isHovered ? 1 : kHoverScale;
    const qreal to = isHovered ? kHoverScale : 1;
    return from + (to - from) * eased;
}

QImage PlaceFlag::picture(const PlaceFlag& flag, qreal devicePixelRatio)
{
    const qreal dpr = std::max(devicePixelRatio, qreal(1));
    // A frame draws a hundred badges or more: a look's picture is found by the server's flag,
    // without working out the flag's asset each time.
    const Look look {flag.place.row.server.flag(), flag.size, flag.place.pin.isDedicated, flag.place.pin.isFavorite, flag.isDark, dpr};
    // The cost of an entry is its size in bytes, so the limit is 16 MiB. A 22 point badge at ratio
    // 2 is 82 by 82 pixels, about 27 kB, which leaves room for some 620 of them.
    static QCache<Look, QImage> pictures(16 * 1024 * 1024);
    if (const QImage* kept = pictures.object(look))
        return *kept;

    const auto asset = flag.place.row.server.flagAssetName(&ui::FlagView::catalogueHasImage);
    const qreal m = margin(flag.size);
    const qreal side = flag.size + 2 * m;
    QImage image(QSize(qCeil(side * dpr), qCeil(side * dpr)), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(dpr);
    image.fill(Qt::transparent);
    {
        QPainter p(&image);
        p.translate(m, m);
        paintBadge(p, flag, asset, dpr);
    }
    // The cache owns the copy and may delete it at once or later to make room, so the local image
    // is returned and not the pointer.
    pictures.insert(look, new QImage(image), int(std::min<qsizetype>(image.sizeInBytes(), 16 * 1024 * 1024)));
    return image;
}

void PlaceFlag::draw(QPainter& painter, const PlaceFlag& flag, QPointF centre, qreal scale, qreal opacity)
{
    if (opacity <= 0 || scale <= 0)
        return;
    const qreal dpr = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    painter.save();
    painter.setOpacity(painter.opacity() * std::min(opacity, qreal(1)));
    if (scale == 1) {
        // At rest: a picture of the exact pixel size, put on whole device pixels, so drawing it
        // is a plain copy.
        const QImage image = picture(flag, dpr);
        // Taken from the pixels, as the image was rounded up: 41 points at ratio 1.25 are 51.25
        // pixels, stored as 52, or 41.6 points.
        const QSizeF size = QSizeF(image.size()) / dpr;
        const QPointF corner = centre - QPointF(size.width() / 2, size.height() / 2);
        const QTransform& world = painter.worldTransform();
        // The corner is rounded in device pixels and mapped back. With no transform at ratio 2, a
        // corner at 10.3 is pixel 20.6, rounds to 21 and is drawn at 10.5.
        const QPointF pixel = world.map(corner) * dpr;
        painter.drawImage(world.inverted().map(QPointF(std::round(pixel.x()), std::round(pixel.y())) / dpr), image);
    } else {
        // Growing: prepared at the hover size, so a grown badge stays sharp.
        const QImage image = picture(flag, dpr * kHoverScale);
        const qreal side = (flag.size + 2 * margin(flag.size)) * scale;
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(QRectF(centre.x() - side / 2, centre.y() - side / 2, side, side), image);
    }
    painter.restore();
}
