// The model's fields, their start-up values and subscriptions, and the published-field writers.

#include "app/AppModel.h"

#include "MacTheme.h"
#include "app/MenuExtras.h"
#include "resources/L10n.h"
#include "app/IntroStoryReporter.h"

#include "api/APIManager.h"
#include "api/MainBundle.h"
#include "api/ProtocolParametersFetcher.h"
#include "catalogue/DedicatedIPs.h"
#include "settings/EnvironmentController.h"
#include "settings/StorageKeys.h"
#include "trackers/AppOpenTracker.h"
#include "tunnel/VPNConnecting.h"

#include "platform/Clock.h"
#include "platform/Keychain.h"
#include "platform/NotificationCenter.h"

const QString AppModel::autoConnectKey = QStringLiteral("macAutoConnect");
const QString AppModel::startInMenuBarKey = QStringLiteral("macStartInMenuBar");
const QString AppModel::recentServersKey = QStringLiteral("macRecentServers");
const QString AppModel::keptForSessionOnlyKey = QStringLiteral("passwordKeptForSessionOnly");
const QString AppModel::signInAgainKey = QStringLiteral("signInAgainAs");
const QString AppModel::didApplyFirstRunDefaultsKey = QStringLiteral("macDidApplyFirstRunDefaults");
const QString AppModel::didApplyNetworkPrefsKey = QStringLiteral("macDidApplyNetworkPrefs");
const QString AppModel::breachSignUpCardOwedKey = QStringLiteral("breachSignUpCardOwed");

const QString AppModel::errorTimeoutKey = QStringLiteral("connectionErrorTimeout");
const QString AppModel::errorKeyringLockedKey = QStringLiteral("connectionErrorKeyringLocked");
const QString AppModel::errorNoHandshakeKey = QStringLiteral("connectionErrorNoHandshake");
const QString AppModel::errorGenericKey = QStringLiteral("connectionErrorGeneric");
const QString AppModel::errorLocationGoneKey = QStringLiteral("connectionErrorLocationGone");

AppModel::Services AppModel::Services::live()
{
    Services services;
    services.geolocate = [](QString locale) { return APIManager::geolocateIp(std::move(locale)); };
    services.accountStatus = [](QString username, QString password) {
        APIManager::status(username, password, [](const Response<APIManager::AccountStatus>&) {});
    };
    services.fetchParameters = []() -> QCoro::Task<std::optional<OrvelError>> {
        ProtocolParametersFetcher fetcher;
        co_return co_await fetcher.fetchParameters();
    };
    return services;
}

