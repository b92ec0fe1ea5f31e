#pragma once

#include <QScrollArea>

class QScrollBar;

namespace ui {

// A vertical scroll view, no Tab stop itself. While drawn as a still picture it hides its scroll
// bar and shows the content from the environment's snapshot scroll offset down.
class SnapshotScroll : public QScrollArea {
    Q_OBJECT
public:
    explicit SnapshotScroll(QWidget* content, QWidget* parent = nullptr);
    // The slim bar every page scrolls with, over the page's own background.
    static void styleScrollBar(QScrollBar* bar);

    // A page without a scroll bar scrolls by wheel, keys and focus alone, and its content keeps
    // the view's whole width however long it grows.
    void setShowsIndicators(bool shows);

protected:
    bool event(QEvent* event) override;

private:
    void followEnvironment();

    bool m_showsIndicators = true;
};

} // namespace ui
