#pragma once

#include "catalogue/DedicatedIPSelection.h"
#include "catalogue/ServerEndpoints.h"
#include "catalogue/ServerListService.h"
#include "catalogue/ServerManagerProtocol.h"

#include <QDateTime>
#include <QPointer>

#include <atomic>
#include <memory>

namespace platform {
class Clock;
class UserDefaults;
}

// The server catalogue: the list the application shows, kept fresh from the service, cached on
// disk for the next start, with the built-in list as the last resort; plus the selection, the
// default server and the favourites.
//
// Lives on one thread (the GUI thread) and is used there only; refreshes run as coroutines on
// that thread, so at most one is in progress and its state needs no lock. Waiting goes through
// the injected clock, so tests run the whole retry schedule on a fake one.
//
// The cache is read, decoded and turned into an endpoint table on a pool thread: a large cached
// list would otherwise hold up the first frame. Until it arrives the list is empty and
// storedListPending() says so; it then comes through serversChanged. A download that ends first
// replaces it (the cache only lends its default server), so a stale cache never shows. A small
// start file beside the cache, read at construction, holds the few servers the first frame needs.
//
// A fetched list is sorted, flagged, merged into the favourites and turned into an endpoint table
// on a pool thread; the cache and the start file are encoded and written on one writer thread, in
// order, the newest write winning. This thread only swaps the finished list in.
class ServerManager final : public ServerManagerProtocol, public ServerListRefreshing, public ServerFetcherProtocol {
    Q_OBJECT

public:
    enum class ListSource { v3, v2 }; // the signed-in list, the open list
    using CredentialsProvider = std::function<QCoro::Task<std::optional<ServerListCredentials>>()>;

    struct Configuration {
        // Folder of the cache file, ending in "/"; empty: no cache is read or written.
        QString cacheDirectory;
        // Where the favourites live (not owned, must outlive the catalogue).
        platform::UserDefaults* defaults = nullptr;
        bool loadsServerListOnInit = true;
        // The list used when the cache yields no server.
        QList<ServerDescriptor> seedServers;
        // Pauses (seconds) between attempts of an unforced refresh.
        QList<double> retryDelays;
        DedicatedIPSelection* dedicatedIPs = nullptr;
        // Asked anew before every fetch, which waits for the answer; none or absent: signed out.
        CredentialsProvider credentials;
        // Whether list changes replace the process-wide endpoint table and its refresh hook.
        bool publishesEndpoints = true;
        std::shared_ptr<ServerListService> service;
        // Null: the shared clock.
        platform::Clock* clock = nullptr;
        // The stored list is read only once releaseStoredList() is called: a start reads it after
        // its first frame, so the frame does not share the machine with the read.
        bool holdsStoredList = false;
    };

    static const QString cacheFileName;             // "serversList"
    static const QString startFileName;             // "serversStart"
    static const QString favouriteServerListStorageKey; // "favoriteServers"
    static const QString accountAvailableNotification;  // "serverListAccountAvailable"
    static const QString tunnelConnectedByAppNotification; // "tunnelConnectedByApp"
    static const QList<double> launchRetryDelays;   // 2, 5, 15, 30, 60 s
    static constexpr int minimumRefreshInterval = 600; // seconds

    // What the application's catalogue runs with: the per-user cache folder, the standard
    // defaults, a load at construction, the built-in list as seed, the launch retry delays, the
    // stored credentials, the shared dedicated-IP store, the process-wide endpoint table and the
    // live service.
    static Configuration liveConfiguration();

    explicit ServerManager(Configuration configuration, QObject* parent = nullptr);
    ~ServerManager() override;

    // ServerManagerProtocol
    QList<ServerDescriptor> servers() const override { return m_servers; }
    QList<ServerDescriptor> favoriteServers() const override;
    std::optional<ServerDescriptor> selectedServer() const override { return m_selectedServer; }
    std::optional<ServerDescriptor> defaultServer() const override { return m_defaultServer; }
    std::optional<ServerDescriptor> launchServer() const override;
    void didSelectServer(const Server& server) override;
    std::optional<ServerDescriptor> getServerByAddress(const QString& address) const override;
    bool changeFavoriteStatus(const Server& server) override;

    // ServerListRefreshing
    ServerListLoadState serverListLoadState() const override { return m_loadState; }
    QMetaObject::Connection observeServerListLoadState(QObject* context,
                                                       std::function<void(ServerListLoadState)> observer) override;
    QCoro::Task<bool> refreshServerList(bool force) override;

    // ServerFetcherProtocol
    QCoro::Task<std::optional<OrvelError>> fetchFirstLaunchServers() override;
    QCoro::Task<> syncFavouriteServers() override;

    bool storedListPending() const override { return m_storedList != nullptr; }
    QList<ServerDescriptor> startServers() const override { return m_startServers; }
    void keepAtHand(const QStringList& addresses) override;
    // Starts reading a held stored list; nothing otherwise.
    void releaseStoredList();

    std::optional<ListSource> lastListSource() const { return m_lastListSource; }

    // The stored user name with its keychain password; none when either is missing or empty.
    static std::optional<ServerListCredentials> storedCredentials();

