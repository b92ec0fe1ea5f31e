/*
 * Takes one system tunnel profile through adoption, configuration, saving, start and stop. The
 * constructor queues a pass that loads the saved profiles, removes those the cleanup plan rejects
 * and adopts the one it keeps; configuring, on-demand changes and disconnecting wait for that
 * pass. Configuring must come before a start, because it records the flavour the start uses. A
 * disconnect moves a counter that a running start compares after its waits, and on-demand changes
 * run one at a time by ticket number.
 */
#include "WireGuardProtocolsManager.h"

#include "catalogue/ServerEndpoints.h"
#include "connection/TunnelProviderOverride.h"
#include "connection/VPNProtocolManagerError.h"
#include "core/Diagnostics.h"
#include "json/Json.h"
#include "settings/EnvironmentController.h"
#include "settings/KeyChainController.h"
#include "settings/StorageKeys.h"
#include "settings/TunnelIdentitySelection.h"
#include "tunnel/TunnelProfileCleanup.h"

#include "platform/Clock.h"
#include "platform/HostReachability.h"
#include "platform/Keychain.h"
#include "platform/SignalAwaiter.h"

#include <QJsonDocument>
#include <QPointer>

using platform::NEOnDemandRule;
using platform::NETunnelProviderManager;
using platform::NEVPNStatus;

namespace {
// setWireGuardParameters writes the marker under this key and adoptSavedProfile reads it back, so
// under another name the profiles saved earlier would appear to have no marker.
constexpr char kRequirementKey[] = "OrvelExtensionRequirement";
constexpr char kReferenceKey[] = "keychainReference";

// Carries domain, code and message over unchanged, so a platform failure reaches callers in the
// library's own error type.
OrvelError platformError(const platform::NEError& error)
{
    return OrvelError {error.domain, error.code, error.message};
}

// The error a start meets when a disconnect overtook it; nobody reports it (the attempt is stale).
OrvelError overtakenByDisconnect()
{
    return OrvelError {QStringLiteral("Orvel.Cancelled"), 1, QStringLiteral("a disconnect overtook the start")};
}

// A record's JSON form as a dictionary: keys as the record writes them, absent optionals left out.
template <typename T>
QVariantMap dictionary(const T& record)
{
    return json::toJson(record).toObject().toVariantMap();
}

// Feeds the cleanup plan. A tunnel that is disconnecting counts as inactive, while one that is
// reasserting still counts as active.
bool isActive(NEVPNStatus status)
{
    return status == NEVPNStatus::Connecting || status == NEVPNStatus::Connected || status == NEVPNStatus::Reasserting;
}

// The first personal-server key set (owner, then seat) that serves the address with an identity
// pair and an endpoint of the flavour.
std::optional<std::pair<UltraTunnelKeys, UltraEndpoint>> personalServerKeys(const QString& address,
                                                                            WireGuardConnectionType type)
{
    // A set that serves the address but lacks identities or an endpoint for this flavour is passed
    // over, so the seat's keys can still answer where the owner's do not.
    for (const auto& keys : {KeyChainController::ultraKeys(), KeyChainController::ultraSeatKeys()}) {
        if (!keys || !keys->serves(address) || !keys->identities())
            continue;
        if (const auto endpoint = keys->endpoint(type))
            return std::make_pair(*keys, *endpoint);
    }
    return std::nullopt;
}

// Keeps the options in the keychain and answers the reference the profile carries instead.
std::optional<QByteArray> storeTunnelParameters(const QVariantMap& options)
{
    const QByteArray bytes = QJsonDocument(QJsonObject::fromVariantMap(options)).toJson(QJsonDocument::Compact);
    if (!KeyChainController::saveDataToKeychain(bytes, KeyChainController::tunnelParametersKey))
        return std::nullopt;
    // The second query asks for the item just saved, by the same account, and wants its persistent
    // reference. If this lookup fails the item stays in the keychain, but the caller gets nothing
    // to put in the profile.
    KeychainBackend::Query query;
    query.account = KeyChainController::tunnelParametersKey.toUtf8();
    query.matchLimitOne = true;
    query.returnPersistentReference = true;
    KeychainBackend::Answer answer;
    if (KeyChainController::backend.copyMatching(query, &answer) != platform::KeychainStatus::success)
        return std::nullopt;
    return answer.persistentReference;
}
}

