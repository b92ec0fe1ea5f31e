// Connect overhead and the cost of one handshake-and-traffic query against the simulated tunnel
// provider on loopback. The profile manager's fixed 300 ms wait before a start runs on a fake clock
// and is skipped, so the figures are the controller's and the socket's own cost.
#include "catalogue/ServerDescriptor.h"
#include "connection/TunnelProviderOverride.h"
#include "json/Json.h"
#include "settings/EnvironmentController.h"
#include "settings/KeyChainController.h"
#include "tunnel/VPNConnection.h"
#include "tunnel/WireGuardProtocolsManager.h"

#include "platform/Clock.h"
#include "platform/HostReachability.h"
#include "platform/Keychain.h"
#include "platform/NetworkPathMonitor.h"
#include "platform/TunnelProviderListener.h"
#include "platform/UserDefaults.h"
#include "support/ProviderFixture.h"
#include "support/TestHome.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <benchmark/benchmark.h>

#include <chrono>

namespace {
const QString kBundle = QStringLiteral("com.quenlo.orvel.direct.tunnel");

QString key(char seed)
{
    return QString::fromLatin1(QByteArray(32, seed).toBase64());
}

class AlwaysReachable final : public platform::HostReachability {
public:
    QCoro::Task<bool> isReachable(QString) override { co_return true; }
};

class AlwaysOnline final : public platform::NetworkPathMonitor {
public:
    void start() override {}
    bool isSatisfied() const override { return true; }
};

// A signed-in account in a throw-away home with an in-memory keychain and a fake clock.
struct Environment {
    testbed::TestHome home;
    platform::InMemoryKeychain keychain;
    platform::ScopedFakeClock clock;
    AlwaysReachable reachability;
    AlwaysOnline online;

    Environment()
    {
        TunnelProviderOverride::bundleIdentifier = kBundle;
        TunnelProviderOverride::defaultsSuiteName = QString::fromLatin1(testbed::ProviderFixture::defaultSuite);
        platform::UserDefaults::resetForTesting();
        EnvironmentController::resetForTesting();
        platform::Keychain::setShared(&keychain);
        platform::HostReachability::setShared(&reachability);
        platform::NetworkPathMonitor::setShared(&online);
        EnvironmentController::setUsername(QStringLiteral("bench@example.com"));
        EnvironmentController::setVPNConnectionType(VPNConnectionType::wireguard);
        const QByteArray parameters = QStringLiteral(R"({"status":"success",
            "obfs":{"port":51820,"jc":4,"jmin":40,"jmax":70,"s1":15,"s2":68,"h1":1,"h2":2,"h3":3,"h4":4,
                    "dns1":"10.1.0.1","dns2":"10.1.0.2","psk":"%1"},
            "optm":{"port":443,"jc":1,"jmin":2,"jmax":3,"dns1":"10.2.0.1","dns2":"10.2.0.2"}})")
                                          .arg(key('p'))
                                          .toUtf8();
        KeyChainController::saveConfig(json::decode<VPNProtocolParameters>(parameters).value());
        KeyChainController::saveCryptoIds({{QStringLiteral("c0"), key('a'), QStringLiteral("10.8.0.2/32")}});
        KeyChainController::saveObfsIds({{QStringLiteral("o0"), key('c'), QStringLiteral("10.64.0.9/32")}});
    }
    ~Environment()
    {
        platform::UserDefaults::resetForTesting(); // written while the home is still there
        platform::NEPreferences::resetSessionsForTesting();
        platform::NetworkPathMonitor::setShared(nullptr);
        platform::HostReachability::setShared(nullptr);
        platform::Keychain::setShared(nullptr);
    }

    // Runs the event loop until done, letting fake time follow so the start's wait passes at once.
    void pump(const std::function<bool()>& done)
    {
        QElapsedTimer guard;
        guard.start();
        while (!done() && guard.elapsed() < 5000) {
            // Only the start's own wait is skipped; the session's longer time-outs stay ahead.
            const qint64 next = clock.clock.nextDueInMs();
            if (next >= 0 && next <= WireGuardProtocolsManager::startDelayMs)
                clock.clock.advance(std::chrono::milliseconds(next));
            QCoreApplication::processEvents(QEventLoop::AllEvents);
        }
    }
};

std::shared_ptr<const Server> germany()
{
    return std::make_shared<ServerDescriptor>(QStringLiteral("Germany"), QStringLiteral("de1.example.net"),
                                              QStringLiteral("de"), QStringLiteral("de1"), false, key('s'));
}

std::shared_ptr<const Server> denmark()
{
    return std::make_shared<ServerDescriptor>(QStringLiteral("Denmark"), QStringLiteral("dk1.example.net"),
                                              QStringLiteral("dk"), QStringLiteral("dk1"), false, key('t'));
}

