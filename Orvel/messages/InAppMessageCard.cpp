/*
 * Builds a message card once, from the message and flags handed to the constructor: a row with the
 * texts and an optional close button, then an optional action pill beneath it. No method here
 * updates the parts later, so a changed message or colour scheme calls for a new card. The two
 * local button styles only measure, outline and draw; clicks arrive as signals of the buttons and
 * are passed on to the callbacks. The static colour functions turn the dark flag into palette
 * colours, and painting adds just the tinted ground behind the children.
 */
#include "messages/InAppMessageCard.h"

#include "messages/InAppMessageColors.h"
#include "resources/L10n.h"
#include "ui/Accessibility.h"
#include "ui/Shapes.h"
#include "ui/StyledButton.h"
#include "ui/Symbols.h"
#include "ui/Text.h"

#include <Fonts.h>

#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

#include <cmath>

namespace {

// The close button: the cross alone in the body colour, centred in a square that takes clicks
// over its whole area, dimmed while pressed.
struct CloseStyle final : ui::ButtonStyle {
    QColor color;

    static constexpr qreal kSymbol = 11;

    QSizeF size(const ui::ButtonContent&) const override
    {
        return {InAppMessageCard::kCloseSide, InAppMessageCard::kCloseSide};
    }
    void draw(QPainter& painter, const QRectF& rect, const ui::ButtonContent&, const ui::ButtonState& state) const override
    {
        painter.save();
        // Fades with the press: opacity is 1 at press 0, kPlainPressedOpacity at press 1, and
        // halfway between the two at 0.5.
        painter.setOpacity(1 - (1 - ui::kPlainPressedOpacity) * state.press);
        const QPointF c = rect.center();
        // The symbol's box is placed around the centre: in a 28 by 28 square at the origin the
        // centre is 14, so the box runs from 8.5 to 19.5 both ways.
        ui::Symbols::shared().draw(painter, QStringLiteral("xmark"), QRectF(c.x() - kSymbol / 2, c.y() - kSymbol / 2, kSymbol, kSymbol),
                                   color);
        painter.restore();
    }
    QPainterPath focusShape(const QRectF& rect) const override
    {
        QPainterPath ring;
        // Inset by 2 on each side, so a 28 point square gets a circle 24 across.
        ring.addEllipse(rect.adjusted(2, 2, -2, -2));
        return ring;
    }
};

// The action: the label on a filled capsule as wide as the label and its padding.
struct PillStyle final : ui::ButtonStyle {
    QColor fill;
    QColor label;

    QSizeF size(const ui::ButtonContent& content) const override
    {
        // The text width is rounded up so that the label is not short by a fraction of a point: an
        // advance of 70.3 gives 71 + 2 * 18 = 107.
        return {std::ceil(QFontMetricsF(content.font).horizontalAdvance(content.text)) + 2 * InAppMessageCard::kPillPadding,
                InAppMessageCard::kPillHeight};
    }
    void draw(QPainter& painter, const QRectF& rect, const ui::ButtonContent& content, const ui::ButtonState& state) const override
    {
        painter.save();
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setOpacity(1 - (1 - ui::kPlainPressedOpacity) * state.press);
        painter.setPen(Qt::NoPen);
        painter.setBrush(fill);
        painter.drawPath(ui::capsule(rect));
        painter.setPen(label);
        painter.setFont(content.font);
        // Only half the padding is held back on each side, which leaves the text some slack: at a
        // width of 107 the inner width is 89 for a text of 70.3. Eliding therefore begins only
        // once the button is squeezed well below its own size.
        const QRectF inner = rect.adjusted(InAppMessageCard::kPillPadding / 2, 0, -InAppMessageCard::kPillPadding / 2, 0);
        painter.drawText(inner, Qt::AlignCenter | Qt::TextSingleLine,
                         QFontMetricsF(content.font).elidedText(content.text, Qt::ElideRight, inner.width()));
        painter.restore();
    }
    QPainterPath hitShape(const QRectF& rect) const override { return ui::capsule(rect); }
};

// The label is created without a parent; adding it to a layout of the card makes the card its
// owner. Its accessible name is the whole text, however it is wrapped.
ui::FitLabel* textLabel(const QString& text, const QFont& font, const QColor& color)
{
    ui::TextStyle style;
    style.font = font;
    style.color = color;
    style.alignment = Qt::AlignLeft | Qt::AlignTop;
    auto* label = new ui::FitLabel(text, style);
    label->setAccessibleName(text);
    return label;
}

} // namespace

