#include "ClickThrough.h"

#include <QChildEvent>
#include <QEvent>

namespace ui {

ClickThrough* ClickThrough::install(QWidget* container)
{
    return new ClickThrough(container);
}

ClickThrough::ClickThrough(QWidget* container) : QObject(container), m_container(container)
{
    container->installEventFilter(this);
    for (QObject* child : container->children())
        watch(child);
    refresh();
}

void ClickThrough::watch(QObject* child)
{
    if (child->isWidgetType())
        child->installEventFilter(this);
}

QRegion ClickThrough::hitRegion() const
{
    QRegion region;
    if (!m_container)
        return region;
    for (QObject* object : m_container->children()) {
        auto* child = qobject_cast<QWidget*>(object);
        if (!child || child->isWindow() || child->isHidden() || child->testAttribute(Qt::WA_TransparentForMouseEvents))
            continue;
        // A child that is itself click-through counts only where it takes presses.
        const QRegion childMask = child->mask();
        region += childMask.isEmpty() ? QRegion(child->geometry()) : childMask.translated(child->pos());
    }
    return region;
}

void ClickThrough::refresh()
{
    if (!m_container)
        return;
    const QRegion region = hitRegion();
    // An empty mask means no mask at all, so a container with nothing to hit lets everything through.
    m_container->setAttribute(Qt::WA_TransparentForMouseEvents, region.isEmpty());
    if (!region.isEmpty())
        m_container->setMask(region);
}

bool ClickThrough::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::ChildAdded:
        if (watched == m_container)
            watch(static_cast<QChildEvent*>(event)->child());
        refresh();
        break;
    case QEvent::ChildRemoved:
    case QEvent::Move:
    case QEvent::Resize:
    case QEvent::Show:
    case QEvent::Hide:
    case QEvent::LayoutRequest:
        refresh();
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

} // namespace ui