// m_vpnManager starts as a fresh, unsaved manager and is never null; adoption may replace it.
// Since this object is the context of the queued call, Qt drops the call if the object is
// destroyed first.
WireGuardProtocolsManager::WireGuardProtocolsManager(QObject* parent)
    : QObject(parent)
    , m_vpnManager(std::make_shared<NETunnelProviderManager>())
{
    // The adoption runs after the creator has set up (and registered its observers).
    QMetaObject::invokeMethod(
        this, [this] { adoptSavedProfile(); }, Qt::QueuedConnection);
}

// The cleanup plan receives the same identifier that new profiles are written with, so an override
// applies to both.
QString WireGuardProtocolsManager::providerBundleIdentifier()
{
    return TunnelProviderOverride::bundleIdentifier.value_or(QStringLiteral("com.quenlo.orvel.protocolsExtension"));
}

QCoro::Task<> WireGuardProtocolsManager::waitForPreparation()
{
    // The flag has to be tested first: prepared is emitted once, at the end of adoption, and a
    // caller that began waiting after that would never resume.
    if (m_prepared)
        co_return;
    platform::SignalAwaiter prepared(this, &WireGuardProtocolsManager::prepared);
    co_await prepared;
}

QCoro::Task<> WireGuardProtocolsManager::adoptSavedProfile()
{
    QPointer<WireGuardProtocolsManager> self(this);
    auto loaded = co_await NETunnelProviderManager::loadAllFromPreferences();
    if (!self)
        co_return;
    // A failed load is treated as an empty list, so the manager carries on as if no profile had
    // been saved.
    const std::vector<std::shared_ptr<NETunnelProviderManager>> managers =
        loaded.value ? std::move(*loaded.value) : std::vector<std::shared_ptr<NETunnelProviderManager>> {};

    // Built in the order of managers, because the plan answers with indices into this list and
    // they are used to pick from managers.
    QList<TunnelProfileCleanup::Profile> profiles;
    for (const auto& manager : managers) {
        TunnelProfileCleanup::Profile profile;
        if (manager->protocolConfiguration) {
            profile.providerBundleIdentifier = manager->protocolConfiguration->providerBundleIdentifier;
            const QVariant marker = manager->protocolConfiguration->providerConfiguration.value(QLatin1String(kRequirementKey));
            // A missing marker, or one that is not a string, leaves the profile's marker unset.
            if (marker.typeId() == QMetaType::QString)
                profile.marker = marker.toString();
        }
        profile.isActive = isActive(manager->connection()->status());
        profile.isOnDemandEnabled = manager->isOnDemandEnabled;
        profile.isEnabled = manager->isEnabled;
        profiles.append(profile);
    }
    // The current marker is both compared against the saved profiles and kept for the profiles
    // that setWireGuardParameters writes later.
    m_marker = co_await TunnelProfileCleanup::currentMarker();
    if (!self)
        co_return;
    const TunnelProfileCleanup plan = TunnelProfileCleanup::plan(profiles, providerBundleIdentifier(), m_marker);
    // Removal does not change the vector, so later indices stay valid: with remove {0, 2} and keep
    // 1, entries 0 and 2 are deleted and entry 1 is adopted below. The outcome of a removal is not
    // looked at, and the loop goes on.
    for (int index : plan.remove) {
        co_await managers[size_t(index)]->removeFromPreferences();
        if (!self)
            co_return;
    }

    // With nothing to keep, the fresh manager from the constructor stays in place and
    // m_hasSavedProfile remains unset until the first successful save.
    if (plan.keep) {
        m_vpnManager = managers[size_t(*plan.keep)];
        m_hasSavedProfile = true;
    }
    // An Ignore rule gives saveOnDemand a first rule to compare, so a manager with on-demand off
    // is recognised as already off and is not saved again.
    if (!m_vpnManager->onDemandRules || m_vpnManager->onDemandRules->isEmpty())
        m_vpnManager->onDemandRules = QList<NEOnDemandRule> {{NEOnDemandRule::Action::Ignore}};
    if (plan.keep) {
        // Observers read the adopted connection's current status.
        m_vpnManager->connection()->postStatus();
    }
    // Set before the signal, so whoever calls waitForPreparation from now on returns at once.
    m_prepared = true;
    Q_EMIT prepared();
}