InAppMessageCard::InAppMessageCard(MacTheme& theme, InAppMessage message, bool dark, bool tinted, bool canClose,
                                   ActionHandler onAction, std::function<void()> onClose, QWidget* parent)
    : QWidget(parent)
    , m_message(std::move(message))
    , m_dark(dark)
    , m_tinted(tinted)
{
    // The parameter has been moved from by now, so everything below reads m_message.
    const QString identifier = QStringLiteral("message.") + m_message.id;
    ui::accessibility(this, {m_message.title.isEmpty() ? m_message.body : m_message.title, {}, identifier});
    setAttribute(Qt::WA_TranslucentBackground);

    auto* stack = new QVBoxLayout(this);
    const int side = tinted ? kTintedSide : kPlainSide;
    stack->setContentsMargins(side, kVertical, side, kVertical);
    stack->setSpacing(kSpacing);

    auto* row = new QHBoxLayout;
    row->setSpacing(kSpacing);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(kTextSpacing);
    texts->setContentsMargins(0, 0, 0, 0);
    if (!m_message.title.isEmpty()) {
        m_title = textLabel(m_message.title, design::Typography::cardTitle(), titleColor(dark));
        texts->addWidget(m_title);
    }
    if (!m_message.body.isEmpty()) {
        m_body = textLabel(m_message.body, design::Font::system(14), bodyColor(dark));
        texts->addWidget(m_body);
    }
    // Takes up the spare height, so a single short line stays at the top when the close button
    // beside it is taller.
    texts->addStretch();
    row->addLayout(texts, 1);
    // The caller decides this; the card does not ask the message's isClosable() itself.
    if (canClose) {
        m_close = new ui::StyledButton(theme);
        CloseStyle style;
        style.color = bodyColor(dark);
        m_close->setButtonStyle(style);
        ui::accessibility(m_close, {L10n(QStringLiteral("messageClose")), {}, identifier + QStringLiteral(".close")});
        m_close->setToolTip(L10n(QStringLiteral("messageClose")));
        // The callback may be empty, and calling an empty std::function throws, hence the test on
        // each click.
        connect(m_close, &QAbstractButton::clicked, this, [onClose = std::move(onClose)] {
            if (onClose)
                onClose();
        });
        row->addWidget(m_close, 0, Qt::AlignTop);
    }
    stack->addLayout(row);

    if (m_message.action) {
        m_action = new ui::StyledButton(theme);
        m_action->setText(m_message.action->label);
        m_action->setFont(design::Font::system(14, QFont::DemiBold));
        PillStyle style;
        style.fill = pillColor(dark);
        style.label = pillLabelColor(dark);
        m_action->setButtonStyle(style);
        ui::accessibility(m_action, {{}, {}, identifier + QStringLiteral(".action")});
        // The handler gets a reference into this card's own message, valid only while the card
        // lives. The button exists only if the action does, so the dereference holds.
        connect(m_action, &QAbstractButton::clicked, this, [this, onAction = std::move(onAction)] {
            if (onAction)
                onAction(*m_message.action);
        });
        // The alignment keeps the pill at its own width; without it the layout would stretch it
        // across the card.
        stack->addWidget(m_action, 0, Qt::AlignLeft);
    }
}

QColor InAppMessageCard::titleColor(bool dark)
{
    return dark ? InAppMessageColors::ice() : InAppMessageColors::navy();
}

QColor InAppMessageCard::bodyColor(bool dark)
{
    return dark ? InAppMessageColors::bodyDark() : InAppMessageColors::bodyLight();
}

QColor InAppMessageCard::pillColor(bool dark)
{
    return dark ? InAppMessageColors::ice() : InAppMessageColors::navy();
}

// The reverse of the pill's fill: navy on ice when dark, white on navy when light.
QColor InAppMessageCard::pillLabelColor(bool dark)
{
    return dark ? InAppMessageColors::navy() : QColor(Qt::white);
}

QColor InAppMessageCard::tintColor(bool dark)
{
    return dark ? InAppMessageColors::tintDark() : InAppMessageColors::tintLight();
}

void InAppMessageCard::paintEvent(QPaintEvent*)
{
    if (!m_tinted)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(tintColor(m_dark));
    painter.drawPath(ui::continuousRoundedRect(QRectF(rect()), kRadius));
}
