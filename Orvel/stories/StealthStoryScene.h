#pragma once

#include "stories/IntroStoryScene.h"

#include <QColor>

// The stealth story: two connections climb two lanes towards a red firewall with a brick wall
// behind it. The plain one (left) is stopped twice and gets a cross badge; the stealth card
// (right) flips over while it crosses the wall through a gap, flips back and reaches a row of
// app tiles, which light up, with a green tunnel line and travelling dots behind it.
struct StealthStoryScene {
    static const std::array<double, 2>& blockTimes();
    // The scene time by which every brick of the wall has fallen into place.
    static constexpr double kWallSettled = 0.7;
    // The scene time from which the blocked chip has fallen back for the last time.
    static constexpr double kBlockedSettled = 3.6;

    // The values of one moment, T being the scene's clock (8 under reduce motion).
    struct Timeline {
        double T = 0;
        double flash = 0;    // the firewall's flash at each block
        double hit = 0;      // the plain connection is blocked
        double blockedY = 0; // the plain chip's y
        double stealthY = 0; // the stealth card's y
        double window = 0;   // the gap in the wall
        double flip = 0;     // 0 front face, 1 back face
    };
    static Timeline timeline(const StorySceneInputs& in);
    // Whether the card shows its back face: from half-way through the turn (a hair's tolerance,
    // so the exact middle counts however the ramp rounds).
    static bool showsBack(double flip) { return flip >= 0.5 - 1e-9; }

    static void draw(QPainter& painter, const StorySceneInputs& in);
};

// The brick colours of the wall.
const std::array<QColor, 3>& stealthBrickPalette();
// The schematic under the scene: dashed lanes, the tunnel line and its dots, the firewall with
// its sweeping glow, and the red and green bursts.
void drawStealthLanes(QPainter& painter, double s, QPointF center, double T, const StorySceneInputs& scene,
                      double stealthY, double flash);
// The brick wall above the firewall: built up brick by brick, opening a gap at the right lane,
// flashing where the blocked connection strikes. Draws nothing at a scale of 0.
void drawStealthWall(QPainter& painter, double s, QPointF center, double T, double window, double flash);
