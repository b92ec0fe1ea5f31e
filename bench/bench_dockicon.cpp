// The icon refresh on a change of the connection state: the ring search on the 256-pixel bitmap
// and the 512-pixel status image, from a 1024-pixel application icon. Both run on the main thread
// at every state change and every activation of the application.
#include "OffscreenBenchmarks.h"

#include <shell/DockIconController.h>

#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <benchmark/benchmark.h>

namespace {

QImage appIcon()
{
    QImage image(1024, 1024, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillRect(QRectF(50, 50, 924, 924), QColor(20, 30, 70));
    painter.setPen(QPen(QColor(52, 199, 89), 60));
    painter.drawEllipse(QPointF(512, 512), 280, 280);
    return image;
}

void BM_RingSearch(benchmark::State& state)
{
    const QImage icon = appIcon();
    for (auto _ : state)
        benchmark::DoNotOptimize(DockIconController::ringGeometry(icon));
}
BENCHMARK(BM_RingSearch)->Unit(benchmark::kMillisecond);

void BM_StatusImage(benchmark::State& state)
{
    const QImage icon = appIcon();
    for (auto _ : state)
        benchmark::DoNotOptimize(DockIconController::statusImage(icon));
}
BENCHMARK(BM_StatusImage)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    return runOffscreenBenchmarks<QGuiApplication>(argc, argv);
}
