// Settings and their effects, the tunnel identities, the first-run defaults, the first-launch
// network preferences and sign-out.

#include "app/AppModel.h"

#include "app/MenuExtras.h"

#include "catalogue/DedicatedIPNames.h"
#include "settings/EnvironmentController.h"
#include "settings/KeyChainController.h"
#include "settings/StorageKeys.h"
#include "tunnel/VPNConnecting.h"

#include "platform/Keychain.h"
#include "platform/UserDefaults.h"

#include <QRandomGenerator>

using namespace analytics;

namespace {

// Every protocol other than stealth is reported as wireguard, so a value added to MacProtocol
// would land there too until it gets a case of its own.
AnalyticsProtocol analyticsProtocol(MacProtocol protocol)
{
    return protocol == MacProtocol::stealth ? AnalyticsProtocol::amneziawg : AnalyticsProtocol::wireguard;
}

} // namespace

// The choice is stored even when it is unchanged; the signal and both analytics calls follow only
// a real change. Unlike the switches below, this setter does not look at m_isApplyingDefaults, so
// a change made while defaults are applied would be reported.
void AppModel::setMacProtocol(MacProtocol protocol)
{
    const MacProtocol old = m_macProtocol;
    m_macProtocol = protocol;
    EnvironmentController::setVPNConnectionType(connectionType(protocol));
    if (old == protocol)
        return;
    Q_EMIT macProtocolChanged(protocol);
    const bool stealth = protocol == MacProtocol::stealth;
    m_analytics->protocolChanged(analyticsProtocol(protocol), stealth, std::nullopt);
    m_analytics->setProtocol(analyticsProtocol(protocol), stealth);
}

// The switches share this order: swap the member, store the value, stop if nothing changed, then
// signal. Listeners therefore find both the member and the stored setting already new. The report
// is held back while applyFirstRunDefaults runs, since that change is not the user's.
void AppModel::setThreatProtection(bool on)
{
    const bool old = std::exchange(m_threatProtection, on);
    EnvironmentController::setMalwareProtectionStatus(on);
    if (old == on)
        return;
    Q_EMIT threatProtectionChanged(on);
    if (!m_isApplyingDefaults)
        m_analytics->featureToggled(AnalyticsFeature::threatProtection, on);
}

void AppModel::setBypassLocalNetworks(bool on)
{
    const bool old = std::exchange(m_bypassLocalNetworks, on);
    EnvironmentController::setBypassLocalNetworksStatus(on);
    if (old == on)
        return;
    Q_EMIT bypassLocalNetworksChanged(on);
    if (!m_isApplyingDefaults)
        m_analytics->featureToggled(AnalyticsFeature::bypassLocal, on);
}

void AppModel::setAdBlocker(bool on)
{
    const bool old = std::exchange(m_adBlocker, on);
    EnvironmentController::setAdBlockerStatus(on);
    if (old == on)
        return;
    Q_EMIT adBlockerChanged(on);
    if (!m_isApplyingDefaults)
        m_analytics->featureToggled(AnalyticsFeature::adBlocker, on);
}

void AppModel::setPostQuantum(bool on)
{
    const bool old = std::exchange(m_postQuantum, on);
    EnvironmentController::setPostQuantumOption(on);
    if (old == on)
        return;
    Q_EMIT postQuantumChanged(on);
    if (!m_isApplyingDefaults) {
        m_analytics->featureToggled(AnalyticsFeature::quantumSafe, on, m_postQuantumSource);
        m_analytics->setQuantumSafe(on);
    }
}

void AppModel::setAlwaysOn(bool on)
{
    // Read before setAlwaysOnValue overwrites it. The switch moves at once and the connector's
    // callback may correct it later; analytics gets the requested value.
    const bool old = m_alwaysOn;
    setAlwaysOnValue(on);
    applyAlwaysOn(on);
    if (old == on)
        return;
    m_analytics->featureToggled(AnalyticsFeature::alwaysOn, on);
    m_analytics->setAlwaysOn(on);
}

// The connector only flips on-demand, so it is asked only when its value is unknown or differs,
// flipped back once when the flip landed on the other value, and the switch shows what it reports.
void AppModel::applyAlwaysOn(bool on)
{
    // An unknown state is an empty optional, which equals neither true nor false, so it goes on to
    // the flip.
    const std::optional<bool> known = m_connector->stateVpnOnDemand();
    if (known == on)
        return;
    const QPointer<AppModel> self(this);
    m_connector->changeVpnOnDemand([self, on](bool value) {
        if (!self)
            return;
        if (value == on) {
            self->setAlwaysOnValue(value);
            return;
        }
        // Example: on is true and the unknown state was already true. The first flip reports
        // false, this second one reports true, and the switch shows true. There is no third flip:
        // whatever the second reports is shown.
        self->m_connector->changeVpnOnDemand([self](bool again) {
            if (self)
                self->setAlwaysOnValue(again);
        });
    });
}

