#include "FootLinkStyle.h"

#include <QFontMetricsF>
#include <QPainter>

QSizeF FootLinkStyle::size(const ui::ButtonContent& content) const
{
    return {QFontMetricsF(content.font).horizontalAdvance(content.text) + 2 * kPadding, kHeight};
}

void FootLinkStyle::draw(QPainter& painter, const QRectF& rect, const ui::ButtonContent& content,
                         const ui::ButtonState& state) const
{
    painter.save();
    QFont font = content.font;
    // The hover state eases; the underline is either there or not.
    font.setUnderline(state.hover > 0.5);
    painter.setFont(font);
    painter.setOpacity(state.press > 0.5 ? kPressedOpacity : 1.0);
    painter.setPen(color);
    painter.drawText(rect.adjusted(kPadding, 0, -kPadding, 0), Qt::AlignCenter | Qt::TextSingleLine, content.text);
    painter.restore();
}
