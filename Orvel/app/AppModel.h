#pragma once

#include "app/ConnectionState.h"
#include "app/IPInfo.h"
#include "app/MacProtocol.h"
#include "app/ServerRow.h"

#include "AnalyticsManager.h"
#include "api/CryptoId.h"
#include "api/GeolocationData.h"
#include "api/Response.h"
#include "catalogue/DedicatedIP.h"
#include "catalogue/ServerManagerProtocol.h"
#include "connection/VPNConnectionStatus.h"
#include "core/OrvelError.h"
#include "platform/NetworkExtension.h"

#include <OrvelColorScheme.h>

#include <QDateTime>
#include <QObject>
#include <QPointer>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

class IntroStoryReporter;
class MacTheme;
class MenuExtras;
class VPNConnecting;

namespace analytics {
class AppOpenTracker;
}

namespace platform {
struct Notification;
class UserDefaults;
}

// The one central model of the application: the connection state, the selected server and the
// server rows, the account's dedicated IPs, the feature switches and the last connection error.
// It owns the connector (every tunnel operation goes through it), the traffic part MenuExtras
// and the tasks that watch a connection (the connect watchdog, the handshake check, the server
// switch). Lives on the GUI thread; every property is read and written there, and every change
// of a published property is announced by its NOTIFY signal.
//
// Every connect, switch and disconnect moves the attempt counter; connector callbacks, the
// watchdog, the handshake check and the switch carry the attempt they were started for and do
// nothing once it is no longer current. All waiting goes through platform::Clock::shared().
class AppModel : public QObject {
    Q_OBJECT

public:
    using OptionalServer = std::optional<ServerDescriptor>;
    using OptionalDedicatedIP = std::optional<DedicatedIP>;
    using OptionalIPInfo = std::optional<IPInfo>;
    using OptionalText = std::optional<QString>;
    using Rows = QList<ServerRow>;
    using DedicatedIPList = QList<DedicatedIP>;
    using CryptoIdList = QList<CryptoId>;

    Q_PROPERTY(bool isLoggedIn READ isLoggedIn WRITE setIsLoggedIn NOTIFY isLoggedInChanged)
    Q_PROPERTY(ConnectionState state READ state NOTIFY stateChanged)
    Q_PROPERTY(OptionalServer selectedServer READ selectedServer WRITE setSelectedServer NOTIFY selectedServerChanged)
    Q_PROPERTY(Rows servers READ servers NOTIFY serversChanged)
    Q_PROPERTY(Rows favourites READ favourites NOTIFY favouritesChanged)
    Q_PROPERTY(Rows recents READ recents NOTIFY recentsChanged)
    Q_PROPERTY(DedicatedIPList dedicatedIPs READ dedicatedIPs NOTIFY dedicatedIPsChanged)
    Q_PROPERTY(OptionalDedicatedIP endedDedicatedIP READ endedDedicatedIP WRITE setEndedDedicatedIP NOTIFY endedDedicatedIPChanged)
    Q_PROPERTY(OptionalDedicatedIP readyDedicatedIP READ readyDedicatedIP WRITE setReadyDedicatedIP NOTIFY readyDedicatedIPChanged)
    Q_PROPERTY(OptionalDedicatedIP pendingExplanation READ pendingExplanation WRITE setPendingExplanation NOTIFY pendingExplanationChanged)
    Q_PROPERTY(ServerListLoadState serverListState READ serverListState NOTIFY serverListStateChanged)
    Q_PROPERTY(OptionalIPInfo ipInfo READ ipInfo NOTIFY ipInfoChanged)
    Q_PROPERTY(bool isLoadingIP READ isLoadingIP NOTIFY isLoadingIPChanged)
    Q_PROPERTY(MacProtocol macProtocol READ macProtocol WRITE setMacProtocol NOTIFY macProtocolChanged)
    Q_PROPERTY(bool threatProtection READ threatProtection WRITE setThreatProtection NOTIFY threatProtectionChanged)
    Q_PROPERTY(bool bypassLocalNetworks READ bypassLocalNetworks WRITE setBypassLocalNetworks NOTIFY bypassLocalNetworksChanged)
    Q_PROPERTY(bool postQuantum READ postQuantum WRITE setPostQuantum NOTIFY postQuantumChanged)
    Q_PROPERTY(bool adBlocker READ adBlocker WRITE setAdBlocker NOTIFY adBlockerChanged)
    Q_PROPERTY(bool alwaysOn READ alwaysOn WRITE setAlwaysOn NOTIFY alwaysOnChanged)
    Q_PROPERTY(int selectedCryptoIndex READ selectedCryptoIndex WRITE setSelectedCryptoIndex NOTIFY selectedCryptoIndexChanged)
    Q_PROPERTY(CryptoIdList cryptoIDs READ cryptoIDs NOTIFY cryptoIDsChanged)
    Q_PROPERTY(bool autoConnect READ autoConnect WRITE setAutoConnect NOTIFY autoConnectChanged)
    Q_PROPERTY(bool startInMenuBar READ startInMenuBar WRITE setStartInMenuBar NOTIFY startInMenuBarChanged)
    Q_PROPERTY(OptionalText connectionError READ connectionError WRITE setConnectionError NOTIFY connectionErrorChanged)
    Q_PROPERTY(bool startingServerSettled READ startingServerSettled NOTIFY startingServerSettledChanged)
    Q_PROPERTY(bool waitsForKeychain READ waitsForKeychain NOTIFY waitsForKeychainChanged)
    Q_PROPERTY(bool keychainGone READ keychainGone NOTIFY keychainGoneChanged)

