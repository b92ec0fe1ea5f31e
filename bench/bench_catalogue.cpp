// The catalogue's load path on a large signed-in list: decode, filter and sort a v3 reply of
// 2,000 servers, and write the cache; each next to its baseline (the bare JSON parse of the same
// bytes, and a plain atomic write of the same cache bytes).
#include "catalogue/ServerListResponse.h"
#include "catalogue/ServerManager.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSaveFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

constexpr int kServers = 2000;

// A realistic reply: places in no order, some connect IPs and spare modes, and a few entries the
// signed-in filter drops.
QByteArray v3Reply()
{
    // Built on the first call and kept, so the parse and decode benchmarks read identical bytes
    // and their times can be compared.
    static const QByteArray bytes = [] {
        QJsonArray servers;
        for (int i = 0; i < kServers; ++i) {
            // 7919 shares no factor with 2,000, so each place from 0 to 1999 comes up exactly
            // once, in scattered order: i = 1 gives 1919, i = 2 gives 1838. A server count that is
            // a multiple of 7919 would make every place 0.
            const int place = (i * 7919) % kServers;
            QJsonObject server {
                {QStringLiteral("title"), QStringLiteral("Country %1 - City %2").arg(place % 97).arg(place)},
                {QStringLiteral("address"), i % 50 == 0 ? QStringLiteral("node-%1.server").arg(i) : QStringLiteral("s%1.orvel.test").arg(i)},
                {QStringLiteral("flag"), QStringLiteral("https://cdn.orvel.test/flags/m/Country_%1.png").arg(place % 97)},
                {QStringLiteral("remoteid"), QStringLiteral("vpn.orvel.test")},
                {QStringLiteral("wgpubkey"), QStringLiteral("%1AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA=").arg(i % 1000, 3, 10, QLatin1Char('0'))},
            };
            // The index is spread over the last three octets, so no two servers share an IP: i =
            // 1998 gives 10.0.7.206.
            if (i % 3 == 0)
                server.insert(QStringLiteral("ip"), QStringLiteral("10.%1.%2.%3").arg(i / 65536).arg((i / 256) % 256).arg(i % 256));
            if (i % 100 == 0)
                server.insert(QStringLiteral("spare"), QStringLiteral("first"));
            // Entry 5 has the address s5.orvel.test, the one the reply names below as its default
            // server, so both marks agree.
            if (i == 5)
                server.insert(QStringLiteral("isDefault"), true);
            servers.append(server);
        }
        QJsonObject reply {{QStringLiteral("servers"), servers}, {QStringLiteral("defaultserver"), QStringLiteral("s5.orvel.test")}};
        return QJsonDocument(reply).toJson(QJsonDocument::Compact);
    }();
    return bytes;
}

QList<ServerDescriptor> decodedList()
{
    // value() relies on the decode succeeding, so a change to the reply's fields must still suit
    // the decoder.
    return ServerDescriptor::sortedByCountry(json::decode<ServerListV3Response>(v3Reply()).value().servers);
}

void BM_JsonParseOnly(benchmark::State& state)
{
    const QByteArray bytes = v3Reply();
    for (auto _ : state) {
        QJsonDocument document = QJsonDocument::fromJson(bytes);
        benchmark::DoNotOptimize(document);
    }
    state.SetBytesProcessed(state.iterations() * bytes.size());
}

void BM_DecodeFilterSort(benchmark::State& state)
{
    const QByteArray bytes = v3Reply();
    for (auto _ : state) {
        Result<ServerListV3Response, json::DecodingError> reply = json::decode<ServerListV3Response>(bytes);
        // Moved out of the result, so the sort works on this pass's own list and each pass starts
        // again from the reply's order.
        QList<ServerDescriptor> servers = std::move(reply).value().servers;
        ServerDescriptor::sortByCountry(servers);
        benchmark::DoNotOptimize(servers);
    }
    state.SetBytesProcessed(state.iterations() * bytes.size());
    // Counted by a separate decode after the timed loop: the servers left once the filter has run,
    // not the number in the reply.
    state.counters["servers"] = double(decodedList().size());
}

void BM_CacheWrite(benchmark::State& state)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(ServerManager::cacheFileName);
    const QList<ServerDescriptor> servers = decodedList();
    for (auto _ : state)
        benchmark::DoNotOptimize(ServerManager::writeCache(path, servers, QStringLiteral("s5.orvel.test")));
}

void BM_SaveFileSameBytes(benchmark::State& state)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(ServerManager::cacheFileName);
    // The real writer makes the file first, so the baseline writes exactly the bytes the cache
    // holds.
    ServerManager::writeCache(path, decodedList(), QStringLiteral("s5.orvel.test"));
    QFile written(path);
    written.open(QIODevice::ReadOnly);
    const QByteArray bytes = written.readAll();
    for (auto _ : state) {
        // A new object each pass, as commit() ends a save: QSaveFile writes a temporary file and
        // renames it over the path, and that rename is part of the time.
        QSaveFile file(path);
        file.open(QIODevice::WriteOnly);
        file.write(bytes);
        benchmark::DoNotOptimize(file.commit());
    }
    state.SetBytesProcessed(state.iterations() * bytes.size());
}

} // namespace

BENCHMARK(BM_JsonParseOnly)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DecodeFilterSort)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CacheWrite)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SaveFileSameBytes)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
