/*
 * Limits app-open events by a timestamp kept in the user defaults, while a second key there
 * remembers that a first open was already reported or marked.
 */
#include "AppOpenTracker.h"

namespace analytics {

AppOpenTracker::AppOpenTracker(std::shared_ptr<AnalyticsManager> analytics, platform::UserDefaults& defaults, Now now)
    : m_analytics(std::move(analytics))
    , m_defaults(defaults)
    , m_now(std::move(now))
{
}

QString AppOpenTracker::lastReportKey()
{
    return QStringLiteral("analytics.appOpened.lastReport");
}

QString AppOpenTracker::firstOpenReportedKey()
{
    return QStringLiteral("analytics.appOpened.firstOpenReported");
}

bool AppOpenTracker::appDidOpen(std::optional<bool> firstOpen)
{
    // Held across the report so two opens at the same moment make one event.
    QMutexLocker lock(&m_lock);
    const QDateTime now = m_now();
    if (const std::optional<QDateTime> last = m_defaults.date(lastReportKey())) {
        const qint64 elapsedMs = last->msecsTo(now);
        // 1800 s is 1,800,000 ms: an open 1,799,999 ms after the last is dropped, one at exactly
        // 1,800,000 ms passes. The test for a negative difference keeps a clock that was set back
        // from silencing reports until it catches up.
        if (elapsedMs >= 0 && elapsedMs < minimumIntervalSeconds * 1000)
            return false;
    }
    // The caller's answer wins; otherwise a missing flag reads as false, making this the first
    // open.
    const bool first = firstOpen.value_or(!m_defaults.boolean(firstOpenReportedKey()).value_or(false));
    m_defaults.set(firstOpenReportedKey(), true);
    m_defaults.set(lastReportKey(), now);
    m_analytics->appOpened(first);
    return true;
}

void AppOpenTracker::markFirstOpenReported()
{
    m_defaults.set(firstOpenReportedKey(), true);
}

} // namespace analytics
