// The globe's world tables and its per-frame dot projection.
#include "world/GlobeGeography.h"
#include "globe/GlobeProjection.h"

#include <QByteArray>
#include <QFile>
#include <QRectF>

#include <benchmark/benchmark.h>

#include <vector>

namespace {

QByteArray tableText(const char* name)
{
    QFile file(QStringLiteral(":/globe/") + QLatin1String(name));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

std::string_view view(const QByteArray& bytes) { return {bytes.constData(), size_t(bytes.size())}; }

// First use of every table: read the six texts from the resources and parse them.
void BM_ParseAllTables(benchmark::State& state)
{
    GlobeGeography::cities(); // registers the resource; not part of the measure
    size_t items = 0;
    for (auto _ : state) {
        const auto countries = GlobeGeography::parseCountries(view(tableText("countries.txt")));
        const auto cities = GlobeGeography::parseCities(view(tableText("cities.txt")));
        const auto aliases = GlobeGeography::parseAliases(view(tableText("aliases.txt")));
        const auto coarse = GlobeGeography::dotsFromBitmap(view(tableText("land-coarse.txt")));
        const auto fine = GlobeGeography::dotsFromRuns(view(tableText("land-fine.txt")));
        const auto coasts = GlobeGeography::parseCoasts(view(tableText("coasts.txt")));
        items = size_t(countries.size() + cities.size() + aliases.size() + coarse.size() + fine.size() + coasts.size());
        benchmark::DoNotOptimize(items);
    }
    state.counters["countries"] = double(GlobeGeography::countries().size());
    state.counters["coarse_dots"] = double(GlobeGeography::coarseLand().size());
    state.counters["fine_dots"] = double(GlobeGeography::fineLand().size());
    state.counters["coasts"] = double(GlobeGeography::coasts().size());
    double points = 0;
    for (const auto& line : GlobeGeography::coasts())
        points += double(line.size());
    state.counters["coast_points"] = points;
}
BENCHMARK(BM_ParseAllTables)->Unit(benchmark::kMillisecond);

// One frame at the fine level of detail: depth test first (back-face culling), then the screen
// point and the canvas test, as the scene does for every dot.
void BM_ProjectAndCullFineLand(benchmark::State& state)
{
    const auto& dots = GlobeGeography::fineLand();
    const QRectF canvas = QRectF(0, 0, 400, 303).adjusted(-4, -4, 4, 4);
    struct Visible {
        QPointF point;
        double depth;
    };
    std::vector<Visible> visible;
    visible.reserve(size_t(dots.size()));
    double longitude = 10;
    for (auto _ : state) {
        const GlobeProjection camera{30, longitude, 106 * 2.5, QPointF(200, 140)};
        const auto frame = camera.frame();
        visible.clear();
        for (const GlobeVector& dot : dots) {
            const double depth = frame.depth(dot);
            if (depth <= 0.02)
                continue;
            const QPointF point = frame.screen(dot);
            if (canvas.contains(point))
                visible.push_back({point, depth});
        }
        benchmark::DoNotOptimize(visible.data());
        longitude += 0.5;
    }
    state.counters["dots"] = double(dots.size());
    state.counters["visible_last_frame"] = double(visible.size());
}
BENCHMARK(BM_ProjectAndCullFineLand)->Unit(benchmark::kMicrosecond);

}

BENCHMARK_MAIN();
