#pragma once

#include "catalogue/DedicatedIP.h"

#include <QDateTime>
#include <QString>

#include <optional>

// The short note under an entry's name: an address change on its way, or the end of the entry.
// Days are those of the device's time zone.
namespace DedicatedIPStatusNote {

// Nothing for a pending entry; the requested address change before the end; the end today, else
// the end date when it can be shown; nothing otherwise.
std::optional<QString> statusNote(const DedicatedIP& entry, const QDateTime& now);
// Whether the entry's expiry names the local day of `now` (text "yyyy-MM-dd", nothing else).
bool endsToday(const DedicatedIP& entry, const QDateTime& now);

} // namespace DedicatedIPStatusNote