    // What the model asks of the outside world beyond the connector and the catalogue. live()
    // gives the application's, but for what features answer: the application object fills those
    // in. Tests replace single entries.
    struct Services {
        // The public address and its geolocation, asked with a language code.
        std::function<QCoro::Task<Response<GeolocationData>>(QString locale)> geolocate;
        // Sends the account-status request; the API client records what the reply carries.
        std::function<void(QString username, QString password)> accountStatus;
        // Refreshes the tunnel identities and the protocol parameters of the stored account.
        std::function<QCoro::Task<std::optional<OrvelError>>()> fetchParameters;
        // Whether the system waits for the user to approve the tunnel extension (none: it does not).
        std::function<bool()> extensionAwaitsApproval;

        static Services live();
    };

    // Timings of the Parts that wait.
    static constexpr int watchdogTickMs = 1000;
    static constexpr int watchdogMaxTicks = 90;
    static constexpr int watchdogConnectingTicks = 30;
    static constexpr int handshakeIntervalMs = 3000;
    static constexpr int handshakeMaxQueries = 40;
    static constexpr int handshakeToleratedMisses = 4;
    static constexpr int switchTickMs = 200;
    static constexpr int switchMaxTicks = 25;
    static constexpr int autoConnectDelayMs = 2000;
    static constexpr int statusCheckSpacingSeconds = 60;
    static constexpr int quitFirstWaitMs = 200;
    static constexpr int quitFurtherWaits = 24;
    static constexpr int quitWaitMs = 200;
    static constexpr int quitFinalPauseMs = 300;
    static constexpr int maxRecents = 6;

    // Standard-defaults keys of the model.
    static const QString autoConnectKey;            // "macAutoConnect"
    static const QString startInMenuBarKey;         // "macStartInMenuBar"
    static const QString recentServersKey;          // "macRecentServers"
    static const QString didApplyFirstRunDefaultsKey; // "macDidApplyFirstRunDefaults"
    static const QString didApplyNetworkPrefsKey;   // "macDidApplyNetworkPrefs"
    static const QString breachSignUpCardOwedKey;   // "breachSignUpCardOwed"
    // The account whose password only this run's memory held (no keyring took it), and the one
    // to sign in again after a start found that password gone.
    static const QString keptForSessionOnlyKey;     // "passwordKeptForSessionOnly"
    static const QString signInAgainKey;            // "signInAgainAs"

    // Localisation keys of the connection errors (table "Localizable").
    static const QString errorTimeoutKey;      // "connectionErrorTimeout"
    static const QString errorKeyringLockedKey; // "connectionErrorKeyringLocked"
    static const QString errorNoHandshakeKey;  // "connectionErrorNoHandshake"
    static const QString errorGenericKey;      // "connectionErrorGeneric"
    static const QString errorLocationGoneKey; // "connectionErrorLocationGone"

