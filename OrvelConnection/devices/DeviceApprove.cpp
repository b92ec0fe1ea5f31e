/*
 * Maps approve actions to their wire words and back, and platform words to the names shown to the
 * user.
 */
#include "devices/DeviceApprove.h"

QString wireWord(DeviceApproveAction action)
{
    switch (action) {
    case DeviceApproveAction::show: return QStringLiteral("show");
    case DeviceApproveAction::approve: return QStringLiteral("approve");
    case DeviceApproveAction::deny: return QStringLiteral("deny");
    }
    // Reached just for a value outside the enumeration; without a default label, compilers can
    // warn about an unhandled case.
    return {};
}

std::optional<DeviceApproveAction> deviceApproveAction(const QString& word)
{
    // Searching through wireWord keeps one spelling for both directions; a new action must be
    // added to this list too.
    for (const DeviceApproveAction action : {DeviceApproveAction::show, DeviceApproveAction::approve, DeviceApproveAction::deny}) {
        if (wireWord(action) == word)
            return action;
    }
    return std::nullopt;
}

QString DeviceShowInfo::displayName(const QString& platform)
{
    if (platform == QLatin1String("tvos"))
        return QStringLiteral("Apple TV");
    if (platform == QLatin1String("androidtv"))
        return QStringLiteral("Android TV");
    if (platform == QLatin1String("firetv") || platform == QLatin1String("vega"))
        return QStringLiteral("Fire TV");
    return QStringLiteral("TV");
}
