#include "SnapshotScroll.h"

#include "Environment.h"

#include <QScrollBar>

namespace ui {

SnapshotScroll::SnapshotScroll(QWidget* content, QWidget* parent) : QScrollArea(parent)
{
    setFrameShape(QFrame::NoFrame);
    // No Tab stop of its own: a nameless pane to a screen reader. Tab walks the controls inside,
    // each scrolled into view as it takes the focus; the wheel scrolls without focus.
    setFocusPolicy(Qt::NoFocus);
    setWidgetResizable(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setWidget(content);
    viewport()->setAutoFillBackground(false);
    content->setAutoFillBackground(false);
    followEnvironment();
}

void SnapshotScroll::followEnvironment()
{
    const bool still = Environment::isSnapshotting(this);
    setVerticalScrollBarPolicy(still ? Qt::ScrollBarAlwaysOff : Qt::ScrollBarAsNeeded);
    if (still)
        verticalScrollBar()->setValue(int(Environment::snapshotScrollOffset(this)));
}

bool SnapshotScroll::event(QEvent* event)
{
    if (event->type() == Environment::changedEvent())
        followEnvironment();
    return QScrollArea::event(event);
}

} // namespace ui