    // Created once by the application object, on the GUI thread. The catalogue roles, the theme
    // and the analytics facade must outlive the model; the connector is owned by it.
    AppModel(std::unique_ptr<VPNConnecting> connector, ServerManagerProtocol& serverManager,
             ServerFetcherProtocol* serverFetcher, ServerListRefreshing* serverListRefresher, MacTheme& theme,
             std::shared_ptr<analytics::AnalyticsManager> analytics, Services services = Services::live(),
             QObject* parent = nullptr);
    ~AppModel() override;

    // ---- published state ----------------------------------------------------------------------
    bool isLoggedIn() const { return m_isLoggedIn; }
    void setIsLoggedIn(bool loggedIn);
    ConnectionState state() const { return m_state; }
    OptionalServer selectedServer() const { return m_selectedServer; }
    void setSelectedServer(const OptionalServer& server);
    Rows servers() const { return m_servers; }
    // The catalogue is still reading its stored list: no rows yet, but not "no servers".
    bool serversPending() const { return m_serverManager.storedListPending() || m_rowsAside; }
    // While the list is pending: rows of the few servers the catalogue keeps for a start.
    Rows startRows() const;
    Rows favourites() const { return m_favourites; }
    Rows recents() const { return m_recents; }
    DedicatedIPList dedicatedIPs() const { return m_dedicatedIPs; }
    OptionalDedicatedIP endedDedicatedIP() const { return m_endedDedicatedIP; }
    void setEndedDedicatedIP(const OptionalDedicatedIP& entry);
    OptionalDedicatedIP readyDedicatedIP() const { return m_readyDedicatedIP; }
    void setReadyDedicatedIP(const OptionalDedicatedIP& entry);
    OptionalDedicatedIP pendingExplanation() const { return m_pendingExplanation; }
    void setPendingExplanation(const OptionalDedicatedIP& entry);
    ServerListLoadState serverListState() const { return m_serverListState; }
    // What refreshes the catalogue on request; none in a preview model.
    ServerListRefreshing* serverListRefresher() const { return m_serverListRefresher; }
    OptionalIPInfo ipInfo() const { return m_ipInfo; }
    bool isLoadingIP() const { return m_isLoadingIP; }
    CryptoIdList cryptoIDs() const { return m_cryptoIDs; }
    OptionalText connectionError() const { return m_connectionError; }
    void setConnectionError(const OptionalText& error);
    bool startingServerSettled() const { return m_startingServerSettled; }
    // Whether the keychain has kept a request waiting for a while (the user may have an unlock
    // prompt to answer): the screens say so.
    bool waitsForKeychain() const { return m_waitsForKeychain; }
    void setWaitsForKeychain(bool waits);
    // Whether the Secret Service went away: what it holds is unknown (never gone), the user stays
    // signed in, and the stored secrets are read again once a service answers.
    bool keychainGone() const { return m_keychainGone; }
    void setKeychainGone(bool gone);
    // The notice's text for secrets kept in memory, naming why they are.
    static QString keptForThisRunMessage();
    // Secrets went to memory for this run: the user hears of it once. True for the one caller
    // that is to say so.
    bool takeKeptForThisRunNotice();
    // The keychain fell back to memory while the app ran.
    bool keptForThisRunNoticeIsDue() const { return m_keptNoticeDue; }
    void noteKeptForThisRun();

    // ---- settings: each setter stores the value and reports a change -------------------------
    MacProtocol macProtocol() const { return m_macProtocol; }
    void setMacProtocol(MacProtocol protocol);
    bool threatProtection() const { return m_threatProtection; }
    void setThreatProtection(bool on);
    bool bypassLocalNetworks() const { return m_bypassLocalNetworks; }
    void setBypassLocalNetworks(bool on);
    bool postQuantum() const { return m_postQuantum; }
    void setPostQuantum(bool on);
    bool adBlocker() const { return m_adBlocker; }
    void setAdBlocker(bool on);
    // On-demand reconnection, shown as always-on. Follows what the connector reports back.
    bool alwaysOn() const { return m_alwaysOn; }
    void setAlwaysOn(bool on);
    int selectedCryptoIndex() const { return m_selectedCryptoIndex; }
    void setSelectedCryptoIndex(int index);
    bool autoConnect() const { return m_autoConnect; }
    void setAutoConnect(bool on);
    bool startInMenuBar() const { return m_startInMenuBar; }
    void setStartInMenuBar(bool on);
    // The source reported with the next quantum-safe toggle (settings unless a screen says otherwise).
    analytics::AnalyticsQuantumSafeSource postQuantumSource() const { return m_postQuantumSource; }
    void setPostQuantumSource(analytics::AnalyticsQuantumSafeSource source) { m_postQuantumSource = source; }

