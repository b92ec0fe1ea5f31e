/*
 * Paints a base colour and three radial glows, and keeps finished pictures so that a repeated
 * frame only copies pixels. Drawing first looks at how the painter maps the area: on whole device
 * pixels it fetches the picture and copies the wanted part, otherwise it paints the glows
 * directly. Both routes go through the same painting function, so they share one set of colours
 * and positions. The kept pictures are shared by every caller.
 */
#include "stories/StoryGlowBackground.h"

#include "raster/DeviceBlit.h"

#include <Colors.h>

#include <QPaintDevice>
#include <QPainter>
#include <QRadialGradient>

#include <algorithm>
#include <cmath>
#include <list>
#include <tuple>

namespace {

QColor withAlpha(QColor color, double alpha)
{
    color.setAlphaF(float(alpha));
    return color;
}

// The centre is given as fractions of the area, the radius in painter units. The fill covers the
// whole area, and past the radius the gradient goes on with its end colour, so that colour has to
// be fully transparent or it would hide the layers below.
void glow(QPainter& painter, const QRectF& area, QPointF unitCenter, double radius, const QColor& from, const QColor& to)
{
    if (!(radius > 0))
        return;
    const QPointF center(area.width() * unitCenter.x(), area.height() * unitCenter.y());
    QRadialGradient gradient(center, radius);
    gradient.setColorAt(0, from);
    gradient.setColorAt(1, to);
    painter.fillRect(area, gradient);
}

void paint(QPainter& painter, const StoryMetrics& metrics, const StoryTheme& theme)
{
    const QRectF area(QPointF(), metrics.size);
    const double w = area.width();
    // Turned into a fraction because glow multiplies it by the height again; the minimum of 1
    // avoids dividing by zero.
    const double centerY = metrics.stageCenter().y() / std::max(1.0, area.height());
    const double innerRadius = 300 * metrics.scale();
    if (theme.isDark) {
        painter.fillRect(area, StoryColors::night());
        glow(painter, area, {0.15, 0}, 0.9 * w, withAlpha(StoryColors::blue(), 0.9), withAlpha(StoryColors::blue(), 0));
        glow(painter, area, {0.95, 0.08}, 0.7 * w, withAlpha(StoryColors::periwinkle(), 0.7),
             withAlpha(StoryColors::periwinkle(), 0));
        glow(painter, area, {0.5, centerY}, innerRadius, StoryColors::indigo(), withAlpha(StoryColors::indigo(), 0));
    } else {
        painter.fillRect(area, design::Color::orvelWhite2().resolve(std::nullopt));
        glow(painter, area, {0.15, 0}, 0.9 * w, QColor(149, 185, 253, 178), Qt::transparent);
        glow(painter, area, {0.95, 0.08}, 0.7 * w, QColor(225, 235, 254), Qt::transparent);
        glow(painter, area, {0.5, centerY}, innerRadius, Qt::white, withAlpha(Qt::white, 0));
    }
}

bool whole(double value)
{
    return value == std::round(value);
}

// Whether the painter maps the area onto whole device pixels by the device's pixel ratio alone:
// then a picture at that ratio lands pixel for pixel.
bool onPixelGrid(const QPainter& painter, const QSizeF& size, qreal ratio)
{
    // Rotation and shear are refused by the type test. The scaled size must be whole too: a width
    // of 402.5 passes at ratio 2 (805 pixels) but not at ratio 1.
    const QTransform device = painter.deviceTransform();
    return device.type() <= QTransform::TxScale && qFuzzyCompare(device.m11(), ratio) && qFuzzyCompare(device.m22(), ratio)
        && whole(device.dx()) && whole(device.dy()) && whole(size.width() * ratio) && whole(size.height() * ratio);
}

} // namespace

QImage StoryGlowBackground::picture(const StoryMetrics& metrics, const StoryTheme& theme, qreal devicePixelRatio)
{
    if (!theme.drawsBackground || metrics.size.isEmpty() || !(devicePixelRatio > 0))
        return {};
    // The glow depends on the area, the stage's height, the scale and the scheme. A few kept,
    // the latest first: the player and a scene of its own, in either scheme.
    using Key = std::tuple<double, double, double, double, bool, qreal>;
    // Of the theme, only isDark affects the painting, so it alone is in the key. A new theme or
    // metrics value read by paint has to be added here, or a stale picture would be returned.
    const Key key {metrics.size.width(), metrics.size.height(), metrics.stageCenter().y(), metrics.scale(), theme.isDark,
                   devicePixelRatio};
    static std::list<std::pair<Key, QImage>> cache;
    for (auto it = cache.begin(); it != cache.end(); ++it) {
        if (it->first == key) {
            // Splicing moves the entry without copying it and leaves the iterator valid for the
            // return.
            cache.splice(cache.begin(), cache, it);
            return it->second;
        }
    }
    // The size is rounded to whole pixels and kept to at least 1 x 1, so a tiny area still gives a
    // valid image.
    QImage image((metrics.size * devicePixelRatio).toSize().expandedTo(QSize(1, 1)), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(devicePixelRatio);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    paint(painter, metrics, theme);
    // Ended before the image goes into the cache, since copying a QImage that is still being
    // painted on duplicates its pixels.
    painter.end();
    cache.emplace_front(key, image);
    if (cache.size() > 4)
        cache.pop_back();
    return image;
}

void StoryGlowBackground::draw(QPainter& painter, const StoryMetrics& metrics, const StoryTheme& theme, const QRectF& part)
{
    if (!theme.drawsBackground || metrics.size.isEmpty())
        return;
    const QRectF area(QPointF(), metrics.size);
    const QRectF drawn = part.isEmpty() ? area : part.intersected(area);
    if (drawn.isEmpty())
        return;
    const qreal ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    if (!onPixelGrid(painter, metrics.size, ratio)) {
        painter.save();
        if (!part.isEmpty())
            painter.setClipRect(drawn, Qt::IntersectClip);
        paint(painter, metrics, theme);
        painter.restore();
        return;
    }
    const QImage image = picture(metrics, theme, ratio);
    // Rounds outwards so that partly covered pixels are included: 10.3 to 20.3 at ratio 2 is 20.6
    // to 40.6, copied as 20 to 41. The intersection keeps the rounded rectangle within the
    // picture.
    const QRect pixels = QRectF(drawn.topLeft() * ratio, drawn.size() * ratio).toAlignedRect().intersected(image.rect());
    if (pixels.isEmpty())
        return;
    const QTransform device = painter.deviceTransform();
    // The part's offset within the picture is added to the device origin, so a partial draw lands
    // where the full one would put it.
    DeviceBlit::draw(painter, QPoint(int(std::lround(device.dx())), int(std::lround(device.dy()))) + pixels.topLeft(), image, pixels);
}
