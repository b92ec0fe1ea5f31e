#pragma once

#include <QLoggingCategory>

// Log categories of the analytics library. No line ever carries the API key.
Q_DECLARE_LOGGING_CATEGORY(lcAnalytics)
Q_DECLARE_LOGGING_CATEGORY(lcAnalyticsClient)