    // ---- owned parts ---------------------------------------------------------------------------
    VPNConnecting& connector() const { return *m_connector; }
    MenuExtras& extras() const { return *m_extras; }
    MacTheme& theme() const { return m_theme; }
    ServerManagerProtocol& serverManager() const { return m_serverManager; }
    const std::shared_ptr<analytics::AnalyticsManager>& analytics() const { return m_analytics; }
    // The main bundle's short version; empty when unknown.
    static QString appVersion();
    // The story-view reporter, created on first use and kept for the model's life.
    IntroStoryReporter& introStories();

    // ---- connection control --------------------------------------------------------------------
    // The connect button: disconnects (reason user) unless disconnected, else connects.
    void toggleConnection(analytics::ConnectSource source);
    // Connects to the selected server; does nothing without one.
    void connect();
    // Drops the current tunnel and connects again to the selected server once it is down.
    void switchServer();
    void disconnect(analytics::DisconnectReason reason);
    // Brings the state in line with the connector's status (not while a switch runs).
    void syncState();
    // Asks the service for the public address; only the newest request's reply is shown.
    void refreshIPInfo();
    // Reactions to the dedicated-IP store.
    void selectedDedicatedIPGone(const DedicatedIP& entry);
    void selectedDedicatedIPMoved(const DedicatedIP& entry);

    // ---- life cycle ----------------------------------------------------------------------------
    // Started once by the constructor: picks up a tunnel that already runs at launch.
    void startRestoreTask();
    bool isRestoring() const { return m_restoring; }
    // Returns once the start-up restore has finished (at once when it has).
    QCoro::Task<> waitForRestore();
    // Ends once the catalogue's stored list has arrived and the rows were rebuilt from it.
    QCoro::Task<> waitForServers();
    // After launch: connects 2 s later when auto-connect is on, signed in, still disconnected.
    void autoConnectAfterLaunch();
    // Each time the application becomes active.
    void applicationDidBecomeActive();
    void checkAccountStatusIfDue();
    // Whether quitting must wait for a disconnect: never right after a language-change relaunch
    // request; otherwise when the model, the tunnel or always-on is not down.
    bool quitNeedsDisconnect(bool isRelaunching = false) const;
    // Disconnects (reason appQuit) and waits for the tunnel to report down, bounded:
    // 200 ms + at most 24 × 200 ms + 300 ms. Returns at once when everything is down already.
    QCoro::Task<> disconnectForQuit();

    // ---- servers, favourites, recents, dedicated IPs ---------------------------------------------
    void rebuildRows();
    void rebuildRecents();
    void recordRecent(const ServerDescriptor& server);
    // The row is a copy: callers hand in rows of lists that the toggle's rebuild frees.
    void toggleFavourite(ServerRow row);
    std::optional<ServerRow> selectedRow() const;
    // Makes the row's server the selected one; switches the tunnel to it unless disconnected.
    void select(ServerRow row);
    // Menu-bar rows.
    void connect(const ServerRow& row);
    void connect(const DedicatedIP& entry);
    // Voice intents: a row's address, or none for the selected server. False when there is no
    // such row, or nothing is selected.
    bool connect(const std::optional<QString>& address);
    void connectReadyDedicatedIP();
    void refreshSelectedServer(const DedicatedIP& entry);
    Rows menuRecentRows() const;
    Rows menuFavouriteRows() const;
    DedicatedIPList menuDedicatedIPs() const;

    // ---- settings, identities, sign-out --------------------------------------------------------
    QCoro::Task<> reloadCryptoIDs();
    void applyFirstRunDefaults();
    bool waitsForNetworkPrefs() const;
    void applyNetworkPrefsIfNeeded();
    void refreshIdentitiesAtLaunch();
    // Disconnects, switches on-demand off and clears every per-account store.
    void signOut(bool reportsPress);

    // ---- watchdog and handshake check (public for the approval panel and tests) ----------------
    void startWatchdog(quint64 attempt);
    void startHandshakeCheck(quint64 attempt);
    void failConnect(quint64 attempt, const QString& messageKey);
    void handshakeMissing(quint64 attempt);

