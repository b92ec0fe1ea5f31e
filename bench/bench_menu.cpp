// The menu's protection tab while connected: one traffic chart frame with a full 300 s history at
// the card's size on a display with two device pixels per point, and the whole panel (400 x 700)
// laid out and painted again after one traffic sample, as the 2 s traffic watch does. Goals: a
// chart frame under 1 ms (it draws up to 30 times a second), a panel repaint under 4 ms.
#include "OffscreenBenchmarks.h"

#include "menu/MenuExtras.h"
#include "menu/MenuScreen.h"
#include "menu/TrafficChart.h"

#include "tests/support/AppModelFixture.h"

#include "platform/Clock.h"

#include <QApplication>
#include <QImage>
#include <QPainter>

#include <benchmark/benchmark.h>

namespace {

constexpr qreal kRatio = 2;
constexpr double kNow = 800000000;

// 151 samples 2 s apart over the last 300 s, with an uneven rate.
TrafficHistory fullHistory(double base, double now = kNow)
{
    TrafficHistory history;
    qint64 bytes = 0;
    for (int i = 0; i <= 150; ++i) {
        bytes += qint64(base * (1 + (i % 11) * 0.3) * 2);
        history.append(bytes, now - 300 + 2 * i);
    }
    return history;
}

void BM_ChartFrame(benchmark::State& state)
{
    const QSizeF size(336, 52);
    QImage canvas((size * kRatio).toSize(), QImage::Format_ARGB32_Premultiplied);
    canvas.setDevicePixelRatio(kRatio);
    const TrafficChart::Inputs inputs {fullHistory(400000), fullHistory(60000), MacTheme::green(), MacTheme::blue(),
                                       MacTheme::indigo(), size};
    double now = kNow;
    for (auto _ : state) {
        canvas.fill(Qt::transparent);
        QPainter painter(&canvas);
        TrafficChart::draw(painter, inputs, now);
        painter.end();
        benchmark::DoNotOptimize(canvas.constBits());
        now += 1.0 / 30;
    }
}
BENCHMARK(BM_ChartFrame)->MeasureProcessCPUTime()->Unit(benchmark::kMicrosecond);

// What the view draws on a tick between samples: the baseline and the curves' picture moved left
// (the curves are drawn again only per sample, 1 in 60 frames at 30 fps).
void BM_ChartGlideFrame(benchmark::State& state)
{
    platform::ScopedFakeClock clock;
    const double now = referenceSeconds(clock.clock.now());
    TrafficChart chart;
    chart.resize(336, 52);
    chart.setHistories(fullHistory(400000, now), fullHistory(60000, now));
    QImage canvas(QSize(672, 104), QImage::Format_ARGB32_Premultiplied);
    canvas.setDevicePixelRatio(kRatio);
    for (auto _ : state) {
        clock.clock.advance(std::chrono::milliseconds(33));
        canvas.fill(Qt::transparent);
        chart.render(&canvas, QPoint(), QRegion(), QWidget::DrawChildren);
        benchmark::DoNotOptimize(canvas.constBits());
    }
}
BENCHMARK(BM_ChartGlideFrame)->MeasureProcessCPUTime()->Unit(benchmark::kMicrosecond);

// The panel on its protection tab, connected with five minutes of traffic; each pass takes one
// more sample (the model publishes the new histories) and paints the whole panel.
void BM_PanelTrafficUpdate(benchmark::State& state)
{
    appmodeltest::Fixture f;
    AppModel& model = f.make();
    model.extras().setActiveCheck([] { return true; });
    f.connector->counters = TunnelTraffic(0, 0);
    f.connectNow();
    f.report(VPNConnectionStatus::connected);
    qint64 down = 0;
    qint64 up = 0;
    auto sample = [&] {
        down += 800000;
        up += 120000;
        f.connector->counters = TunnelTraffic(down, up);
        // A fresh handshake keeps the connection's watchdog content.
        f.connector->handshakeFallback = TunnelHandshake::at(double(platform::Clock::shared().now().toSecsSinceEpoch()));
        f.advance(2000);
    };
    for (int i = 0; i < 150; ++i)
        sample();
    MenuScreen::Options options;
    options.hasMembership = [] { return false; };
    MenuScreen screen(model, f.theme, [] {}, std::move(options));
    screen.resize(400, 700);
    screen.show();
    QImage frame(QSize(800, 1400), QImage::Format_ARGB32_Premultiplied);
    frame.setDevicePixelRatio(kRatio);
    for (auto _ : state) {
        sample();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        QCoreApplication::sendPostedEvents();
        screen.render(&frame);
        benchmark::DoNotOptimize(frame.constBits());
    }
}
BENCHMARK(BM_PanelTrafficUpdate)->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    return runOffscreenBenchmarks<QApplication>(argc, argv);
}
