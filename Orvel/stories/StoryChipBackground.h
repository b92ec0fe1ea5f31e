#pragma once

#include "stories/StoryTheme.h"

#include <QRectF>

class QPainter;

// The capsule behind a scene's small labels: filled, with a green edge drawn inside it.
struct StoryChipBackground {
    static void draw(QPainter& painter, const QRectF& rect, double lineWidth, const StoryTheme& theme);
};
