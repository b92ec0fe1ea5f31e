/*
 * Entry point for painting a story, along with the timing curves the scenes share. draw() turns
 * the caller's frame into scene inputs whose origin is the frame's top-left corner, sets up clip
 * and smoothing, and hands over to the scene of the chosen story. The scenes can therefore paint
 * in local coordinates and leave the clip to this function.
 */
#include "stories/IntroStoryScene.h"

#include "stories/BreachStoryScene.h"
#include "stories/ConnectStoryScene.h"
#include "stories/CountriesStoryScene.h"
#include "stories/DevicesStoryScene.h"
#include "stories/QuantumStoryScene.h"
#include "stories/SinceStoryScene.h"
#include "stories/StealthStoryScene.h"
#include "stories/StoryGlowBackground.h"
#include "stories/ThreatsStoryScene.h"

#include <QPainter>

#include <algorithm>

const std::array<StoryAppTile, 4>& storyAppTiles()
{
    static const std::array<StoryAppTile, 4> tiles {{
        {QStringLiteral("play.fill"), QColor(87, 202, 226), QColor(50, 141, 234)},
        {QStringLiteral("bubble.left.fill"), QColor(50, 141, 234), QColor(101, 132, 240)},
        {QStringLiteral("globe"), QColor(101, 132, 240), QColor(144, 108, 238)},
        {QStringLiteral("music.note"), QColor(137, 181, 243), QColor(144, 108, 238)},
    }};
    return tiles;
}

double smoothstep(double e0, double e1, double x)
{
    // Equal or reversed edges make a plain step at e1 and avoid a division by zero.
    if (!(e1 > e0))
        return x >= e1 ? 1 : 0;
    const double c = std::clamp((x - e0) / (e1 - e0), 0.0, 1.0);
    // Flat at both ends: a quarter of the way gives 0.156, the middle 0.5.
    return c * c * (3 - 2 * c);
}

double storyPulse(double t, double at)
{
    // A quick rise and a slow fall: with at = 1 it is 0 until 0.96, 1 at 1.04 and 0 again from
    // 1.45.
    return smoothstep(at - 0.04, at + 0.04, t) - smoothstep(at + 0.04, at + 0.45, t);
}

StoryMetrics IntroStoryScene::metrics(const QRectF& frame, const std::optional<StoryDrawingSpace>& drawingSpace)
{
    StoryMetrics metrics {frame.size(), std::nullopt};
    // The space comes in the frame's outer coordinates and is made relative to its top: a lower of
    // 150 in a frame starting at 100 becomes 50.
    if (drawingSpace)
        metrics.drawingSpace = StoryDrawingSpace {drawingSpace->lower - frame.top(), drawingSpace->upper - frame.top()};
    return metrics;
}

void IntroStoryScene::draw(QPainter& painter, const QRectF& frame, const Inputs& inputs)
{
    const StorySceneInputs scene {inputs.time, metrics(frame, inputs.drawingSpace), inputs.reduceMotion, inputs.theme,
                                  inputs.haloTime};
    painter.save();
    painter.translate(frame.topLeft());
    // Set after the translation, so the rectangle starts at the origin; intersecting keeps a clip
    // the caller has set.
    painter.setClipRect(QRectF(QPointF(), frame.size()), Qt::IntersectClip);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // A collapsed frame (a scale of 0, or too small to see anything) gets its glow only, so no
    // length is ever divided by the scale.
    if (!(scene.scale() > 0.01)) {
        StoryGlowBackground::draw(painter, scene.metrics, scene.theme);
        // This early exit needs its own restore() to match the save() above.
        painter.restore();
        return;
    }
    switch (inputs.story) {
    case IntroStory::connect: ConnectStoryScene::draw(painter, scene); break;
    case IntroStory::stealth: StealthStoryScene::draw(painter, scene); break;
    case IntroStory::quantum: QuantumStoryScene::draw(painter, scene); break;
    case IntroStory::locations: CountriesStoryScene::draw(painter, scene); break;
    case IntroStory::threats: ThreatsStoryScene::draw(painter, scene); break;
    case IntroStory::breach: BreachStoryScene::draw(painter, scene); break;
    case IntroStory::devices: DevicesStoryScene::draw(painter, scene); break;
    case IntroStory::since2010: SinceStoryScene::draw(painter, scene); break;
    }
    painter.restore();
}
