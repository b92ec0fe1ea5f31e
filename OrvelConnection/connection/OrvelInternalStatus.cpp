/*
 * Turns a profile repair step into its word and back through one table kept in the enum's order.
 */
#include "connection/OrvelInternalStatus.h"

namespace {
constexpr std::array<const char*, 2> kRepairWords {"reload", "recreate"};
}

template <>
std::optional<ProfileRepairStep> fromRawValue<ProfileRepairStep>(const QString& raw)
{
    return rawvalue::find<ProfileRepairStep>(kRepairWords, raw);
}

QString rawValue(ProfileRepairStep step)
{
    return rawvalue::word(kRepairWords, step);
}
