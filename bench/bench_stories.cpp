// One frame of each intro story scene at the player's window size (400 x 700 points, the
// scene's frame 24 points in from each side) on a display with two device pixels per point,
// at times spread over the story so every phase is paid for; the scene drawn on its own (its
// glow included) and as the player shows it (over the player's glow, its own left clear).
// The goal: under 8 ms for the heaviest scene, so the 30-a-second frames stay a small share of
// a core.
#include "OffscreenBenchmarks.h"

#include <stories/IntroStoryScene.h>
#include <stories/StoriesScreen.h>
#include <stories/StoryGlowBackground.h>

#include <Fonts.h>

#include <QApplication>
#include <QImage>
#include <QPainter>

#include <benchmark/benchmark.h>

namespace {

constexpr qreal kRatio = 2;
const QSizeF kWindow(400, 700);

void BM_StoryScene(benchmark::State& state)
{
    static const bool fonts = (design::Fonts::registerBundledFonts(), true);
    Q_UNUSED(fonts);
    const auto story = IntroStory(state.range(0));
    const bool alone = state.range(1) != 0;
    QImage canvas((kWindow * kRatio).toSize(), QImage::Format_ARGB32_Premultiplied);
    canvas.setDevicePixelRatio(kRatio);
    const QRectF frame(StoriesScreen::kScenePadding, 0, kWindow.width() - 2 * StoriesScreen::kScenePadding, kWindow.height());
    IntroStoryScene::Inputs in;
    in.story = story;
    in.drawingSpace = StoryDrawingSpace {73, 458};
    in.theme = StoryTheme {true, alone};
    double t = 0;
    for (auto _ : state) {
        canvas.fill(Qt::transparent);
        QPainter painter(&canvas);
        if (!alone)
            StoryGlowBackground::draw(painter, StoryMetrics {kWindow, std::nullopt}, StoryTheme {true, true});
        in.time = t;
        in.haloTime = t;
        IntroStoryScene::draw(painter, frame, in);
        painter.end();
        benchmark::DoNotOptimize(canvas.constBits());
        t = std::fmod(t + 1.0 / 30, 6.0);
    }
    state.SetLabel(introStory::captionWord(story).toStdString());
}
BENCHMARK(BM_StoryScene)
    ->ArgNames({"story", "alone"})
    ->ArgsProduct({{0, 1, 2, 3, 4, 5, 6, 7}, {0, 1}})
    ->MeasureProcessCPUTime()
    ->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    return runOffscreenBenchmarks<QApplication>(argc, argv);
}
