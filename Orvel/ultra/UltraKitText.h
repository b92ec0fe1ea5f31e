#pragma once

#include "ultra/UltraServerPage.h"

#include <QString>

#include <optional>

// The texts the personal-server cards build from a port or a member.
namespace UltraKitText {

// "443 → Device 2 · TCP": the public port or range, the device and its port, the protocol
// unless it is both.
QString summaryLine(const UltraPort& port);
// The note under a blocked port or range; none for an open one.
std::optional<QString> blockedNote(const UltraPort& port);
// The letter for a member: the first character of the name (even an empty one), else of the
// address, upper-cased; "?" when there is none.
QString initial(const UltraUser& user);

} // namespace UltraKitText
