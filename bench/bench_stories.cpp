// One frame of each intro story scene at the player's window size (400 x 700 points, the
// scene's frame 24 points in from each side) on a display with two device pixels per point,
// at times spread over the story so every phase is paid for; the scene drawn on its own (its
// glow included) and as the player shows it (over the player's glow, its own left clear).
// The goal: under 8 ms for the heaviest scene, so the 30-a-second frames stay a small share of
// a core. And each story's frames as the player draws them, with the thread pool's wake-ups.
#include "OffscreenBenchmarks.h"

#include <support/DrawingThreads.h>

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

// The player's frames of one story, dark, at one or two device pixels per point: each repaints
// the scene's area only (the glow under it, then the scene), 30 a second of story time round the
// six seconds. Counts the wake-ups of Qt's drawing thread pool a frame.
void BM_StoryFrames(benchmark::State& state)
{
    static const bool fonts = (design::Fonts::registerBundledFonts(), true);
    Q_UNUSED(fonts);
    const auto story = IntroStory(state.range(0));
    const qreal ratio = qreal(state.range(1));
    QImage page((kWindow * ratio).toSize(), QImage::Format_ARGB32_Premultiplied);
    page.setDevicePixelRatio(ratio);
    page.fill(Qt::black);
    const QRectF frame(StoriesScreen::kScenePadding, 0, kWindow.width() - 2 * StoriesScreen::kScenePadding, kWindow.height());
    IntroStoryScene::Inputs in;
    in.story = story;
    in.drawingSpace = StoryDrawingSpace {73, 458};
    in.theme = StoryTheme {true, false};
    const StoryMetrics metrics = IntroStoryScene::metrics(frame, in.drawingSpace);
    const double centre = metrics.stageCenter().y();
    const QRect area = QRectF(frame.left(), centre - StoriesScreen::kSceneReachUp * metrics.scale(), frame.width(),
                              (StoriesScreen::kSceneReachUp + StoriesScreen::kSceneReachDown) * metrics.scale())
                           .intersected(frame)
                           .toAlignedRect();
    int frameIndex = 0;
    const qint64 wokenBefore = testbed::drawingThreadWakeups();
    for (auto _ : state) {
        QPainter painter(&page);
        painter.setClipRect(area);
        painter.setRenderHint(QPainter::Antialiasing);
        StoryGlowBackground::draw(painter, StoryMetrics {kWindow, std::nullopt}, StoryTheme {true, true}, area);
        in.time = in.haloTime = frameIndex / 30.0;
        IntroStoryScene::draw(painter, frame, in);
        painter.end();
        benchmark::DoNotOptimize(page.constBits());
        frameIndex = (frameIndex + 1) % 180;
    }
    state.counters["pool/frame"] = benchmark::Counter(double(testbed::drawingThreadWakeups() - wokenBefore), benchmark::Counter::kAvgIterations);
    state.SetLabel(introStory::captionWord(story).toStdString());
}
BENCHMARK(BM_StoryFrames)
    ->ArgNames({"story", "ratio"})
    ->ArgsProduct({{0, 1, 2, 3, 4, 5, 6, 7}, {1, 2}})
    ->Iterations(180)
    ->Repetitions(3)
    ->ReportAggregatesOnly()
    ->MeasureProcessCPUTime()
    ->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    return runOffscreenBenchmarks<QApplication>(argc, argv);
}
