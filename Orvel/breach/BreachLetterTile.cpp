/*
 * Paints a rounded square with one letter, scaled to the tile's side. The static draw() does the
 * work from its arguments alone, and paintEvent() only hands it the stored values.
 */
#include "BreachLetterTile.h"

#include <ui/Accessibility.h>
#include <ui/Shapes.h>

#include <Fonts.h>

#include <QPainter>
#include <QTextBoundaryFinder>

#include <cmath>

BreachLetterTile::BreachLetterTile(const QString& name, qreal side, const BreachPalette& palette, QWidget* parent)
    : QWidget(parent), m_name(name), m_side(side), m_palette(palette)
{
    setFixedSize(sizeHint());
    ui::hideFromAccessibility(this);
}

QString BreachLetterTile::letter(const QString& name)
{
    if (name.isEmpty())
        return {};
    // Cuts at a grapheme boundary, so an "e" followed by a combining accent stays whole although
    // it is two code units. Upper-casing may lengthen the result: "ß" becomes "SS".
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, name);
    const qsizetype end = graphemes.toNextBoundary();
    return name.left(end > 0 ? end : 1).toUpper();
}

void BreachLetterTile::draw(QPainter& painter, const QRectF& rect, const QString& name, const BreachPalette& palette)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // Corner and letter follow the shorter side: 40 gives a radius of 10 and a font size of 18.4.
    const qreal side = std::min(rect.width(), rect.height());
    painter.fillPath(ui::continuousRoundedRect(rect, 0.25 * side), palette.tileFill());
    painter.setFont(design::Font::system(0.46 * side, QFont::Bold));
    painter.setPen(palette.title());
    painter.drawText(rect, Qt::AlignCenter, letter(name));
    painter.restore();
}

QSize BreachLetterTile::sizeHint() const
{
    const int side = int(std::lround(m_side));
    return {side, side};
}

void BreachLetterTile::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    draw(painter, QRectF(rect()), m_name, m_palette);
}
