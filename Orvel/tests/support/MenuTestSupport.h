#pragma once

// Shared by the tests of the menu's tabs: the English text of a key of the default table, and a
// named widget of a view (a missing one is named in the log, so a failing check says which).

#include "resources/L10n.h"

#include <QWidget>

namespace menutest {

inline QString t(const char* key, const QStringList& args = {})
{
    return L10n(QString::fromLatin1(key), l10n::localizable, args);
}

template <typename T = QWidget>
T* find(const QWidget& root, const QString& name)
{
    T* found = root.findChild<T*>(name);
    if (!found)
        qWarning("no %s", qPrintable(name));
    return found;
}

} // namespace menutest
