#include "ActionButtonStyle.h"

#include "MacTheme.h"
#include "Shapes.h"
#include "Text.h"

#include <Fonts.h>

#include <QPainter>

namespace ui {

ActionButtonStyle ActionButtonStyle::primary(bool dark, bool fadesWhenDisabled)
{
    QColor tint = MacTheme::green();
    tint.setAlphaF(0.16f);
    QColor edge = MacTheme::green();
    edge.setAlphaF(0.7f);
    if (dark)
        return {tint, MacTheme::jade(), std::nullopt, edge, 272, 44, 16, fadesWhenDisabled};
    return {MacTheme::green(), MacTheme::snow(), std::nullopt, std::nullopt, 272, 44, 16, fadesWhenDisabled};
}

QPainterPath ActionButtonStyle::hitShape(const QRectF& rect) const
{
    return capsule(rect);
}

void ActionButtonStyle::draw(QPainter& painter, const QRectF& rect, const ButtonContent& content, const ButtonState& state) const
{
    if (!state.enabled && fadesWhenDisabled)
        painter.setOpacity(painter.opacity() * disabledOpacity);
    const Shape shape = Shape::capsule(rect);
    // The press takes over from the hover as it eases in.
    const qreal hover = state.enabled ? state.hover : 0;
    if (outline) {
        QColor wash = *outline;
        wash.setAlphaF(float(outline->alphaF() * (state.press * outlinePressOpacity + (1 - state.press) * hover * outlineHoverOpacity)));
        painter.fillPath(shape.path(), wash);
        strokeInside(painter, shape, QPen(*outline, 1.5));
    } else {
        const qreal amount = state.press * pressBrightness + (1 - state.press) * hover * hoverBrightness;
        painter.fillPath(shape.path(), brightness(fill, amount));
        if (edge)
            strokeInside(painter, shape, QPen(*edge, 1));
    }
    TextStyle title;
    title.font = design::Font::custom(QStringLiteral("Oswald-Light"), fontSize);
    title.color = label;
    title.alignment = Qt::AlignCenter;
    title.uppercase = true;
    title.lineLimit = 1;
    title.minimumScaleFactor = content.minimumScaleFactor;
    FitLabel::draw(painter, content.text, title, rect.adjusted(content.horizontalPadding, 0, -content.horizontalPadding, 0));
}

} // namespace ui
