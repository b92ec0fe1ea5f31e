#pragma once

#include "StyledButton.h"

#include <functional>

namespace ui {

// The surface of the small capsule button: a capsule filled midnight with an indigo border in
// the dark scheme, white with a haze border in the light one.
struct CapsuleSurface {
    static void draw(QPainter& painter, const QRectF& rect, bool dark);
};

// The hover and press shade laid over a capsule button: the label colour at 0.06 under the
// pointer (only while enabled) and 0.12 while pressed; not animated.
struct CapsuleHoverStyle {
    static constexpr qreal hoverOpacity = 0.06;
    static constexpr qreal pressOpacity = 0.12;
    static void drawHighlight(QPainter& painter, const QRectF& rect, const ButtonState& state);
};

// The look of the small capsule button: the surface, the title (system 13 pt) 16 points in from
// both ends, 32 points high, and the hover shade over it.
struct GlassCapsuleStyle final : ButtonStyle {
    bool dark = false;

    static constexpr qreal height = 32;
    static constexpr qreal padding = 16;

    QSizeF size(const ButtonContent& content) const override;
    void draw(QPainter& painter, const QRectF& rect, const ButtonContent& content, const ButtonState& state) const override;
    QPainterPath hitShape(const QRectF& rect) const override;
};

// The small capsule text button (the menu footer's buttons, the globe overlay's).
class GlassCapsuleButton : public StyledButton {
    Q_OBJECT
public:
    GlassCapsuleButton(MacTheme& theme, const QString& title, std::function<void()> action, QWidget* parent = nullptr);
};

} // namespace ui