// What a profile takes from the keychain, read on the keychain's side.
struct WireGuardProtocolsManager::ProfileSecrets {
    // Empty when the keychain holds no password for the user name.
    QByteArray passwordReference;
    // Set when a personal key set serves the server's address in the chosen flavour; its host then
    // replaces the server's own.
    std::optional<std::pair<UltraTunnelKeys, UltraEndpoint>> personal;
    // Set only when parameters are to be kept in the profile and both building and storing them
    // succeeded.
    std::optional<QByteArray> parametersReference;
};

// Works from its arguments and stored settings without touching the manager's members, which lets
// the keychain side run it. A missing user name is the one case that yields no result;
// configureVPNConnection reports it as noUsername.
std::optional<WireGuardProtocolsManager::ProfileSecrets> WireGuardProtocolsManager::profileSecrets(
    const Server& server, std::optional<WireGuardConnectionType> type)
{
    const std::optional<QString> username = EnvironmentController::username();
    if (!username)
        return std::nullopt;
    ProfileSecrets secrets;
    secrets.passwordReference = KeyChainController::passwordData(*username).value_or(QByteArray());
    if (type)
        secrets.personal = personalServerKeys(server.address(), *type);
    // A failure to build or store the options only leaves the reference unset. The start builds
    // the options again and reports its own error then.
    if (TunnelProviderOverride::storesParametersInProfile && type && server.wireguardPublicKey()) {
        const auto options = tunnelOptions(*type, *server.wireguardPublicKey(), server.address());
        secrets.parametersReference = options ? storeTunnelParameters(options.value()) : std::nullopt;
    }
    return secrets;
}

void WireGuardProtocolsManager::setWireGuardParameters(platform::NETunnelProviderProtocol& protocol, const Server& server,
                                                       const ProfileSecrets& secrets)
{
    protocol.passwordReference = secrets.passwordReference;
    // A personal server is reached through the host of its key set's endpoint, any other through
    // the endpoint table's host.
    protocol.serverAddress = secrets.personal ? secrets.personal->second.connectHost() : ServerEndpoints::host(server);
    protocol.providerBundleIdentifier = providerBundleIdentifier();
    protocol.disconnectOnSleep = false;

    // This assignment replaces the whole map, so the parameter reference has to be inserted after
    // it.
    protocol.providerConfiguration = {{QLatin1String(kRequirementKey), m_marker}};
    if (secrets.parametersReference) {
        // Latin-1 turns each byte of the reference into one character, for example 0xE9 into
        // U+00E9, so the binary value can be recovered exactly from the string.
        protocol.providerConfiguration.insert(
            TunnelProviderOverride::profileParametersKey,
            QVariantMap {{QLatin1String(kReferenceKey), QString::fromLatin1(*secrets.parametersReference)}});
    }
}

QCoro::Task<std::optional<OrvelError>> WireGuardProtocolsManager::configureVPNConnection(std::shared_ptr<const Server> server,
                                                                                         VPNConnectionType connectionType,
                                                                                         bool /*isOnDemandEnabled*/)
{
    m_internalStatus = OrvelInternalStatus::startedConfiguringConnection;
    const auto flavour = wireGuardConnectionType(connectionType);
    if (!flavour)
        co_return libraryError(VPNProtocolManagerError::wrongConnectionType);
    // performVPNConnection reads this flavour later and fails with wrongConnectionType if no
    // configuration has set it.
    m_wgConnectionType = flavour;

    // Becomes null if the manager is destroyed during a wait. Below, members are touched again
    // only after testing it, and a vanished manager ends the call with no error.
    QPointer<WireGuardProtocolsManager> self(this);
    co_await waitForPreparation();
    if (!self)
        co_return std::nullopt;

    // The closure holds the shared server and a copy of the flavour but not this object, so the
    // read can finish even if the manager is gone.
    QCoro::Task<std::optional<ProfileSecrets>> read = platform::Keychain::askFor<std::optional<ProfileSecrets>>(
        [server, type = m_wgConnectionType] { return profileSecrets(*server, type); });
    const std::optional<ProfileSecrets> secrets = co_await read;
    if (!self)
        co_return std::nullopt;
    if (!secrets)
        co_return libraryError(VPNProtocolManagerError::noUsername);
    platform::NETunnelProviderProtocol protocol;
    setWireGuardParameters(protocol, *server, *secrets);
    // Changes the manager in memory only; saveConfigToPreferences is what makes it permanent.
    m_vpnManager->protocolConfiguration = protocol;
    // On-demand is switched on later, by setOnDemand, once the tunnel is up.
    m_vpnManager->isOnDemandEnabled = false;
    m_internalStatus = OrvelInternalStatus::finishedConfiguringConnection;
    co_return std::nullopt;
}

