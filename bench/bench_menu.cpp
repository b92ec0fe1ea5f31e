// The menu's protection tab while connected, in windows on a display with two device pixels per
// point, each frame drawn, flushed and taken by the X server: one traffic chart frame with a full
// 300 s history at the card's size, and the panel (400 x 700) laid out and repainted after one
// traffic sample, as the 2 s traffic watch does. Goals: a chart frame under 1 ms (it draws up to
// 30 times a second), the panel's repaint on a traffic update under 4 ms. The whole panel painted
// over (as when it opens) is measured beside it.
#include "OnScreenBenchmarks.h"

#include "app/MenuExtras.h"
#include "menu/MenuScreen.h"
#include "menu/TrafficChart.h"

#include "tests/support/AppModelFixture.h"

#include "platform/Clock.h"

#include <QApplication>
#include <QPainter>

#include <benchmark/benchmark.h>

#include <memory>

namespace {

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
    const TrafficChart::Inputs inputs {fullHistory(400000), fullHistory(60000), MacTheme::green(), MacTheme::blue(),
                                       MacTheme::indigo(), size};
    onscreen::PictureWindow window(Qt::white, [&inputs](QPainter& painter, double now) { TrafficChart::draw(painter, inputs, now); });
    if (!onscreen::show(window, size.toSize()))
        state.SkipWithError("the window was never exposed");
    double now = kNow;
    for (auto _ : state) {
        window.frame(now);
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
    chart.setHistories(fullHistory(400000, now), fullHistory(60000, now));
    if (!onscreen::show(chart, QSize(336, 52)))
        state.SkipWithError("the window was never exposed");
    for (auto _ : state) {
        clock.clock.advance(std::chrono::milliseconds(33));
        chart.update();
        onscreen::presentFrame();
    }
}
BENCHMARK(BM_ChartGlideFrame)->MeasureProcessCPUTime()->Unit(benchmark::kMicrosecond);

// The panel on its protection tab, connected with five minutes of traffic, shown in its window.
// Each pass takes one more sample (the model publishes the new histories); then either the window
// repaints what the sample changed, or the whole panel is painted, and the frame goes to the screen.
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
        m_shown = onscreen::show(*m_screen, QSize(400, 700));
    }

    bool isShown() const { return m_shown; }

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
    bool m_shown = false;
};

void BM_PanelTrafficUpdate(benchmark::State& state)
{
    ShownPanel panel;
    if (!panel.isShown())
        state.SkipWithError("the window was never exposed");
    for (auto _ : state) {
        panel.sample();
        // Layout, then the window's repaint of the regions the sample marked.
        onscreen::presentFrame();
    }
}
BENCHMARK(BM_PanelTrafficUpdate)->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond);

void BM_PanelFullRepaint(benchmark::State& state)
{
    ShownPanel panel;
    if (!panel.isShown())
        state.SkipWithError("the window was never exposed");
    for (auto _ : state) {
        panel.sample();
        panel.screen().update();
        onscreen::presentFrame();
    }
}
BENCHMARK(BM_PanelFullRepaint)->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    return onscreen::runOnScreenBenchmarks<QApplication>(argc, argv);
}
