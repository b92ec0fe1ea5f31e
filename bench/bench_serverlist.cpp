// The server list page as a person sees it: opened in the main window (its root view over the
// window's drifting background, at the window's size) on a private X server. Every figure runs
// until the changed picture has been flushed from the window's backing store and the X server has
// taken it. Measured at 2,000, 10,000 and 50,000 servers:
// - opening the page: made, shown and its first frame on the screen;
// - a keystroke in the search field, from the key event to its rows on the screen, that changes
//   no rows ("Countr" to "Country" and back);
// - a keystroke that changes them (after "Country 1", a "2" and back: at 2,000 servers 1,111 rows
//   shown, then 111; at 50,000, 11,111 and 1,111);
// - one frame of scrolling the full list, 30 points a frame, back to the top at the end;
// - the frames of a jump to the middle and to the end of the list, each checked on the screen to
//   show rows;
// - the memory the open page holds (resident set grown by opening it, in MB).
// The window starts as a returning user's does (What's New already seen), and a page over the main
// page stops the run: the list would be measured under it.
// A keystroke's figure includes a search run off the GUI thread, until its rows are on screen.
// Goals: a keystroke under 8 ms at 2,000 servers and under 16 ms at 50,000; a scroll frame under
// 8 ms; opening under 100 ms; under 30 MB held at 50,000.
#include "OnScreenBenchmarks.h"

#include "MacTheme.h"
#include "main/MainWindow.h"
#include "main/RootView.h"
#include "main/WindowRouting.h"
#include "messages/WhatsNewAnnouncement.h"
#include "servers/ServerListScreen.h"
#include "servers/ServerListScroll.h"
#include "ui/MacSearchField.h"

#include "tests/support/AppModelFixture.h"
#include "tests/support/RecordingAlertPresenter.h"

#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"

#include <QAbstractButton>
#include <QFile>
#include <QKeyEvent>
#include <QScreen>
#include <QScrollBar>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>

#include <unistd.h>

namespace {

using onscreen::presentFrame;

struct Bench {
    appmodeltest::Fixture fixture;
    RecordingAlertPresenter alerts;
    AppModel* model = nullptr;
    std::unique_ptr<MainWindow> window;
    RootView* root = nullptr;
    ServerListScreen* page = nullptr;

    explicit Bench(int servers)
    {
        fixture.catalogue.list.clear();
        for (int i = 0; i < servers; ++i)
            fixture.catalogue.list << appmodeltest::server(QStringLiteral("Country %1").arg(i), QStringLiteral("s%1.test").arg(i));
        model = &fixture.make();
        for (int i = 0; i < 5; ++i)
            model->toggleFavourite(model->servers().at(i * 7));
        // A returning user's start: What's New, seen on an earlier one, would cover the page.
        platform::UserDefaults::standard().set(WhatsNewAnnouncement::seenKey, true);
        model->setIsLoggedIn(true);
        window = std::make_unique<MainWindow>(fixture.theme);
        RootView::Pages pages;
        pages.serverList = [this](RootView::Action onClose) {
            auto* screen = new ServerListScreen(*model, fixture.theme, alerts, [](const QUrl&) {}, std::move(onClose));
            screen->setCornerInsets(window->cornerInsets());
            return screen;
        };
        root = new RootView(*model, fixture.theme, pages, {&alerts, nullptr, [] { return true; }, nullptr});
        window->setRootView(root);
    }

    // The window on the screen with the main page, before the list is opened.
    bool showWindow()
    {
        if (!onscreen::show(*window, window->size()))
            return false;
        // The window's own settling: the measured corner, the main page's first frames.
        for (int i = 0; i < 10; ++i) {
            QCoreApplication::processEvents();
            presentFrame();
        }
        return true;
    }

    // Made, shown over the main page, and its first frame on the screen.
    bool open()
    {
        platform::NotificationCenter::defaultCenter().post(WindowRouting::openServers);
        page = qobject_cast<ServerListScreen*>(root->layer(RootView::Layer::servers));
        presentFrame();
        return page && page->isVisible();
    }

    // Closed by its close button, gone, and the main page's frame on the screen.
    void close()
    {
        page->findChild<QAbstractButton*>(QStringLiteral("serverList.close"))->click();
        page = nullptr;
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        presentFrame();
    }

    // Nothing over the main page that the list would open under.
    bool mainPageUncovered() const
    {
        using Layer = RootView::Layer;
        return root->layer(Layer::main)
            && std::ranges::none_of(std::array {Layer::celebration, Layer::whatsNew, Layer::quantumSafe, Layer::login},
                                    [this](Layer layer) { return root->layer(layer); });
    }

    QScrollBar* bar() const { return page->scrollView()->verticalScrollBar(); }

    // A key pressed and released in the search field, as the window delivers it.
    void key(int key, const QString& text)
    {
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
        QCoreApplication::sendEvent(page->searchField(), &press);
        QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, text);
        QCoreApplication::sendEvent(page->searchField(), &release);
    }

    void type(const QString& text)
    {
        for (const QChar c : text)
            key(c.toUpper().unicode(), QString(c));
        settle();
    }