QCoro::Task<std::optional<OrvelError>> WireGuardProtocolsManager::saveConfigToPreferences()
{
    // Without a configuration there is nothing to write, and the call counts as a success.
    if (!m_vpnManager->protocolConfiguration)
        co_return std::nullopt;
    std::shared_ptr<NETunnelProviderManager> manager = m_vpnManager;
    if (const auto error = co_await manager->saveToPreferences())
        co_return platformError(*error);
    // From here on saveOnDemand may act on the profile. This holds even if the reload below fails,
    // since the save itself went through.
    m_hasSavedProfile = true;
    if (const auto error = co_await manager->loadFromPreferences())
        co_return platformError(*error);
    co_return std::nullopt;
}

QCoro::Task<std::optional<OrvelError>> WireGuardProtocolsManager::loadFromPreferences()
{
    QPointer<WireGuardProtocolsManager> self(this);
    // Waiting first means the reload applies to the adopted manager and not to the one it
    // replaced.
    co_await waitForPreparation();
    if (!self)
        co_return std::nullopt;
    // The local shared pointer keeps the profile manager alive through the load, whatever happens
    // to this object meanwhile.
    std::shared_ptr<NETunnelProviderManager> manager = m_vpnManager;
    if (const auto error = co_await manager->loadFromPreferences())
        co_return platformError(*error);
    co_return std::nullopt;
}

// Checks that the host answers, then hands over to performConnection. The checks on public key and
// flavour come after the reachability check, so an unreachable server is reported as such even
// when its key is missing too.
QCoro::Task<std::optional<OrvelError>> WireGuardProtocolsManager::performVPNConnection(std::shared_ptr<const Server> server)
{
    m_internalStatus = OrvelInternalStatus::willPerformConnection;
    const QString host = ServerEndpoints::host(*server);
    QPointer<WireGuardProtocolsManager> self(this);
    // A disconnect during the wait moves the counter, say from 3 to 4, and the comparison below
    // then ends this start before it touches the tunnel.
    const quint64 disconnects = m_disconnects;
    const bool reachable = co_await platform::HostReachability::shared().isReachable(host);
    if (!self)
        co_return std::nullopt;
    if (disconnects != m_disconnects)
        co_return overtakenByDisconnect();
    if (!reachable) {
        m_internalStatus = OrvelInternalStatus::errorOccured;
        co_return libraryError(VPNProtocolManagerError::serverUnreachable);
    }
    const std::optional<QString> publicKey = server->wireguardPublicKey();
    if (!publicKey)
        co_return libraryError(VPNProtocolManagerError::noPublicKey);
    if (!m_wgConnectionType)
        co_return libraryError(VPNProtocolManagerError::wrongConnectionType);
    // The selection is built from the same host that was just checked, and is stored only once the
    // options are ready.
    co_return co_await performConnection(*m_wgConnectionType, *publicKey, server->address(),
                                         ServerEndpoints::savedSelection(*server, host));
}

