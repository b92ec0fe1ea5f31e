#include "Stacks.h"

#include <QSpacerItem>

namespace ui {

StackItem StackItem::spacer(int minLength)
{
    StackItem item;
    item.m_length = std::max(0, minLength);
    return item;
}

StackItem StackItem::gap(int length)
{
    StackItem item;
    item.m_length = std::max(0, length);
    item.m_isGap = true;
    return item;
}

StackItem::Kind StackItem::kind() const
{
    if (m_widget)
        return Kind::widget;
    if (m_layout)
        return Kind::layout;
    return m_isGap ? Kind::gap : Kind::spacer;
}

void StackItem::addTo(QBoxLayout* layout, Qt::Alignment crossAlignment) const
{
    const bool vertical = layout->direction() == QBoxLayout::TopToBottom || layout->direction() == QBoxLayout::BottomToTop;
    switch (kind()) {
    case Kind::widget: {
        // An item that expands across the stack fills it; only the others are placed by alignment.
        const QSizePolicy policy = m_widget->sizePolicy();
        const bool fillsAcross = (vertical ? policy.horizontalPolicy() : policy.verticalPolicy()) & QSizePolicy::ExpandFlag;
        layout->addWidget(m_widget, m_stretch, m_alignment ? m_alignment : (fillsAcross ? Qt::Alignment() : crossAlignment));
        break;
    }
    case Kind::layout:
        layout->addLayout(m_layout, m_stretch);
        break;
    case Kind::spacer:
        // Spacers share the free space with each other and with expanding items.
        layout->addItem(vertical ? new QSpacerItem(0, m_length, QSizePolicy::Minimum, QSizePolicy::MinimumExpanding)
                                 : new QSpacerItem(m_length, 0, QSizePolicy::MinimumExpanding, QSizePolicy::Minimum));
        break;
    case Kind::gap:
        layout->addSpacing(m_length);
        break;
    }
}

namespace {

template <typename Layout>
Layout* stack(std::initializer_list<StackItem> items, int spacing, Qt::Alignment alignment, Qt::Alignment centred)
{
    auto* layout = new Layout;
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    for (const StackItem& item : items)
        item.addTo(layout, alignment);
    // Unless something in it expands, the stack keeps its ideal length, centred in the room.
    layout->setAlignment(centred);
    return layout;
}

} // namespace

QVBoxLayout* vstack(std::initializer_list<StackItem> items, int spacing, Qt::Alignment alignment)
{
    return stack<QVBoxLayout>(items, spacing, alignment, Qt::AlignVCenter);
}

QHBoxLayout* hstack(std::initializer_list<StackItem> items, int spacing, Qt::Alignment alignment)
{
    return stack<QHBoxLayout>(items, spacing, alignment, Qt::AlignHCenter);
}

QWidget* container(QLayout* layout, QWidget* parent)
{
    auto* widget = new QWidget(parent);
    widget->setAttribute(Qt::WA_TranslucentBackground);
    widget->setLayout(layout);
    return widget;
}

void pad(QLayout* layout, const QMargins& margins)
{
    layout->setContentsMargins(margins);
}

void pad(QLayout* layout, int all)
{
    layout->setContentsMargins(all, all, all, all);
}

void frame(QWidget* widget, std::optional<int> width, std::optional<int> height)
{
    if (width)
        widget->setFixedWidth(*width);
    if (height)
        widget->setFixedHeight(*height);
}

void expand(QWidget* widget, Qt::Orientations orientations)
{
    QSizePolicy policy = widget->sizePolicy();
    if (orientations & Qt::Horizontal)
        policy.setHorizontalPolicy(QSizePolicy::Expanding);
    if (orientations & Qt::Vertical)
        policy.setVerticalPolicy(QSizePolicy::Expanding);
    widget->setSizePolicy(policy);
}

void fixedSize(QWidget* widget)
{
    widget->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

} // namespace ui
