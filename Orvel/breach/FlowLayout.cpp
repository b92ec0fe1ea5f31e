/*
 * Places items left to right at their ideal size and starts a new row when the next one doesn't
 * fit. rows decides the breaks for both measuring and placing, so the two agree for the same
 * width. The last height worked out is remembered until the layout is invalidated.
 */
#include "FlowLayout.h"

#include <cmath>
#include <limits>

FlowLayout::FlowLayout(qreal spacing, QWidget* parent) : IdealSizeLayout(spacing, parent) { }

QList<FlowLayout::Row> FlowLayout::rows(const QList<QSizeF>& sizes, qreal maxWidth) const
{
    QList<Row> result;
    if (sizes.isEmpty())
        return result;
    const qreal gap = spacingF();
    Row row;
    for (int i = 0; i < sizes.size(); ++i) {
        const QSizeF size = sizes.at(i);
        // With a gap of 8 and a maximum of 100, widths 40 and 50 share a row of 98, and a
        // following 30 would need 136, so it wraps. The empty-row test lets an item wider than the
        // maximum have a row to itself instead of leaving an empty row behind.
        if (!row.indices.isEmpty() && maxWidth < row.width + gap + size.width()) {
            result.append(row);
            row = Row();
        }
        const qreal before = row.indices.isEmpty() ? 0 : gap;
        row.height = std::max(row.height, size.height());
        row.indices.append(i);
        row.width += size.width() + before;
    }
    // The row still being filled; it holds at least one item because empty input returned earlier.
    result.append(row);
    return result;
}

QSizeF FlowLayout::sizeThatFits(const QList<QSizeF>& sizes, std::optional<qreal> width) const
{
    // Without an offered width nothing wraps, so the ideal size is that of a single row.
    const QList<Row> all = rows(sizes, width.value_or(std::numeric_limits<qreal>::infinity()));
    qreal widest = 0;
    qreal height = 0;
    for (const Row& row : all) {
        widest = std::max(widest, row.width);
        height += row.height;
    }
    // Gaps lie only between rows; the lower bound covers the empty layout.
    height += spacingF() * qreal(std::max(qsizetype(0), all.size() - 1));
    return {width.value_or(widest), height};
}

QList<QRectF> FlowLayout::placements(const QList<QSizeF>& sizes, const QRectF& bounds) const
{
    QList<QRectF> result(sizes.size());
    qreal y = bounds.top();
    for (const Row& row : rows(sizes, bounds.width())) {
        qreal x = bounds.left();
        for (const int i : row.indices) {
            // Items shorter than their row sit at its top and aren't stretched.
            result[i] = QRectF(QPointF(x, y), sizes.at(i));
            x += sizes.at(i).width() + spacingF();
        }
        y += row.height + spacingF();
    }
    return result;
}

QSize FlowLayout::sizeHint() const
{
    return withMargins(sizeThatFits(idealSizes(), std::nullopt));
}

int FlowLayout::heightForWidth(int width) const
{
    // Asked again and again for the same width while a window lays out.
    if (m_heightForWidth && m_heightForWidth->first == width)
        return m_heightForWidth->second;
    const int height = withMargins(sizeThatFits(idealSizes(), innerWidth(width))).height();
    m_heightForWidth = {width, height};
    return height;
}

void FlowLayout::setGeometry(const QRect& rect)
{
    // Stores the rectangle that contentsRect reads below.
    QLayout::setGeometry(rect);
    QList<QRect> rects;
    for (const QRectF& placed : placements(idealSizes(), QRectF(contentsRect())))
        rects.append(placed.toRect());
    placeItems(rects);
}

void FlowLayout::invalidate()
{
    // A changed item can alter the height at an unchanged width, so the remembered value must go
    // before the next question.
    m_heightForWidth.reset();
    IdealSizeLayout::invalidate();
}
