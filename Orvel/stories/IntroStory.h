#pragma once

#include <Taxonomy.h>

#include <QString>

#include <array>
#include <optional>

// The intro stories in play order; the value is the story's position from 0.
enum class IntroStory { connect, stealth, quantum, locations, threats, breach, devices, since2010 };

namespace introStory {

inline constexpr std::array<IntroStory, 8> all {IntroStory::connect, IntroStory::stealth, IntroStory::quantum,
                                                 IntroStory::locations, IntroStory::threats, IntroStory::breach,
                                                 IntroStory::devices, IntroStory::since2010};

// The story at a position; none outside 0...7.
std::optional<IntroStory> fromIndex(qint64 index);
// The story at a position, the first one for a position outside the stories.
IntroStory atIndex(qint64 index);

// The word the caption keys are made of ("since" for the last story).
QString captionWord(IntroStory story);
// Keys of the caption in the intro table: "story_<word>_title" and "story_<word>_body".
QString titleKey(IntroStory story);
QString bodyKey(IntroStory story);

analytics::AnalyticsIntroStory analyticsStory(IntroStory story);

} // namespace introStory
