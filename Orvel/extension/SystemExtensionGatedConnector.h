#pragma once

#include "extension/SystemExtensionActivator.h"
#include "tunnel/VPNConnecting.h"

#include <QObject>
#include <QPointer>

#include <memory>


// Stands between the central model and the connection controller and lets no connect reach the
// controller before the tunnel extension is active. Every connect and every disconnect counts a
// generation; a connect waits for the activator and goes on only while no newer connect or
// disconnect was made (otherwise neither of its closures runs). Everything else passes straight
// through. Used on the main thread.
class SystemExtensionGatedConnector final : public QObject, public VPNConnecting {
    Q_OBJECT
public:
    SystemExtensionGatedConnector(std::unique_ptr<VPNConnecting> wrapped, SystemExtensionActivator& activator,
                                  QObject* parent = nullptr);
    ~SystemExtensionGatedConnector() override;

    VPNConnectionStatus status() const override;
    // Returns at once; the wait and the forwarded connect run in later turns of the event loop.
    void connect(std::shared_ptr<const Server> server, Success success, Failure failure) override;
    // Supersedes every connect still waiting, then stops the tunnel at once.
    void disconnect(std::function<void()> completion) override;
    void changeVpnOnDemand(std::function<void(bool)> completion) override;
    std::optional<bool> stateVpnOnDemand() override;
    QCoro::Task<Result<std::optional<QString>>> fetchServerAddress() override;
    QCoro::Task<bool> prepareEndpointRetry(std::shared_ptr<const Server> server) override;
    QCoro::Task<TunnelHandshake> lastHandshake() override;
    QCoro::Task<std::optional<TunnelTraffic>> traffic() override;
    std::optional<QDateTime> connectedDate() const override;
    std::optional<VPNConnectFailure> lastFailure() const override;
    std::optional<ProfileRepairStep> lastRepair() const override;
    bool asksToAddProfile() const override;

    quint64 generation() const { return m_generation; }
    VPNConnecting& wrapped() const { return *m_wrapped; }

private:
    QCoro::Task<> gatedConnect(quint64 generation, std::shared_ptr<const Server> server, Success success,
                               Failure failure);

    std::unique_ptr<VPNConnecting> m_wrapped;
    QPointer<SystemExtensionActivator> m_activator;
    quint64 m_generation = 0;
};
