#include "GlassCapsuleButton.h"

#include "MacTheme.h"
#include "Shapes.h"
#include "Text.h"

#include <Fonts.h>

#include <QFontMetricsF>
#include <QPainter>

#include <cmath>

namespace ui {

void CapsuleSurface::draw(QPainter& painter, const QRectF& rect, bool dark)
{
    const Shape shape = Shape::capsule(rect);
    painter.fillPath(shape.path(), dark ? MacTheme::midnight() : QColor(Qt::white));
    strokeInside(painter, shape, QPen(dark ? MacTheme::indigo() : MacTheme::haze(), 1));
}

void CapsuleHoverStyle::drawHighlight(QPainter& painter, const QRectF& rect, const ButtonState& state)
{
    const qreal opacity = state.press > 0 ? pressOpacity : (state.enabled && state.hover > 0 ? hoverOpacity : 0);
    if (opacity <= 0)
        return;
    painter.fillPath(capsule(rect), primaryLabel(state.dark, opacity));
}

QSizeF GlassCapsuleStyle::size(const ButtonContent& content) const
{
    const QFontMetricsF metrics(design::Font::system(13));
    return {std::ceil(metrics.horizontalAdvance(content.text)) + 2 * padding, height};
}

void GlassCapsuleStyle::draw(QPainter& painter, const QRectF& rect, const ButtonContent& content, const ButtonState& state) const
{
    CapsuleSurface::draw(painter, rect, dark);
    painter.setFont(design::Font::system(13));
    painter.setPen(dark ? MacTheme::frost() : MacTheme::charcoal());
    painter.drawText(rect.adjusted(padding, 0, -padding, 0), Qt::AlignCenter | Qt::TextSingleLine, content.text);
    CapsuleHoverStyle::drawHighlight(painter, rect, state);
}

QPainterPath GlassCapsuleStyle::hitShape(const QRectF& rect) const
{
    return capsule(rect);
}

GlassCapsuleButton::GlassCapsuleButton(MacTheme& theme, const QString& title, std::function<void()> action, QWidget* parent)
    : StyledButton(theme, parent)
{
    setText(title);
    setStyleFor([](bool dark) {
        auto style = std::make_shared<GlassCapsuleStyle>();
        style->dark = dark;
        return style;
    });
    connect(this, &QAbstractButton::clicked, this, [action = std::move(action)] {
        if (action)
            action();
    });
}

} // namespace ui
