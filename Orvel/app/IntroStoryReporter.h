#pragma once

#include "AnalyticsEventReporter.h"

#include <QSet>

#include <memory>

// Reports each intro story the first time it is viewed in this process, with its place (1 to 8)
// in the story order. The set of reported stories is not kept across launches.
class IntroStoryReporter {
public:
    explicit IntroStoryReporter(std::shared_ptr<analytics::AnalyticsEventReporter> analytics);

    void report(analytics::AnalyticsIntroStory story);

private:
    std::shared_ptr<analytics::AnalyticsEventReporter> m_analytics;
    QSet<analytics::AnalyticsIntroStory> m_reported;
};
