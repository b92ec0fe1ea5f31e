/*
 * Lays out action buttons in equal columns or, when the widest doesn't fit one, in a stack.
 * Measuring and placing share the fitsSideBySide test, so the height reported for a width belongs
 * to the arrangement later used at that width. The geometry is worked out in fractions and rounded
 * only when the items are placed.
 */
#include "ButtonPairLayout.h"

#include <cmath>

namespace {

// Whole pixels with each edge rounded on its own, so neighbouring columns never overlap.
QRect pixelRect(const QRectF& rect)
{
    // At widths of 100.5 without spacing, the shared edge rounds to 101 for both columns: the
    // first is 101 wide, the second starts at 101 and is 100 wide.
    const QPoint topLeft(int(std::lround(rect.left())), int(std::lround(rect.top())));
    const QPoint bottomRight(int(std::lround(rect.right())), int(std::lround(rect.bottom())));
    return QRect(topLeft, QSize(bottomRight.x() - topLeft.x(), bottomRight.y() - topLeft.y()));
}

} // namespace

ButtonPairLayout::ButtonPairLayout(qreal spacing, QWidget* parent) : IdealSizeLayout(spacing, parent) { }

qreal ButtonPairLayout::columnWidth(qsizetype count, qreal width) const
{
    // Two columns in 300 with spacing 12 are 144 each. The lower bounds keep a count of zero from
    // dividing by zero or adding spacing.
    return (width - spacingF() * qreal(std::max(count - 1, qsizetype(0)))) / qreal(std::max(count, qsizetype(1)));
}

bool ButtonPairLayout::fitsSideBySide(const QList<QSizeF>& sizes, qreal width) const
{
    return widestIdealWidth(sizes) <= columnWidth(sizes.size(), width);
}

QSizeF ButtonPairLayout::sizeThatFits(const QList<QSizeF>& sizes, std::optional<qreal> width) const
{
    // Two buttons with a widest width of 100 and spacing 8 ask for 208, which gives columns of
    // exactly 100, so they sit side by side.
    const qreal w = width.value_or(2 * widestIdealWidth(sizes) + spacingF());
    qreal height = 0;
    if (fitsSideBySide(sizes, w)) {
        for (const QSizeF& size : sizes)
            height = std::max(height, size.height());
    } else {
        for (const QSizeF& size : sizes)
            height += size.height();
        height += spacingF() * qreal(std::max(sizes.size() - 1, qsizetype(0)));
    }
    return {w, height};
}

QList<QRectF> ButtonPairLayout::placements(const QList<QSizeF>& sizes, const QRectF& bounds) const
{
    QList<QRectF> result;
    result.reserve(sizes.size());
    // Columns take the full height of the bounds, so a shorter button is offered as much as its
    // neighbour; stacked items keep their ideal height.
    if (fitsSideBySide(sizes, bounds.width())) {
        const qreal column = columnWidth(sizes.size(), bounds.width());
        for (qsizetype i = 0; i < sizes.size(); ++i)
            result.append(QRectF(bounds.left() + qreal(i) * (column + spacingF()), bounds.top(), column, bounds.height()));
        return result;
    }
    qreal y = bounds.top();
    for (const QSizeF& size : sizes) {
        result.append(QRectF(bounds.left(), y, bounds.width(), size.height()));
        y += size.height() + spacingF();
    }
    return result;
}

QSize ButtonPairLayout::sizeHint() const
{
    return withMargins(sizeThatFits(idealSizes(), std::nullopt));
}

int ButtonPairLayout::heightForWidth(int width) const
{
    return withMargins(sizeThatFits(idealSizes(), innerWidth(width))).height();
}

void ButtonPairLayout::setGeometry(const QRect& rect)
{
    // Must come first: contentsRect is derived from the geometry stored here and would otherwise
    // still describe the old one.
    QLayout::setGeometry(rect);
    QList<QRect> rects;
    for (const QRectF& placed : placements(idealSizes(), QRectF(contentsRect())))
        rects.append(pixelRect(placed));
    placeItems(rects);
}
