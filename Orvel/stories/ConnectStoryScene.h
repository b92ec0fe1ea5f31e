#pragma once

#include "stories/IntroStoryScene.h"

// The connect story: the main screen's shield, pressed once, goes from disconnected through
// connecting to connected within 2.8 s, with a tap ripple, the status word changing under it
// and the connection wave running out over the background when it connects.
struct ConnectStoryScene {
    static constexpr double kConnectingAt = 1.4;
    static constexpr double kConnectedAt = 2.6;

    // Opacity of the connected rim at a moment.
    static double connectedRim(double time);
    // How far the shield is pressed in (0...0.06).
    static double press(double time, bool reduceMotion);

    static void draw(QPainter& painter, const StorySceneInputs& in);
};
