/*
 * Scrolls a head, a stack of rows and a foot as one column by setting the geometry of each from
 * the scroll bar's value. Relayout measures the three heights, sets the bar's range from them and
 * ends in place, which positions the parts and emits placed. A change of size, inset, head or foot
 * goes through relayout, while a plain scroll needs only place, since the measured heights still
 * hold.
 */
#include "servers/ServerListScroll.h"

#include "servers/ServerRowStack.h"
#include "ui/Environment.h"
#include "ui/SnapshotScroll.h"

#include <QEvent>
#include <QScrollBar>

#include <algorithm>

namespace {

int heightAt(QWidget* widget, int width)
{
    // Tests for hidden rather than not visible, so a part still counts while the page around it is
    // not on screen.
    if (widget->isHidden())
        return 0;
    return widget->hasHeightForWidth() ? widget->heightForWidth(width) : widget->sizeHint().height();
}

} // namespace

ServerListScroll::ServerListScroll(QWidget* head, ServerRowStack* rows, QWidget* foot, QWidget* parent)
    : QAbstractScrollArea(parent)
    , m_head(head)
    , m_rows(rows)
    , m_foot(foot)
{
    setFrameShape(QFrame::NoFrame);
    setFocusPolicy(Qt::NoFocus);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    viewport()->setAutoFillBackground(false);
    ui::SnapshotScroll::styleScrollBar(verticalScrollBar());
    verticalScrollBar()->setSingleStep(20);
    // Reparenting hands ownership of the three parts to the viewport.
    for (QWidget* part : {m_head, static_cast<QWidget*>(m_rows), m_foot}) {
        part->setParent(viewport());
        part->setAutoFillBackground(false);
    }
    // The head and foot lay themselves out as their parts show, hide or change; the pane follows.
    m_head->installEventFilter(this);
    m_foot->installEventFilter(this);
    followEnvironment();
    relayout();
}

void ServerListScroll::setLeadingInset(int inset)
{
    if (inset == m_inset)
        return;
    m_inset = inset;
    relayout();
}

void ServerListScroll::relayout()
{
    const int width = viewport()->width() - m_inset;
    m_headHeight = heightAt(m_head, width);
    m_rowsHeight = m_rows->isHidden() ? 0 : m_rows->contentHeight();
    m_footHeight = heightAt(m_foot, width);
    QScrollBar* bar = verticalScrollBar();
    // The heights must be stored before this point, because a range that clamps the value runs
    // place at once.
    bar->setPageStep(viewport()->height());
    // Setting the range may move the position, which places the content itself.
    bar->setRange(0, std::max(0, contentHeight() - viewport()->height()));
    place();
}

void ServerListScroll::place()
{
    const int width = viewport()->width() - m_inset;
    const int viewHeight = viewport()->height();
    const int top = -verticalScrollBar()->value();
    // Parts out of view wait just outside it, never millions of points away.
    m_head->setGeometry(m_inset, std::max(top, -m_headHeight - 1), width, m_headHeight);
    // Rows are centred in what the inset leaves: a viewport of 450 with inset 50 and rows 250 wide
    // puts them at x = 125.
    m_rows->place(m_inset + (width - m_rows->width()) / 2, top + m_headHeight, viewHeight);
    // The foot stands below the rows: once they fill the view it is only drawn when scrolled to.
    const int footTop = std::min(top + m_headHeight + m_rowsHeight, viewHeight + 1);
    m_foot->setGeometry(m_inset, footTop, width, m_footHeight);
    Q_EMIT placed();
}

void ServerListScroll::ensureVisible(const QWidget* widget)
{
    if (!viewport()->isAncestorOf(widget))
        return;
    const QRect at(widget->mapTo(viewport(), QPoint(0, 0)), widget->size());
    // The margin shrinks for a tall widget and is 0 for one higher than the view, whose top edge
    // then wins.
    const int margin = std::min(kFocusMargin, std::max(0, (viewport()->height() - at.height()) / 2));
    QScrollBar* bar = verticalScrollBar();
    // QRect's bottom is the last row inside, hence the added 1 below: with view height 600, margin
    // 0 and bottom 629, the value grows by 30 and the bottom lands on 599.
    if (at.top() - margin < 0)
        bar->setValue(bar->value() + at.top() - margin);
    else if (at.bottom() + margin >= viewport()->height())
        bar->setValue(bar->value() + at.bottom() + margin - viewport()->height() + 1);
}

void ServerListScroll::followEnvironment()
{
    const bool still = ui::Environment::isSnapshotting(this);
    setVerticalScrollBarPolicy(still ? Qt::ScrollBarAlwaysOff : Qt::ScrollBarAsNeeded);
    if (still)
        verticalScrollBar()->setValue(int(ui::Environment::snapshotScrollOffset(this)));
}

bool ServerListScroll::event(QEvent* event)
{
    if (event->type() == ui::Environment::changedEvent())
        followEnvironment();
    return QAbstractScrollArea::event(event);
}

bool ServerListScroll::eventFilter(QObject* watched, QEvent* event)
{
    // The moves and resizes that place causes are not among these events, so placing the parts
    // does not start another relayout.
    if ((watched == m_head || watched == m_foot) && (event->type() == QEvent::LayoutRequest || event->type() == QEvent::ShowToParent
        || event->type() == QEvent::HideToParent))
        relayout();
    return QAbstractScrollArea::eventFilter(watched, event);
}

bool ServerListScroll::focusNextPrevChild(bool next)
{
    if (!QAbstractScrollArea::focusNextPrevChild(next))
        return false;
    // Read after the base class has moved the focus, so this is the new widget.
    if (const QWidget* focus = focusWidget())
        ensureVisible(focus);
    return true;
}

void ServerListScroll::resizeEvent(QResizeEvent* event)
{
    QAbstractScrollArea::resizeEvent(event);
    relayout();
}

void ServerListScroll::scrollContentsBy(int, int)
{
    // The deltas are ignored because place works from the bar's absolute value, so no rounding or
    // missed step can add up.
    place();
}
