/*
 * Keeps a small pool of row views standing in for a long list. `setRows`, `setVisibleArea` and
 * `place` store new rows or a new part in view and then call `rebind`, which works out which rows
 * need a view, leaves views on rows they already show, reuses the free ones and builds more only
 * when those run out. `bindSlot` is the one step that brings a view up to date with the shared
 * state (current address, scrolling, pointer, origin), so the setters skip free slots. A window
 * stack's height changes only in `place`, so its owner calls that after `setRows`.
 */
#include "servers/ServerRowStack.h"

#include "servers/ServerRowView.h"

#include <QHash>

#include <algorithm>
#include <cmath>
#include <memory>

namespace {

constexpr int kRowHeight = ServerRowView::kSize.height();
constexpr int kPitch = ServerRowStack::kPitch;
// The header spells the row height as 44 because it only forward-declares the view; this stops the
// build if the view's size and the pitch drift apart.
static_assert(kPitch == kRowHeight + ServerRowStack::kSpacing);

} // namespace

ServerRowStack::ServerRowStack(MacTheme& theme, bool pinned, Sizing sizing, RowAction onSelect,
                               RowAction onToggleFavourite, QWidget* parent)
    : QWidget(parent)
    , m_theme(theme)
    , m_pinned(pinned)
    , m_sizing(sizing)
    , m_onSelect(std::move(onSelect))
    , m_onToggleFavourite(std::move(onToggleFavourite))
{
    if (sizing == Sizing::content)
        setFixedSize(ServerRowView::kSize.width(), 0);
}

int ServerRowStack::contentHeight() const
{
    // The last row has no spacing under it: 3 rows give 3 * 64 - 20 = 172. Without the empty case,
    // no rows would give -20.
    return m_shown.isEmpty() ? 0 : int(m_shown.size()) * kPitch - kSpacing;
}

void ServerRowStack::setRows(const QList<ServerRow>& rows, const QList<int>& shown)
{
    m_rows = rows;
    m_shown = shown;
    // The height is set before `rebind`, because `bindSlot` clamps positions against `height()`.
    if (m_sizing == Sizing::content)
        setFixedHeight(contentHeight());
    rebind();
}

void ServerRowStack::setCurrentAddress(const std::optional<QString>& address)
{
    if (m_current == address)
        return;
    m_current = address;
    // Free slots are passed over here and in the setters below; `bindSlot` gives them the stored
    // state when they are used again.
    for (Slot& slot : m_slots) {
        if (slot.index >= 0)
            bindSlot(slot, slot.index);
    }
}

void ServerRowStack::setScrolling(bool scrolling)
{
    if (m_scrolling == scrolling)
        return;
    m_scrolling = scrolling;
    for (const Slot& slot : std::as_const(m_slots)) {
        if (slot.index >= 0)
            slot.view->setScrolling(scrolling);
    }
}

void ServerRowStack::setVisibleArea(const QRect& area)
{
    if (area == m_area)
        return;
    m_area = area;
    rebind();
}

void ServerRowStack::place(int left, int top, int viewHeight)
{
    // `viewHeight` must not be negative, or the clamp's bounds would cross. With `top` -300,
    // `viewHeight` 600 and 10 rows (620 tall), the stack covers 0 to 320 and `m_origin` becomes
    // 300, so row 5 stands at 5 * 64 - 300 = 20.
    const int from = std::clamp(top, 0, viewHeight);
    const int to = std::clamp(top + contentHeight(), from, viewHeight);
    const QRect geometry(left, from, ServerRowView::kSize.width(), to - from);
    const QRect area(0, -top, ServerRowView::kSize.width(), viewHeight);
    if (geometry == this->geometry() && area == m_area && m_origin == from - top)
        return;
    // Geometry and origin both come before `rebind`, which places the views by them.
    setGeometry(geometry);
    m_origin = from - top;
    m_area = area;
    rebind();
}

void ServerRowStack::setPointer(const std::optional<QPoint>& inWindow)
{
    m_pointer = inWindow;
    for (const Slot& slot : std::as_const(m_slots)) {
        if (slot.index >= 0)
            applyPointer(slot.view);
    }
}

void ServerRowStack::applyPointer(ServerRowView* view) const
{
    // The result depends on where the view stands, so this runs again after each move in
    // `bindSlot`.
    view->setPointer(m_pointer ? std::optional(view->mapFrom(window(), *m_pointer)) : std::nullopt);
}

QRect ServerRowStack::rowRect(int index) const
{
    return QRect(QPoint(0, index * kPitch - m_origin), ServerRowView::kSize);
}

QList<ServerRowView*> ServerRowStack::views() const
{
    QList<const Slot*> bound;
    for (const Slot& slot : m_slots) {
        if (slot.index >= 0)
            bound << &slot;
    }
    std::sort(bound.begin(), bound.end(), [](const Slot* a, const Slot* b) { return a->index < b->index; });
    QList<ServerRowView*> out;
    out.reserve(bound.size());
    for (const Slot* slot : std::as_const(bound))
        out << slot->view;
    return out;
}

