#include "ServerPillStyle.h"

#include "MacTheme.h"
#include "Shapes.h"
#include "Text.h"

#include <QPainter>

namespace ui {

ServerPillStyle ServerPillStyle::secondary(bool dark)
{
    if (dark)
        return {MacTheme::midnight(), MacTheme::indigo(), MacTheme::frost(), 280, 44};
    return {MacTheme::cloud(), MacTheme::haze(), MacTheme::charcoal(), 280, 44};
}

QPainterPath ServerPillStyle::hitShape(const QRectF& rect) const
{
    return capsule(rect);
}

void ServerPillStyle::draw(QPainter& painter, const QRectF& rect, const ButtonContent& content, const ButtonState& state) const
{
    const Shape shape = Shape::capsule(rect);
    // Pressing is not eased (its motion is instant): it shows fully at once, over any hover.
    const qreal amount = state.press * pressBrightness + (1 - state.press) * state.hover * hoverBrightness;
    painter.fillPath(shape.path(), brightness(fill, amount));
    strokeInside(painter, shape, QPen(edge, 1));
    TextStyle label;
    label.font = content.font;
    label.color = text;
    label.alignment = Qt::AlignCenter;
    label.uppercase = content.uppercase;
    label.lineLimit = 1;
    label.minimumScaleFactor = content.minimumScaleFactor;
    FitLabel::draw(painter, content.text, label, rect.adjusted(content.horizontalPadding, 0, -content.horizontalPadding, 0));
}

} // namespace ui