void AppModel::storeCryptoIndex(int index)
{
    defaults().set(StorageKeys::selectedCryptoId, index);
    defaults().set(StorageKeys::selectedObfsId, index);
}

void AppModel::setSelectedCryptoIndex(int index)
{
    // Stored before the equality check, so the keys exist even when the index stays the same. A
    // first draw of 0 with 0 already selected would otherwise leave no trace, and the next launch
    // would draw again.
    storeCryptoIndex(index);
    if (m_selectedCryptoIndex == index)
        return;
    m_selectedCryptoIndex = index;
    Q_EMIT selectedCryptoIndexChanged(index);
}

void AppModel::setAutoConnect(bool on)
{
    const bool old = std::exchange(m_autoConnect, on);
    defaults().set(autoConnectKey, on);
    if (old == on)
        return;
    Q_EMIT autoConnectChanged(on);
    if (!m_isApplyingDefaults)
        m_analytics->featureToggled(AnalyticsFeature::autoConnect, on);
}

void AppModel::setStartInMenuBar(bool on)
{
    const bool old = std::exchange(m_startInMenuBar, on);
    defaults().set(startInMenuBarKey, on);
    if (old == on)
        return;
    Q_EMIT startInMenuBarChanged(on);
    if (!m_isApplyingDefaults)
        m_analytics->featureToggled(AnalyticsFeature::startMinimized, on);
}

namespace {

AppModel::CryptoIdList storedCryptoIDs()
{
    return KeyChainController::getGetCryptoIds().toOptional().value_or(AppModel::CryptoIdList());
}

} // namespace

// After a sign-in: read on the keychain's side (after the sign-in's own writes, asked before),
// then the first-run defaults, which depend on the identities.
QCoro::Task<> AppModel::reloadCryptoIDs()
{
    const QPointer<AppModel> self(this);
    // A sign-out during the read raises the count, and the result is dropped. The login flag alone
    // would not do: after a sign-out and a new sign-in it is true again, while these identities
    // belong to the earlier session.
    const quint64 signOuts = m_signOuts;
    QCoro::Task<CryptoIdList> read = platform::Keychain::askFor<CryptoIdList>(storedCryptoIDs);
    CryptoIdList ids = co_await read;
    if (!self || signOuts != m_signOuts)
        co_return;
    applyCryptoIDs(std::move(ids));
    applyFirstRunDefaults();
}

void AppModel::applyCryptoIDs(CryptoIdList ids)
{
    setCryptoIDs(std::move(ids));
    // Keeps the index inside a list that shrank: index 2 with two identities left falls back to 0.
    // An empty list also ends at 0, so the index may be used only after checking that the list has
    // entries.
    if (m_selectedCryptoIndex >= m_cryptoIDs.size())
        setSelectedCryptoIndex(0);
}

// Read on the keychain's side: the first window is built meanwhile. The first-run defaults
// depend on the identities, so they follow.
QCoro::Task<> AppModel::loadIdentitiesAtLaunch()
{
    const QPointer<AppModel> self(this);
    QCoro::Task<CryptoIdList> read = platform::Keychain::askFor<CryptoIdList>(storedCryptoIDs);
    CryptoIdList ids = co_await read;
    if (!self)
        co_return;
    applyCryptoIDs(std::move(ids));
    applyFirstRunDefaults();
}

void AppModel::applyFirstRunDefaults()
{
    if (!defaults().boolValue(didApplyFirstRunDefaultsKey)) {
        defaults().set(didApplyFirstRunDefaultsKey, true);
        m_isApplyingDefaults = true;
        setThreatProtection(true);
        m_isApplyingDefaults = false;
    }
    if (!defaults().contains(StorageKeys::selectedCryptoId) && m_cryptoIDs.size() > 1) {
        // The bound is exclusive: three identities give 0, 1 or 2. The setter writes both keys, so
        // the copy below is not needed on this path.
        setSelectedCryptoIndex(int(QRandomGenerator::system()->bounded(quint32(m_cryptoIDs.size()))));
        return;
    }
    defaults().set(StorageKeys::selectedObfsId, m_selectedCryptoIndex);
}

// True while the first-launch fetch may still decide the starting server. settleRows then neither
// falls back to a default server nor, with nothing selected, calls the starting server settled.
bool AppModel::waitsForNetworkPrefs() const
{
    return m_serverFetcher && !m_networkPrefsFailed && !defaults().boolValue(didApplyNetworkPrefsKey)
        && m_serverManager.favoriteServers().isEmpty() && !m_serverManager.servers().isEmpty();
}

