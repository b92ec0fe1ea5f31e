#include "ZStackLayout.h"

#include <QStyle>
#include <QWidget>

namespace ui {

ZStackLayout::ZStackLayout(QWidget* parent) : QLayout(parent)
{
    setContentsMargins(0, 0, 0, 0);
}

ZStackLayout::~ZStackLayout()
{
    while (QLayoutItem* item = takeAt(0))
        delete item;
}

void ZStackLayout::addWidget(QWidget* widget, Qt::Alignment alignment)
{
    QLayout::addWidget(widget);
    if (!m_items.isEmpty())
        m_items.last()->setAlignment(alignment);
    // Stacking order is insertion order.
    widget->raise();
}

void ZStackLayout::addItem(QLayoutItem* item)
{
    m_items.append(item);
}

QLayoutItem* ZStackLayout::itemAt(int index) const
{
    return index >= 0 && index < m_items.size() ? m_items.at(index) : nullptr;
}

QLayoutItem* ZStackLayout::takeAt(int index)
{
    return index >= 0 && index < m_items.size() ? m_items.takeAt(index) : nullptr;
}

QSize ZStackLayout::largest(QSize (QLayoutItem::*measure)() const) const
{
    QSize size;
    for (const QLayoutItem* item : m_items) {
        if (!item->isEmpty())
            size = size.expandedTo((item->*measure)());
    }
    const QMargins m = contentsMargins();
    return size + QSize(m.left() + m.right(), m.top() + m.bottom());
}

QSize ZStackLayout::sizeHint() const
{
    return largest(&QLayoutItem::sizeHint);
}

QSize ZStackLayout::minimumSize() const
{
    return largest(&QLayoutItem::minimumSize);
}

Qt::Orientations ZStackLayout::expandingDirections() const
{
    Qt::Orientations directions;
    for (const QLayoutItem* item : m_items)
        directions |= item->expandingDirections();
    return directions;
}

QRect ZStackLayout::placement(const QLayoutItem& item, const QRect& rect)
{
    const Qt::Alignment alignment = item.alignment();
    if (!alignment)
        return rect;
    QSize size = item.sizeHint().boundedTo(rect.size()).expandedTo(item.minimumSize());
    const Qt::Orientations grows = item.expandingDirections();
    if (grows & Qt::Horizontal)
        size.setWidth(std::min(rect.width(), item.maximumSize().width()));
    if (grows & Qt::Vertical)
        size.setHeight(std::min(rect.height(), item.maximumSize().height()));
    return QStyle::alignedRect(Qt::LeftToRight, alignment, size.boundedTo(rect.size()), rect);
}

void ZStackLayout::setGeometry(const QRect& rect)
{
    QLayout::setGeometry(rect);
    const QRect inner = rect.marginsRemoved(contentsMargins());
    for (QLayoutItem* item : m_items)
        item->setGeometry(placement(*item, inner));
}

} // namespace ui
