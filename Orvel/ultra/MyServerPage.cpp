#include "ultra/MyServerPage.h"

#include "ultra/UltraText.h"

QString MyServerPage::locationLine(const DedicatedIP& entry)
{
    const std::optional<QString> owner = entry.ownerName();
    if (owner && !owner->isEmpty())
        return UltraText::lookup(QStringLiteral("ultraOwnersServer %@"), {*owner});
    return entry.city();
}
