// One frame of each intro story scene at the player's window size (400 x 700 points, the scene's
// frame 24 points in from each side) in a window on a display with two device pixels per point,
// drawn, flushed and taken by the X server, at times spread over the story so every phase is paid
// for; the scene drawn on its own (its glow included) and as the player shows it (over the
// player's glow, its own left clear). The goal: under 8 ms for the heaviest scene, so the
// 30-a-second frames stay a small share of a core. And each story's frames as the player shows
// them in its window, with the thread pool's wake-ups.
#include "OnScreenBenchmarks.h"

#include <support/DrawingThreads.h>

#include <stories/IntroStoryScene.h>
#include <stories/StoriesScreen.h>
#include <stories/StoryGlowBackground.h>

#include "tests/support/AppModelFixture.h"

#include <Fonts.h>

#include <QApplication>
#include <QPainter>

#include <benchmark/benchmark.h>

#include <cmath>

namespace {

const QSizeF kWindow(400, 700);

void BM_StoryScene(benchmark::State& state)
{
    static const bool fonts = (design::Fonts::registerBundledFonts(), true);
    Q_UNUSED(fonts);
    const auto story = IntroStory(state.range(0));
    const bool alone = state.range(1) != 0;
    const QRectF frame(StoriesScreen::kScenePadding, 0, kWindow.width() - 2 * StoriesScreen::kScenePadding, kWindow.height());
    IntroStoryScene::Inputs in;
    in.story = story;
    in.drawingSpace = StoryDrawingSpace {73, 458};
    in.theme = StoryTheme {true, alone};
    onscreen::PictureWindow window(Qt::transparent, [&](QPainter& painter, double t) {
        if (!alone)
            StoryGlowBackground::draw(painter, StoryMetrics {kWindow, std::nullopt}, StoryTheme {true, true});
        in.time = t;
        in.haloTime = t;
        IntroStoryScene::draw(painter, frame, in);
    });
    if (!onscreen::show(window, kWindow.toSize()))
        state.SkipWithError("the window was never exposed");
    double t = 0;
    for (auto _ : state) {
        window.frame(t);
        t = std::fmod(t + 1.0 / 30, 6.0);
    }
    state.SetLabel(introStory::captionWord(story).toStdString());
}
BENCHMARK(BM_StoryScene)
    ->ArgNames({"story", "alone"})
    ->ArgsProduct({{0, 1, 2, 3, 4, 5, 6, 7}, {0, 1}})
    ->MeasureProcessCPUTime()
    ->Unit(benchmark::kMillisecond);

// The player's frames of one story, dark, in its window: each repaints the scene's area and the
// growing bar, 30 a second of story time round the six seconds (the clock is the app's fake one, so
// a frame is the same picture on every run). Counts the wake-ups of Qt's drawing thread pool a frame.
void BM_StoryFrames(benchmark::State& state)
{
    const auto story = qint64(state.range(0));
    appmodeltest::Fixture fixture;
    AppModel& model = fixture.make();
    StoriesScreen::Options options;
    StoryClock clock;
    clock.index = story;
    clock.startedAt = fixture.clock.clock.now();
    options.clock = clock;
    options.reduceMotion = [] { return false; };
    StoriesScreen player(model, fixture.theme, [] {}, options);
    if (!onscreen::show(player, kWindow.toSize()))
        state.SkipWithError("the window was never exposed");
    // Frames of 33 ms: the 182nd passes the six seconds.
    constexpr int kRound = 182;
    int frameIndex = 0;
    const qint64 wokenBefore = testbed::drawingThreadWakeups();
    for (auto _ : state) {
        fixture.clock.clock.advance(std::chrono::milliseconds(1000 / 30));
        if (++frameIndex == kRound) {
            // Past the story's end the player went on to the next: round again to this one, from its start.
            state.PauseTiming();
            frameIndex = 0;
            for (qint64 i = 1; i < player.clock().count; ++i)
                player.showNext();
            state.ResumeTiming();
        }
        player.update(player.sceneArea());
        player.update(player.barTrack(story).toAlignedRect());
        onscreen::presentFrame();
    }
    if (player.clock().index != story)
        state.SkipWithError("the player left the story");
    state.counters["pool/frame"] = benchmark::Counter(double(testbed::drawingThreadWakeups() - wokenBefore), benchmark::Counter::kAvgIterations);
    state.SetLabel(introStory::captionWord(IntroStory(story)).toStdString());
}
BENCHMARK(BM_StoryFrames)
    ->ArgName("story")
    ->DenseRange(0, 7)
    ->Iterations(182)
    ->Repetitions(3)
    ->ReportAggregatesOnly()
    ->MeasureProcessCPUTime()
    ->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    return onscreen::runOnScreenBenchmarks<QApplication>(argc, argv);
}
