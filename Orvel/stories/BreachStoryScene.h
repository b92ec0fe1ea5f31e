#pragma once

#include "stories/IntroStoryScene.h"

// The breach story: an address pill at the centre of a radar whose beam sweeps six database
// tiles once; five turn green, the breached one (lower left) turns red, and a red line, red
// rings and an alert on the pill follow.
struct BreachStoryScene {
    static constexpr int kBreached = 4;
    // Directions of the tiles in degrees, clockwise from the positive x axis.
    static const std::array<double, 6>& tileAngles();
    // When the beam passes the tile at a direction.
    static double scanMoment(double degrees) { return (degrees + 110) / 120 + 0.7; }
    static double breachMoment() { return scanMoment(150); }

    static void draw(QPainter& painter, const StorySceneInputs& in);
};