AppModel::AppModel(std::unique_ptr<VPNConnecting> connector, ServerManagerProtocol& serverManager,
                   ServerFetcherProtocol* serverFetcher, ServerListRefreshing* serverListRefresher, MacTheme& theme,
                   std::shared_ptr<analytics::AnalyticsManager> analytics, Services services, QObject* parent)
    : QObject(parent)
    , m_theme(theme)
    , m_connector(std::move(connector))
    , m_serverManager(serverManager)
    , m_serverFetcher(serverFetcher)
    , m_serverListRefresher(serverListRefresher)
    , m_analytics(std::move(analytics))
    , m_services(std::move(services))
{
    m_extras = std::make_unique<MenuExtras>(*m_connector, false, m_analytics);
    m_appOpenTracker = std::make_unique<analytics::AppOpenTracker>(m_analytics, defaults(),
                                                                   [] { return platform::Clock::shared().now(); });

    const bool firstOpen = !defaults().boolValue(didApplyFirstRunDefaultsKey);
    m_isLoggedIn = EnvironmentController::hasUsername();
    m_passwordLeftWithLastRun = m_isLoggedIn && defaults().string(keptForSessionOnlyKey) == EnvironmentController::username();

    m_macProtocol = macProtocolOf(EnvironmentController::vpnConnectionType());
    m_threatProtection = EnvironmentController::malwareProtectionStatus();
    m_bypassLocalNetworks = EnvironmentController::bypassLocalNetworksnStatus();
    m_postQuantum = EnvironmentController::postQuantumOption();
    m_adBlocker = EnvironmentController::adBlockerStatus();
    m_alwaysOn = m_connector->stateVpnOnDemand().value_or(false);

    m_selectedCryptoIndex = int(defaults().integerValue(StorageKeys::selectedCryptoId));
    m_autoConnect = defaults().boolValue(autoConnectKey);
    m_startInMenuBar = defaults().boolValue(startInMenuBarKey);

    m_statusObserver = platform::NotificationCenter::defaultCenter().addObserver(
        QString::fromLatin1(platform::NEVPNStatusDidChangeNotification), this,
        [this](const platform::Notification& notification) { statusDidChange(notification); }, nullptr,
        platform::NotificationCenter::Delivery::Queued);

    DedicatedIPs& store = DedicatedIPs::shared();
    m_dedicatedIPs = store.entries();
    m_endedDedicatedIP = store.pendingEndedNotice();
    m_readyDedicatedIP = store.pendingReadyNotice();
    QObject::connect(&store, &DedicatedIPs::entryReady, this,
                     [this](const DedicatedIP& entry) { setReadyDedicatedIP(entry); });
    QObject::connect(&store, &DedicatedIPs::entriesChanged, this, [this](const QList<DedicatedIP>& entries) {
        setDedicatedIPs(entries);
        refreshSelectedServerFromEntries();
    });
    QObject::connect(&store, &DedicatedIPs::entryEnded, this,
                     [this](const DedicatedIP& entry) { setEndedDedicatedIP(entry); });
    QObject::connect(&store, &DedicatedIPs::selectedEntryGone, this,
                     [this](const DedicatedIP& entry) { selectedDedicatedIPGone(entry); });
    QObject::connect(&store, &DedicatedIPs::selectedEntryEndpointChanged, this,
                     [this](const DedicatedIP& entry) { selectedDedicatedIPMoved(entry); });

    QObject::connect(&m_serverManager, &ServerManagerProtocol::serversChanged, this, [this] { serversArrived(); });

    if (m_serverListRefresher) {
        m_serverListState = m_serverListRefresher->serverListLoadState();
        m_serverListRefresher->observeServerListLoadState(
            this, [this](ServerListLoadState state) { setServerListState(state); });
    }

    m_theme.follow(this, [this](design::OrvelColorScheme scheme) { reportTheme(scheme); });

    const QPointer<AppModel> self(this);
    platform::Keychain::setWaitingHandler([self](bool waits) {
        if (self)
            self->setWaitsForKeychain(waits);
    });
    platform::Keychain::setServiceGoneHandler([self](bool gone) {
        if (!self)
            return;
        self->setKeychainGone(gone);
        // A service answers again: what was read while it was away may be missing.
        if (!gone && self->m_isLoggedIn) {
            self->loadIdentitiesAtLaunch();
            self->runIdentityRefresh();
        }
    });
    platform::Keychain::setFallbackNoticeHandler([self] {
        if (self)
            self->noteKeptForThisRun();
    });

    loadIdentitiesAtLaunch();
    rebuildRows();
    syncState();
    startRestoreTask();
    refreshIdentitiesAtLaunch();

    m_analytics->setQuantumSafe(EnvironmentController::postQuantumOption());
    m_appOpenTracker->appDidOpen(firstOpen);
}

AppModel::~AppModel()
{
    platform::NotificationCenter::defaultCenter().removeObserver(m_statusObserver);
}

platform::UserDefaults& AppModel::defaults() const
{
    return EnvironmentController::standardDefaults();
}

QString AppModel::localized(const QString& key)
{
    return L10n(key);
}

QString AppModel::appVersion()
{
    return MainBundle::info().shortVersion.value_or(QString());
}

IntroStoryReporter& AppModel::introStories()
{
    if (!m_introStories)
        m_introStories = std::make_unique<IntroStoryReporter>(m_analytics);
    return *m_introStories;
}

void AppModel::reportTheme(design::OrvelColorScheme scheme)
{
    using analytics::AnalyticsTheme;
    const std::optional<design::OrvelColorScheme> chosen = m_theme.manager().override();
    AnalyticsTheme theme = AnalyticsTheme::system;
    if (chosen)
        theme = *chosen == design::OrvelColorScheme::dark ? AnalyticsTheme::dark : AnalyticsTheme::light;
    m_analytics->setTheme(theme, scheme == design::OrvelColorScheme::dark ? AnalyticsTheme::dark : AnalyticsTheme::light);
}

// ---- published-field writers -------------------------------------------------------------------

void AppModel::setIsLoggedIn(bool loggedIn)
{
    if (m_isLoggedIn == loggedIn)
        return;
    m_isLoggedIn = loggedIn;
    Q_EMIT isLoggedInChanged(loggedIn);
}