// From connect() to the provider reading the start message. The provider end is the listener the
// simulated provider uses, in this process, so the moment of receipt can be taken exactly.
// Connecting to the same server again leaves the profile as it is; switching servers rewrites it.
void connectUntilProviderHasStart(benchmark::State& state, bool switchServers)
{
    Environment env;
    platform::TunnelProviderListener provider;
    QString error;
    if (!provider.listen(kBundle, &error)) {
        state.SkipWithError(qPrintable(error));
        return;
    }
    std::chrono::steady_clock::time_point received;
    bool started = false;
    provider.setCommandHandler([&](quint64 client, const platform::TunnelProviderWire::Command& command) {
        using Kind = platform::TunnelProviderWire::Command::Kind;
        platform::TunnelProviderWire::Event status;
        if (command.kind == Kind::Start) {
            received = std::chrono::steady_clock::now();
            started = true;
            status.status = platform::NEVPNStatus::Connected;
        } else if (command.kind == Kind::Stop) {
            status.status = platform::NEVPNStatus::Disconnected;
        } else {
            return;
        }
        provider.send(client, status);
    });
    VPNConnection connection;
    const std::shared_ptr<const Server> servers[2] = {germany(), denmark()};
    int next = 0;
    for (auto _ : state) {
        started = false;
        const auto& server = servers[next];
        if (switchServers)
            next = 1 - next;
        const auto begin = std::chrono::steady_clock::now();
        connection.connect(server, [] {}, [](std::optional<OrvelError>) {});
        env.pump([&] { return started; });
        state.SetIterationTime(std::chrono::duration<double>(received - begin).count());
        connection.disconnect(nullptr);
        env.pump([&] { return connection.status() == VPNConnectionStatus::disconnected; });
    }
}
void BM_ConnectUntilProviderHasStart(benchmark::State& state)
{
    connectUntilProviderHasStart(state, false);
}
BENCHMARK(BM_ConnectUntilProviderHasStart)->UseManualTime()->Unit(benchmark::kMicrosecond);

void BM_SwitchServerUntilProviderHasStart(benchmark::State& state)
{
    connectUntilProviderHasStart(state, true);
}
BENCHMARK(BM_SwitchServerUntilProviderHasStart)->UseManualTime()->Unit(benchmark::kMicrosecond);

// From connect() to the success closure, with the simulated provider as its own process
// (no handshake delay): the whole round trip through the socket and both event loops.
void BM_ConnectUntilConnected(benchmark::State& state)
{
    Environment env;
    testbed::ProviderFixture provider;
    testbed::ProviderFixture::Script script;
    script.handshakeMs = 0;
    if (!provider.start(script)) {
        state.SkipWithError(qPrintable(provider.startError()));
        return;
    }
    VPNConnection connection;
    const auto server = germany();
    for (auto _ : state) {
        bool connected = false;
        const auto begin = std::chrono::steady_clock::now();
        connection.connect(server, [&] { connected = true; }, [](std::optional<OrvelError>) {});
        env.pump([&] { return connected; });
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count());
        connection.disconnect(nullptr);
        env.pump([&] { return connection.status() == VPNConnectionStatus::disconnected; });
    }
}
BENCHMARK(BM_ConnectUntilConnected)->UseManualTime()->Unit(benchmark::kMicrosecond);

// One handshake-and-traffic query to the connected simulated provider: the one-byte message, its
// reply (handshake time and byte counters) and the parse.
void BM_HandshakeAndTrafficQuery(benchmark::State& state)
{
    Environment env;
    testbed::ProviderFixture provider;
    if (!provider.start()) {
        state.SkipWithError(qPrintable(provider.startError()));
        return;
    }
    VPNConnection connection;
    bool connected = false;
    connection.connect(germany(), [&] { connected = true; }, [](std::optional<OrvelError>) {});
    env.pump([&] { return connected; });
    if (!connected) {
        state.SkipWithError("the tunnel did not come up");
        return;
    }
    for (auto _ : state) {
        bool done = false;
        auto query = [&]() -> QCoro::Task<> {
            const TunnelHandshake handshake = co_await connection.lastHandshake();
            benchmark::DoNotOptimize(handshake.kind());
            done = true;
        };
        const auto begin = std::chrono::steady_clock::now();
        auto running = query();
        while (!done)
            QCoreApplication::processEvents(QEventLoop::AllEvents);
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count());
    }
}
BENCHMARK(BM_HandshakeAndTrafficQuery)->UseManualTime()->Unit(benchmark::kMicrosecond);
}

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
