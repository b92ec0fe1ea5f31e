#pragma once

#include <QKeySequence>
#include <QShortcut>
#include <QWidget>

#include <functional>

namespace ui {

// Binds a key to an action while focus is inside scope (the scope's window for
// Qt::WindowShortcut). The platform's command key is Ctrl here: write "Ctrl+K" for Command-K.
// The shortcut lives as long as scope.
QShortcut* bindKey(QWidget* scope, const QKeySequence& key, std::function<void()> action,
                   Qt::ShortcutContext context = Qt::WidgetWithChildrenShortcut);

} // namespace ui
