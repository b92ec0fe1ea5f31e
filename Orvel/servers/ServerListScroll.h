#pragma once

#include <QAbstractScrollArea>

class ServerRowStack;

// The server list's scroll pane: a head of ordinary widgets (search bar, cards, dedicated entries,
// favourites, the all-servers title), the all-servers rows and a foot, one under the other, the
// whole centred in the width left of the scroll bar. The pane places them for its scroll
// position itself: no widget is taller than its part in view, so a list of any length (millions
// of points) scrolls to every row. Like every page's scroll view it is no Tab stop, brings each
// control that takes the focus by Tab into view, and while drawn as a still picture hides its
// scroll bar and shows the content from the environment's snapshot offset down.
class ServerListScroll final : public QAbstractScrollArea {
    Q_OBJECT
public:
    static constexpr int kFocusMargin = 50;

    ServerListScroll(QWidget* head, ServerRowStack* rows, QWidget* foot, QWidget* parent = nullptr);

    // The parts changed their sizes: the range and the places follow at once.
    void relayout();
    // The width kept free at the leading side, so the content stays centred in the page.
    void setLeadingInset(int inset);
    int contentHeight() const { return m_headHeight + m_rowsHeight + m_footHeight; }
    // Where the rows start in the content.
    int rowsTop() const { return m_headHeight; }
    void ensureVisible(const QWidget* widget);

Q_SIGNALS:
    // The content moved in the view: a scroll or a new layout.
    void placed();

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    bool focusNextPrevChild(bool next) override;
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;

private:
    void place();
    void followEnvironment();

    QWidget* m_head;
    ServerRowStack* m_rows;
    QWidget* m_foot;
    int m_inset = 0;
    int m_headHeight = 0;
    int m_rowsHeight = 0;
    int m_footHeight = 0;
};