    // Until a search running off the GUI thread has shown its rows, then the frame.
    void settle()
    {
        while (page->isSearching())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        presentFrame();
    }

    // Whether the picture on the X server shows server rows in the list's part of the window: a
    // run of the rows' light fill across the column, as a row's capsule has.
    bool screenShowsRows() const
    {
        const QImage shot = window->screen()->grabWindow(window->winId()).toImage();
        const qreal scale = shot.devicePixelRatio();
        const QRect list(page->mapTo(window.get(), QPoint(0, 100)), QSize(page->width(), page->height() - 100));
        int rows = 0;
        for (int y = list.top(); y < list.bottom(); y += 2) {
            int run = 0;
            for (int x = list.left(); x < list.right() && run < 100; ++x)
                run = shot.pixelColor(QPoint(int(x * scale), int(y * scale))) == MacTheme::snow() ? run + 1 : 0;
            rows += run >= 100 ? 1 : 0;
        }
        return rows >= 10; // a few lines of each of several rows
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

// The bench with its window shown, or none after reporting why.
std::unique_ptr<Bench> shownBench(benchmark::State& state)
{
    auto bench = std::make_unique<Bench>(int(state.range(0)));
    if (!bench->showWindow()) {
        state.SkipWithError("the window was never exposed");
        return nullptr;
    }
    if (!bench->mainPageUncovered()) {
        state.SkipWithError("a page covers the main page");
        return nullptr;
    }
    return bench;
}

void BM_OpenList(benchmark::State& state)
{
    const std::unique_ptr<Bench> bench = shownBench(state);
    if (!bench)
        return;
    for (auto _ : state) {
        if (!bench->open())
            state.SkipWithError("the page did not open");
        state.PauseTiming();
        bench->close();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_OpenList)->Arg(2000)->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond)->UseRealTime();

// What the open page holds: the resident set grown from before it was first made (the model
// and the window already built) to its first frame and a scroll through a screenful.
void BM_OpenListMemory(benchmark::State& state)
{
    const std::unique_ptr<Bench> bench = shownBench(state);
    if (!bench)
        return;
    double grown = 0;
    for (auto _ : state) {
        const qint64 before = residentBytes();
        if (!bench->open())
            state.SkipWithError("the page did not open");
        bench->bar()->setValue(700);
        presentFrame();
        grown = double(residentBytes() - before) / (1024.0 * 1024.0);
        state.PauseTiming();
        bench->close();
        state.ResumeTiming();
    }
    state.counters["MB"] = grown;
}
BENCHMARK(BM_OpenListMemory)->Arg(2000)->Arg(50000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

// One keystroke and its repaint, alternately typing `extra` after `query` and taking it back.
void keystrokes(benchmark::State& state, const QString& query, const QChar extra, int shownShort, int shownLong)
{
    const std::unique_ptr<Bench> bench = shownBench(state);
    if (!bench || !bench->open()) {
        state.SkipWithError("the page did not open");
        return;
    }
    bench->type(query);
    bool longer = false;
    for (auto _ : state) {
        longer = !longer;
        if (longer)
            bench->key(extra.toUpper().unicode(), QString(extra));
        else
            bench->key(Qt::Key_Backspace, QString());
        bench->settle();
    }
    if (bench->page->shownServerList().size() != (longer ? shownLong : shownShort))
        state.SkipWithError("wrong rows shown");
}

void BM_KeystrokeSameRows(benchmark::State& state)
{
    const int servers = int(state.range(0));
    keystrokes(state, QStringLiteral("Countr"), QLatin1Char('y'), servers, servers);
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
    keystrokes(state, QStringLiteral("Country 1"), QLatin1Char('2'), shown, narrowed);
}
BENCHMARK(BM_KeystrokeChangingRows)->Arg(2000)->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ScrollFrame(benchmark::State& state)
{
    const std::unique_ptr<Bench> bench = shownBench(state);
    if (!bench || !bench->open()) {
        state.SkipWithError("the page did not open");
        return;
    }
    QScrollBar* bar = bench->bar();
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

// A jump to the middle or the end of the list (range(1): 1 or 2 halves) and its frame, then back to
// the top; afterwards the screen must show rows there.
void BM_JumpFrame(benchmark::State& state)
{
    const std::unique_ptr<Bench> bench = shownBench(state);
    if (!bench || !bench->open()) {
        state.SkipWithError("the page did not open");
        return;
    }
    QScrollBar* bar = bench->bar();
    const int target = int(qint64(bar->maximum()) * state.range(1) / 2);
    for (auto _ : state) {
        bar->setValue(target);
        presentFrame();
        state.PauseTiming();
        bar->setValue(0);
        presentFrame();
        state.ResumeTiming();
    }
    bar->setValue(target);
    presentFrame();
    if (!bench->screenShowsRows())
        state.SkipWithError("no rows on the screen");
}
BENCHMARK(BM_JumpFrame)->Args({50000, 1})->Args({50000, 2})->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    return onscreen::runOnScreenBenchmarks<QApplication>(argc, argv);
}
