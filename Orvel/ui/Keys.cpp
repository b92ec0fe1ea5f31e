#include "Keys.h"

namespace ui {

QShortcut* bindKey(QWidget* scope, const QKeySequence& key, std::function<void()> action, Qt::ShortcutContext context)
{
    auto* shortcut = new QShortcut(key, scope);
    shortcut->setContext(context);
    shortcut->setAutoRepeat(false);
    QObject::connect(shortcut, &QShortcut::activated, scope, std::move(action));
    return shortcut;
}

} // namespace ui