QCoro::Task<std::optional<OrvelError>> WireGuardProtocolsManager::performConnection(WireGuardConnectionType type,
                                                                                    QString publicKey,
                                                                                    QString serverAddress,
                                                                                    ServerDescriptor selection)
{
    // Taken before the first wait of this coroutine, so it continues the caller's check without a
    // gap; it is compared after the delay and again after the keychain read.
    const quint64 disconnects = m_disconnects;
    QPointer<WireGuardProtocolsManager> self(this);
    co_await platform::Clock::shared().sleep(std::chrono::milliseconds(startDelayMs));
    if (!self)
        co_return std::nullopt;
    if (disconnects != m_disconnects)
        co_return overtakenByDisconnect();

    // Shared by the failures of this start: logs the error, marks the status and passes the error
    // on. The overtaken returns bypass it, so they do not overwrite the status the disconnect has
    // set.
    auto fail = [this](const OrvelError& error) {
        debugLine(QStringLiteral("performCustomProtocolConnection error = ") + error.localizedDescription());
        m_internalStatus = OrvelInternalStatus::errorOccured;
        return error;
    };
    QCoro::Task<Result<QVariantMap>> read = platform::Keychain::askFor<Result<QVariantMap>>(
        [type, publicKey, serverAddress] { return tunnelOptions(type, publicKey, serverAddress); });
    const Result<QVariantMap> options = co_await read;
    if (!self)
        co_return std::nullopt;
    // The keychain read can take a while, so the counter is compared once more. Nothing suspends
    // between here and startVPNTunnel, so no disconnect can slip in between.
    if (disconnects != m_disconnects)
        co_return overtakenByDisconnect();
    if (!options)
        co_return fail(options.error());
    // Stored once the tunnel's options could be read: a keyring that stays locked fails the start
    // before anything of it is kept in memory instead.
    platform::Keychain::ask([selection] { KeyChainController::saveSelectedWGServer(selection); });
    if (const auto error = m_vpnManager->connection()->startVPNTunnel(options.value()))
        co_return fail(platformError(*error));
    // Means only that the system accepted the start; whether the tunnel comes up is learned from
    // its status.
    m_internalStatus = OrvelInternalStatus::isPerformingConnection;
    co_return std::nullopt;
}

QCoro::Task<std::optional<OrvelError>> WireGuardProtocolsManager::disconnect()
{
    QPointer<WireGuardProtocolsManager> self(this);
    co_await waitForPreparation();
    if (!self)
        co_return std::nullopt;
    // Moved before the on-demand wait below, so a start that is still waiting gives up instead of
    // bringing up the tunnel after it was stopped.
    ++m_disconnects;
    // While this status stands, a request to switch on-demand on that is still queued does nothing
    // when its turn comes.
    m_internalStatus = OrvelInternalStatus::willDisconnect;
    // On-demand goes off before the stop, because a Connect rule still in force could make the
    // system start the tunnel again.
    const std::optional<OrvelError> onDemandError = co_await setOnDemand(false);
    if (!self)
        co_return std::nullopt;
    // The tunnel stops whether or not on-demand could be switched off.
    m_vpnManager->connection()->stopVPNTunnel();
    m_internalStatus = OrvelInternalStatus::didDisconnect;
    // Only the on-demand error is returned, so an error here does not mean that the stop was
    // skipped.
    co_return onDemandError;
}

// Runs changes strictly in the order they were requested, so that the load, edit and save steps of
// two changes never interleave on the same profile.
QCoro::Task<std::optional<OrvelError>> WireGuardProtocolsManager::setOnDemand(bool on)
{
    const quint64 ticket = ++m_onDemandTickets;
    QPointer<WireGuardProtocolsManager> self(this);
    // With 4 changes done, ticket 5 proceeds at once and ticket 6 waits. Each finished change
    // wakes all waiters, hence the loop: those whose turn has not come wait again.
    while (m_onDemandDone + 1 != ticket) {
        platform::SignalAwaiter finished(this, &WireGuardProtocolsManager::onDemandChangeFinished);
        co_await finished;
        if (!self)
            co_return std::nullopt;
    }
    const std::optional<OrvelError> error = co_await saveOnDemand(on);
    if (!self)
        co_return error;
    // The turn passes on even when the change failed, otherwise later tickets would wait forever.
    // It is stored before the signal so that woken waiters see the new count.
    m_onDemandDone = ticket;
    Q_EMIT onDemandChangeFinished();
    co_return error;
}

