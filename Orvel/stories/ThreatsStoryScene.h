#pragma once

#include "stories/IntroStoryScene.h"

// The threats story: the emblem inside a green shield ring with four app tiles circling inside
// it, and seven red threats flying in one after another, each blocked at the ring.
struct ThreatsStoryScene {
    struct Threat {
        QString symbol;
        double angle; // degrees, clockwise from the positive x axis
        double start; // seconds
    };
    static const std::array<Threat, 7>& threats();

    // Distance of threat j from the centre and whether it is blocked (0...1), at this moment.
    struct Flight {
        double distance = 0;
        double blocked = 0;
        double opacity = 0;
    };
    static Flight flight(const StorySceneInputs& in, int j);

    static void draw(QPainter& painter, const StorySceneInputs& in);
};
