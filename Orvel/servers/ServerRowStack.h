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
class ServerRowStack final : public QWidget {
    Q_OBJECT
public:
    using RowAction = std::function<void(const ServerRow&)>;

    static constexpr int kSpacing = 20;
    // Rows within this distance of the part in view get views too, so that Tab, a short scroll and
    // a screen reader find their neighbours built.
    static constexpr int kOverscan = 1400;

    ServerRowStack(MacTheme& theme, bool pinned, RowAction onSelect, RowAction onToggleFavourite, QWidget* parent = nullptr);

    // The rows shown: those of `rows` at the positions `shown`, in that order (one per address).
    // The list is shared, not copied, however long.
    void setRows(const QList<ServerRow>& rows, const QList<int>& shown);
    int count() const { return int(m_shown.size()); }
    const ServerRow& row(int index) const { return m_rows.at(m_shown.at(index)); }
    // The address of the model's selected server, if any; its row is checked.
    void setCurrentAddress(const std::optional<QString>& address);
    void setScrolling(bool scrolling);
    // The part of the stack in view, in its own coordinates; an empty area stands for the top.
    void setVisibleArea(const QRect& area);

    // The built views, in row order.
    QList<ServerRowView*> views() const;
    QRect rowRect(int index) const;

private:
    struct Slot {
        ServerRowView* view = nullptr;
        int index = -1; // -1: free, hidden
    };

    void rebind();
    ServerRowView* makeView(const ServerRow& row);
    void bindSlot(Slot& slot, int index);

    MacTheme& m_theme;
    const bool m_pinned;
    RowAction m_onSelect;
    RowAction m_onToggleFavourite;
    QList<ServerRow> m_rows;
    QList<int> m_shown;
    std::optional<QString> m_current;
    bool m_scrolling = false;
    QRect m_area;
    QList<Slot> m_slots;
    QList<ServerRowView*> m_chain; // the Tab order last set
};
