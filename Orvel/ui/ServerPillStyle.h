#pragma once

#include "StyledButton.h"

#include <QColor>

namespace ui {

// A pill-shaped button of a fixed size: a filled capsule with a 1-point border and the label in
// the caller's font. It darkens a little under the pointer (eased) and more while pressed; it has
// no disabled look.
struct ServerPillStyle final : ButtonStyle {
    QColor fill;
    QColor edge;
    QColor text;
    qreal width = 280;
    qreal height = 44;

    ServerPillStyle(QColor fill, QColor edge, QColor text, qreal width, qreal height)
        : fill(fill), edge(edge), text(text), width(width), height(height)
    {
    }

    // The secondary look beside a primary action button.
    static ServerPillStyle secondary(bool dark);

    static constexpr qreal hoverBrightness = -0.03;
    static constexpr qreal pressBrightness = -0.06;

    QSizeF size(const ButtonContent&) const override { return {width, height}; }
    void draw(QPainter& painter, const QRectF& rect, const ButtonContent& content, const ButtonState& state) const override;
    QPainterPath hitShape(const QRectF& rect) const override;
    Motion hoverMotion() const override { return {150, Curve::easeOut()}; }
};

} // namespace ui
