#pragma once

#include "StyledButton.h"

#include <QColor>

#include <optional>

namespace ui {

// The large upper-case action button: a capsule of a fixed size, filled or outlined, with its
// title in Oswald Light. Hovering brightens it (only while enabled), pressing darkens it, both
// eased; a disabled one fades to half opacity when it is asked to.
struct ActionButtonStyle final : ButtonStyle {
    QColor fill;                  // the capsule, when there is no outline
    QColor label;                 // the title
    std::optional<QColor> outline; // an outlined capsule instead of a filled one
    std::optional<QColor> edge;    // 1-point border of the filled capsule
    qreal width = 272;
    qreal height = 44;
    qreal fontSize = 16;
    bool fadesWhenDisabled = true;

    ActionButtonStyle(QColor fill, QColor label, std::optional<QColor> outline, std::optional<QColor> edge, qreal width,
                      qreal height, qreal fontSize, bool fadesWhenDisabled)
        : fill(fill), label(label), outline(outline), edge(edge), width(width), height(height), fontSize(fontSize)
        , fadesWhenDisabled(fadesWhenDisabled)
    {
    }

    // The filled primary look: green in the light scheme, a green-edged tint in the dark one.
    static ActionButtonStyle primary(bool dark, bool fadesWhenDisabled);

    static constexpr qreal hoverBrightness = 0.03;
    static constexpr qreal pressBrightness = -0.06;
    static constexpr qreal outlineHoverOpacity = 0.06;
    static constexpr qreal outlinePressOpacity = 0.12;
    static constexpr qreal disabledOpacity = 0.5;

    QSizeF size(const ButtonContent&) const override { return {width, height}; }
    void draw(QPainter& painter, const QRectF& rect, const ButtonContent& content, const ButtonState& state) const override;
    QPainterPath hitShape(const QRectF& rect) const override;
    Motion hoverMotion() const override { return {150, Curve::easeOut()}; }
    Motion pressMotion() const override { return {120, Curve::easeOut()}; }
};

} // namespace ui
