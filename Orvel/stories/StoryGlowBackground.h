#pragma once

#include "stories/StoryMetrics.h"
#include "stories/StoryTheme.h"

#include <QImage>
#include <QRectF>

class QPainter;

// The soft glow behind the stories: a base colour under three radial glows, over the metrics'
// area from (0, 0). Nothing at all when the theme says a container painted one already.
// The glow never moves, so it is drawn once per size, scheme and pixel ratio into a picture that
// each frame copies, wherever the painter puts it on whole device pixels; the copy goes in bands
// of rows few enough that Qt's raster engine keeps it on the drawing thread.
struct StoryGlowBackground {
    // `part` limits the drawing to a part of the area (all of it when empty).
    static void draw(QPainter& painter, const StoryMetrics& metrics, const StoryTheme& theme, const QRectF& part = {});
    // The glow (with its base colour) as a premultiplied picture of the metrics' area at a pixel ratio;
    // null when the theme draws none or the area is empty.
    static QImage picture(const StoryMetrics& metrics, const StoryTheme& theme, qreal devicePixelRatio);
};