    // The per-user application data folder, created with mode 0700, ending in "/"; empty when
    // there is no such folder. Never a shared temporary folder.
    static QString persistentCacheDirectory();
    // The cache in that folder, or the built-in list when the cache yields no server; sorted.
    static QList<ServerDescriptor> storedServerList(const QString& cacheDirectory);
    // The servers of a cache file, in file order; empty when the file is missing, unreadable
    // or not a cache. Entries that do not read are skipped.
    static QList<ServerDescriptor> readCache(const QString& path);
    // Replaces the cache file atomically: on any failure the previous file stays as it was.
    // "isDefault" is true exactly for the servers whose address is defaultAddress.
    static bool writeCache(const QString& path, const QList<ServerDescriptor>& servers, const std::optional<QString>& defaultAddress);
    // The servers a start needs first: the list's first server, its default and the servers at
    // the kept addresses, each once, in list order.
    static QList<ServerDescriptor> startServersOf(const QList<ServerDescriptor>& servers,
                                                  const std::optional<QString>& defaultAddress, const QStringList& kept);
    // Favourites brought up to date from a fresh list: name, flag and key from the list, the
    // favourite's own default flag, no connect IP or spare mode; favourites not in the list stay.
    static QList<ServerDescriptor> refreshedFavourites(const QList<ServerDescriptor>& favourites,
                                                       const QList<ServerDescriptor>& fresh);

Q_SIGNALS:
    void serverListLoadStateChanged(ServerListLoadState state);

private:
    struct FetchResult {
        QList<ServerDescriptor> servers;
        ListSource source;
    };
    class RefreshRun;
    // What a start reads from disk: the cache (or the seed list), its default and endpoint table.
    struct StoredList {
        QList<ServerDescriptor> servers;
        std::optional<ServerDescriptor> defaultServer;
        std::optional<ServerEndpoints::Table> table;
    };
    static StoredList readStoredList(const QString& cachePath, QList<ServerDescriptor> seed, bool buildsTable);
    void storedListArrived(StoredList stored);
    QCoro::Task<bool> waitForStoredList();

    std::shared_ptr<RefreshRun> startRefresh(const QList<double>& retryDelays, bool force);
    QCoro::Task<> runRefresh(std::shared_ptr<RefreshRun> run, QList<double> retryDelays);
    QCoro::Task<bool> loadServerList();
    static QCoro::Task<std::optional<FetchResult>> fetchList(std::shared_ptr<ServerListService> service,
                                                             std::optional<ServerListCredentials> credentials);
    static QCoro::Task<bool> wait(std::shared_ptr<RefreshRun> run);
    static QCoro::Task<> refreshForEndpoints(QPointer<ServerManager> manager);
    void accountBecameAvailable();
    QCoro::Task<std::optional<ServerListCredentials>> currentCredentials() const;

    // A fetched list made ready on a pool thread.
    struct PreparedList {
        QList<ServerDescriptor> servers;
        std::optional<ServerDescriptor> defaultServer;
        std::optional<ServerEndpoints::Table> table;
        std::optional<QList<ServerDescriptor>> favourites; // set when the merge changed them
    };
    static PreparedList prepareList(QList<ServerDescriptor> servers, std::optional<ServerDescriptor> held,
                                    QList<ServerDescriptor> favourites, bool buildsTable);
    QCoro::Task<bool> applyFetchedList(FetchResult result);
    void setServers(QList<ServerDescriptor> servers);
    void setLoadState(ServerListLoadState state);
    void cacheListOfServers(const QList<ServerDescriptor>& servers);
    QString cachePath() const;
    void makeDefaultServer(const QString& serverAddress);
    void sendSelection();

    QList<ServerDescriptor> favoriteServersList() const;
    void saveFavoriteServersList(const QList<ServerDescriptor>& favourites);

    QString startPath() const;
    // Writes the cache and the start file (or the start file alone) on the writer thread.
    void writeStored(bool startOnly);
    void refreshSelection(const QList<ServerDescriptor>& servers);

    std::optional<ServerDescriptor> m_selectedServer;
    std::optional<ServerDescriptor> m_defaultServer;
    QList<ServerDescriptor> m_servers;
    QList<ServerDescriptor> m_startServers;
    QStringList m_keptAtHand;
    bool m_keptKnown = false;
    // The start file wants writing once the stored list is in.
    bool m_startStale = false;
    // The newest write asked for; a write that waited behind a newer one is dropped.
    std::shared_ptr<std::atomic<quint64>> m_latestWrite = std::make_shared<std::atomic<quint64>>(0);
    ServerListLoadState m_loadState = ServerListLoadState::loading;
    QList<double> m_retryDelays;
    std::shared_ptr<RefreshRun> m_refresh;
    // The account became available while a run was under way: a signed-in fetch follows it.
    bool m_signedInListDue = false;
    // Set while the stored list is read; finished (true) when it arrives, (false) if we go first.
    std::shared_ptr<RefreshRun> m_storedList;
    // The seed, kept for a held read until it starts.
    std::optional<QList<ServerDescriptor>> m_heldSeed;
    // Set as the destructor ends the fetches waiting for the stored list: they must not report.
    bool m_closing = false;
    // A fetched list waits for the stored one: the stored list then lends only its default.
    bool m_fetchedListWaits = false;
    std::optional<QDateTime> m_lastSuccessfulFetch;
    std::optional<ListSource> m_lastListSource;
    QString m_cacheDirectory;
    platform::UserDefaults* m_defaults;
    QPointer<DedicatedIPSelection> m_dedicatedIPs;
    CredentialsProvider m_credentials;
    bool m_publishesEndpoints;
    std::shared_ptr<ServerListService> m_service;
    platform::Clock* m_clock;
};
