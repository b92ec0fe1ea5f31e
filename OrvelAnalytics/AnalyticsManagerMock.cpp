/*
 * Gives each slot an empty body, so the typed helpers still run and convert their values but end
 * here without effect.
 */
#include "AnalyticsManagerMock.h"

namespace analytics {

void AnalyticsManagerMock::reportEvent(const AnalyticsEvent&, const std::optional<AnalyticsParameters>&) {}
void AnalyticsManagerMock::reportUserProperty(const AnalyticsUserProperty&, const AnalyticsValue&) {}
void AnalyticsManagerMock::unsetUserProperties(const QStringList&) {}
void AnalyticsManagerMock::setUserId(const std::optional<QString>&) {}
void AnalyticsManagerMock::reset() {}

} // namespace analytics
