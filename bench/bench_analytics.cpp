// Cost of reporting on the caller's (GUI) thread, and of writing a batch to disk and to the wire.
#include "AnalyticsManagerImpl.h"
#include "backend/AmplitudeBackend.h"
#include "client/EventEncoder.h"
#include "client/EventQueueFile.h"
#include "client/QueuedAnalyticsClient.h"

#include "platform/Clock.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

using namespace analytics;

namespace {
// A client that keeps its queue in a temporary folder and, on a clock that never moves, never uploads.
AnalyticsClientConfiguration benchConfiguration(const QTemporaryDir& dir, platform::Clock* clock)
{
    AnalyticsClientConfiguration configuration;
    configuration.apiKey = QStringLiteral("00112233445566778899aabbccddeeff");
    configuration.serverUrl = QUrl(QStringLiteral("http://127.0.0.1:9/batch"));
    configuration.storageDirectory = dir.path();
    configuration.clock = clock;
    return configuration;
}
}

// One typed report with four parameters through the facade, the backend and the client: the
// event is encoded, appended to the queue file and queued.
static void BM_EventCallFourParameters(benchmark::State& state)
{
    platform::FakeClock clock;
    std::unique_ptr<QTemporaryDir> dir;
    std::unique_ptr<AnalyticsManagerImpl> manager;
    // The app uploads every 30 events; a fresh client every so often keeps this queue as short.
    auto freshClient = [&] {
        manager.reset();
        dir = std::make_unique<QTemporaryDir>();
        auto client = std::make_unique<QueuedAnalyticsClient>(benchConfiguration(*dir, &clock));
        manager = std::make_unique<AnalyticsManagerImpl>(std::vector<std::shared_ptr<AnalyticsBackend>> {
            std::make_shared<AmplitudeBackend>(std::move(client), AnalyticsPlatform::macos, AnalyticsChannel::macDirect,
                                               AnalyticsFormFactor::desktop)});
    };
    freshClient();
    const QString server = QStringLiteral("de-fra-01.example.net");
    int reported = 0;
    for (auto _ : state) {
        manager->connectionSuccess(AnalyticsProtocol::wireguard, true, server, 840);
        if (++reported % 1000 == 0) {
            state.PauseTiming();
            freshClient();
            state.ResumeTiming();
        }
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_EventCallFourParameters)->Unit(benchmark::kMicrosecond);

// A batch of 100 events: encoding each, rewriting the queue file with them, and building the upload body.
static void BM_SerialiseAndPersistBatch100(benchmark::State& state)
{
    QTemporaryDir dir;
    EventQueueFile file(dir.filePath(QStringLiteral("queue.jsonl")));
    file.open();
    const EventEncoder encoder({});
    const QVariantMap properties {{QStringLiteral("protocol"), QStringLiteral("wireguard")},
                                  {QStringLiteral("stealth"), true},
                                  {QStringLiteral("server"), QStringLiteral("de-fra-01.example.net")},
                                  {QStringLiteral("duration_ms"), qint64(840)}};
    const EventEncoder::Context context {1767268800000, 1767268800000, QStringLiteral("5b0c6f7e-3f5e-4b8a-9d4e-2a1c0e9f8d7b"),
                                         QStringLiteral("3f2b8c1d9e7a6f5b4c3d2e1f0a9b8c7d6e5f4a3b2c1d0e9f8a7b6c5d4e3f2a1b")};
    for (auto _ : state) {
        QList<QByteArray> events;
        events.reserve(100);
        for (int i = 0; i < 100; ++i)
            events.append(encoder.encode(QStringLiteral("connection_success"), properties, std::nullopt, context));
        file.rewrite(events);
        benchmark::DoNotOptimize(EventEncoder::batchBody(QStringLiteral("00112233445566778899aabbccddeeff"), events, events.size()));
    }
}
BENCHMARK(BM_SerialiseAndPersistBatch100)->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
