#include "stories/IntroStoryScene.h"

#include "stories/StoryGlowBackground.h"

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
    if (!(e1 > e0))
        return x >= e1 ? 1 : 0;
    const double c = std::clamp((x - e0) / (e1 - e0), 0.0, 1.0);
    return c * c * (3 - 2 * c);
}

double storyPulse(double t, double at)
{
    return smoothstep(at - 0.04, at + 0.04, t) - smoothstep(at + 0.04, at + 0.45, t);
}

StoryMetrics IntroStoryScene::metrics(const QRectF& frame, const std::optional<StoryDrawingSpace>& drawingSpace)
{
    StoryMetrics metrics {frame.size(), std::nullopt};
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
    painter.setClipRect(QRectF(QPointF(), frame.size()), Qt::IntersectClip);
    StoryGlowBackground::draw(painter, scene.metrics, scene.theme);
    painter.restore();
}
