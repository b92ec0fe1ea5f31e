#pragma once

#include "stories/StoryMetrics.h"
#include "stories/StoryTheme.h"

class QPainter;

// The soft glow behind the stories: a base colour under three radial glows, over the metrics'
// area from (0, 0). Nothing at all when the theme says a container painted one already.
struct StoryGlowBackground {
    static void draw(QPainter& painter, const StoryMetrics& metrics, const StoryTheme& theme);
};
