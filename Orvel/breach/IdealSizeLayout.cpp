/*
 * Keeps the item list and does the measuring and rounding that a concrete layout needs.
 * idealSizes() measures the non-empty items, a subclass turns those sizes into rects, and
 * placeItems() hands the rects out in the same order. Changes to the items or the spacing end in
 * invalidate(), so a subclass can drop what it has cached.
 */
#include "IdealSizeLayout.h"

#include <QWidget>

#include <cmath>

IdealSizeLayout::IdealSizeLayout(qreal spacing, QWidget* parent) : QLayout(parent), m_spacing(spacing)
{
    setContentsMargins(0, 0, 0, 0);
}

IdealSizeLayout::~IdealSizeLayout()
{
    // The layout owns its items; takeAt() returns null once the list is empty, which ends the
    // loop.
    while (QLayoutItem* item = takeAt(0))
        delete item;
}

QList<QSizeF> IdealSizeLayout::idealSizes() const
{
    QList<QSizeF> sizes;
    sizes.reserve(m_items.size());
    for (QLayoutItem* item : m_items) {
        if (!item->isEmpty())
            sizes.append(QSizeF(item->sizeHint()));
    }
    return sizes;
}

qreal IdealSizeLayout::widestIdealWidth(const QList<QSizeF>& sizes)
{
    qreal widest = 0;
    for (const QSizeF& size : sizes)
        widest = std::max(widest, size.width());
    return widest;
}

QSize IdealSizeLayout::minimumSize() const
{
    const QMargins margins = contentsMargins();
    // Rounded up so that no fraction is cut off: a widest item of 80.2 asks for 81, plus the
    // margins.
    const int width = int(std::ceil(widestIdealWidth(idealSizes()))) + margins.left() + margins.right();
    return QSize(width, heightForWidth(width));
}

void IdealSizeLayout::addItem(QLayoutItem* item)
{
    m_items.append(item);
    invalidate();
}

int IdealSizeLayout::count() const
{
    return int(m_items.size());
}

QLayoutItem* IdealSizeLayout::itemAt(int index) const
{
    return m_items.value(index);
}

QLayoutItem* IdealSizeLayout::takeAt(int index)
{
    if (index < 0 || index >= m_items.size())
        return nullptr;
    QLayoutItem* item = m_items.takeAt(index);
    invalidate();
    return item;
}

int IdealSizeLayout::spacing() const
{
    return int(std::lround(m_spacing));
}

void IdealSizeLayout::setSpacing(int spacing)
{
    m_spacing = spacing;
    invalidate();
}

void IdealSizeLayout::placeItems(const QList<QRect>& rects)
{
    int next = 0;
    for (QLayoutItem* item : m_items) {
        // Skips the same items as idealSizes(); if the two tests differed, rects would go to the
        // wrong items.
        if (!item->isEmpty() && next < rects.size())
            item->setGeometry(rects.at(next++));
    }
}

QSize IdealSizeLayout::withMargins(const QSizeF& size) const
{
    return QSize(int(std::ceil(size.width())), int(std::ceil(size.height()))).grownBy(contentsMargins());
}

qreal IdealSizeLayout::innerWidth(int width) const
{
    const QMargins margins = contentsMargins();
    return std::max(0, width - margins.left() - margins.right());
}
