#pragma once

#include "app/ServerRow.h"

#include <QList>
#include <QRect>
#include <QWidget>

#include <functional>
#include <optional>

class MacTheme;
class ServerRowView;

// A section's column of catalogue rows, 250 points wide, 20 points between rows, that builds row
// views only near the part of it in view: a few dozen views, rebound to other rows as the list
// scrolls or the shown rows change, stand for any number of servers. Each view is a full
// ServerRowView (hover, heart, focus ring, accessible actions); a view that has the keyboard focus
// keeps its row, so Tab and the focus follow the row and not a recycled view.
// As tall as its rows (`Sizing::content`), it sits in a layout; for a column longer than a widget
// can be drawn (`Sizing::window`), its owner places it over the part of the view the rows cover
// and says where the first row's top is.
class ServerRowStack final : public QWidget {
    Q_OBJECT
public:
    using RowAction = std::function<void(const ServerRow&)>;
    enum class Sizing { content, window };

    static constexpr int kSpacing = 20;
    static constexpr int kPitch = 44 + kSpacing;
    // Rows within this distance of the part in view get views too, so that Tab, a short scroll and
    // a screen reader find their neighbours built.
    static constexpr int kOverscan = 1400;

    ServerRowStack(MacTheme& theme, bool pinned, Sizing sizing, RowAction onSelect, RowAction onToggleFavourite,
                   QWidget* parent = nullptr);

    // The rows shown: those of `rows` at the positions `shown`, in that order (one per address).
    // The list is shared, not copied, however long.
    void setRows(const QList<ServerRow>& rows, const QList<int>& shown);
    int count() const { return int(m_shown.size()); }
    const ServerRow& row(int index) const { return m_rows.at(m_shown.at(index)); }
    // The height of all the rows, however many.
    int contentHeight() const;
    // The address of the model's selected server, if any; its row is checked.
    void setCurrentAddress(const std::optional<QString>& address);
    void setScrolling(bool scrolling);
    // The part of the stack in view, in its own coordinates; an empty area stands for the top.
    void setVisibleArea(const QRect& area);
    // A window stack: the first row's top at `top` in its parent, whose view is `viewHeight` tall
    // and starts at 0; the stack takes the part of that view its rows cover.
    void place(int left, int top, int viewHeight);
    // Where the pointer last was, in the window's coordinates (none: not over the window). The
    // view under it shows the hover look, also when the rows moved under a still pointer.
    void setPointer(const std::optional<QPoint>& inWindow);

    // The built views, in row order.
    QList<ServerRowView*> views() const;
    // Where a row stands, in the stack's coordinates.
    QRect rowRect(int index) const;

private:
    struct Slot {
        ServerRowView* view = nullptr;
        int index = -1; // -1: free
    };

    void rebind();
    ServerRowView* makeView(const ServerRow& row);
    void bindSlot(Slot& slot, int index);
    void applyPointer(ServerRowView* view) const;

    MacTheme& m_theme;
    const bool m_pinned;
    const Sizing m_sizing;
    RowAction m_onSelect;
    RowAction m_onToggleFavourite;
    QList<ServerRow> m_rows;
    QList<int> m_shown;
    std::optional<QString> m_current;
    std::optional<QPoint> m_pointer;
    bool m_scrolling = false;
    QRect m_area; // in row coordinates: the first row's top is 0
    int m_origin = 0; // the row coordinate of the stack's top edge
    QList<Slot> m_slots;
    QList<ServerRowView*> m_chain; // the Tab order last set
};
