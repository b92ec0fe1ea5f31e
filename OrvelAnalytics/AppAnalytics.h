#pragma once

#include "AnalyticsManager.h"
#include "Taxonomy.h"

#include <memory>
#include <optional>

namespace analytics {

// Owns the process-wide analytics facade. It starts as the do-nothing facade; configure() at
// start-up installs the real one when sending is on. Configure on the main thread before any
// code reports; afterwards the facade is only read.
class AppAnalytics {
public:
    static std::shared_ptr<AnalyticsManager> shared();
    static void setShared(std::shared_ptr<AnalyticsManager> analytics);
    // Replaces the facade (the same as setShared).
    static void use(std::shared_ptr<AnalyticsManager> analytics);

    // With `enabled` and a key, a new backend over the uploading client becomes the only
    // destination of a new fan-out facade; otherwise the do-nothing facade is installed and
    // nothing is queued, written or sent. The previous facade is dropped without a call.
    static void configure(AnalyticsPlatform platform, AnalyticsChannel channel, AnalyticsFormFactor formFactor,
                          const QString& apiKey, bool enabled);

    // With a configured facade, restores the identity over the standard user defaults;
    // with the do-nothing facade it does nothing at all.
    static void restoreSession(const std::optional<QString>& username);

    // The analytics service's API key: ORVEL_ANALYTICS_API_KEY from the environment when set,
    // else the build setting of the same name. Handed to configure() only; never stored or logged.
    static QString amplitudeAPIKey();
};

} // namespace analytics
