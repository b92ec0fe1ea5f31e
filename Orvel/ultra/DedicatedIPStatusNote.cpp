#include "ultra/DedicatedIPStatusNote.h"

#include "ultra/UltraText.h"

namespace DedicatedIPStatusNote {

std::optional<QString> statusNote(const DedicatedIP& entry, const QDateTime& now)
{
    if (entry.isPending())
        return std::nullopt;
    if (entry.isChangingIP())
        return UltraText::lookup(QStringLiteral("dedicatedIPChangeRequested"));
    if (!entry.isEnding())
        return std::nullopt;
    if (endsToday(entry, now))
        return UltraText::lookup(QStringLiteral("dedicatedNoteEndsToday"));
    if (const std::optional<QString> end = entry.endDateText())
        return UltraText::format(QStringLiteral("dedicatedNoteEndsOn %@"), {*end});
    return std::nullopt;
}

bool endsToday(const DedicatedIP& entry, const QDateTime& now)
{
    const std::optional<QString> expires = entry.expires();
    return expires && now.toLocalTime().date().toString(QStringLiteral("yyyy-MM-dd")) == *expires;
}

} // namespace DedicatedIPStatusNote
