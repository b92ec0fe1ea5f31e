#pragma once

#include "AnalyticsEventReporter.h"
#include "AnalyticsIdentityReporter.h"
#include "AnalyticsUserPropertyReporter.h"

namespace analytics {

// One analytics destination behind the fan-out facade.
class AnalyticsBackend : public AnalyticsEventReporter,
                         public AnalyticsUserPropertyReporter,
                         public AnalyticsIdentityReporter {
};

} // namespace analytics
