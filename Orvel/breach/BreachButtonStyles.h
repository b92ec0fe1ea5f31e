#pragma once

#include <ui/StyledButton.h>

#include <QColor>

#include <optional>

// The looks of the breach page's buttons, drawn in the page's colours. Outlines lie just inside
// the shape and are 1 point wide, 1.5 on dense screens.

// A capsule label: filled, outlined or both, the text centred on one line. Its width is the
// text's plus the padding, or a fixed width; its height a minimum.
struct BreachCapsuleStyle final : ui::ButtonStyle {
    QColor fill = Qt::transparent;
    std::optional<QColor> outline;
    QColor text;
    qreal height = 36;
    qreal horizontalPadding = 14;
    std::optional<qreal> width;

    static qreal outlineWidth(const QPainter& painter);

    // The hero's switch-on and check-now label: 200 x 38, filled in the title colour while it may
    // be pressed, else only outlined in the hairline colour with the secondary text.
    static BreachCapsuleStyle action(bool dark, bool enabled);
    // Mark reviewed: filled in the title colour.
    static BreachCapsuleStyle filled(bool dark);
    // Details, mark all reviewed, retry: outlined in the title colour.
    static BreachCapsuleStyle outlined(bool dark, qreal height, qreal horizontalPadding);

    QSizeF size(const ui::ButtonContent& content) const override;
    void draw(QPainter& painter, const QRectF& rect, const ui::ButtonContent& content, const ui::ButtonState& state) const override;
    QPainterPath hitShape(const QRectF& rect) const override;
};

// The remove label of an address sub-page: the alert text on the card surface, a rounded
// rectangle of radius 20 outlined by the hairline, at least 44 points high.
struct BreachRemoveStyle final : ui::ButtonStyle {
    bool dark = false;

    static constexpr qreal kHeight = 44;
    static constexpr qreal kRadius = 20;

    QSizeF size(const ui::ButtonContent& content) const override;
    void draw(QPainter& painter, const QRectF& rect, const ui::ButtonContent& content, const ui::ButtonState& state) const override;
    QPainterPath hitShape(const QRectF& rect) const override;
};

// A text-only button: the label in one colour, dimmed while pressed.
struct BreachLinkStyle final : ui::ButtonStyle {
    QColor color;

    QSizeF size(const ui::ButtonContent& content) const override;
    void draw(QPainter& painter, const QRectF& rect, const ui::ButtonContent& content, const ui::ButtonState& state) const override;
};
