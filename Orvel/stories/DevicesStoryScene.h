#pragma once

#include "stories/IntroStoryScene.h"

// The devices story: the emblem in a slowly turning ring of ten devices that fade in one after
// another, each reached by a green line and then connected (lit screen, check badge, the
// counter on the emblem going up); then dots travel out and two ripples spread.
struct DevicesStoryScene {
    enum class Device { phone, laptop, tablet, tv, desktop };
    static const std::array<Device, 10>& devices();

    // When device i is connected (the counter counts it from then on).
    static double connectMoment(int i) { return (0.27 * i + 0.3) + 0.4; }
    // How many devices are connected at scene time T.
    static int connectedCount(double T);
    // Where slot i stands at this moment.
    static QPointF slot(const StorySceneInputs& in, int i);

    static void draw(QPainter& painter, const StorySceneInputs& in);
};
