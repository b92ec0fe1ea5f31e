// The server list page with 2,000 servers in its 400 x 700 point window: one keystroke in the
// search field until the list is laid out and painted again, and one frame of scrolling the full
// list. Goals: a keystroke under 16 ms (the next frame), a scroll frame under 8 ms.
#include "OffscreenBenchmarks.h"

#include "servers/ServerListScreen.h"
#include "ui/MacSearchField.h"
#include "ui/SnapshotScroll.h"

#include "tests/support/AppModelFixture.h"
#include "tests/support/RecordingAlertPresenter.h"

#include <QApplication>
#include <QImage>
#include <QScrollBar>

#include <benchmark/benchmark.h>

namespace {

constexpr int kServers = 2000;

struct Bench {
    appmodeltest::Fixture fixture;
    RecordingAlertPresenter alerts;
    std::unique_ptr<ServerListScreen> page;
    QImage frame {QSize(400, 700), QImage::Format_ARGB32_Premultiplied};

    Bench()
    {
        fixture.catalogue.list.clear();
        for (int i = 0; i < kServers; ++i)
            fixture.catalogue.list << appmodeltest::server(QStringLiteral("Country %1").arg(i), QStringLiteral("s%1.test").arg(i));
        AppModel& model = fixture.make();
        for (int i = 0; i < 5; ++i)
            model.toggleFavourite(model.servers().at(i * 7));
        page = std::make_unique<ServerListScreen>(model, fixture.theme, alerts, [](const QUrl&) {}, [] {});
        page->resize(400, 700);
        page->show();
        settle();
    }
    // What the event loop does before the next frame: lay out, then paint what shows.
    void settle()
    {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        QCoreApplication::sendPostedEvents();
        page->render(&frame);
    }
};

// Typing a "2" after "Country 1" (1,111 rows shown, then 111) and taking it back again.
void BM_SearchKeystroke(benchmark::State& state)
{
    Bench bench;
    bench.page->searchField()->setText(QStringLiteral("Country 1"));
    bench.settle();
    bool longer = false;
    for (auto _ : state) {
        longer = !longer;
        if (longer)
            bench.page->searchField()->insert(QStringLiteral("2"));
        else
            bench.page->searchField()->backspace();
        bench.settle();
    }
    if (bench.page->shownServerRows().size() != (longer ? 111 : 1111))
        state.SkipWithError("wrong rows shown");
}
BENCHMARK(BM_SearchKeystroke)->Unit(benchmark::kMillisecond)->UseRealTime();

// Scrolling the whole list, 30 points a frame, and back from the top at the end.
void BM_ScrollFrame(benchmark::State& state)
{
    Bench bench;
    QScrollBar* bar = bench.page->scrollView()->verticalScrollBar();
    if (bar->maximum() < 100000)
        state.SkipWithError("the list is not laid out");
    int position = 0;
    for (auto _ : state) {
        position = position + 30 > bar->maximum() ? 0 : position + 30;
        bar->setValue(position);
        bench.settle();
    }
}
BENCHMARK(BM_ScrollFrame)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    return runOffscreenBenchmarks<QApplication>(argc, argv);
}
