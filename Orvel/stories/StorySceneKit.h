#pragma once

#include "raster/DeviceBlit.h"

#include <QColor>
#include <QPainter>
#include <QPainterPath>
#include <QPointF>
#include <QRectF>
#include <QString>

#include <functional>
#include <numbers>

// Small drawing steps the story scenes share: placing a piece about its centre with a scale and
// an opacity, tiles, badges, trimmed circles and lines, symbols and soft glows. Lengths are in
// the painter's units; the scenes multiply them by their scale first.
namespace storykit {

inline constexpr double pi = std::numbers::pi;

// White in the dark theme, the brand navy in the light one, at an opacity.
QColor ink(bool dark, double opacity = 1);
QColor faded(QColor color, double opacity);
// The sRGB colours the scenes write in place.
inline QColor rgb(int r, int g, int b) { return QColor(r, g, b); }
QColor green();
QColor red();
QColor navy();
QColor hairline(bool dark); // (46, 58, 110) or the light hairline
QColor surface(bool dark);  // (26, 35, 80) or white

// The point at a distance in a direction (radians, clockwise from the positive x axis).
inline QPointF polar(QPointF center, double distance, double angle)
{
    return {center.x() + distance * std::cos(angle), center.y() + distance * std::sin(angle)};
}

// Runs draw with the origin moved to center, scaled about it and at the opacity times the
// painter's; skipped when nothing would show.
template <typename Draw>
void placed(QPainter& painter, QPointF center, double scale, double opacity, Draw&& draw)
{
    if (!(opacity > 0.001) || !(scale > 0))
        return;
    painter.save();
    painter.translate(center);
    painter.scale(scale, scale);
    painter.setOpacity(painter.opacity() * std::min(1.0, opacity));
    draw();
    painter.restore();
}

// A square of a side centred on the origin.
inline QRectF square(double side) { return QRectF(-side / 2, -side / 2, side, side); }
inline QRectF box(double width, double height) { return QRectF(-width / 2, -height / 2, width, height); }

// Fills in bands of device rows (our raster code).
using DeviceBlit::bandedFill;
using DeviceBlit::inBands;

// A system symbol in a square of `size` centred on a point, in one colour.
void symbol(QPainter& painter, const QString& name, QPointF center, double size, const QColor& color);
// A rounded square tile (continuous corners) filled with a top-left to bottom-right gradient.
void gradientTile(QPainter& painter, const QRectF& rect, double radius, const QColor& from, const QColor& to);
// A round badge with a symbol, its top-right corner on `corner` moved by `offset`.
void cornerBadge(QPainter& painter, QPointF corner, QPointF offset, double diameter, const QColor& fill,
                 const QString& name, double symbolSize, const QColor& symbolColor, double scale, double opacity);
// The first fraction of the straight line from a to b.
QPainterPath trimmedLine(QPointF a, QPointF b, double fraction);
// A stroke with a soft glow of its colour around it, reaching `radius` further out.
void glowStroke(QPainter& painter, const QPainterPath& path, const QPen& pen, const QColor& glow, double radius);
// A ring that grows and fades: a circle outline of a diameter, scaled by `scale`, at `opacity`.
void ripple(QPainter& painter, QPointF center, double diameter, double lineWidth, double scale, double opacity);
// A piece that stands still, drawn by `draw` (on the painter it is given) within `bounds` (the
// painter's coordinates): made into a picture once for this key, the painter's place within a
// device pixel, its pixel ratio and opacity, then copied pixel for pixel; drawn directly under any
// other mapping. The key names everything the drawing depends on besides those.
void still(QPainter& painter, const QString& key, const QRectF& bounds, const std::function<void(QPainter&)>& draw);
// Text centred on a point, one line.
void centredText(QPainter& painter, const QString& text, const QFont& font, const QColor& color, QPointF center);
// The same with figures of one width (ui::FiguresLabel), so a number that counts keeps its place.
void centredFigures(QPainter& painter, const QString& text, const QFont& font, const QColor& color, QPointF center);

} // namespace storykit
