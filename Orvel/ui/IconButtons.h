#pragma once

#include "StyledButton.h"

#include <SvgArtwork.h>

#include <QColor>
#include <QSizeF>

#include <functional>

namespace ui {

// The look of a plain button whose label is an image from the app's pictures, drawn in one
// colour: 44 x 44 points that all take hits, the image at its size in the middle, lighter under
// the pointer.
struct ToolbarIconStyle final : ButtonStyle {
    design::SvgArtwork image;
    QSizeF imageSize;
    QColor tint;

    static constexpr qreal hoverOpacity = 0.75;

    QSizeF size(const ButtonContent&) const override { return {44, 44}; }
    void draw(QPainter& painter, const QRectF& rect, const ButtonContent& content, const ButtonState& state) const override;
    QPainterPath focusShape(const QRectF& rect) const override;
};

// The look of the round close and back buttons: a symbol on a 30-point disc in a 44 x 44 frame.
struct RoundIconStyle final : ButtonStyle {
    QString symbol;
    bool dark = false;

    QSizeF size(const ButtonContent&) const override { return {44, 44}; }
    void draw(QPainter& painter, const QRectF& rect, const ButtonContent& content, const ButtonState& state) const override;
    QPainterPath focusShape(const QRectF& rect) const override;
};

// A top-bar icon: the picture named image (from the app's pictures, drawn as a template in tint)
// at size, with help as its tooltip and accessible name (a localisation key).
class ToolbarIconButton : public StyledButton {
    Q_OBJECT
public:
    ToolbarIconButton(MacTheme& theme, const QString& image, const QSizeF& size, const QColor& tint, const QString& help,
                      std::function<void()> action, QWidget* parent = nullptr);
    void setTint(const QColor& tint);

private:
    ToolbarIconStyle m_style;
};

// The round close button of pages and sheets; help is a localisation key (tooltip and name).
class RoundCloseButton : public StyledButton {
    Q_OBJECT
public:
    RoundCloseButton(MacTheme& theme, const QString& help, std::function<void()> action, QWidget* parent = nullptr);
};

// The round back button; it also answers Ctrl+[ anywhere in its window.
class RoundBackButton : public StyledButton {
    Q_OBJECT
public:
    RoundBackButton(MacTheme& theme, std::function<void()> action, QWidget* parent = nullptr);
};

} // namespace ui
