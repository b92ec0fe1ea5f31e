// The breach views' costly parts: one radar frame at the largest size the app shows (the hero's
// 144 points, 9-point arc) in a window on a display with two device pixels per point, drawn,
// flushed and taken by the X server (turning, and the still frame of reduced motion), and laying
// out 200 data-class chips in the flow layout (no pixels: measured off screen alike). The radar draws at 30 fps at most while a check runs, so
// a frame under 2 ms keeps it below 6% of a core; a layout pass under 1 ms keeps a resize smooth
// however many chips a breach lists.
#include "OnScreenBenchmarks.h"

#include <breach/BreachChip.h>
#include <breach/BreachPalette.h>
#include <breach/BreachRadar.h>
#include <breach/FlowLayout.h>

#include <QApplication>
#include <QPainter>
#include <QWidget>

#include <benchmark/benchmark.h>

#include <cmath>

namespace {

constexpr qreal kSide = 144;
constexpr qreal kLine = 9;

// A frame at successive times, so the sweep and the lit marks move as they do on screen, over the
// page's colour.
void BM_RadarFrame(benchmark::State& state)
{
    const int edge = int(std::ceil(kSide + kLine));
    const BreachPalette palette(state.range(0) != 0);
    const BreachRadar::Inputs inputs {kSide, kLine, palette, state.range(1) != 0};
    onscreen::PictureWindow window(palette.surface(), [&](QPainter& painter, double t) {
        painter.translate(kLine / 2, kLine / 2);
        BreachRadar::draw(painter, inputs, t);
    });
    if (!onscreen::show(window, QSize(edge, edge)))
        state.SkipWithError("the window was never exposed");
    double t = 0;
    for (auto _ : state) {
        window.frame(t);
        t += 1.0 / 30;
    }
}
// Qt's raster engine hands large fills to helper threads: their time counts too.
BENCHMARK(BM_RadarFrame)
    ->ArgNames({"dark", "still"})
    ->Args({0, 0})
    ->Args({1, 0})
    ->Args({0, 1})
    ->MeasureProcessCPUTime()
    ->Unit(benchmark::kMillisecond);

// 200 chips of data-class names in a flow as wide as the detail's card; each pass asks the height
// for a width and places every chip, as a resize of the window does.
void BM_FlowLayout200Chips(benchmark::State& state)
{
    static const QStringList names {"Email addresses", "Passwords", "Phone numbers", "Usernames", "IP addresses",
                                    "Dates of birth", "Physical addresses", "Credit cards", "Genders", "Job titles"};
    QWidget host;
    auto* flow = new FlowLayout(6, &host);
    const BreachPalette palette(false);
    for (int i = 0; i < 200; ++i)
        flow->addWidget(new BreachChip(names.at(i % names.size()), i % 7 == 0, palette, 14));
    int width = 332;
    for (auto _ : state) {
        // A new width each pass, so no answer is reused.
        width = width == 332 ? 331 : 332;
        const int height = flow->heightForWidth(width);
        flow->setGeometry(QRect(0, 0, width, height));
        benchmark::DoNotOptimize(height);
    }
}
BENCHMARK(BM_FlowLayout200Chips)->MeasureProcessCPUTime()->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
    return onscreen::runOnScreenBenchmarks<QApplication>(argc, argv);
}