    quint64 connectAttempt() const { return m_connectAttempt; }
    std::optional<platform::NEVPNStatus> tunnelStatus() const { return m_tunnelStatus; }
    bool isSwitching() const { return m_switching; }

Q_SIGNALS:
    // Sign-out cleared the account's settings; what features keep for the account goes now,
    // before isLoggedIn turns false.
    void signedOut();
    void isLoggedInChanged(bool loggedIn);
    void stateChanged(ConnectionState state);
    void waitsForKeychainChanged(bool waits);
    void keychainGoneChanged(bool gone);
    // The keychain keeps secrets in memory for this run and the user has not been told yet.
    void keptForThisRunNoticeDue();
    void selectedServerChanged(const AppModel::OptionalServer& server);
    void serversChanged();
    void favouritesChanged();
    void recentsChanged();
    void dedicatedIPsChanged();
    void endedDedicatedIPChanged();
    void readyDedicatedIPChanged();
    void pendingExplanationChanged();
    void serverListStateChanged(ServerListLoadState state);
    void ipInfoChanged();
    void isLoadingIPChanged(bool loading);
    void macProtocolChanged(MacProtocol protocol);
    void threatProtectionChanged(bool on);
    void bypassLocalNetworksChanged(bool on);
    void postQuantumChanged(bool on);
    void adBlockerChanged(bool on);
    void alwaysOnChanged(bool on);
    void selectedCryptoIndexChanged(int index);
    void cryptoIDsChanged();
    void autoConnectChanged(bool on);
    void startInMenuBarChanged(bool on);
    void connectionErrorChanged(const AppModel::OptionalText& error);
    void startingServerSettledChanged(bool settled);
    // After every rebuild of the rows: the voice intents refresh the locations they offer.
    void rowsRebuilt();
    // The start-up restore has finished.
    void restoreFinished();

private:
    // Published-field writers that notify only on change.
    void setState(ConnectionState state);
    // Rows built from a list, with whether they differ from the rows they replace.
    struct BuiltRows {
        QList<ServerDescriptor> descriptors;
        Rows rows;
        Rows favourites;
        Rows recents;
        QStringList recentAddresses; // the recents were found for these
        bool changed = true;
    };
    static BuiltRows buildRows(QList<ServerDescriptor> descriptors, QSet<QString> favouriteAddresses, Rows current,
                               QStringList recentAddresses);
    static Rows recentRows(const Rows& rows, const QStringList& addresses);
    // The recents from the stored addresses; from the rows just built when they were found there.
    void settleRecents(const BuiltRows* built);
    QSet<QString> favouriteAddresses() const;
    // A new list from the catalogue: a large one is turned into rows aside.
    void serversArrived();
    void settleRows(BuiltRows built);
    void followSelectionIntoList(const QList<ServerDescriptor>& descriptors);
    void setFavourites(Rows rows);
    void setRecents(Rows rows);
    void setDedicatedIPs(DedicatedIPList entries);
    void setIsLoadingIP(bool loading);
    void setIPInfo(const OptionalIPInfo& info);
    void setCryptoIDs(CryptoIdList ids);
    void applyCryptoIDs(CryptoIdList ids);
    void setStartingServerSettled(bool settled);
    void setServerListState(ServerListLoadState state);
    void setAlwaysOnValue(bool on);
    void storeCryptoIndex(int index);

    void statusDidChange(const platform::Notification& notification);
    void trackReconnect(VPNConnectionStatus status);
    void endSession(analytics::DisconnectReason reason);
    void connectSucceeded(quint64 attempt, const ServerDescriptor& server);
    void connectFailed(quint64 attempt, const ServerDescriptor& server, const std::optional<OrvelError>& error);
    void reportConnectionSuccess(const ServerDescriptor& server);
    void reportConnectionFail(const ServerDescriptor& server, const std::optional<OrvelError>& error,
                              std::optional<analytics::ConnectionFailReason> reason);
    qint64 connectDurationMs() const;
    void requestConnect(analytics::ConnectSource source);
    bool isSecondClick(analytics::ConnectSource source) const;
    void switchAfterStoreChange();
    void refreshSelectedServerFromEntries();
    void cancelWatchdog() { ++m_watchdogGeneration; }
    void cancelHandshakeCheck() { ++m_handshakeGeneration; }
    void cancelSwitch();
    void applyAlwaysOn(bool on);
    void reportTheme(design::OrvelColorScheme scheme);
    static QString localized(const QString& key);
    platform::UserDefaults& defaults() const;

