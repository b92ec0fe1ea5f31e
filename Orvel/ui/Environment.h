#pragma once

#include "ui/CornerInsets.h"

#include <QEvent>
#include <QString>
#include <QVariant>

class QWidget;

namespace ui {

// Values that a widget and everything inside it read from the nearest widget (itself or an
// ancestor) that set them. Most describe drawing a view tree as a still picture: controls that
// would show something live (a text cursor, a turning spinner, a scroll position) then draw a
// still look-alike, and views that load data when shown skip the load. Nothing sets those while
// the app runs; picture makers and tests do, on the root they render. The window's corner insets
// are set by the window on itself.
class Environment {
public:
    static void setSnapshotting(QWidget* scope, bool on);
    static bool isSnapshotting(const QWidget* widget);
    // While snapshotting, the search field draws itself focused, with a caret.
    static void setSearchFocusedForShot(QWidget* scope, bool on);
    static bool searchFocusedForShot(const QWidget* widget);
    // While snapshotting, the scroll position a snapshot scroll view shows.
    static void setSnapshotScrollOffset(QWidget* scope, qreal offset);
    static qreal snapshotScrollOffset(const QWidget* widget);
    // The row (by its shot name) that draws hovered without a pointer; empty for none.
    static void setHoveredRowForShot(QWidget* scope, const QString& shotName);
    static QString hoveredRowForShot(const QWidget* widget);

    // A view whose first picture is heavy draws it on a pool thread, showing what lies behind it
    // until it comes (a frame or so), so a window's first frame does not hold the event loop.
    // The app sets it on its main window; tests and picture makers draw everything at once.
    static void setDrawsAside(QWidget* scope, bool on);
    static bool drawsAside(const QWidget* widget);

    // The measured corner insets of the window around the widget; the defaults when none were set.
    static void setCornerInsets(QWidget* scope, const CornerInsets& insets);
    static CornerInsets cornerInsets(const QWidget* widget);

    // Sent to the scope and every widget inside it after a value changed there.
    static QEvent::Type changedEvent();

private:
    static void set(QWidget* scope, const char* key, const QVariant& value);
    static QVariant value(const QWidget* widget, const char* key);
};

} // namespace ui
