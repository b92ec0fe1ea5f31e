#include "raster/DeviceBlit.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace DeviceBlit {

std::optional<QRect> pixels(const QPainter& painter, const QRectF& rect)
{
    const QTransform device = painter.deviceTransform();
    if (device.type() > QTransform::TxScale || device.m11() <= 0 || device.m22() <= 0)
        return std::nullopt;
    const QRectF target = device.mapRect(rect);
    const QSize size(std::max(1, int(std::lround(target.width()))), std::max(1, int(std::lround(target.height()))));
    const QPoint corner(int(std::lround(target.center().x() - size.width() / 2.0)),
                        int(std::lround(target.center().y() - size.height() / 2.0)));
    return QRect(corner, size);
}

void draw(QPainter& painter, QPoint corner, const QImage& image, QRect source)
{
    if (source.isEmpty())
        source = image.rect();
    const qreal own = image.devicePixelRatio();
    // What the painter puts after its world transform (the pixel ratio's scale, a widget's offset
    // in its window) is undone, and so is the image's ratio: the world is the device's own pixels.
    const QTransform after = painter.worldTransform().inverted() * painter.deviceTransform();
    painter.save();
    painter.setWorldTransform(QTransform::fromScale(own, own) * after.inverted());
    for (int row = source.top(); row <= source.bottom(); row += kBandRows) {
        const QRect band(source.left(), row, source.width(), std::min(kBandRows, source.bottom() + 1 - row));
        const QPointF at(corner.x() + band.left() - source.left(), corner.y() + band.top() - source.top());
        painter.drawImage(at / own, image, band);
    }
    painter.restore();
}

namespace {

// The painter's device transform when it only scales and moves, so bands of device rows map back.
std::optional<QTransform> scaling(const QPainter& painter)
{
    const QTransform device = painter.deviceTransform();
    if (device.type() > QTransform::TxScale || device.m22() <= 0)
        return std::nullopt;
    return device;
}

// Calls band(top, next) over the device rows from top to bottom, in pieces of at most kBandRows
// that meet on whole rows, so an antialiased edge is never drawn twice.
template <typename Band>
void forEachBand(double top, double bottom, Band band)
{
    while (top < bottom) {
        const double next = std::min(bottom, std::floor(top) + kBandRows);
        band(top, next);
        top = next;
    }
}

} // namespace

void drawScaled(QPainter& painter, const QRectF& target, const QImage& image)
{
    const std::optional<QTransform> device = scaling(painter);
    if (!device) {
        painter.drawImage(target, image);
        return;
    }
    const QTransform back = device->inverted();
    const QRectF drawn = device->mapRect(target);
    forEachBand(std::floor(drawn.top()), std::ceil(drawn.bottom()), [&](double top, double next) {
        painter.save();
        painter.setClipRect(back.mapRect(QRectF(drawn.left() - 1, top, drawn.width() + 2, next - top)), Qt::IntersectClip);
        painter.drawImage(target, image);
        painter.restore();
    });
}

void fill(QPainter& painter, const QRectF& rect, const QBrush& brush)
{
    const std::optional<QTransform> device = scaling(painter);
    if (!device) {
        painter.fillRect(rect, brush);
        return;
    }
    const auto back = [&](double row) { return (row - device->dy()) / device->m22(); };
    forEachBand(device->m22() * rect.top() + device->dy(), device->m22() * rect.bottom() + device->dy(),
                [&](double top, double next) {
                    painter.fillRect(QRectF(QPointF(rect.left(), back(top)), QPointF(rect.right(), back(next))), brush);
                });
}

void inBands(QPainter& painter, const QRectF& bounds, const std::function<void()>& draw, int rows)
{
    const int band = std::max(1, rows);
    const QTransform device = painter.deviceTransform();
    const QRectF area = device.mapRect(bounds);
    const int top = int(std::floor(area.top())), bottom = int(std::ceil(area.bottom()));
    if (bottom - top <= band || !painter.worldTransform().isInvertible()) {
        draw();
        return;
    }
    const QTransform world = painter.worldTransform();
    // Under this world transform the painter's coordinates are the device's pixels.
    const QTransform pixels = (world.inverted() * device).inverted();
    const int left = int(std::floor(area.left())) - 1, width = int(std::ceil(area.width())) + 3;
    for (int row = top; row < bottom; row += band) {
        painter.save();
        painter.setWorldTransform(pixels);
        painter.setClipRect(QRect(left, row, width, std::min(band, bottom - row)), Qt::IntersectClip);
        painter.setWorldTransform(world);
        draw();
        painter.restore();
    }
}

void bandedFill(QPainter& painter, const QPainterPath& path, const QBrush& brush)
{
    inBands(painter, path.controlPointRect().adjusted(-1, -1, 1, 1), [&] { painter.fillPath(path, brush); });
}

} // namespace DeviceBlit
