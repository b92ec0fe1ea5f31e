/*
 * Measures and paints a capsule holding a text and, if given, a bold number. The static size() and
 * draw() work from their arguments alone, so a chip can also be painted without a widget; the
 * widget caches its rounded size and paints through the same draw(). Both functions step through
 * padding, text, space and count, and must be changed together.
 */
#include "BreachChip.h"

#include <ui/Shapes.h>

#include <Fonts.h>

#include <QFontMetricsF>
#include <QPainter>

#include <cmath>

BreachChip::BreachChip(const QString& text, bool sensitive, const BreachPalette& palette, qreal size,
                       std::optional<qint64> count, QWidget* parent)
    : BreachChip(text, chipLook(sensitive, palette, size), parent)
{
    // The constructor delegated to has already measured and named the chip without a count, so
    // both are done again here.
    m_count = count;
    measure();
    if (count)
        setAccessibleName(text + QLatin1Char(' ') + countText(*count));
}

BreachChip::BreachChip(const QString& text, const Look& look, QWidget* parent) : QWidget(parent), m_text(text), m_look(look)
{
    measure();
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAccessibleName(text);
}

BreachChip::Look BreachChip::chipLook(bool sensitive, const BreachPalette& palette, qreal size)
{
    Look look;
    look.font = design::Font::system(size);
    look.text = sensitive ? palette.alertText() : palette.body();
    look.fill = sensitive ? palette.alertFill() : palette.neutralFill();
    // Size 13 still gets the small paddings of 10 and 4; size 14 gets 11 and 5.
    const bool large = size > 13;
    look.horizontalPadding = large ? 11 : 10;
    look.verticalPadding = large ? 5 : 4;
    return look;
}

QString BreachChip::countText(qint64 count)
{
    // An integer as it is, without grouping.
    return QString::number(count);
}

QFont BreachChip::countFont(const Look& look)
{
    QFont font = look.font;
    font.setWeight(QFont::Bold);
    return font;
}

QSizeF BreachChip::size(const QString& text, std::optional<qint64> count, const Look& look)
{
    const QFontMetricsF metrics(look.font);
    qreal width = metrics.horizontalAdvance(text);
    qreal height = metrics.height();
    if (count) {
        const QFontMetricsF bold(countFont(look));
        // The space is measured in the regular font and only the digits in bold, as draw() places
        // them. Text 50, space 4, count 12 and padding 10 make a width of 86.
        width += metrics.horizontalAdvance(QLatin1Char(' ')) + bold.horizontalAdvance(countText(*count));
        height = std::max(height, bold.height());
    }
    return {width + 2 * look.horizontalPadding, height + 2 * look.verticalPadding};
}

void BreachChip::draw(QPainter& painter, const QRectF& rect, const QString& text, std::optional<qint64> count, const Look& look)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(ui::capsule(rect), look.fill);
    const QFontMetricsF metrics(look.font);
    // Centres the span from ascent to descent. With the centre at 12, ascent 11 and descent 3, the
    // baseline is at 16 and the text reaches from 5 to 19. The bold count shares this baseline.
    const qreal baseline = rect.center().y() + (metrics.ascent() - metrics.descent()) / 2;
    qreal x = rect.left() + look.horizontalPadding;
    painter.setPen(look.text);
    painter.setFont(look.font);
    painter.drawText(QPointF(x, baseline), text);
    if (count) {
        x += metrics.horizontalAdvance(text) + metrics.horizontalAdvance(QLatin1Char(' '));
        painter.setFont(countFont(look));
        painter.drawText(QPointF(x, baseline), countText(*count));
    }
    painter.restore();
}

void BreachChip::measure()
{
    const QSizeF ideal = size(m_text, m_count, m_look);
    // Rounded up, since rounding down could make the widget narrower than its text.
    m_size = QSize(int(std::ceil(ideal.width())), int(std::ceil(ideal.height())));
}

QSize BreachChip::sizeHint() const
{
    return m_size;
}

void BreachChip::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    draw(painter, QRectF(rect()), m_text, m_count, m_look);
}
