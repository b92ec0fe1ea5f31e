#pragma once
// Stand-ins the shell's tests run the central model over: a connector whose tunnel the test
// moves by hand, a catalogue that never reaches a service, and model services that answer at once.

#include "MacTheme.h"
#include "app/AppModel.h"

#include <ColorSchemeManager.h>
#include <catalogue/BundledServerList.h>
#include <catalogue/ServerListService.h>
#include <catalogue/ServerManager.h>
#include <platform/UserDefaults.h>
#include <tunnel/VPNConnecting.h>

#include <support/TestHome.h>

#include <memory>

class FakeConnector final : public VPNConnecting {
public:
    struct Log {
        int connects = 0;
        int disconnects = 0;
    };

    // Shared so a test keeps reading it after the model took the connector.
    std::shared_ptr<Log> log = std::make_shared<Log>();
    std::shared_ptr<VPNConnectionStatus> tunnel = std::make_shared<VPNConnectionStatus>(VPNConnectionStatus::disconnected);
    // Whether the tunnel reports down as soon as it is told to stop.
    std::shared_ptr<bool> goesDown = std::make_shared<bool>(true);
    std::shared_ptr<bool> onDemand = std::make_shared<bool>(false);

    VPNConnectionStatus status() const override { return *tunnel; }
    void connect(std::shared_ptr<const Server>, Success, Failure) override { ++log->connects; }
    void disconnect(std::function<void()> completion) override
    {
        ++log->disconnects;
        if (*goesDown) {
            *tunnel = VPNConnectionStatus::disconnected;
            if (completion)
                completion();
        }
    }
    void changeVpnOnDemand(std::function<void(bool)> completion) override
    {
        *onDemand = !*onDemand;
        if (completion)
            completion(*onDemand);
    }
    std::optional<bool> stateVpnOnDemand() override { return *onDemand; }
    QCoro::Task<Result<std::optional<QString>>> fetchServerAddress() override
    {
        co_return Result<std::optional<QString>>(std::optional<QString>());
    }
};

class OfflineServerList final : public ServerListService {
public:
    QCoro::Task<SignedInAnswer> serversListV3(QString, QString) override
    {
        SignedInAnswer answer;
        answer.kind = SignedInAnswer::Kind::noConnection;
        co_return answer;
    }
    QCoro::Task<std::optional<QList<ServerDescriptor>>> serversList() override { co_return std::nullopt; }
    QCoro::Task<Result<ServerConfig, OrvelError>> firstLaunchServers() override
    {
        co_return Result<ServerConfig, OrvelError>(OrvelError {QStringLiteral("test"), 1, QStringLiteral("offline")});
    }
};

inline ServerManager::Configuration offlineCatalogue()
{
    ServerManager::Configuration configuration;
    configuration.defaults = &platform::UserDefaults::standard();
    configuration.loadsServerListOnInit = false;
    configuration.seedServers = BundledServerList::parse(BundledServerList::text());
    configuration.publishesEndpoints = false;
    configuration.service = std::make_shared<OfflineServerList>();
    return configuration;
}

// One home for a whole test run, since the settings suites are opened once per process; each
// test starts from empty standard defaults (clearStandardDefaults).
struct ShellTestHome {
    ShellTestHome() { platform::UserDefaults::resetForTesting(); }
    ~ShellTestHome() { platform::UserDefaults::resetForTesting(); }
    testbed::TestHome home;
};

inline void clearStandardDefaults()
{
    auto& defaults = platform::UserDefaults::standard();
    for (const QString& key : defaults.keys())
        defaults.remove(key);
}

// The first-launch network preferences belong to the model's own tests; the shell's start as if
// they were applied by an earlier run.
inline void markNetworkPrefsApplied()
{
    platform::UserDefaults::standard().set(AppModel::didApplyNetworkPrefsKey, true);
}

inline AppModel::Services quietModelServices()
{
    AppModel::Services services;
    services.geolocate = [](QString) -> QCoro::Task<Response<GeolocationData>> {
        co_return Response<GeolocationData>::noConnection();
    };
    services.accountStatus = [](QString, QString) {};
    services.fetchParameters = []() -> QCoro::Task<std::optional<OrvelError>> { co_return std::nullopt; };
    services.extensionAwaitsApproval = [] { return false; };
    return services;
}

inline ServerDescriptor testServer()
{
    return ServerDescriptor(QStringLiteral("Netherlands"), QStringLiteral("nl1.orvel.test"), QStringLiteral("NL"),
                            QStringLiteral("nl1"), false);
}
