#pragma once

#include "AnalyticsManager.h"

#include "platform/UserDefaults.h"

#include <QDateTime>
#include <QMutex>

#include <functional>
#include <memory>

namespace analytics {

// Reports an application open at most once per half hour, and whether it is the installation's first.
class AppOpenTracker {
public:
    using Now = std::function<QDateTime()>;

    static constexpr qint64 minimumIntervalSeconds = 1800;

    AppOpenTracker(std::shared_ptr<AnalyticsManager> analytics, platform::UserDefaults& defaults, Now now);

    // Reports "app_opened" unless one was reported less than half an hour ago (a last report
    // in the future lets it through). Without a value, the open is the first when none was
    // reported or marked on this installation. Returns whether it reported.
    bool appDidOpen(std::optional<bool> firstOpen = std::nullopt);
    // Marks the first open as reported without reporting.
    void markFirstOpenReported();

    static QString lastReportKey();
    static QString firstOpenReportedKey();

private:
    std::shared_ptr<AnalyticsManager> m_analytics;
    platform::UserDefaults& m_defaults;
    Now m_now;
    QMutex m_lock;
};

} // namespace analytics