    QCoro::Task<> runWatchdog(quint64 attempt, quint64 generation);
    QCoro::Task<> runHandshakeCheck(quint64 attempt, quint64 generation);
    QCoro::Task<> runEndpointRetry(ServerDescriptor server, quint64 attempt);
    QCoro::Task<> runSwitch(quint64 generation);
    QCoro::Task<> runRestore();
    QCoro::Task<> runAutoConnect();
    QCoro::Task<> runListRefresh();
    QCoro::Task<> runIPLookup(QString locale, quint64 generation);
    QCoro::Task<> runNetworkPrefs();
    QCoro::Task<> runIdentityRefresh();
    QCoro::Task<> loadIdentitiesAtLaunch();
    QCoro::Task<> runBecameActive();
    QCoro::Task<> runStatusCheck(QDateTime now);

    // Published.
    bool m_isLoggedIn = false;
    ConnectionState m_state = ConnectionState::disconnected;
    OptionalServer m_selectedServer;
    Rows m_servers;
    Rows m_favourites;
    DedicatedIPList m_dedicatedIPs;
    OptionalDedicatedIP m_endedDedicatedIP;
    OptionalDedicatedIP m_readyDedicatedIP;
    OptionalDedicatedIP m_pendingExplanation;
    ServerListLoadState m_serverListState = ServerListLoadState::idle;
    OptionalIPInfo m_ipInfo;
    bool m_isLoadingIP = false;
    MacProtocol m_macProtocol = MacProtocol::stealth;
    bool m_threatProtection = false;
    bool m_bypassLocalNetworks = false;
    bool m_postQuantum = false;
    analytics::AnalyticsQuantumSafeSource m_postQuantumSource = analytics::AnalyticsQuantumSafeSource::settings;
    bool m_adBlocker = false;
    bool m_alwaysOn = false;
    int m_selectedCryptoIndex = 0;
    CryptoIdList m_cryptoIDs;
    bool m_autoConnect = false;
    bool m_startInMenuBar = false;
    Rows m_recents;
    OptionalText m_connectionError;
    bool m_startingServerSettled = false;
    bool m_waitsForKeychain = false;
    bool m_keychainGone = false;
    bool m_toldKeptForThisRun = false;
    bool m_keptNoticeDue = false;
    bool m_passwordLeftWithLastRun = false;
    quint64 m_signOuts = 0;

    // Parts.
    MacTheme& m_theme;
    std::unique_ptr<VPNConnecting> m_connector;
    std::unique_ptr<MenuExtras> m_extras;
    ServerManagerProtocol& m_serverManager;
    ServerFetcherProtocol* m_serverFetcher;
    ServerListRefreshing* m_serverListRefresher;
    std::shared_ptr<analytics::AnalyticsManager> m_analytics;
    Services m_services;
    std::unique_ptr<analytics::AppOpenTracker> m_appOpenTracker;
    std::unique_ptr<IntroStoryReporter> m_introStories;

    // Session and attempt bookkeeping.
    std::optional<QDateTime> m_connectRequestedAt;
    std::optional<QDateTime> m_connectedAt;
    qint64 m_reconnects = 0;
    bool m_isReconnecting = false;
    bool m_isApplyingDefaults = false;
    std::optional<platform::NEVPNStatus> m_tunnelStatus;
    bool m_switching = false;
    // A connect of the model's own whose tunnel has not reported yet: the profile it saves on the
    // way reports the old tunnel down, which must not end the connect the user sees.
    bool m_connectStarting = false;
    quint64 m_switchGeneration = 0;
    quint64 m_connectAttempt = 0;
    quint64 m_watchdogGeneration = 0;
    quint64 m_handshakeGeneration = 0;
    quint64 m_ipGeneration = 0;
    bool m_endpointRetried = false;
    bool m_networkPrefsFailed = false;
    bool m_userPickedServer = false;
    // A connect asked for before the stored list arrived; it runs once the rows are there.
    bool m_connectsWhenServersArrive = false;
    // Rows of a large list are being built aside; a rebuild in between makes them stale.
    bool m_rowsAside = false;
    quint64 m_rowsGeneration = 0;
    bool m_isApplyingNetworkPrefs = false;
    std::optional<QDateTime> m_lastStatusCheck;
    bool m_restoring = false;
    quint64 m_statusObserver = 0;
};
