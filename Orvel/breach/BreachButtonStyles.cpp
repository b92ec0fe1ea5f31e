/*
 * Measures and paints the three button looks of the breach views. The static factories of the
 * capsule style turn a dark flag into plain colours and sizes, and size() and draw() then read
 * just those fields, so a finished capsule no longer needs the palette. Each draw() puts its
 * painter changes between save() and restore(), and layers from back to front: fill, hover tint,
 * outline, label, as far as the style has them.
 */
#include "BreachButtonStyles.h"

#include "BreachPalette.h"

#include <ui/Shapes.h>

#include <Colors.h>

#include <QFontMetricsF>
#include <QPaintDevice>
#include <QPainter>

#include <cmath>

namespace {

// Text lying on the title colour: navy in dark mode, white in light mode.
QColor labelOnTitle(bool dark)
{
    return dark ? design::Color::brandNavy().resolve(std::nullopt) : QColor(Qt::white);
}

void drawLabel(QPainter& painter, const QRectF& rect, const ui::ButtonContent& content, const QColor& color)
{
    painter.setPen(color);
    painter.setFont(content.font);
    // The 8 points held back leave at least 4 on either side of the centred text. In a 200-point
    // capsule, a label wider than 192 points is cut and ends in an ellipsis.
    const QString text = QFontMetricsF(content.font).elidedText(content.text, Qt::ElideRight, rect.width() - 8);
    painter.drawText(rect, Qt::AlignCenter | Qt::TextSingleLine, text);
}

} // namespace

qreal BreachCapsuleStyle::outlineWidth(const QPainter& painter)
{
    // A painter without a device counts as scale 1. Scales of 1.25 or 1.5 still get the 1-point
    // line; at scale 2 the 1.5 points make 3 device pixels.
    const qreal scale = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    return scale >= 2 ? 1.5 : 1.0;
}

BreachCapsuleStyle BreachCapsuleStyle::action(bool dark, bool enabled)
{
    const BreachPalette palette(dark);
    BreachCapsuleStyle style;
    // The transparent fill of the disabled look has alpha 0, which draw() skips, so the outline
    // alone carries the shape.
    style.fill = enabled ? palette.title() : QColor(Qt::transparent);
    style.outline = enabled ? palette.title() : palette.line();
    style.text = enabled ? labelOnTitle(dark) : palette.secondary();
    style.height = 38;
    style.width = 200;
    return style;
}

BreachCapsuleStyle BreachCapsuleStyle::filled(bool dark)
{
    BreachCapsuleStyle style;
    style.fill = BreachPalette(dark).title();
    style.text = labelOnTitle(dark);
    return style;
}

BreachCapsuleStyle BreachCapsuleStyle::outlined(bool dark, qreal height, qreal horizontalPadding)
{
    BreachCapsuleStyle style;
    style.outline = BreachPalette(dark).title();
    style.text = BreachPalette(dark).title();
    style.height = height;
    style.horizontalPadding = horizontalPadding;
    return style;
}

QSizeF BreachCapsuleStyle::size(const ui::ButtonContent& content) const
{
    const qreal textWidth = QFontMetricsF(content.font).horizontalAdvance(content.text);
    // A fixed width wins whatever the text needs. Without one, a text 60 points wide with the
    // default padding of 14 gives 88.
    return {width.value_or(textWidth + 2 * horizontalPadding), height};
}

void BreachCapsuleStyle::draw(QPainter& painter, const QRectF& rect, const ui::ButtonContent& content,
                              const ui::ButtonState& state) const
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // Fades in step with the press: 0 leaves the button opaque, 1 brings it to exactly
    // kPlainPressedOpacity.
    painter.setOpacity(1 - (1 - ui::kPlainPressedOpacity) * state.press);
    const QPainterPath shape = ui::capsule(rect);
    if (fill.alpha() > 0)
        painter.fillPath(shape, fill);
    // The tint does not depend on the fill, so an outlined capsule reacts to hovering too. The
    // scheme comes from state because this style stores no dark flag.
    if (state.hover > 0)
        painter.fillPath(shape, ui::primaryLabel(state.dark, 0.05 * state.hover));
    if (outline)
        ui::strokeInside(painter, ui::Shape::capsule(rect), QPen(*outline, outlineWidth(painter)));
    drawLabel(painter, rect, content, text);
    painter.restore();
}

QPainterPath BreachCapsuleStyle::hitShape(const QRectF& rect) const
{
    return ui::capsule(rect);
}

QSizeF BreachRemoveStyle::size(const ui::ButtonContent& content) const
{
    return {QFontMetricsF(content.font).horizontalAdvance(content.text) + 32, kHeight};
}

void BreachRemoveStyle::draw(QPainter& painter, const QRectF& rect, const ui::ButtonContent& content,
                             const ui::ButtonState& state) const
{
    // The colours follow the style's own dark flag, not state.dark, so a style has to be made for
    // the scheme it is shown in.
    const BreachPalette palette(dark);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(1 - (1 - ui::kPlainPressedOpacity) * state.press);
    const QPainterPath shape = ui::continuousRoundedRect(rect, kRadius);
    painter.fillPath(shape, palette.surface());
    if (state.hover > 0)
        painter.fillPath(shape, ui::primaryLabel(dark, 0.04 * state.hover));
    ui::strokeInside(painter, ui::Shape::continuous(rect, kRadius), QPen(palette.line(), 1));
    drawLabel(painter, rect, content, palette.alertText());
    painter.restore();
}

QPainterPath BreachRemoveStyle::hitShape(const QRectF& rect) const
{
    return ui::continuousRoundedRect(rect, kRadius);
}

QSizeF BreachLinkStyle::size(const ui::ButtonContent& content) const
{
    const QFontMetricsF metrics(content.font);
    // Rounding up and adding 2 leaves room for fractional advances, as draw() does not shorten the
    // text: a label of 40.3 points gets a width of 43.
    return {std::ceil(metrics.horizontalAdvance(content.text)) + 2, std::ceil(metrics.height())};
}

void BreachLinkStyle::draw(QPainter& painter, const QRectF& rect, const ui::ButtonContent& content,
                           const ui::ButtonState& state) const
{
    painter.save();
    painter.setOpacity(1 - (1 - ui::kPlainPressedOpacity) * state.press);
    painter.setPen(color);
    painter.setFont(content.font);
    painter.drawText(rect, Qt::AlignCenter | Qt::TextSingleLine, content.text);
    painter.restore();
}
