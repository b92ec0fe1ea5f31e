/*
 * Derives the artwork's scale and centre from the area's size and, when there is one, the band
 * left free for drawing.
 */
#include "stories/StoryMetrics.h"

#include <algorithm>

double StoryMetrics::scale() const
{
    const double w = size.width();
    const double h = size.height();
    // A 390 x 844 area uses its width, 390; a 1000 x 800 one takes the wide branch and stops at
    // 720.
    const double base = std::min(w, h) >= 700 ? std::min(720.0, 0.8 * w) : std::min(520.0, w);
    const double widthScale = base / 402;
    if (!drawingSpace)
        return std::min(h / 874, widthScale);
    const double s = std::min(drawingSpace->span() / 390, widthScale);
    return s <= 0.45 ? 0.45 : s;
}

QPointF StoryMetrics::stageCenter() const
{
    const double y = drawingSpace ? (drawingSpace->lower + drawingSpace->upper) * 0.5 : 0.37 * size.height();
    return {0.5 * size.width(), y};
}

std::optional<StoryDrawingSpace> StoryMetrics::drawingSpaceBetween(std::optional<double> logoBottom,
                                                                   std::optional<double> captionTop)
{
    if (!logoBottom || !captionTop)
        return std::nullopt;
    // A logo ending at 100 and a caption starting at 500 leave 112 to 476; a gap of 36 or less
    // leaves no band.
    const StoryDrawingSpace band {*logoBottom + 12, *captionTop - 24};
    if (!(band.upper > band.lower))
        return std::nullopt;
    return band;
}
