/*
 * Defines the two logging categories that the library's messages are filed under.
 */
#include "AnalyticsLog.h"

Q_LOGGING_CATEGORY(lcAnalytics, "orvel.analytics")
Q_LOGGING_CATEGORY(lcAnalyticsClient, "orvel.analytics.client")
