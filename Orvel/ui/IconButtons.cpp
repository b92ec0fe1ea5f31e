#include "IconButtons.h"

#include "Accessibility.h"
#include "MacTheme.h"
#include "Shapes.h"
#include "Symbols.h"
#include "resources/L10n.h"

#include <QPainter>

namespace ui {

namespace {

constexpr qreal kDisc = 30;
constexpr qreal kGlyph = 13;

// A plain button: a tooltip and accessible name from the help key, the action on click.
void setUp(StyledButton& button, const QString& help, std::function<void()> action)
{
    const QString text = L10n(help);
    button.setToolTip(text);
    accessibility(&button, {text, {}, {}});
    QObject::connect(&button, &QAbstractButton::clicked, &button, [action = std::move(action)] {
        if (action)
            action();
    });
}

} // namespace

void ToolbarIconStyle::draw(QPainter& painter, const QRectF& rect, const ButtonContent&, const ButtonState& state) const
{
    // Plain button: dimmed while pressed; lighter while hovered.
    const qreal opacity = state.press > 0 ? kPlainPressedOpacity : (state.hover > 0 ? hoverOpacity : 1.0);
    painter.setOpacity(painter.opacity() * opacity);
    image.draw(painter, QRectF(rect.center() - QPointF(imageSize.width() / 2, imageSize.height() / 2), imageSize), tint);
}

QPainterPath ToolbarIconStyle::focusShape(const QRectF& rect) const
{
    return continuousRoundedRect(rect.adjusted(2, 2, -2, -2), 10);
}

void RoundIconStyle::draw(QPainter& painter, const QRectF& rect, const ButtonContent&, const ButtonState& state) const
{
    if (state.press > 0)
        painter.setOpacity(painter.opacity() * kPlainPressedOpacity);
    const QRectF disc(rect.center() - QPointF(kDisc / 2, kDisc / 2), QSizeF(kDisc, kDisc));
    painter.setPen(Qt::NoPen);
    painter.setBrush(dark ? MacTheme::slate() : MacTheme::mist());
    painter.drawEllipse(disc);
    const QRectF glyph(rect.center() - QPointF(kGlyph / 2, kGlyph / 2), QSizeF(kGlyph, kGlyph));
    Symbols::shared().draw(painter, symbol, glyph, MacTheme::gray());
}

QPainterPath RoundIconStyle::focusShape(const QRectF& rect) const
{
    QPainterPath path;
    path.addEllipse(rect.center(), kDisc / 2 + 3, kDisc / 2 + 3);
    return path;
}

ToolbarIconButton::ToolbarIconButton(MacTheme& theme, const QString& image, const QSizeF& size, const QColor& tint,
                                     const QString& help, std::function<void()> action, QWidget* parent)
    : StyledButton(theme, parent)
{
    m_style.image = design::SvgArtwork::fromFile(QStringLiteral(":/images/%1.svg").arg(image));
    m_style.imageSize = size;
    setTint(tint);
    setUp(*this, help, std::move(action));
}

void ToolbarIconButton::setTint(const QColor& tint)
{
    m_style.tint = tint;
    setButtonStyle(m_style);
}

namespace {

StyledButton::StyleFor roundStyle(const QString& symbol)
{
    return [symbol](bool dark) {
        auto style = std::make_shared<RoundIconStyle>();
        style->symbol = symbol;
        style->dark = dark;
        return style;
    };
}

} // namespace

RoundCloseButton::RoundCloseButton(MacTheme& theme, const QString& help, std::function<void()> action, QWidget* parent)
    : StyledButton(theme, parent)
{
    setStyleFor(roundStyle(QStringLiteral("xmark")));
    setUp(*this, help, std::move(action));
}

RoundBackButton::RoundBackButton(MacTheme& theme, std::function<void()> action, QWidget* parent)
    : StyledButton(theme, parent)
{
    setStyleFor(roundStyle(QStringLiteral("chevron.left")));
    setUp(*this, QStringLiteral("backHelp"), std::move(action));
    setShortcut(QKeySequence(QStringLiteral("Ctrl+[")));
}

} // namespace ui
