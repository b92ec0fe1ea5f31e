/*
 * Sends key lookups to L10n with the one table these pages use.
 */
#include "ultra/UltraText.h"

#include "resources/L10n.h"

QString UltraText::lookup(const QString& key, const QStringList& values)
{
    return L10n(key, l10n::ultraLocalizable, values);
}

QString UltraText::tableName()
{
    return l10n::ultraLocalizable;
}
