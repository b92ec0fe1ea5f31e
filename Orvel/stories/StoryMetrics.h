#pragma once

#include <QPointF>
#include <QSizeF>

#include <optional>

// The vertical band a scene may fill: top (lower value) to bottom (upper value).
struct StoryDrawingSpace {
    double lower = 0;
    double upper = 0;
    double span() const { return upper - lower; }
};

// The area a scene fills and the band free for its artwork, with the scale every length of the
// artwork is multiplied by.
struct StoryMetrics {
    QSizeF size;
    std::optional<StoryDrawingSpace> drawingSpace;

    // 1 for a 402 x 874 area; with a band, set by its height (390 points a unit, never below 0.45).
    double scale() const;
    // The point scenes place their artwork around: mid-width, mid-band (0.37 of the height without one).
    QPointF stageCenter() const;

    // The band between the logo's bottom edge and the caption's top edge, when both are known and
    // leave room.
    static std::optional<StoryDrawingSpace> drawingSpaceBetween(std::optional<double> logoBottom,
                                                                std::optional<double> captionTop);
};
