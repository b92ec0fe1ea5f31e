// One frame of each animated background and of the connection wave, in a window the size of the
// main window's page (400 x 700 points) on a display with two device pixels per point, drawn,
// flushed and taken by the X server. A 30 fps animation stays under 12% of one core while a frame
// takes under 4 ms. Frames reuse their buffers, as the widgets do. When paused, the views stop
// their frame timers: no idle cost.
#include "OnScreenBenchmarks.h"

#include <ConnectionWave.h>
#include <DriftingMeshBackground.h>
#include <MeshRaster.h>

#include <QApplication>
#include <QImage>
#include <QPainter>

#include <benchmark/benchmark.h>

namespace {

using design::ConnectionWave;
using design::DriftingMeshBackground;

const QSizeF kPage(400, 700);
constexpr qreal kRatio = 2;

QImage target()
{
    QImage image((kPage * kRatio).toSize(), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(kRatio);
    image.fill(Qt::white);
    return image;
}

void backgroundFrame(benchmark::State& state, DriftingMeshBackground::Look look)
{
    design::MeshRaster raster;
    onscreen::PictureWindow window(Qt::white, [&](QPainter& painter, double t) {
        DriftingMeshBackground::draw(painter, {design::MeshPalette::mainLight(), look, QRectF(QPointF(0, 0), kPage), &raster}, t);
    });
    if (!onscreen::show(window, kPage.toSize()))
        state.SkipWithError("the window was never exposed");
    double t = 0;
    for (auto _ : state) {
        window.frame(t);
        t += 1.0 / 30;
    }
}

void BM_DriftingMeshFrame(benchmark::State& state)
{
    backgroundFrame(state, DriftingMeshBackground::Look::mesh);
}
BENCHMARK(BM_DriftingMeshFrame)->Unit(benchmark::kMillisecond);

void BM_AuroraFrame(benchmark::State& state)
{
    backgroundFrame(state, DriftingMeshBackground::Look::aurora);
}
BENCHMARK(BM_AuroraFrame)->Unit(benchmark::kMillisecond);

// The wave at a moment when its band crosses most of the page.
void BM_ConnectionWaveFrame(benchmark::State& state)
{
    const double elapsed = double(state.range(0)) / 10;
    QImage content = target();
    {
        QPainter painter(&content);
        DriftingMeshBackground::draw(painter, {design::MeshPalette::mainLight(), DriftingMeshBackground::Look::mesh,
                                               QRectF(QPointF(0, 0), kPage)}, 0);
        painter.setPen(QPen(Qt::darkBlue, 2));
        for (int y = 10; y < 700; y += 20)
            painter.drawLine(QPointF(10, y), QPointF(390, y));
    }
    ConnectionWave::Buffers buffers;
    onscreen::PictureWindow window(Qt::white, [&](QPainter& painter, double t) {
        ConnectionWave::draw(painter, {content, QPointF(200, 350), 60, kPage, ConnectionWave::Tuning::standard, &buffers}, t);
    });
    if (!onscreen::show(window, kPage.toSize()))
        state.SkipWithError("the window was never exposed");
    for (auto _ : state)
        window.frame(elapsed);
}
// Tenths of a second into the wave, across its whole run.
BENCHMARK(BM_ConnectionWaveFrame)->DenseRange(0, 27, 3)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    return onscreen::runOnScreenBenchmarks<QApplication>(argc, argv);
}
