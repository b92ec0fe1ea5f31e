/*
 * Maps between story positions, stories and the names derived from them. The caption keys are both
 * built from captionWord(), so a changed word changes the title and the body key together.
 */
#include "stories/IntroStory.h"

namespace introStory {

std::optional<IntroStory> fromIndex(qint64 index)
{
    // The check is made on the signed 64-bit value, before the cast to size_t could turn a
    // negative index into a large one.
    if (index < 0 || index >= qint64(all.size()))
        return std::nullopt;
    return all[size_t(index)];
}

IntroStory atIndex(qint64 index)
{
    // Position 8 or -1 has no story and gives connect.
    return fromIndex(index).value_or(IntroStory::connect);
}

QString captionWord(IntroStory story)
{
    switch (story) {
    case IntroStory::connect: return QStringLiteral("connect");
    case IntroStory::stealth: return QStringLiteral("stealth");
    case IntroStory::quantum: return QStringLiteral("quantum");
    case IntroStory::locations: return QStringLiteral("locations");
    case IntroStory::threats: return QStringLiteral("threats");
    case IntroStory::breach: return QStringLiteral("breach");
    case IntroStory::devices: return QStringLiteral("devices");
    case IntroStory::since2010: return QStringLiteral("since");
    }
    // Reached just for a value outside the enumeration.
    return QStringLiteral("connect");
}

QString titleKey(IntroStory story)
{
    return QStringLiteral("story_%1_title").arg(captionWord(story));
}

QString bodyKey(IntroStory story)
{
    return QStringLiteral("story_%1_body").arg(captionWord(story));
}

analytics::AnalyticsIntroStory analyticsStory(IntroStory story)
{
    // Both enumerations list the same stories in the same order.
    return analytics::AnalyticsIntroStory(int(story));
}

} // namespace introStory
