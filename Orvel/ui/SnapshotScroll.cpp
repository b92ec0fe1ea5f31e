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
    styleScrollBar(verticalScrollBar());
    followEnvironment();
}

void SnapshotScroll::styleScrollBar(QScrollBar* bar)
{
    // Not the desktop style's trough with arrow buttons.
    bar->setStyleSheet(QStringLiteral(
        "QScrollBar:vertical { background: transparent; width: 10px; margin: 2px 2px 2px 0; }"
        "QScrollBar::handle:vertical { background: rgba(128, 128, 128, 0.45); border-radius: 4px; min-height: 40px; }"
        "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0; }"
        "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: transparent; }"));
}

void SnapshotScroll::setShowsIndicators(bool shows)
{
    m_showsIndicators = shows;
    followEnvironment();
}

void SnapshotScroll::followEnvironment()
{
    const bool still = Environment::isSnapshotting(this);
    setVerticalScrollBarPolicy(still || !m_showsIndicators ? Qt::ScrollBarAlwaysOff : Qt::ScrollBarAsNeeded);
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