void ServerRowStack::rebind()
{
    const int count = this->count();
    // An empty area, as before the first layout, gives rows 0 to 43: the bottom is 1399 + 1400 =
    // 2799, and 2799 / 64 rounds down to 43.
    const QRect area = m_area.isEmpty() ? QRect(0, 0, ServerRowView::kSize.width(), kOverscan) : m_area;
    const int top = area.top() - kOverscan;
    const int bottom = area.bottom() + kOverscan;
    // The first row whose bottom lies below `top`, and then the last whose top is not past
    // `bottom`. For a view from 6400 to 7039 the limits are 5000 and 8439, so rows 78 to 131.
    // `floor` matters for negative values: with `top` at 20, integer division would give row 1 and
    // lose row 0, which reaches down to 44.
    const int first = std::max(0, int(std::floor(double(top - kRowHeight) / kPitch)) + 1);
    const int last = std::min(count - 1, int(std::floor(double(bottom) / kPitch)));

    // Views keep the rows they show when those stay near the view: a search or a republished
    // list moves them with their rows instead of repainting every view.
    QHash<QString, int> wanted;
    for (int i = first; i <= last; ++i)
        wanted.insert(row(i).id(), i);
    // One flag for each row from `first` to `last`, so two views never take the same row, even if
    // an id occurs twice. With no rows `last` is -1 and the list is empty.
    QList<bool> taken(std::max(0, last - first + 1), false);
    // The window's focus, also while another window is active: it comes back to the same row.
    const QWidget* focus = window()->focusWidget();
    QList<Slot*> free;
    for (Slot& slot : m_slots) {
        if (slot.index < 0) {
            free << &slot;
            continue;
        }
        // The id comes from the view's own copy of its row, since after `setRows` the slot's old
        // index may point at another server or past the end.
        const QString id = slot.view->row().id();
        const auto it = wanted.constFind(id);
        int index = -1;
        if (it != wanted.cend() && !taken.at(*it - first))
            index = *it;
        else if (focus && (focus == slot.view || slot.view->isAncestorOf(focus))) {
            // The focused row keeps its view wherever it is, so the focus stays on it.
            if (slot.index < count && row(slot.index).id() == id)
                index = slot.index;
            else {
                // The whole list is searched only when the focused row left both the wanted range
                // and its old index. If it is gone from the list, the view is freed like the
                // others.
                for (int i = 0; i < count && index < 0; ++i)
                    index = row(i).id() == id ? i : -1;
            }
        }
        if (index < 0) {
            slot.index = -1;
            free << &slot;
            continue;
        }
        if (index >= first && index <= last)
            taken[index - first] = true;
        bindSlot(slot, index);
    }
    // Free views shown before take the new rows first: showing and hiding a view costs more than
    // binding it to another row.
    std::stable_partition(free.begin(), free.end(), [](const Slot* slot) { return !slot->view->isHidden(); });
    qsizetype next = 0;
    QList<Slot> made;
    for (int i = first; i <= last; ++i) {
        if (taken.at(i - first))
            continue;
        if (next < free.size()) {
            bindSlot(*free.at(next++), i);
            continue;
        }
        // New slots wait in `made`, because `free` points into `m_slots` and appending there could
        // move its elements.
        made << Slot {makeView(row(i)), -1};
        bindSlot(made.last(), i);
    }
    for (; next < free.size(); ++next) {
        if (!free.at(next)->view->isHidden())
            free.at(next)->view->hide();
    }
    m_slots << made;

    // Tab walks the rows in their order, each row's heart after it.
    const QList<ServerRowView*> chain = views();
    // Compared first, so a scroll that leaves the same views in the same order doesn't set the Tab
    // order again. Each call puts its second widget after its first, so the pairs must be linked
    // from front to back.
    if (chain != m_chain) {
        for (qsizetype i = 0; i < chain.size(); ++i) {
            QWidget::setTabOrder(chain.at(i), chain.at(i)->heartButton());
            if (i + 1 < chain.size())
                QWidget::setTabOrder(chain.at(i)->heartButton(), chain.at(i + 1));
        }
        m_chain = chain;
    }
}

ServerRowView* ServerRowStack::makeView(const ServerRow& row)
{
    // The callbacks read the row the view shows when it is clicked, not the one it was made for.
    auto self = std::make_shared<ServerRowView*>(nullptr);
    auto* view = new ServerRowView(
        m_theme, row, m_pinned, false,
        [this, self] {
            // A copy, because the action takes a reference and may lead to `setRows`, which can
            // bind this view to another row while the action still runs.
            const ServerRow picked = (*self)->row();
            m_onSelect(picked);
        },
        [this, self] {
            const ServerRow toggled = (*self)->row();
            m_onToggleFavourite(toggled);
        },
        this);
    *self = view;
    view->setScrolling(m_scrolling);
    return view;
}

void ServerRowStack::bindSlot(Slot& slot, int index)
{
    const ServerRow& shown = row(index);
    ServerRowView* view = slot.view;
    slot.index = index;
    view->setRow(shown);
    const bool current = m_current && *m_current == shown.id();
    // `setCurrent` refreshes the view even when nothing changes, hence the check; `setRow` and
    // `setScrolling` make their own.
    if (view->isCurrent() != current)
        view->setCurrent(current);
    view->setScrolling(m_scrolling);
    QPoint at = rowRect(index).topLeft();
    // A focused row far from the view waits just outside it: no view stands where the stack's
    // coordinates no longer hold.
    at.setY(std::clamp(at.y(), -2 * kOverscan, height() + 2 * kOverscan));
    if (view->pos() != at)
        view->move(at);
    // `isHidden()` speaks of this view alone, so it is not shown again merely because its window
    // is not on screen yet.
    if (view->isHidden())
        view->show();
    applyPointer(view);
}