QCoro::Task<std::optional<OrvelError>> WireGuardProtocolsManager::saveOnDemand(bool on)
{
    QPointer<WireGuardProtocolsManager> self(this);
    co_await waitForPreparation();
    // A profile that was never saved has no stored on-demand setting to change, so the request
    // ends without an error.
    if (!self || !m_hasSavedProfile)
        co_return std::nullopt;
    std::shared_ptr<NETunnelProviderManager> manager = m_vpnManager;
    const auto firstRule = [&manager]() -> std::optional<NEOnDemandRule::Action> {
        if (!manager->onDemandRules || manager->onDemandRules->isEmpty())
            return std::nullopt;
        return manager->onDemandRules->front().action;
    };
    // Flag and first rule must agree. A disabled profile whose first rule is still Connect is not
    // "already off", so switching off rewrites it.
    const bool alreadyOn = manager->isOnDemandEnabled && firstRule() == NEOnDemandRule::Action::Connect;
    const bool alreadyOff = !manager->isOnDemandEnabled && firstRule() == NEOnDemandRule::Action::Ignore;
    // Switching on is also refused during and after a disconnect, whereas switching off is skipped
    // only when it would change nothing.
    if (on && (alreadyOn || m_internalStatus == OrvelInternalStatus::willDisconnect
               || m_internalStatus == OrvelInternalStatus::didDisconnect))
        co_return std::nullopt;
    if (!on && alreadyOff)
        co_return std::nullopt;

    // Loaded first so that the edit goes onto the stored profile and the save does not write back
    // outdated values.
    if (const auto error = co_await manager->loadFromPreferences())
        co_return platformError(*error);
    // Tested after the load because the tunnel may have dropped meanwhile. On-demand is enabled
    // only for a tunnel that is up; otherwise the request ends silently.
    if (on && manager->connection()->status() != NEVPNStatus::Connected)
        co_return std::nullopt;
    manager->isOnDemandEnabled = on;
    manager->onDemandRules = QList<NEOnDemandRule> {{on ? NEOnDemandRule::Action::Connect : NEOnDemandRule::Action::Ignore}};
    if (const auto error = co_await manager->saveToPreferences())
        co_return platformError(*error);
    co_return std::nullopt;
}

// Builds the options for one start from the keychain and the current settings. A personal server
// brings its own identity pair and public key; other servers use the shared identity lists and the
// key passed in. The first failed read ends the call with its error.
Result<QVariantMap> WireGuardProtocolsManager::tunnelOptions(WireGuardConnectionType type, const QString& publicKey,
                                                             const QString& serverAddress)
{
    const Result<VPNProtocolParameters> parameters = KeyChainController::getVPNProtocolConfig();
    if (!parameters)
        return parameters.error();

    QString key = publicKey;
    std::optional<std::pair<CryptoId, ObfsId>> pair;
    if (const auto personal = personalServerKeys(serverAddress, type)) {
        // Present for certain, since personalServerKeys skips key sets without identities.
        pair = personal->first.identities();
        key = personal->second.pubkey;
    } else {
        const auto cryptoIds = KeyChainController::getGetCryptoIds();
        if (!cryptoIds)
            return cryptoIds.error();
        const auto obfsIds = KeyChainController::getGetObfsIds();
        if (!obfsIds)
            return obfsIds.error();
        // An empty list has no element to select, and the at() calls below would go out of range.
        if (cryptoIds.value().isEmpty() || obfsIds.value().isEmpty())
            return libraryError(VPNProtocolManagerError::noIdentities);
        platform::UserDefaults& defaults = EnvironmentController::standardDefaults();
        // The list size is passed along because the result is used directly as an index: with 4
        // crypto identities it has to lie between 0 and 3.
        const int crypto = TunnelIdentitySelection::storedIndex(StorageKeys::selectedCryptoId,
                                                                int(cryptoIds.value().size()), defaults);
        const int obfs = TunnelIdentitySelection::storedIndex(StorageKeys::selectedObfsId,
                                                              int(obfsIds.value().size()), defaults);
        pair = std::make_pair(cryptoIds.value().at(crypto), obfsIds.value().at(obfs));
    }
    // These names must match the words of WGTunnelOptionKey letter for letter. The three switches
    // are read at this moment, so a changed setting takes effect when options are next built.
    return QVariantMap {
        {QStringLiteral("cryptoId"), dictionary(pair->first)},
        {QStringLiteral("obfsId"), dictionary(pair->second)},
        {QStringLiteral("protocolParameters"), dictionary(parameters.value())},
        {QStringLiteral("connectionTypeRawValue"), rawValue(type)},
        {QStringLiteral("wireguardPublicKey"), key},
        {QStringLiteral("isMalwareProtectionEnabled"), EnvironmentController::malwareProtectionStatus()},
        {QStringLiteral("bypassLocalNetworks"), EnvironmentController::bypassLocalNetworksnStatus()},
        {QStringLiteral("isAdBlockerEnabled"), EnvironmentController::adBlockerStatus()},
    };
}

// Deletes the item that storeTunnelParameters saves, found by its account alone. The outcome is
// not checked.
void WireGuardProtocolsManager::removeStoredTunnelParameters()
{
    KeychainBackend::Query query;
    query.account = KeyChainController::tunnelParametersKey.toUtf8();
    KeyChainController::backend.remove(query);
}
