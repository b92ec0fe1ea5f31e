#pragma once

#include "catalogue/ServerDescriptor.h"
#include "core/Result.h"
#include "tunnel/OrvelProtocolManager.h"

#include <QObject>
#include <QVariantMap>

// Owns the application's one tunnel profile: adopts the saved profile at start-up (removing
// duplicates), fills the tunnel protocol for a server, saves and reloads it, checks the endpoint is
// reachable, starts the tunnel with the tunnel options, stops it, and switches on-demand. Lives on
// the main thread.
//
// Where the tunnel options also travel in the profile (TunnelProviderOverride::storesParametersInProfile)
// the profile holds only a keychain reference ({"keychainReference": ...} under "tunnelParameters");
// the options themselves, with the private keys, stay in the keychain item KeyChainController::tunnelParametersKey.
class WireGuardProtocolsManager final : public QObject, public OrvelProtocolManager {
    Q_OBJECT
public:
    explicit WireGuardProtocolsManager(QObject* parent = nullptr);

    std::shared_ptr<platform::NETunnelProviderManager> vpnManager() const override { return m_vpnManager; }
    OrvelInternalStatus internalStatus() const override { return m_internalStatus; }
    bool hasSavedProfile() const override { return m_hasSavedProfile; }

    QCoro::Task<std::optional<OrvelError>> configureVPNConnection(std::shared_ptr<const Server> server,
                                                                  VPNConnectionType connectionType,
                                                                  bool isOnDemandEnabled) override;
    QCoro::Task<std::optional<OrvelError>> saveConfigToPreferences() override;
    QCoro::Task<std::optional<OrvelError>> loadFromPreferences() override;
    QCoro::Task<std::optional<OrvelError>> performVPNConnection(std::shared_ptr<const Server> server) override;
    QCoro::Task<std::optional<OrvelError>> disconnect() override;
    QCoro::Task<std::optional<OrvelError>> setOnDemand(bool on) override;

    // Resumes once the start-up adoption has finished.
    QCoro::Task<> waitForPreparation();

    // TunnelProviderOverride::bundleIdentifier, else "com.quenlo.orvel.protocolsExtension".
    static QString providerBundleIdentifier();

    // The eight tunnel options for a start: identities (personal-server keys first, else the
    // account's), protocol parameters, flavour, server key and the three feature switches.
    static Result<QVariantMap> tunnelOptions(WireGuardConnectionType type, const QString& publicKey,
                                             const QString& serverAddress);

    // The keychain item that holds the options a profile refers to; removed at sign-out.
    static void removeStoredTunnelParameters();

    // The time the start waits before asking for the tunnel.
    static constexpr int startDelayMs = 300;

Q_SIGNALS:
    void prepared();
    void onDemandChangeFinished();

private:
    QCoro::Task<> adoptSavedProfile();
    struct ProfileSecrets;
    static std::optional<ProfileSecrets> profileSecrets(const Server& server, std::optional<WireGuardConnectionType> type);
    void setWireGuardParameters(platform::NETunnelProviderProtocol& protocol, const Server& server,
                                const ProfileSecrets& secrets);
    QCoro::Task<std::optional<OrvelError>> saveOnDemand(bool on);
    QCoro::Task<std::optional<OrvelError>> performConnection(WireGuardConnectionType type, QString publicKey, QString serverAddress,
                                                             ServerDescriptor selection);

    std::shared_ptr<platform::NETunnelProviderManager> m_vpnManager;
    OrvelInternalStatus m_internalStatus = OrvelInternalStatus::invalid;
    bool m_hasSavedProfile = false;
    std::optional<WireGuardConnectionType> m_wgConnectionType;
    bool m_prepared = false;
    // This build's profile marker, known once prepared.
    QString m_marker;
    // On-demand changes run one at a time, in call order.
    quint64 m_onDemandTickets = 0;
    quint64 m_onDemandDone = 0;
    // Moves at every disconnect, so a start that was still waiting does not bring the tunnel up after it.
    quint64 m_disconnects = 0;
};
