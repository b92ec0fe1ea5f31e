/*
 * Supplies the drawing steps that scenes combine: colours, tiles, badges, strokes, rings, text and
 * cached still pieces. The shape helpers build a path and pass it on to be filled or stroked in
 * bands, while those that change the painter's state save and restore it around their work.
 * Opacities multiply with what is already set, so nested fades combine. A still piece runs its
 * drawing callback on a picture when the painter's mapping allows it, and on the painter itself
 * when not.
 */
#include "stories/StorySceneKit.h"

#include "raster/RoundStrokes.h"

#include "raster/DeviceBlit.h"
#include "ui/FiguresLabel.h"
#include "ui/Shapes.h"
#include "ui/Symbols.h"

#include <Colors.h>

#include <QFontMetricsF>
#include <QLinearGradient>
#include <QPaintDevice>

#include <list>
#include <tuple>

namespace storykit {

QColor ink(bool dark, double opacity)
{
    return faded(dark ? QColor(Qt::white) : navy(), opacity);
}

QColor faded(QColor color, double opacity)
{
    // Multiplies the colour's own alpha instead of replacing it: a colour at 0.5 faded by 0.5 ends
    // at 0.25. The clamp keeps an opacity outside 0 to 1 from giving an invalid alpha.
    color.setAlphaF(float(std::clamp(color.alphaF() * opacity, 0.0, 1.0)));
    return color;
}

QColor green()
{
    return design::Color::orvelGreen2().resolve(std::nullopt);
}

QColor red()
{
    return design::Color::orvelRed2().resolve(std::nullopt);
}

QColor navy()
{
    return design::Color::brandNavy().resolve(std::nullopt);
}

QColor hairline(bool dark)
{
    return dark ? rgb(46, 58, 110) : design::Color::brandLightHairline().resolve(std::nullopt);
}

QColor surface(bool dark)
{
    return dark ? rgb(26, 35, 80) : QColor(Qt::white);
}

void symbol(QPainter& painter, const QString& name, QPointF center, double size, const QColor& color)
{
    if (!(size > 0.5))
        return;
    ui::Symbols::shared().draw(painter, name, QRectF(center.x() - size / 2, center.y() - size / 2, size, size), color);
}

void gradientTile(QPainter& painter, const QRectF& rect, double radius, const QColor& from, const QColor& to)
{
    QLinearGradient gradient(rect.topLeft(), rect.bottomRight());
    gradient.setColorAt(0, from);
    gradient.setColorAt(1, to);
    bandedFill(painter, ui::continuousRoundedRect(rect, radius), gradient);
}

void cornerBadge(QPainter& painter, QPointF corner, QPointF offset, double diameter, const QColor& fill,
                 const QString& name, double symbolSize, const QColor& symbolColor, double scale, double opacity)
{
    // With the corner at (100, 0), no offset and a diameter of 20, the centre is (90, 10). The
    // scale is applied about that centre, so a growing badge swells in place.
    const QPointF center = corner + offset + QPointF(-diameter / 2, diameter / 2);
    placed(painter, center, scale, opacity, [&] {
        QPainterPath disc;
        disc.addEllipse(square(diameter));
        bandedFill(painter, disc, fill);
        symbol(painter, name, {}, symbolSize, symbolColor);
    });
}

QPainterPath trimmedLine(QPointF a, QPointF b, double fraction)
{
    QPainterPath path;
    const double f = std::clamp(fraction, 0.0, 1.0);
    // Returns an empty path, not a zero-length line, so a round pen leaves no dot at the start;
    // glowStroke skips such a path.
    if (f <= 0)
        return path;
    path.moveTo(a);
    path.lineTo(a + (b - a) * f);
    return path;
}

void glowStroke(QPainter& painter, const QPainterPath& path, const QPen& pen, const QColor& glow, double radius)
{
    if (path.isEmpty())
        return;
    // Room for the widest soft stroke and a unit of antialiasing: a pen 4 wide with radius 10
    // gives a stroke 24 wide, 12 to each side, so the reach is 13.
    const double reach = std::max(0.0, radius) + pen.widthF() / 2 + 1;
    inBands(painter, path.controlPointRect().adjusted(-reach, -reach, reach, reach), [&] {
        if (radius > 0 && glow.alphaF() > 0) {
            // Three widening strokes at falling strength stand in for a blurred shadow.
            for (const auto& [spread, strength] : {std::pair {1.0, 0.12}, std::pair {0.6, 0.2}, std::pair {0.3, 0.3}}) {
                QPen soft = pen;
                soft.setColor(faded(glow, strength));
                soft.setWidthF(pen.widthF() + 2 * radius * spread);
                // A dashed pen still gets an unbroken glow; only the sharp stroke on top keeps the
                // dashes.
                soft.setStyle(Qt::SolidLine);
                soft.setCapStyle(Qt::RoundCap);
                painter.strokePath(path, soft);
            }
        }
        painter.strokePath(path, pen);
    });
}

void ripple(QPainter& painter, QPointF center, double diameter, double lineWidth, double scale, double opacity)
{
    if (!(opacity > 0.001) || !(diameter * scale > 0))
        return;
    painter.save();
    painter.setOpacity(painter.opacity() * opacity);
    RoundStrokes rings(painter);
    // Only the diameter is scaled, so the ring keeps its line width as it grows.
    rings.circle(center, diameter * scale, lineWidth, green());
    rings.draw();
    painter.restore();
}

void still(QPainter& painter, const QString& key, const QRectF& bounds, const std::function<void(QPainter&)>& draw)
{
    const qreal ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    const QTransform device = painter.deviceTransform();
    // The scale must be the pixel ratio alone, so a piece drawn inside placed at a scale other
    // than 1, or under a rotation, takes the direct route and is redrawn each time.
    if (device.type() > QTransform::TxScale || !qFuzzyCompare(device.m11(), ratio) || !qFuzzyCompare(device.m22(), ratio)
        || bounds.isEmpty()) {
        draw(painter);
        return;
    }
    // The picture covers the device pixels under bounds; the painter's origin keeps its place
    // within its pixel, so the picture's pixels are the ones a direct drawing would make.
    const QPointF fraction(device.dx() - std::floor(device.dx()), device.dy() - std::floor(device.dy()));
    // At ratio 2 with a device offset of 5.25, bounds from 10 to 30 start at pixel 20 and end at
    // 61, so the picture is 41 wide. The layer's shift then puts x = 10 at 0.25 within the
    // picture, and copying to device pixel 25 gives 25.25, as in direct drawing.
    const QRectF pixels(std::floor(bounds.left() * ratio + fraction.x()), std::floor(bounds.top() * ratio + fraction.y()),
                        0, 0);
    const QSize size(int(std::ceil(bounds.right() * ratio + fraction.x()) - pixels.left()),
                     int(std::ceil(bounds.bottom() * ratio + fraction.y()) - pixels.top()));
    using Key = std::tuple<QString, qreal, qreal, qreal, double, double, int, int, double>;
    const double opacity = painter.opacity();
    // Values are compared exactly, so a piece that is fading makes a new picture for each opacity
    // it passes through.
    const Key id {key, ratio, fraction.x(), fraction.y(), pixels.left(), pixels.top(), size.width(), size.height(), opacity};
    // The scenes' still pieces in both schemes; the oldest go first.
    static std::list<std::pair<Key, QImage>> cache;
    auto it = std::find_if(cache.begin(), cache.end(), [&](const auto& entry) { return entry.first == id; });
    if (it != cache.end()) {
        // Both branches leave the wanted picture at the front of the list, which the copy below
        // relies on.
        cache.splice(cache.begin(), cache, it);
    } else {
        QImage image(size, QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(ratio);
        image.fill(Qt::transparent);
        QPainter layer(&image);
        // Only the hints, font, position and opacity carry over. The callback has to set its own
        // pen and brush, as the layer starts with the defaults.
        layer.setRenderHints(painter.renderHints());
        layer.setFont(painter.font());
        layer.translate((fraction - pixels.topLeft()) / ratio);
        // Each part goes on the layer at the painter's opacity and the layer on the device as it
        // is: compositing is associative, so that is the picture direct drawing makes.
        layer.setOpacity(opacity);
        draw(layer);
        layer.end();
        cache.emplace_front(id, image);
        if (cache.size() > 64)
            cache.pop_back();
    }
    painter.save();
    // The opacity is already in the picture's pixels; leaving it on the painter would apply it
    // twice.
    painter.setOpacity(1);
    DeviceBlit::draw(painter, QPoint(int(std::floor(device.dx()) + pixels.left()), int(std::floor(device.dy()) + pixels.top())),
                     cache.front().second);
    painter.restore();
}

namespace {

// One line centred on a point: as set, or with figures of one width.
void drawCentred(QPainter& painter, const QString& text, const QFont& font, const QColor& color, QPointF center,
                 bool figures)
{
    // A font sized in pixels reports a point size of -1, so either measure may qualify it.
    if (!(font.pointSizeF() > 0.5 || font.pixelSize() > 0))
        return;
    painter.save();
    painter.setFont(font);
    painter.setPen(color);
    const QFontMetricsF metrics(font);
    // Centres the span from ascent to descent: with 16 above, 4 below and a centre at 50, the
    // baseline is 56 and the line runs from 40 to 60.
    const double baseline = center.y() + (metrics.ascent() - metrics.descent()) / 2;
    // The width comes from the same class that draws the figures, as the plain text advance could
    // differ and put the line off centre.
    if (figures)
        ui::FiguresLabel::draw(painter, text, QPointF(center.x() - ui::FiguresLabel::width(metrics, text) / 2, baseline));
    else
        painter.drawText(QPointF(center.x() - metrics.horizontalAdvance(text) / 2, baseline), text);
    painter.restore();
}

} // namespace

void centredText(QPainter& painter, const QString& text, const QFont& font, const QColor& color, QPointF center)
{
    drawCentred(painter, text, font, color, center, false);
}

void centredFigures(QPainter& painter, const QString& text, const QFont& font, const QColor& color, QPointF center)
{
    drawCentred(painter, text, font, color, center, true);
}

} // namespace storykit
