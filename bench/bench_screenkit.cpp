// One frame of the screen kit's animated pictures in a window on a display with two device pixels
// per point, drawn, flushed and taken by the X server: the confetti at its largest piece count over
// the main window's 400 x 700 points, and the connection shield while it breathes. Both animate at
// 30 fps at most, so a frame of the confetti under 2 ms and of the shield under 1 ms keeps them
// well below one core's 6%.
#include "OnScreenBenchmarks.h"

#include <ui/ConfettiBurst.h>
#include <main/ConnectShield.h>

#include <QApplication>
#include <QRandomGenerator>

#include <benchmark/benchmark.h>

namespace {

using ui::ConfettiBurst;

// A burst made for a large area (2.2 times the reference, 330 pieces), drawn over the main
// window's area, where its pieces crowd: the most a frame can cost.
void BM_ConfettiFrame(benchmark::State& state)
{
    QRandomGenerator seeded(22);
    const ConfettiBurst burst = [&] {
        const ConfettiBurst large = ConfettiBurst::make(1200, 1200, 1.0, &seeded);
        return ConfettiBurst(QSizeF(400, 700), large.pieces());
    }();
    if (burst.pieces().size() != 330)
        state.SkipWithError("not the largest piece count");
    const double t = double(state.range(0)) / 10;
    onscreen::PictureWindow window(Qt::white, [&burst](QPainter& painter, double at) { burst.draw(painter, at); });
    if (!onscreen::show(window, QSize(400, 700)))
        state.SkipWithError("the window was never exposed");
    for (auto _ : state)
        window.frame(t);
}
BENCHMARK(BM_ConfettiFrame)->Arg(3)->Arg(8)->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond);

// The shield while connecting: the glow swelling, the centre, the fading rim, over the page.
void BM_BreathingShieldFrame(benchmark::State& state)
{
    const int margin = ui::ConnectShield::glowMargin(200);
    ui::ConnectShield::Inputs inputs;
    inputs.state = ConnectionState::connecting;
    inputs.size = 200;
    onscreen::PictureWindow window(Qt::white, [&](QPainter& painter, double t) {
        painter.translate(margin, margin);
        ui::ConnectShield::draw(painter, inputs, t);
    });
    if (!onscreen::show(window, QSize(200 + 2 * margin, 200 + 2 * margin)))
        state.SkipWithError("the window was never exposed");
    double t = 0;
    for (auto _ : state) {
        window.frame(t);
        t += 1.0 / 30;
    }
}
BENCHMARK(BM_BreathingShieldFrame)->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    return onscreen::runOnScreenBenchmarks<QApplication>(argc, argv);
}
