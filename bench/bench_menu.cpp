// The menu's protection tab while connected: one traffic chart frame with a full 300 s history at
// the card's size on a display with two device pixels per point, and the panel (400 x 700) laid
// out and repainted after one traffic sample, as the 2 s traffic watch does. Goals: a chart frame
// under 1 ms (it draws up to 30 times a second), the panel's repaint on a traffic update under
// 4 ms. The whole panel painted over (as when it opens) is measured beside it.
#include "OffscreenBenchmarks.h"

#include "app/MenuExtras.h"
#include "menu/MenuScreen.h"
#include "menu/TrafficChart.h"

#include "tests/support/AppModelFixture.h"

#include "platform/Clock.h"

#include <QApplication>
#include <QImage>
#include <QPainter>

#include <benchmark/benchmark.h>

#include <memory>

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

// The panel on its protection tab, connected with five minutes of traffic, shown on an offscreen
// window. Each pass takes one more sample (the model publishes the new histories); then either
// the window repaints what the sample changed, as on screen, or the whole panel is painted.
class ShownPanel {
public:
    ShownPanel()
    {
        AppModel& model = m_fixture.make();
        model.extras().setActiveCheck([] { return true; });
        m_fixture.connector->counters = TunnelTraffic(0, 0);
        m_fixture.connectNow();
        m_fixture.report(VPNConnectionStatus::connected);
        for (int i = 0; i < 150; ++i)
            sample();
        MenuScreen::Options options;
        options.hasMembership = [] { return false; };
        m_screen = std::make_unique<MenuScreen>(model, m_fixture.theme, [] {}, std::move(options));
        m_screen->resize(400, 700);
        m_screen->show();
        QCoreApplication::processEvents();
    }

    void sample()
    {
        m_down += 800000;
        m_up += 120000;
        m_fixture.connector->counters = TunnelTraffic(m_down, m_up);
        // A fresh handshake keeps the connection's watchdog content.
        m_fixture.connector->handshakeFallback = TunnelHandshake::at(double(platform::Clock::shared().now().toSecsSinceEpoch()));
        m_fixture.advance(2000);
    }

    MenuScreen& screen() { return *m_screen; }

private:
    appmodeltest::Fixture m_fixture;
    qint64 m_down = 0;
    qint64 m_up = 0;
    std::unique_ptr<MenuScreen> m_screen;
};

void BM_PanelTrafficUpdate(benchmark::State& state)
{
    ShownPanel panel;
    for (auto _ : state) {
        panel.sample();
        // Layout, then the window's repaint of the regions the sample marked.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        QCoreApplication::sendPostedEvents();
    }
}
BENCHMARK(BM_PanelTrafficUpdate)->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond);

void BM_PanelFullRepaint(benchmark::State& state)
{
    ShownPanel panel;
    QImage frame(QSize(800, 1400), QImage::Format_ARGB32_Premultiplied);
    frame.setDevicePixelRatio(kRatio);
    for (auto _ : state) {
        panel.sample();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        QCoreApplication::sendPostedEvents();
        panel.screen().render(&frame);
        benchmark::DoNotOptimize(frame.constBits());
    }
}
BENCHMARK(BM_PanelFullRepaint)->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    return runOffscreenBenchmarks<QApplication>(argc, argv);
}