void AppModel::applyNetworkPrefsIfNeeded()
{
    // After a failed fetch the run goes on without: the next rebuild must not ask again.
    if (m_isApplyingNetworkPrefs || m_networkPrefsFailed || !m_serverFetcher
        || defaults().boolValue(didApplyNetworkPrefsKey) || m_serverManager.servers().isEmpty())
        return;
    // Existing favourites count as the preferences already being in place: the step is marked done
    // for good without a fetch.
    if (!m_serverManager.favoriteServers().isEmpty()) {
        defaults().set(didApplyNetworkPrefsKey, true);
        return;
    }
    // Set before the call, because a QCoro task starts running at once and may finish, clearing
    // the flag, before it returns. While it is set, further rebuilds start no second fetch.
    m_isApplyingNetworkPrefs = true;
    runNetworkPrefs();
}

QCoro::Task<> AppModel::runNetworkPrefs()
{
    const QPointer<AppModel> self(this);
    ServerFetcherProtocol* fetcher = m_serverFetcher;
    const std::optional<OrvelError> error = co_await fetcher->fetchFirstLaunchServers();
    if (!self)
        co_return;
    m_isApplyingNetworkPrefs = false;
    if (error) {
        // Kept in memory only, so the next launch tries again.
        m_networkPrefsFailed = true;
    } else {
        defaults().set(didApplyNetworkPrefsKey, true);
        // A server picked through select while the fetch ran is left alone.
        if (!m_userPickedServer) {
            // With recents stored, the rebuild selects the first of them if nothing is selected
            // yet and the list has it.
            if (defaults().array(recentServersKey).value_or(QVariantList()).size() > 0) {
                rebuildRows();
                co_return;
            }
            if (m_state == ConnectionState::disconnected) {
                if (const OptionalServer fallback = m_serverManager.defaultServer())
                    setSelectedServer(ServerDescriptor(*fallback));
            }
        }
    }
    // Needed after a failure too: waitsForNetworkPrefs is now false, so settleRows can choose a
    // server and settle the start.
    rebuildRows();
}

void AppModel::refreshIdentitiesAtLaunch()
{
    if (m_isLoggedIn)
        runIdentityRefresh();
}

QCoro::Task<> AppModel::runIdentityRefresh()
{
    const QPointer<AppModel> self(this);
    // The coroutine keeps its own copy of the callable, which stays alive across the await even if
    // the model goes.
    const auto fetch = m_services.fetchParameters;
    co_await fetch();
    if (!self || !m_isLoggedIn)
        co_return;
    QCoro::Task<CryptoIdList> read = platform::Keychain::askFor<CryptoIdList>(storedCryptoIDs);
    CryptoIdList ids = co_await read;
    // Login is checked again after each await, as a sign-out during either would otherwise get its
    // identities back.
    if (self && m_isLoggedIn)
        applyCryptoIDs(std::move(ids));
}

void AppModel::signOut(bool reportsPress)
{
    ++m_signOuts;
    if (reportsPress)
        m_analytics->signOutPressed();
    // Always-on alone is reason enough to disconnect, so this test must come before the value is
    // cleared below.
    if (m_state != ConnectionState::disconnected || m_connector->status() != VPNConnectionStatus::disconnected
        || m_alwaysOn)
        disconnect(DisconnectReason::signOut);
    // Nothing of the signed-out session reports later: not a connect it started or left waiting
    // for the stored list, not its alert.
    ++m_connectAttempt;
    m_connectsWhenServersArrive = false;
    cancelWatchdog();
    setConnectionError(std::nullopt);
    // On-demand would bring the signed-out account's tunnel back; it goes off with the account.
    setAlwaysOnValue(false);
    applyAlwaysOn(false);
    m_analytics->setLoggedIn(false);
    m_analytics->reset();
    setCryptoIDs({});
    setSelectedCryptoIndex(0);
    EnvironmentController::endSession();
    // A caller that needs this value must read it before signing out, as runBecameActive does.
    defaults().remove(keptForSessionOnlyKey);
    defaults().remove(recentServersKey);
    setRecents({});
    m_extras->resetPlan();
    Q_EMIT signedOut();
    defaults().remove(breachSignUpCardOwedKey);
    DedicatedIPNames::removeAll();
    // Dropped last, so whatever reacts to the login change finds identities, recents and stored
    // keys already cleared. Listeners of signedOut run earlier, before this call.
    setIsLoggedIn(false);
}
