#pragma once

#include <QImage>
#include <QRect>

#include <functional>
#include <optional>

class QBrush;
class QPainter;
class QPainterPath;
class QRectF;

// Pictures put on the device pixel for pixel, and fills, in bands. Qt's raster engine hands every
// fill or image draw taller than about a hundred device rows to its thread pool, waking its
// threads; for the small areas an animation redraws each frame the wake-ups cost more than the
// drawing. Bands of fewer rows stay on the drawing thread.
namespace DeviceBlit {

constexpr int kBandRows = 64;

// The device pixels a rect (in the painter's coordinates) covers: its size and centre rounded to
// whole pixels. None when the painter rotates or shears.
std::optional<QRect> pixels(const QPainter& painter, const QRectF& rect);

// Draws an image of device pixels with its top-left corner at a device pixel, at the painter's
// opacity; `source` is the part of the image drawn (all of it when empty).
void draw(QPainter& painter, QPoint corner, const QImage& image, QRect source = {});

// drawImage of the whole image into a rect (scaled as the painter's hints say), clipped to bands of
// device rows.
void drawScaled(QPainter& painter, const QRectF& target, const QImage& image);

// fillRect in bands.
void fill(QPainter& painter, const QRectF& rect, const QBrush& brush);

// Runs draw once for each band of `rows` device rows across bounds (the painter's coordinates),
// clipped to the band, the bands meeting on whole rows: the picture is the one draw makes
// unclipped, and no single fill of it is large enough for Qt's raster engine to hand it to its
// thread pool (it does for a translucent or gradient fill of 96 spans or more; an antialiased
// shape makes a few spans a row, the outline of a wide stroke twice as many). What draw puts
// outside bounds' rows is lost.
void inBands(QPainter& painter, const QRectF& bounds, const std::function<void()>& draw, int rows = 8);
// fillPath in bands.
void bandedFill(QPainter& painter, const QPainterPath& path, const QBrush& brush);

} // namespace DeviceBlit
