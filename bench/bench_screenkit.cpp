// One frame of the screen kit's animated pictures on a display with two device pixels per point:
// the confetti at its largest piece count over the main window's 400 x 700 points, and the
// connection shield while it breathes. Both animate at 30 fps at most, so a frame of the
// confetti under 2 ms and of the shield under 1 ms keeps them well below one core's 6%.
#include "OffscreenBenchmarks.h"

#include <ui/ConfettiBurst.h>
#include <main/ConnectShield.h>

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QRandomGenerator>

#include <benchmark/benchmark.h>

namespace {

using ui::ConfettiBurst;

constexpr qreal kRatio = 2;

QImage target(QSizeF size)
{
    QImage image((size * kRatio).toSize(), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(kRatio);
    image.fill(Qt::white);
    return image;
}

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
    QImage canvas = target(QSizeF(400, 700));
    const double t = double(state.range(0)) / 10;
    for (auto _ : state) {
        QPainter painter(&canvas);
        burst.draw(painter, t);
        painter.end();
        benchmark::DoNotOptimize(canvas.constBits());
    }
}
BENCHMARK(BM_ConfettiFrame)->Arg(3)->Arg(8)->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond);

// The shield while connecting: the glow swelling, the centre, the fading rim; a fresh clear
// canvas each frame, as a widget's backing store gives it.
void BM_BreathingShieldFrame(benchmark::State& state)
{
    const int margin = ui::ConnectShield::glowMargin(200);
    QImage canvas = target(QSizeF(200 + 2 * margin, 200 + 2 * margin));
    ui::ConnectShield::Inputs inputs;
    inputs.state = ConnectionState::connecting;
    inputs.size = 200;
    double t = 0;
    for (auto _ : state) {
        canvas.fill(Qt::transparent);
        QPainter painter(&canvas);
        painter.translate(margin, margin);
        ui::ConnectShield::draw(painter, inputs, t);
        painter.end();
        benchmark::DoNotOptimize(canvas.constBits());
        t += 1.0 / 30;
    }
}
BENCHMARK(BM_BreathingShieldFrame)->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    return runOffscreenBenchmarks<QGuiApplication>(argc, argv);
}
