#pragma once

#include "AnalyticsEventReporter.h"
#include "AnalyticsIdentityReporter.h"
#include "AnalyticsUserPropertyReporter.h"

namespace analytics {

// The facade through which the app reports events, user properties and identity. Any thread may
// call; implementations guard whatever state they keep.
class AnalyticsManager : public AnalyticsEventReporter,
                         public AnalyticsUserPropertyReporter,
                         public AnalyticsIdentityReporter {
};

} // namespace analytics
