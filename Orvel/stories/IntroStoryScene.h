#pragma once

#include "stories/IntroStory.h"
#include "stories/StoryMetrics.h"
#include "stories/StoryTheme.h"

#include <QColor>
#include <QRectF>
#include <QString>

#include <array>
#include <optional>

class QPainter;

// What every scene draws from: its time, its area and band, the motion setting and the theme.
// haloTime is the emblem's own breathing clock, which runs on while the story is paused.
struct StorySceneInputs {
    double time = 0;
    StoryMetrics metrics;
    bool reduceMotion = false;
    StoryTheme theme;
    double haloTime = 0;

    double scale() const { return metrics.scale(); }
    // The clock of the scenes that stand still under reduce motion: 8 s then, past every event,
    // so the finished picture shows from the first frame.
    double timeline() const { return reduceMotion ? 8 : time; }
    QPointF center() const { return metrics.stageCenter(); }
};

// A small app icon's gradient and symbol, shared by several scenes.
struct StoryAppTile {
    QString symbol;
    QColor from;
    QColor to;
};

// The four app tiles, in table order.
const std::array<StoryAppTile, 4>& storyAppTiles();

// 0 below e0, 1 above e1, eased between; a step at e1 when the edges do not rise.
double smoothstep(double e0, double e1, double x);
// A short bump around a moment: up to 1 at `at` + 0.04, back to 0 at `at` + 0.45.
double storyPulse(double t, double at);

// The frame a story's scene is drawn in: the scene for the story at a moment, in a rectangle,
// with the band free for artwork given in the same coordinates as the rectangle. Scenes are
// never mirrored (painting ignores the layout direction) and carry nothing for assistive
// technology.
class IntroStoryScene {
public:
    struct Inputs {
        IntroStory story = IntroStory::connect;
        double time = 0;
        bool reduceMotion = false;
        std::optional<StoryDrawingSpace> drawingSpace;
        StoryTheme theme;
        double haloTime = 0;
    };

    // The scene's own metrics: the frame's size and the band moved into the frame.
    static StoryMetrics metrics(const QRectF& frame, const std::optional<StoryDrawingSpace>& drawingSpace);
    static void draw(QPainter& painter, const QRectF& frame, const Inputs& inputs);
};
