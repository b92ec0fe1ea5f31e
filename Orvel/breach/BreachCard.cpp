/*
 * Stacks an optional title over the content and paints the rounded surface behind both. The layout
 * makes title and content children of the card, so they are deleted with it. The card keeps its
 * own palette and never changes it, so another colour scheme needs a new card.
 */
#include "BreachCard.h"

#include <ui/Shapes.h>
#include <ui/Text.h>

#include <Fonts.h>

#include <QPainter>
#include <QVBoxLayout>

BreachCard::BreachCard(const BreachPalette& palette, const std::optional<QString>& title, bool padding, QWidget* content,
                       QWidget* parent)
    : QWidget(parent), m_palette(palette), m_content(content)
{
    auto* stack = new QVBoxLayout(this);
    stack->setSpacing(kSpacing);
    stack->setContentsMargins(margins(title.has_value(), padding));
    // Without a title m_title stays null, and users of titleLabel() must expect that.
    if (title) {
        ui::TextStyle style;
        style.font = design::Font::system(15, QFont::Medium);
        style.color = palette.secondary();
        style.alignment = Qt::AlignLeft | Qt::AlignTop;
        m_title = new ui::FitLabel(*title, style);
        stack->addWidget(m_title);
    }
    stack->addWidget(content);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
}

QMargins BreachCard::margins(bool hasTitle, bool padding)
{
    const int horizontal = padding ? 18 : 0;
    return QMargins(horizontal, hasTitle ? 14 : 4, horizontal, hasTitle ? 18 : 4);
}

void BreachCard::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF bounds(rect());
    // The surface goes first; filled later, it would cover the hairline, which lies inside the
    // same shape.
    painter.fillPath(ui::continuousRoundedRect(bounds, kRadius), m_palette.surface());
    ui::strokeInside(painter, ui::Shape::continuous(bounds, kRadius), QPen(m_palette.line(), 1));
}
