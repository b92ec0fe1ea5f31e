#pragma once

#include "ui/StyledButton.h"

#include <QColor>

// The look of the small links at the foot of the sign-in page: the title in the system font at
// 14 points in one colour, underlined while the pointer is over it, faded while pressed; 20 points
// high with 8 points on either side, all of it taking hits.
struct FootLinkStyle final : ui::ButtonStyle {
    static constexpr qreal kHeight = 20;
    static constexpr qreal kPadding = 8;
    static constexpr qreal kPressedOpacity = 0.6;

    QColor color;

    explicit FootLinkStyle(QColor color) : color(std::move(color)) { }
    QSizeF size(const ui::ButtonContent& content) const override;
    void draw(QPainter& painter, const QRectF& rect, const ui::ButtonContent& content,
              const ui::ButtonState& state) const override;
};
