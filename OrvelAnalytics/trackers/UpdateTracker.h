#pragma once

#include "AnalyticsManager.h"

#include "platform/UserDefaults.h"

#include <memory>
#include <optional>

namespace analytics {

// Notices at launch that the application's version changed since the last run and reports it once.
class UpdateTracker {
public:
    UpdateTracker(std::shared_ptr<AnalyticsManager> analytics, platform::UserDefaults& defaults);

    // Stores the version; when another one was stored (a downgrade counts too) reports
    // "update_installed" and returns the previous version. An empty version does nothing.
    std::optional<QString> checkAtLaunch(const QString& currentVersion);

    static QString lastRunVersionKey();

private:
    std::shared_ptr<AnalyticsManager> m_analytics;
    platform::UserDefaults& m_defaults;
};

} // namespace analytics
