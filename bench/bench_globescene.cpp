// One full frame of the globe scene (400 x 700 points) at both levels of detail, with every server
// place, the badges and the connected cord, and the cord's breathing root: each in a window on a
// display with two device pixels per point, drawn, flushed and taken by the X server. Besides: the
// idle cost of a hidden scene, and renders of the scene for a look (PNG files under the build tree).
#include "OnScreenBenchmarks.h"

#include "world/GlobeGeography.h"
#include "globe/GlobePlace.h"
#include "globe/GlobeScene.h"
#include "raster/HaloBreath.h"
#include "globe/TunnelCordView.h"

#include "platform/Clock.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QPainter>

#include <benchmark/benchmark.h>

#include <cstdio>

namespace {

const QString flagBase = QStringLiteral("https://cdn.example.com/flags/");

// A server in every country the tables place, in the catalogue's way: title and flag.
QList<GlobePlace> everyPlace()
{
    QList<ServerRow> rows;
    const auto& countries = GlobeGeography::countries();
    QStringList names = countries.keys();
    names.sort();
    int n = 0;
    for (const QString& name : names) {
        const QString address = QStringLiteral("srv%1.example.net").arg(++n);
        rows.append({ServerDescriptor(QString(name).replace(u'_', u' '), address, flagBase + name + ".png", address, false),
                     n % 9 == 0});
    }
    return GlobePlaces::places(rows, {});
}

GlobeScene::Inputs scene(double latitude, double longitude, double zoom, bool dark, ConnectionState state)
{
    static const QList<GlobePlace> places = everyPlace();
    GlobeScene::Inputs in;
    in.latitude = latitude;
    in.longitude = longitude;
    in.zoom = zoom;
    in.area = QRectF(0, 0, 400, 520);
    in.centre = QPointF(200, 250);
    in.radius = 165;
    in.shield = QRectF(155, 570, 90, 90);
    in.places = places;
    // The home place: the one nearest the view's centre, so it faces the viewer.
    const GlobeVector middle = GlobeVector::fromCoordinate(latitude + 8, longitude - 6);
    const GlobePlace* home = &places.first();
    for (const GlobePlace& place : places) {
        if (place.pin.place.dot(middle) > home->pin.place.dot(middle))
            home = &place;
    }
    in.selected = home->id();
    in.state = state;
    in.isDark = dark;
    return in;
}

// A render for a look: the scene drawn over the page's colour into one image kept from render to
// render.
QImage frame(const GlobeScene::Inputs& in, double t, GlobeScene::Motion& motion)
{
    static QImage image(800, 1400, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(2);
    image.fill(in.isDark ? QColor(11, 16, 48) : QColor(255, 255, 255));
    {
        QPainter painter(&image);
        GlobeScene::draw(painter, in, QSizeF(400, 700), t, motion);
    }
    return image;
}

void BM_GlobeFrame(benchmark::State& state)
{
    const double zoom = double(state.range(0)) / 100;
    GlobeScene::Inputs in = scene(45, 10, zoom, true, ConnectionState::connected);
    platform::FakeClock clock;
    GlobeScene view(nullptr, &clock);
    view.setInputs(in);
    if (!onscreen::show(view, QSize(400, 700)))
        state.SkipWithError("the window was never exposed");
    for (auto _ : state) {
        clock.advance(std::chrono::milliseconds(33));
        in.longitude += 0.2; // the globe turning: every frame projects afresh
        view.setInputs(in);
        onscreen::presentFrame();
    }
    state.counters["fine_dots"] = zoom >= GlobeScene::kFineDotsZoom;
    state.counters["coasts"] = zoom >= GlobeScene::kCoastsZoom;
    state.counters["places"] = double(in.places.size());
}
BENCHMARK(BM_GlobeFrame)->Arg(100)->Arg(179)->Arg(219)->Arg(260)->Arg(600)->Unit(benchmark::kMillisecond);

// A resting cord on the main screen (the 180-point shield) as its root breathes: each frame
// moves the root's edge by more than half a device pixel, so the root's part of the kept cord
// layer is composed again and the cord drawn.
void BM_CordBreath(benchmark::State& state)
{
    TunnelCordView cord;
    cord.shield = QRectF(110, 291, 180, 180);
    cord.server = QPointF(250, 120);
    cord.serverShowsFlag = true;
    TunnelCordView::Motion motion;
    onscreen::PictureWindow window(QColor(11, 16, 48), [&](QPainter& painter, double t) {
        benchmark::DoNotOptimize(TunnelCordView::draw(painter, cord, t, false, motion));
    });
    if (!onscreen::show(window, QSize(400, 700)))
        state.SkipWithError("the window was never exposed");
    double t = 1000;
    for (auto _ : state) {
        t += HaloBreath::kPeriod / 2; // the bottom and the top of a breath in turn
        window.frame(t);
    }
}
BENCHMARK(BM_CordBreath)->Unit(benchmark::kMillisecond);

void writeRenders()
{
    const QString folder = QStringLiteral(GLOBE_RENDERS_DIR);
    QDir().mkpath(folder);
    struct View {
        const char* name;
        double latitude, longitude;
    };
    const View views[] = {{"europe", 45, 10}, {"americas", 25, -85}, {"asia", 25, 100}};
    for (const bool dark : {false, true}) {
        const char* scheme = dark ? "dark" : "light";
        for (const View& view : views) {
            for (const double zoom : {1.0, 2.6}) {
                GlobeScene::Motion motion;
                const QImage image = frame(scene(view.latitude, view.longitude, zoom, dark, ConnectionState::connected), 1000, motion);
                image.save(QStringLiteral("%1/globe-%2-%3-zoom%4.png").arg(folder, view.name, scheme).arg(zoom));
            }
        }
        // The cord while connecting, and as the connection comes up (the green fill half-way).
        GlobeScene::Motion motion;
        GlobeScene::Inputs in = scene(45, 10, 1.4, dark, ConnectionState::connecting);
        frame(in, 1000, motion).save(QStringLiteral("%1/cord-%2-connecting.png").arg(folder, scheme));
        in.state = ConnectionState::connected;
        frame(in, 1000.1, motion); // the connection comes up: the fill starts
        frame(in, 1000.5, motion).save(QStringLiteral("%1/cord-%2-connected-filling.png").arg(folder, scheme));
        frame(in, 1002, motion).save(QStringLiteral("%1/cord-%2-connected.png").arg(folder, scheme));
        GlobeScene::Inputs hovered = scene(45, 10, 1.4, dark, ConnectionState::connected);
        hovered.hovered = hovered.places[hovered.places.size() / 3].id();
        GlobeScene::Motion fresh;
        frame(hovered, 1000, fresh).save(QStringLiteral("%1/hover-%2.png").arg(folder, scheme));
    }
    std::printf("renders written to %s\n", qPrintable(folder));
}

// The hidden scene's wake-ups: a scene with a live cord in a hidden window, for one second.
void reportHiddenIdle()
{
    QWidget window;
    window.resize(400, 700);
    auto* view = new GlobeScene(&window);
    view->resize(400, 700);
    view->setInputs(scene(45, 10, 1.4, true, ConnectionState::connected));
    window.show();
    window.hide();
    int ticks = 0;
    QObject::connect(&view->ticker(), &design::Ticker::tick, [&] { ++ticks; });
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < 1000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    std::printf("hidden scene: %d frame wake-ups in 1 s (ticking: %s)\n", ticks, view->ticker().isTicking() ? "yes" : "no");
}

} // namespace

int main(int argc, char** argv)
{
    const std::unique_ptr<XvfbServer> display = onscreen::useScreen();
    if (!display)
        return 1;
    QApplication app(argc, argv);
    std::printf("level of detail: coarse dots below zoom %.2f, fine from it; coasts from zoom %.2f (fully drawn from %.2f); "
                "server badges above zoom 1.05\n",
                GlobeScene::kFineDotsZoom, GlobeScene::kCoastsZoom, GlobeScene::kCoastsZoom + 0.8);
    writeRenders();
    reportHiddenIdle();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
