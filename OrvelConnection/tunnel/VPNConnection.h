#pragma once

#include "catalogue/ServerEndpoints.h"
#include "tunnel/OrvelProtocolManager.h"
#include "tunnel/VPNConnecting.h"

#include <QDateTime>
#include <QObject>

#include <memory>

namespace platform {
struct Notification;
}

// The connection controller: resolves the endpoint of a server (a prepared retry target, the
// endpoint table, or a spare address from the service), starts the profile in three stages
// (configure, save, start), turns the tunnel's status into VPNConnectionStatus and into the
// success or failure of the attempt, retries once on a fresh endpoint when the tunnel goes down
// (while starting or after it was up), and keeps the record of the last failure. Main thread only.
//
// Every connect, spare lookup, failure and disconnect moves connectAttempt; a continuation of an
// older attempt neither records nor calls anything. The current attempt's handlers stay set while
// its tunnel is up, so a later drop is still retried or reported; but the success closure runs
// at most once per connect to a target (a tunnel that comes back by itself does not call it
// again), and the failure closure once, when the failure is reported and the handlers are taken.
class VPNConnection final : public QObject, public VPNConnecting {
    Q_OBJECT
public:
    using SpareLookup = std::function<QCoro::Task<SpareAnswer>(QString address)>;

    VPNConnection(QObject* parent = nullptr);
    // Drives the given profile manager (tests hand in their own).
    explicit VPNConnection(std::unique_ptr<OrvelProtocolManager> manager, QObject* parent = nullptr);
    ~VPNConnection() override;

    VPNConnectionStatus status() const override;
    void connect(std::shared_ptr<const Server> server, Success success, Failure failure) override;
    void disconnect(std::function<void()> completion) override;
    void changeVpnOnDemand(std::function<void(bool)> completion) override;
    std::optional<bool> stateVpnOnDemand() override;
    QCoro::Task<Result<std::optional<QString>>> fetchServerAddress() override;
    QCoro::Task<bool> prepareEndpointRetry(std::shared_ptr<const Server> server) override;
    QCoro::Task<TunnelHandshake> lastHandshake() override;
    QCoro::Task<std::optional<TunnelTraffic>> traffic() override;
    std::optional<QDateTime> connectedDate() const override;
    std::optional<VPNConnectFailure> lastFailure() const override { return m_lastFailure; }
    std::optional<ProfileRepairStep> lastRepair() const override { return m_lastRepair; }
    bool asksToAddProfile() const override { return false; }

    OrvelProtocolManager& wireGuardProtocolsManager() const { return *m_manager; }

    // Asks the service for a spare address of a server address. Default: the signed-in account's
    // lookup through the API client; unavailable without a request when no account is signed in.
    void setSpareLookup(SpareLookup lookup) { m_spareLookup = std::move(lookup); }

    // The standard-defaults key of the automatic-reconnection flag.
    static constexpr char isOnDemandKey[] = "isOnDemandKey";
    // No automatic endpoint retry for a server retried less than this long ago.
    static constexpr int endpointRetryGuardSeconds = 120;

    // The mapping of the system's tunnel status.
    static VPNConnectionStatus mapStatus(platform::NEVPNStatus status);

private:
    struct Handlers {
        Success success;
        Failure failure;
    };

    void vpnStatusDidChange(const platform::Notification& notification);
    void connectToTarget(std::shared_ptr<const Server> server, ServerEndpoints::Target target, bool endpointRetry,
                         Success success, Failure failure);
    QCoro::Task<> startAttempt(std::shared_ptr<const Server> server, quint64 attempt);
    QCoro::Task<std::optional<VPNConnectStageError>> configureSaveAndStart(std::shared_ptr<const Server> server, quint64 attempt);
    QCoro::Task<> lookUpSpare(std::shared_ptr<const Server> server, ServerEndpoints::Table table, quint64 attempt,
                              Success success, Failure failure);
    void failUnavailable(std::optional<SpareAnswer> answer, Failure failure);
    void reportTunnelFailure(platform::NETunnelProviderSession* connection, Failure failure);
    Handlers takeHandlers();
    void releasePin();
    bool wantedOnDemand() const;
    void applyAutomaticReconnection();
    QCoro::Task<std::optional<ServerEndpoints::Target>> retryTarget(std::shared_ptr<const Server> server);
    bool retryWithFreshEndpoint(Failure failure);
    QCoro::Task<> runEndpointRetry(std::shared_ptr<const Server> server, quint64 attempt, Success success,
                                   Failure failure, QPointer<platform::NETunnelProviderSession> connection);
    QCoro::Task<std::optional<QString>> runtimeConfiguration();

    std::unique_ptr<OrvelProtocolManager> m_manager;
    std::function<void()> m_connectCompletionHandler;
    Success m_connectionSuccessCompletionHandler;
    Failure m_connectionFailureCompletionHandler;
    bool m_successReported = false; // the current connect to a target has called its success closure
    quint64 m_connectAttempt = 0;
    std::optional<VPNConnectFailure> m_lastFailure;
    std::optional<ProfileRepairStep> m_lastRepair;
    std::shared_ptr<const Server> m_connectServer;
    std::optional<ServerEndpoints::Target> m_lastTarget;
    bool m_isEndpointRetry = false;
    std::optional<std::pair<QString, QDateTime>> m_lastEndpointRetry;
    std::optional<std::pair<QString, ServerEndpoints::Target>> m_pendingRetry;
    SpareLookup m_spareLookup;
};
