/*
 * Supplies the small pieces the breach page is put together from: text styles, labels, margins
 * around a widget, and a symbol that can be turned. The helpers return widgets without a parent,
 * so the caller must place them in a layout or otherwise own them.
 */
#include "BreachPageParts.h"

#include <ui/Accessibility.h>
#include <ui/Symbols.h>

#include <Fonts.h>

#include <QPainter>
#include <QVBoxLayout>

#include <cmath>

namespace breachparts {

ui::TextStyle text(qreal size, const QColor& color, QFont::Weight weight, Qt::Alignment horizontal, int lineLimit)
{
    ui::TextStyle style;
    style.font = design::Font::system(size, weight);
    style.color = color;
    style.alignment = horizontal | Qt::AlignTop;
    style.lineLimit = lineLimit;
    return style;
}

ui::FitLabel* label(const QString& text, const ui::TextStyle& style, const QString& identifier)
{
    auto* view = new ui::FitLabel(text, style);
    // Without an identifier the label keeps its default accessibility settings.
    if (!identifier.isEmpty())
        ui::accessibility(view, {text, {}, identifier});
    return view;
}

QWidget* padded(QWidget* view, const QMargins& margins)
{
    auto* box = new QVBoxLayout;
    box->setContentsMargins(margins);
    box->setSpacing(0);
    box->addWidget(view);
    auto* holder = new QWidget;
    // Setting the layout makes the view a child of the holder, so deleting the holder deletes
    // both.
    holder->setLayout(box);
    return holder;
}

} // namespace breachparts

BreachSymbol::BreachSymbol(const QString& name, qreal size, const QColor& color, bool mirrorsInRightToLeft, QWidget* parent)
    : QWidget(parent), m_name(name), m_size(size), m_color(color), m_mirrors(mirrorsInRightToLeft)
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    ui::hideFromAccessibility(this);
}

void BreachSymbol::setTurn(qreal degrees)
{
    // An unchanged angle costs no repaint; a new one repaints without touching the layout, as the
    // size hint ignores the turn.
    if (m_turn == degrees)
        return;
    m_turn = degrees;
    update();
}

QSize BreachSymbol::sizeHint() const
{
    // Rounds up after adding 2: a size of 14.5 gives 17.
    const int side = int(std::ceil(m_size + 2));
    return {side, side};
}

void BreachSymbol::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QPointF centre = QRectF(rect()).center();
    // The origin moves to the centre so that the symbol turns and flips in place. The flip comes
    // last in code and so acts on the symbol first, which keeps a positive turn clockwise in
    // right-to-left layouts too.
    painter.translate(centre);
    painter.rotate(m_turn);
    if (m_mirrors && layoutDirection() == Qt::RightToLeft)
        painter.scale(-1, 1);
    ui::Symbols::shared().draw(painter, m_name, QRectF(-m_size / 2, -m_size / 2, m_size, m_size), m_color);
}
