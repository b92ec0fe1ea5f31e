// The server list page in a real window of its own (400 x 700 points) on a private X server, as a
// person sees it: every figure runs until the changed picture has been flushed from the window's
// backing store and the X server has taken it. Measured at 2,000, 10,000 and 50,000 servers:
// - opening the page: made, shown and its first frame on the screen;
// - a keystroke in the search field that changes no rows ("Countr" to "Country" and back);
// - a keystroke that changes them (after "Country 1", a "2" and back: at 2,000 servers 1,111 rows
//   shown, then 111; at 50,000, 11,111 and 1,111);
// - one frame of scrolling the full list, 30 points a frame, back to the top at the end;
// - the memory the open page holds (resident set grown by opening it, in MB).
// A keystroke's figure includes a search run off the GUI thread, until its rows are on screen.
// Goals: a keystroke under 8 ms at 2,000 servers and under 16 ms at 50,000; a scroll frame under
// 8 ms; opening under 100 ms; under 30 MB held at 50,000.
#include "OffscreenBenchmarks.h"
#include "XvfbServer.h"

#include "servers/ServerListScreen.h"
#include "ui/MacSearchField.h"
#include "ui/SnapshotScroll.h"

#include "tests/support/AppModelFixture.h"
#include "tests/support/RecordingAlertPresenter.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QScrollBar>
#include <QWindow>

#include <benchmark/benchmark.h>
#include <xcb/xcb.h>

#include <cstdio>
#include <cstdlib>
#include <unistd.h>

namespace {

// What the event loop does before the next frame: lay out, then paint what changed and flush it
// from the backing store; then a round trip, so the X server has drawn what was sent before it.
void presentFrame()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    QCoreApplication::sendPostedEvents();
    auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t* connection = x11->connection();
    std::free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
}

struct Bench {
    appmodeltest::Fixture fixture;
    RecordingAlertPresenter alerts;
    AppModel* model = nullptr;
    std::unique_ptr<ServerListScreen> page;

    explicit Bench(int servers)
    {
        fixture.catalogue.list.clear();
        for (int i = 0; i < servers; ++i)
            fixture.catalogue.list << appmodeltest::server(QStringLiteral("Country %1").arg(i), QStringLiteral("s%1.test").arg(i));
        model = &fixture.make();
        for (int i = 0; i < 5; ++i)
            model->toggleFavourite(model->servers().at(i * 7));
    }

    // Made, shown in its window, and its first frame on the screen.
    bool open()
    {
        page = std::make_unique<ServerListScreen>(*model, fixture.theme, alerts, [](const QUrl&) {}, [] {});
        page->resize(400, 700);
        page->show();
        QElapsedTimer waited;
        waited.start();
        while (!page->windowHandle()->isExposed() && waited.elapsed() < 5000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        presentFrame();
        return page->windowHandle()->isExposed();
    }

    void type(const QString& text)
    {
        for (const QChar c : text)
            page->searchField()->insert(QString(c));
        settle();
    }

    // Until a search running off the GUI thread has shown its rows, then the frame.
    void settle()
    {
        while (page->isSearching())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        presentFrame();
    }
};

// The process's resident set, in bytes.
qint64 residentBytes()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.value(1).toLongLong() * ::sysconf(_SC_PAGESIZE);
}

void BM_OpenList(benchmark::State& state)
{
    Bench bench(int(state.range(0)));
    for (auto _ : state) {
        if (!bench.open())
            state.SkipWithError("the window was never exposed");
        state.PauseTiming();
        bench.page.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_OpenList)->Arg(2000)->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond)->UseRealTime();

// What the open page holds: the resident set grown from before it was first made (the model
// already built) to its first frame and a scroll through a screenful.
void BM_OpenListMemory(benchmark::State& state)
{
    Bench bench(int(state.range(0)));
    double grown = 0;
    for (auto _ : state) {
        const qint64 before = residentBytes();
        if (!bench.open())
            state.SkipWithError("the window was never exposed");
        bench.page->scrollView()->verticalScrollBar()->setValue(700);
        presentFrame();
        grown = double(residentBytes() - before) / (1024.0 * 1024.0);
        state.PauseTiming();
        bench.page.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        state.ResumeTiming();
    }
    state.counters["MB"] = grown;
}
BENCHMARK(BM_OpenListMemory)->Arg(2000)->Arg(50000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

// One keystroke and its repaint, alternately typing `extra` after `query` and taking it back.
void keystrokes(benchmark::State& state, const QString& query, const QString& extra, int shownShort, int shownLong)
{
    Bench bench(int(state.range(0)));
    if (!bench.open()) {
        state.SkipWithError("the window was never exposed");
        return;
    }
    bench.type(query);
    bool longer = false;
    for (auto _ : state) {
        longer = !longer;
        if (longer)
            bench.page->searchField()->insert(extra);
        else
            bench.page->searchField()->backspace();
        bench.settle();
    }
    if (bench.page->shownServerList().size() != (longer ? shownLong : shownShort))
        state.SkipWithError("wrong rows shown");
}

void BM_KeystrokeSameRows(benchmark::State& state)
{
    const int servers = int(state.range(0));
    keystrokes(state, QStringLiteral("Countr"), QStringLiteral("y"), servers, servers);
}
BENCHMARK(BM_KeystrokeSameRows)->Arg(2000)->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_KeystrokeChangingRows(benchmark::State& state)
{
    const int servers = int(state.range(0));
    // "Country 1" shows 1, 10-19, 100-199, ...; the "2" after it keeps 12, 120-129, 1200-1299, ...
    int shown = 0, narrowed = 0;
    for (int i = 0; i < servers; ++i) {
        const QString number = QString::number(i);
        shown += number.startsWith(QLatin1Char('1')) ? 1 : 0;
        narrowed += number.startsWith(QLatin1String("12")) ? 1 : 0;
    }
    keystrokes(state, QStringLiteral("Country 1"), QStringLiteral("2"), shown, narrowed);
}
BENCHMARK(BM_KeystrokeChangingRows)->Arg(2000)->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ScrollFrame(benchmark::State& state)
{
    Bench bench(int(state.range(0)));
    if (!bench.open()) {
        state.SkipWithError("the window was never exposed");
        return;
    }
    QScrollBar* bar = bench.page->scrollView()->verticalScrollBar();
    if (bar->maximum() < 100000)
        state.SkipWithError("the list is not laid out");
    int position = 0;
    for (auto _ : state) {
        position = position + 30 > bar->maximum() ? 0 : position + 30;
        bar->setValue(position);
        presentFrame();
    }
}
BENCHMARK(BM_ScrollFrame)->Arg(2000)->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    XvfbServer display;
    QString error;
    if (!display.start(&error)) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 1;
    }
    qputenv("DISPLAY", display.name());
    qputenv("QT_QPA_PLATFORM", "xcb");
    return runQtBenchmarks<QApplication>(argc, argv);
}
