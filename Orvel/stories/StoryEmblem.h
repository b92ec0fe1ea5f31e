#pragma once

#include "stories/StoryTheme.h"

#include <QPointF>

class QPainter;

// The product's round shield mark, the connected shield of the main screen in miniature, with
// its breathing centre; square, `side` wide, centred on a point.
struct StoryEmblem {
    // haloTime drives the breath; still stands it at its middle (reduce motion).
    static void draw(QPainter& painter, const QPointF& center, double side, const StoryTheme& theme, double haloTime,
                     bool still);
};