void AppModel::setState(ConnectionState state)
{
    if (m_state == state)
        return;
    m_state = state;
    Q_EMIT stateChanged(state);
}

void AppModel::setSelectedServer(const OptionalServer& server)
{
    if (m_selectedServer == server)
        return;
    m_selectedServer = server;
    Q_EMIT selectedServerChanged(server);
}

void AppModel::setFavourites(Rows rows)
{
    if (m_favourites == rows)
        return;
    m_favourites = std::move(rows);
    Q_EMIT favouritesChanged();
}

void AppModel::setRecents(Rows rows)
{
    if (m_recents == rows)
        return;
    m_recents = std::move(rows);
    Q_EMIT recentsChanged();
}

void AppModel::setDedicatedIPs(DedicatedIPList entries)
{
    if (m_dedicatedIPs == entries)
        return;
    m_dedicatedIPs = std::move(entries);
    Q_EMIT dedicatedIPsChanged();
}

void AppModel::setEndedDedicatedIP(const OptionalDedicatedIP& entry)
{
    if (m_endedDedicatedIP == entry)
        return;
    m_endedDedicatedIP = entry;
    Q_EMIT endedDedicatedIPChanged();
}

void AppModel::setReadyDedicatedIP(const OptionalDedicatedIP& entry)
{
    if (m_readyDedicatedIP == entry)
        return;
    m_readyDedicatedIP = entry;
    Q_EMIT readyDedicatedIPChanged();
}

void AppModel::setPendingExplanation(const OptionalDedicatedIP& entry)
{
    if (m_pendingExplanation == entry)
        return;
    m_pendingExplanation = entry;
    Q_EMIT pendingExplanationChanged();
}

void AppModel::setServerListState(ServerListLoadState state)
{
    if (m_serverListState == state)
        return;
    m_serverListState = state;
    Q_EMIT serverListStateChanged(state);
}

void AppModel::setIPInfo(const OptionalIPInfo& info)
{
    if (m_ipInfo == info)
        return;
    m_ipInfo = info;
    Q_EMIT ipInfoChanged();
}

void AppModel::setIsLoadingIP(bool loading)
{
    if (m_isLoadingIP == loading)
        return;
    m_isLoadingIP = loading;
    Q_EMIT isLoadingIPChanged(loading);
}

void AppModel::setCryptoIDs(CryptoIdList ids)
{
    if (m_cryptoIDs == ids)
        return;
    m_cryptoIDs = std::move(ids);
    Q_EMIT cryptoIDsChanged();
}

void AppModel::setConnectionError(const OptionalText& error)
{
    if (m_connectionError == error)
        return;
    m_connectionError = error;
    Q_EMIT connectionErrorChanged(error);
}

void AppModel::setWaitsForKeychain(bool waits)
{
    if (m_waitsForKeychain == waits)
        return;
    m_waitsForKeychain = waits;
    Q_EMIT waitsForKeychainChanged(waits);
}

void AppModel::setKeychainGone(bool gone)
{
    if (m_keychainGone == gone)
        return;
    m_keychainGone = gone;
    Q_EMIT keychainGoneChanged(gone);
}

QString AppModel::keptForThisRunMessage()
{
    switch (platform::Keychain::memoryFallbackReason().value_or(platform::KeychainFallback::refused)) {
    case platform::KeychainFallback::noService:
        return L10n(QStringLiteral("login_passwordKept_body_noKeyring"));
    case platform::KeychainFallback::locked:
        return L10n(QStringLiteral("login_passwordKept_body_locked"));
    case platform::KeychainFallback::refused:
        break;
    }
    return L10n(QStringLiteral("login_passwordKept_body"));
}

void AppModel::noteKeptForThisRun()
{
    m_keptNoticeDue = true;
    if (!m_toldKeptForThisRun)
        Q_EMIT keptForThisRunNoticeDue();
}

bool AppModel::takeKeptForThisRunNotice()
{
    return !std::exchange(m_toldKeptForThisRun, true);
}

void AppModel::setStartingServerSettled(bool settled)
{
    if (m_startingServerSettled == settled)
        return;
    m_startingServerSettled = settled;
    Q_EMIT startingServerSettledChanged(settled);
}

void AppModel::setAlwaysOnValue(bool on)
{
    if (m_alwaysOn == on)
        return;
    m_alwaysOn = on;
    Q_EMIT alwaysOnChanged(on);
}
