/*
 * Compares the running version with the one stored by an earlier launch, and reports both when
 * they differ.
 */
#include "UpdateTracker.h"

namespace analytics {

UpdateTracker::UpdateTracker(std::shared_ptr<AnalyticsManager> analytics, platform::UserDefaults& defaults)
    : m_analytics(std::move(analytics))
    , m_defaults(defaults)
{
}

QString UpdateTracker::lastRunVersionKey()
{
    return QStringLiteral("analytics.lastRunVersion");
}

std::optional<QString> UpdateTracker::checkAtLaunch(const QString& currentVersion)
{
    if (currentVersion.isEmpty())
        return std::nullopt;
    const std::optional<QString> previous = m_defaults.string(lastRunVersionKey());
    // An empty optional never equals a version, so a launch with nothing stored goes on to the
    // write below.
    if (previous == currentVersion)
        return std::nullopt; // most launches: nothing to store, nothing to report
    m_defaults.set(lastRunVersionKey(), currentVersion);
    // No earlier version is known, so there is no pair to report: 2.0 is just stored, and a later
    // start of 2.1 reports 2.0 to 2.1.
    if (!previous)
        return std::nullopt;
    m_analytics->updateInstalled(*previous, currentVersion);
    return previous;
}

} // namespace analytics
