#include "ultra/DedicatedIPStatusNote.h"

#include "resources/L10n.h"

namespace DedicatedIPStatusNote {

std::optional<QString> statusNote(const DedicatedIP& entry, const QDateTime& now)
{
    if (entry.isPending())
        return std::nullopt;
    if (entry.isChangingIP())
        return L10n(QStringLiteral("dedicatedIPChangeRequested"));
    if (!entry.isEnding())
        return std::nullopt;
    if (endsToday(entry, now))
        return L10n(QStringLiteral("dedicatedNoteEndsToday"));
    if (const std::optional<QString> end = entry.endDateText())
        return L10n(QStringLiteral("dedicatedNoteEndsOn %@"), l10n::localizable, {*end});
    return std::nullopt;
}

bool endsToday(const DedicatedIP& entry, const QDateTime& now)
{
    const std::optional<QString> expires = entry.expires();
    return expires && now.toLocalTime().date().toString(QStringLiteral("yyyy-MM-dd")) == *expires;
}

} // namespace DedicatedIPStatusNote
