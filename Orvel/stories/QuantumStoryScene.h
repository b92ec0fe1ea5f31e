#pragma once

#include "stories/IntroStoryScene.h"

// The quantum story: the emblem joined by a green line to a server tile; two keys meet where a
// lock appears, a violet ring closes around it while packets stream up the line; an atom tile
// fires two shots that the ring stops, a blocked beam and a cross badge appear, and a settings
// pill with its switch turning on slides in.
struct QuantumStoryScene {
    static const std::array<double, 2>& shotTimes();
    static QColor violet() { return QColor(144, 108, 238); }
    static QColor cornflower() { return QColor(101, 132, 240); }
    // The ring's flare after each shot lands, 0...1.
    static double impact(double t);

    static void draw(QPainter& painter, const StorySceneInputs& in);
};
