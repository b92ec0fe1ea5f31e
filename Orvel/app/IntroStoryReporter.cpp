/*
 * Passes each story to analytics once per reporter, with its enum value plus one as the place.
 */
#include "app/IntroStoryReporter.h"

IntroStoryReporter::IntroStoryReporter(std::shared_ptr<analytics::AnalyticsEventReporter> analytics)
    : m_analytics(std::move(analytics))
{
}

void IntroStoryReporter::report(analytics::AnalyticsIntroStory story)
{
    if (m_reported.contains(story))
        return;
    m_reported.insert(story);
    m_analytics->introStoryViewed(story, qint64(story) + 1);
}
