#pragma once

#include "Shapes.h"

#include <QColor>
#include <QImage>
#include <QPainter>
#include <QPointF>
#include <QRectF>

#include <functional>
#include <memory>

class QWidget;

namespace ui {

// Draws a widget (and what is inside it) at an opacity while it fades: hidden at 0, and at rest
// (0 or 1) without an opacity effect, so a still widget costs nothing extra to draw.
void setFadeOpacity(QWidget* widget, qreal opacity);

// A Gaussian blur of the given standard deviation in device pixels (three box blurs). The result
// is larger than the image by the blur's reach on every side (margin()), so nothing is cut off;
// it keeps the image's pixel ratio.
QImage blurred(const QImage& image, qreal radius);
// How far a blur of that radius reaches beyond the picture, in device pixels.
int blurMargin(qreal radius);

// Blurred pictures kept for reuse: the same picture (by its cache key) and radius is blurred once.
class BlurCache {
public:
    static QImage blurred(const QImage& image, qreal radius);
    static void clear();
};

// A soft shadow of a shape: the shape filled with the colour and blurred with radius (points).
// Shadows are cached by shape size, colour, radius and pixel ratio, so drawing one again costs a
// single image draw.
void drawShadow(QPainter& painter, const Shape& shape, const QColor& color, qreal radius, QPointF offset = QPointF());

// An offscreen layer: draw into it, cut it with a mask (destination-in keeps what the mask
// covers, destination-out removes it), then draw it onto a target, at an opacity, in one go.
// It never draws on the target while it is being composed.
class Layer {
public:
    Layer(const QRectF& rect, qreal devicePixelRatio);
    ~Layer();

    // A painter in the coordinates of rect.
    QPainter& painter();
    void keepOnly(const std::function<void(QPainter&)>& drawMask);
    void cutOut(const std::function<void(QPainter&)>& drawMask);
    void drawOnto(QPainter& target, qreal opacity = 1.0);
    const QImage& image();

private:
    void composite(QPainter::CompositionMode mode, const std::function<void(QPainter&)>& drawMask);
    void end();

    QRectF m_rect;
    QImage m_image;
    std::unique_ptr<QPainter> m_painter;
};

} // namespace ui
