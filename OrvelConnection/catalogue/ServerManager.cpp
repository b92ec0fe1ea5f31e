#include "catalogue/ServerManager.h"

#include "catalogue/BundledServerList.h"
#include "catalogue/DedicatedIPs.h"
#include "catalogue/LiveServerListService.h"
#include "catalogue/ServerEndpoints.h"
#include "core/Diagnostics.h"
#include "settings/EnvironmentController.h"
#include "settings/KeyChainController.h"
#include "platform/AtomicFile.h"
#include "platform/Clock.h"
#include "platform/Keychain.h"
#include "platform/NotificationCenter.h"
#include "platform/ReleaseAside.h"
#include "platform/UserDefaults.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QSet>
#include <QStandardPaths>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <qcoro/qcorofuture.h>

#include <coroutine>
#include <vector>

#ifdef __GLIBC__
#include <malloc.h>
#endif

const QString ServerManager::cacheFileName = QStringLiteral("serversList");
const QString ServerManager::startFileName = QStringLiteral("serversStart");
const QString ServerManager::favouriteServerListStorageKey = QStringLiteral("favoriteServers");
const QString ServerManager::accountAvailableNotification = QStringLiteral("serverListAccountAvailable");
const QString ServerManager::tunnelConnectedByAppNotification = QStringLiteral("tunnelConnectedByApp");
const QList<double> ServerManager::launchRetryDelays {2, 5, 15, 30, 60};

// One refresh in progress. Every caller that asks while it runs waits for the same outcome.
class ServerManager::RefreshRun {
public:
    struct Awaiter {
        RefreshRun& run;
        bool await_ready() const noexcept { return run.m_done; }
        void await_suspend(std::coroutine_handle<> waiter) { run.m_waiters.push_back(waiter); }
        bool await_resume() const noexcept { return run.m_succeeded; }
    };

    void finish(bool succeeded)
    {
        m_done = true;
        m_succeeded = succeeded;
        for (std::coroutine_handle<> waiter : std::exchange(m_waiters, {}))
            waiter.resume();
    }

private:
    bool m_done = false;
    bool m_succeeded = false;
    std::vector<std::coroutine_handle<>> m_waiters;
};

namespace {

QString addressKey(const QString& address)
{
    return address.normalized(QString::NormalizationForm_C);
}

// The same text as `address`, whose composed form is `composed`; normalises only text that may
// compose: everything below U+0300 is its own composed form. A list of thousands is compared
// against one address without composing thousands of texts.
bool sameAddress(const QString& text, const QString& address, const QString& composed)
{
    if (text == address || text == composed)
        return true;
    if (std::all_of(text.cbegin(), text.cend(), [](QChar c) { return c.unicode() < 0x300; }))
        return false;
    return text.normalized(QString::NormalizationForm_C) == composed;
}

// The list with the default flag on exactly the servers at the default address.
QList<ServerDescriptor> flaggedForDefault(QList<ServerDescriptor> servers, const std::optional<QString>& defaultAddress)
{
    const QString composed = defaultAddress ? defaultAddress->normalized(QString::NormalizationForm_C) : QString();
    for (ServerDescriptor& server : servers) {
        const bool isDefault = defaultAddress && sameAddress(server.address(), *defaultAddress, composed);
        if (server.isDefault() != isDefault)
            server = server.withIsDefault(isDefault);
    }
    return servers;
}

// Servers that carry equal titles, flag addresses or remote identifiers come to share one copy of
// each text: a list of tens of thousands names a few hundred places.
void shareRepeatedTexts(QList<ServerDescriptor>& servers)
{
    QSet<QString> texts;
    const auto shared = [&texts](const QString& text) {
        const auto it = texts.constFind(text);
        if (it != texts.cend())
            return *it;
        texts.insert(text);
        return text;
    };
    for (ServerDescriptor& server : servers) {
        server = ServerDescriptor(shared(server.country()), server.address(), shared(server.flag()), shared(server.remoteId()),
                                  server.isDefault(), server.wireguardPublicKey(), server.connectIP(), server.spare());
    }
}

// Reading, decoding and encoding a large list leaves tens of megabytes free in the allocator's
// pools (one per thread that took part); they go back to the system rather than staying resident.
void giveBackFreedMemory()
{
#ifdef __GLIBC__
    ::malloc_trim(0);
#endif
}

// One thread writes the cache files, in the order asked, and reads them.
QThreadPool& cacheWriter()
{
    static QThreadPool pool;
    static const bool serial = [] {
        pool.setMaxThreadCount(1);
        return true;
    }();
    Q_UNUSED(serial);
    return pool;
}

} // namespace

ServerManager::Configuration ServerManager::liveConfiguration()
{
    Configuration configuration;
    configuration.cacheDirectory = persistentCacheDirectory();
    configuration.defaults = &platform::UserDefaults::standard();
    configuration.seedServers = BundledServerList::parse(BundledServerList::text());
    configuration.retryDelays = launchRetryDelays;
    configuration.dedicatedIPs = &DedicatedIPs::shared();
    // Read on the keychain's side, so the first refresh, started while the first window is built,
    // does not hold the GUI thread up.
    configuration.credentials = [] { return platform::Keychain::askFor<std::optional<ServerListCredentials>>(storedCredentials); };
    configuration.service = std::make_shared<LiveServerListService>();
    return configuration;
}

std::optional<ServerListCredentials> ServerManager::storedCredentials()
{
    const std::optional<QString> username = EnvironmentController::username();
    if (!username || username->isEmpty())
        return std::nullopt;
    const std::optional<QString> password = KeyChainController::passwordText(*username);
    if (!password || password->isEmpty())
        return std::nullopt;
    return ServerListCredentials {*username, *password};
}

ServerManager::ServerManager(Configuration configuration, QObject* parent)
    : ServerManagerProtocol(parent)
    , m_retryDelays(std::move(configuration.retryDelays))
    , m_cacheDirectory(std::move(configuration.cacheDirectory))
    , m_defaults(configuration.defaults ? configuration.defaults : &platform::UserDefaults::standard())
    , m_dedicatedIPs(configuration.dedicatedIPs)
    , m_credentials(std::move(configuration.credentials))
    , m_publishesEndpoints(configuration.publishesEndpoints)
    , m_service(std::move(configuration.service))
    , m_clock(configuration.clock ? configuration.clock : &platform::Clock::shared())
{
    if (m_publishesEndpoints) {
        QPointer<ServerManager> self(this);
        ServerEndpoints::setRefresh([self] { return refreshForEndpoints(self); });
    }
    const QString path = cachePath();
    // Small, and read only beside a cache it was written with.
    if (!path.isEmpty() && QFileInfo::exists(path))
        m_startServers = readCache(startPath());
    if (path.isEmpty()) {
        storedListArrived(readStoredList(path, std::move(configuration.seedServers), m_publishesEndpoints));
    } else {
        m_storedList = std::make_shared<RefreshRun>();
        m_heldSeed = std::move(configuration.seedServers);
        if (!configuration.holdsStoredList)
            releaseStoredList();
    }

    // Posted from any thread; the refresh starts on ours.
    platform::NotificationCenter::defaultCenter().addObserver(
        accountAvailableNotification, this, [this](const platform::Notification&) { accountBecameAvailable(); }, nullptr,
        platform::NotificationCenter::Delivery::Queued);

    if (m_dedicatedIPs) {
        connect(m_dedicatedIPs, &DedicatedIPSelection::selectionGone, this, [this] {
            m_selectedServer = m_defaultServer;
            sendSelection();
        });
        connect(m_dedicatedIPs, &DedicatedIPSelection::selectedEndpointChanged, this, [this](const ServerDescriptor& descriptor) {
            m_selectedServer = descriptor;
            sendSelection();
        });
    }

    if (configuration.loadsServerListOnInit)
        startRefresh(launchRetryDelays, true);
    else
        m_loadState = ServerListLoadState::idle;
}

ServerManager::~ServerManager()
{
    platform::NotificationCenter::defaultCenter().removeObservers(this);
    // A fetch waiting for the stored list ends without touching us.
    m_closing = true;
    if (std::shared_ptr<RefreshRun> stored = std::exchange(m_storedList, nullptr))
        stored->finish(false);
}

void ServerManager::releaseStoredList()
{
    if (!m_heldSeed)
        return;
    // A watcher always answers through the event loop, also when the read ends before it
    // watches; it goes with us, and the answer with it.
    auto* watcher = new QFutureWatcher<StoredList>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher] {
        storedListArrived(watcher->result());
        watcher->deleteLater();
    });
    // On the writer's thread: a read finds every write asked for before it on disk.
    watcher->setFuture(QtConcurrent::run(&cacheWriter(), &ServerManager::readStoredList, cachePath(), *std::exchange(m_heldSeed, std::nullopt),
                                         m_publishesEndpoints));
}

// Runs on a pool thread: touches nothing of the catalogue.
ServerManager::StoredList ServerManager::readStoredList(const QString& cachePath, QList<ServerDescriptor> seed, bool buildsTable)
{
    QList<ServerDescriptor> servers = readCache(cachePath);
    if (servers.isEmpty())
        servers = ServerDescriptor::sortedByCountry(std::move(seed));
    shareRepeatedTexts(servers);
    StoredList stored;
    const auto flagged = std::find_if(servers.cbegin(), servers.cend(), [](const ServerDescriptor& s) { return s.isDefault(); });
    if (flagged != servers.cend())
        stored.defaultServer = *flagged;
    stored.servers = flaggedForDefault(std::move(servers), stored.defaultServer ? std::optional<QString>(stored.defaultServer->address()) : std::nullopt);
    if (buildsTable)
        stored.table = ServerEndpoints::Table(stored.servers);
    return stored;
}

void ServerManager::storedListArrived(StoredList stored)
{
    std::shared_ptr<RefreshRun> waiting = std::exchange(m_storedList, nullptr);
    if (!m_defaultServer)
        m_defaultServer = std::move(stored.defaultServer);
    if (!m_fetchedListWaits) {
        m_servers = std::move(stored.servers);
        if (stored.table)
            ServerEndpoints::setTable(std::move(*stored.table));
        Q_EMIT serversChanged(m_servers);
    }
    if (std::exchange(m_startStale, false) || m_startServers.isEmpty())
        writeStored(true);
    else
        cacheWriter().start(giveBackFreedMemory);
    if (waiting)
        waiting->finish(true);
}

// Answers false when the catalogue went away meanwhile.
QCoro::Task<bool> ServerManager::waitForStoredList()
{
    std::shared_ptr<RefreshRun> stored = m_storedList;
    if (!stored)
        co_return true;
    m_fetchedListWaits = true;
    const bool arrived = co_await RefreshRun::Awaiter {*stored};
    if (arrived)
        m_fetchedListWaits = false;
    co_return arrived;
}

// ---- refresh ------------------------------------------------------------------------------

std::shared_ptr<ServerManager::RefreshRun> ServerManager::startRefresh(const QList<double>& retryDelays, bool force)
{
    if (m_refresh)
        return m_refresh;
    if (!force && !m_servers.isEmpty() && m_lastSuccessfulFetch
        && m_lastSuccessfulFetch->msecsTo(m_clock->now()) < qint64(minimumRefreshInterval) * 1000)
        return nullptr;
    setLoadState(ServerListLoadState::loading);
    auto run = std::make_shared<RefreshRun>();
    m_refresh = run;
    // Runs on by itself; callers wait on the run, not on this task.
    runRefresh(run, retryDelays);
    return run;
}

QCoro::Task<> ServerManager::runRefresh(std::shared_ptr<RefreshRun> run, QList<double> retryDelays)
{
    QPointer<ServerManager> self(this);
    // The destructor resumes a fetch waiting for the stored list while the pointer still holds.
    const auto alive = [&self] { return self && !self->m_closing; };
    platform::Clock* clock = m_clock;
    bool succeeded = co_await loadServerList();
    for (const double delay : std::as_const(retryDelays)) {
        if (succeeded || !alive())
            break;
        co_await clock->sleep(std::chrono::milliseconds(qint64(delay * 1000)));
        if (!alive())
            break;
        succeeded = co_await loadServerList();
    }
    const bool live = alive();
    if (live) {
        m_refresh.reset();
        if (succeeded)
            m_lastSuccessfulFetch = clock->now();
        setLoadState(succeeded ? ServerListLoadState::loaded : ServerListLoadState::failed);
    }
    run->finish(succeeded && live);
    // Signed in while this run fetched the open list: the account's own list follows at once.
    if (alive() && std::exchange(self->m_signedInListDue, false) && self->m_lastListSource != ListSource::v3)
        self->startRefresh({}, true);
}

QCoro::Task<bool> ServerManager::loadServerList()
{
    QPointer<ServerManager> self(this);
    QCoro::Task<std::optional<ServerListCredentials>> asked = currentCredentials();
    const std::optional<ServerListCredentials> credentials = co_await asked;
    if (!self)
        co_return false;
    std::optional<FetchResult> result = co_await fetchList(m_service, credentials);
    if (!self || !result)
        co_return false;
    // The stored list's default still counts; its list is stale next to this one.
    if (!co_await waitForStoredList())
        co_return false;
    co_return co_await applyFetchedList(std::move(*result));
}

QCoro::Task<std::optional<ServerManager::FetchResult>> ServerManager::fetchList(std::shared_ptr<ServerListService> service,
                                                                              std::optional<ServerListCredentials> credentials)
{
    if (!service)
        co_return std::nullopt;
    if (credentials) {
        ServerListService::SignedInAnswer answer = co_await service->serversListV3(credentials->username, credentials->password);
        switch (answer.kind) {
        case ServerListService::SignedInAnswer::Kind::list:
            // An empty signed-in list would wipe the list and the cache: the open list stands in.
            if (!answer.reply.servers.isEmpty())
                co_return FetchResult {std::move(answer.reply.servers), ListSource::v3};
            break;
        case ServerListService::SignedInAnswer::Kind::refused:
        case ServerListService::SignedInAnswer::Kind::noConnection:
            co_return std::nullopt;
        case ServerListService::SignedInAnswer::Kind::unavailable:
            break;
        }
    }
    std::optional<QList<ServerDescriptor>> open = co_await service->serversList();
    if (!open || open->isEmpty())
        co_return std::nullopt;
    co_return FetchResult {std::move(*open), ListSource::v2};
}

QCoro::Task<bool> ServerManager::wait(std::shared_ptr<RefreshRun> run)
{
    co_return co_await RefreshRun::Awaiter {*run};
}

QCoro::Task<> ServerManager::refreshForEndpoints(QPointer<ServerManager> manager)
{
    if (!manager)
        co_return;
    std::shared_ptr<RefreshRun> run = manager->startRefresh({}, true);
    co_await wait(run);
}

QCoro::Task<bool> ServerManager::refreshServerList(bool force)
{
    std::shared_ptr<RefreshRun> run = startRefresh(force ? QList<double>() : m_retryDelays, force);
    if (!run)
        co_return true;
    co_return co_await wait(run);
}

void ServerManager::accountBecameAvailable()
{
    // An open list, or none yet, gives way to the signed-in list at once; a signed-in list is
    // refreshed only when stale.
    const bool force = m_lastListSource != ListSource::v3;
    // A run under way may have asked for the credentials before there were any.
    if (m_refresh && force)
        m_signedInListDue = true;
    startRefresh(force ? QList<double>() : m_retryDelays, force);
}

QCoro::Task<std::optional<ServerListCredentials>> ServerManager::currentCredentials() const
{
    if (!m_credentials)
        co_return std::nullopt;
    QCoro::Task<std::optional<ServerListCredentials>> asked = m_credentials();
    co_return co_await asked;
}

void ServerManager::setLoadState(ServerListLoadState state)
{
    m_loadState = state;
    Q_EMIT serverListLoadStateChanged(state);
}

QMetaObject::Connection ServerManager::observeServerListLoadState(QObject* context,
                                                                  std::function<void(ServerListLoadState)> observer)
{
    observer(m_loadState);
    return connect(this, &ServerManager::serverListLoadStateChanged, context, std::move(observer));
}

// ---- list and cache -----------------------------------------------------------------------

// Runs on a pool thread: touches nothing of the catalogue.
ServerManager::PreparedList ServerManager::prepareList(QList<ServerDescriptor> servers, std::optional<ServerDescriptor> held,
                                                       QList<ServerDescriptor> favourites, bool buildsTable)
{
    ServerDescriptor::sortByCountry(servers);
    shareRepeatedTexts(servers);
    PreparedList prepared;
    // A default already held stays; its record and the list's flags follow it, so the list,
    // defaultServer and the cache agree. Without one the list's own default (the account's, as the
    // service flags it) becomes the default, as a cached list's does at start: a new user whose
    // network preferences failed starts there rather than on the first server of the list.
    const QString composed = held ? held->address().normalized(QString::NormalizationForm_C) : QString();
    const auto flagged = std::find_if(servers.cbegin(), servers.cend(), [&](const ServerDescriptor& s) {
        return held ? sameAddress(s.address(), held->address(), composed) : s.isDefault();
    });
    prepared.defaultServer = flagged != servers.cend() ? std::optional<ServerDescriptor>(flagged->withIsDefault(true)) : held;
    prepared.servers = flaggedForDefault(std::move(servers), prepared.defaultServer ? std::optional<QString>(prepared.defaultServer->address())
                                                                                   : std::nullopt);
    if (buildsTable)
        prepared.table = ServerEndpoints::Table(prepared.servers);
    QList<ServerDescriptor> merged = refreshedFavourites(favourites, prepared.servers);
    if (merged != favourites)
        prepared.favourites = std::move(merged);
    return prepared;
}

// Sorting, flagging, the endpoint table and the favourites' merge of a large list take a large
// part of a second: they run aside, and this thread swaps the finished list in. A small list is
// done sooner than the hop.
constexpr qsizetype kPreparesAsideFrom = 2000;

QCoro::Task<bool> ServerManager::applyFetchedList(FetchResult result)
{
    QPointer<ServerManager> self(this);
    m_lastListSource = result.source;
    PreparedList prepared;
    if (result.servers.size() < kPreparesAsideFrom) {
        prepared = prepareList(std::move(result.servers), m_defaultServer, favoriteServersList(), m_publishesEndpoints);
    } else {
        for (;;) {
            const std::optional<ServerDescriptor> held = m_defaultServer;
            prepared = co_await QtConcurrent::run(&ServerManager::prepareList, result.servers, held, favoriteServersList(),
                                                  m_publishesEndpoints);
            if (!self || m_closing)
                co_return false;
            // A default chosen meanwhile decides the flags.
            if (m_defaultServer == held)
                break;
        }
    }
    m_defaultServer = std::move(prepared.defaultServer);
    platform::releaseAside(std::exchange(m_servers, std::move(prepared.servers)));
    if (prepared.table)
        ServerEndpoints::setTable(std::move(*prepared.table));
    Q_EMIT serversChanged(m_servers);
    cacheListOfServers(m_servers);
    if (prepared.favourites) {
        saveFavoriteServersList(*prepared.favourites);
        Q_EMIT favoriteServersChanged(favoriteServersList());
    }
    // The list as fetched, the last holder of most of its records once the views moved on.
    platform::releaseAside(std::move(result.servers));
    co_return true;
}

void ServerManager::setServers(QList<ServerDescriptor> servers)
{
    m_servers = std::move(servers);
    if (m_publishesEndpoints)
        ServerEndpoints::setTable(ServerEndpoints::Table(m_servers));
    Q_EMIT serversChanged(m_servers);
}

QString ServerManager::cachePath() const
{
    return m_cacheDirectory.isEmpty() ? QString() : m_cacheDirectory + cacheFileName;
}

QString ServerManager::startPath() const
{
    return m_cacheDirectory.isEmpty() ? QString() : m_cacheDirectory + startFileName;
}

void ServerManager::refreshSelection(const QList<ServerDescriptor>& servers)
{
    if (!m_selectedServer)
        return;
    const QString address = m_selectedServer->address();
    const QString composed = address.normalized(QString::NormalizationForm_C);
    const auto found = std::find_if(servers.crbegin(), servers.crend(),
                                    [&](const ServerDescriptor& s) { return sameAddress(s.address(), address, composed); });
    if (found == servers.crend())
        return;
    m_selectedServer = *found;
    sendSelection();
}

void ServerManager::cacheListOfServers(const QList<ServerDescriptor>& servers)
{
    refreshSelection(servers);
    writeStored(false);
}

void ServerManager::writeStored(bool startOnly)
{
    const QString path = cachePath();
    if (path.isEmpty())
        return;
    const std::optional<QString> defaultAddress = m_defaultServer ? std::optional<QString>(m_defaultServer->address()) : std::nullopt;
    // A start file alone never stands in the way of a whole write, which writes it too.
    const quint64 write = startOnly ? 0 : ++*m_latestWrite;
    cacheWriter().start([latest = m_latestWrite, write, path, start = startPath(), servers = m_servers, defaultAddress,
                         kept = m_keptAtHand] {
        if (write != 0 && latest->load() != write)
            return;
        if (write != 0 && !writeCache(path, servers, defaultAddress))
            return;
        writeCache(start, startServersOf(servers, defaultAddress, kept), defaultAddress);
        giveBackFreedMemory();
    });
}

void ServerManager::keepAtHand(const QStringList& addresses)
{
    const bool first = !std::exchange(m_keptKnown, true);
    if (addresses == m_keptAtHand)
        return;
    m_keptAtHand = addresses;
    // The first call names what the start file was written with, when there is one.
    if (first && !m_startServers.isEmpty())
        return;
    if (storedListPending())
        m_startStale = true;
    else
        writeStored(true);
}

QList<ServerDescriptor> ServerManager::startServersOf(const QList<ServerDescriptor>& servers,
                                                     const std::optional<QString>& defaultAddress, const QStringList& kept)
{
    const QSet<QString> wanted(kept.cbegin(), kept.cend());
    QList<ServerDescriptor> start;
    for (qsizetype i = 0; i < servers.size(); ++i) {
        const ServerDescriptor& server = servers.at(i);
        if (i == 0 || server.isDefault() || (defaultAddress && server.address() == *defaultAddress) || wanted.contains(server.address()))
            start.append(server);
    }
    return start;
}

QString ServerManager::persistentCacheDirectory()
{
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    if (folder.isEmpty() || !platform::makePrivateDirectory(folder))
        return {};
    platform::removeInterruptedWrites(folder);
    return QDir(folder).absolutePath() + QLatin1Char('/');
}

QList<ServerDescriptor> ServerManager::storedServerList(const QString& cacheDirectory)
{
    QList<ServerDescriptor> servers = cacheDirectory.isEmpty() ? QList<ServerDescriptor>() : readCache(cacheDirectory + cacheFileName);
    if (servers.isEmpty())
        servers = BundledServerList::parse(BundledServerList::text());
    return ServerDescriptor::sortedByCountry(std::move(servers));
}

QList<ServerDescriptor> ServerManager::readCache(const QString& path)
{
    QFile file(path);
    if (path.isEmpty() || !file.open(QIODevice::ReadOnly))
        return {};
    return ServerDescriptor::fromCacheFileBytes(file.readAll());
}

bool ServerManager::writeCache(const QString& path, const QList<ServerDescriptor>& servers, const std::optional<QString>& defaultAddress)
{
    const QByteArray bytes = ServerDescriptor::cacheFileBytes(servers, defaultAddress);
    // A crash, a full disk or a link planted in its place leaves the old file (or the link's target) whole.
    QString error;
    if (!platform::writeFileAtomically(path, bytes, &error)) {
        debugLine(QStringLiteral("server list cache not written: ") + error);
        return false;
    }
    return true;
}

// ---- selection and default ----------------------------------------------------------------

void ServerManager::sendSelection()
{
    Q_EMIT selectedServerChanged(m_selectedServer);
}

void ServerManager::didSelectServer(const Server& server)
{
    const QString address = server.address();
    if (m_dedicatedIPs) {
        if (std::optional<ServerDescriptor> entry = m_dedicatedIPs->descriptor(address)) {
            m_dedicatedIPs->selectEntry(address);
            m_selectedServer = std::move(entry);
            sendSelection();
            return;
        }
        m_dedicatedIPs->clearSelection();
    }
    makeDefaultServer(address);
    // The selection carries the same default flag as the list and the cache.
    const bool isDefault = m_defaultServer && ServerDescriptor::sameText(m_defaultServer->address(), address);
    m_selectedServer = ServerDescriptor(server).withIsDefault(isDefault);
    sendSelection();
}

void ServerManager::makeDefaultServer(const QString& serverAddress)
{
    const QString composed = serverAddress.normalized(QString::NormalizationForm_C);
    const auto chosen = std::find_if(m_servers.cbegin(), m_servers.cend(),
                                     [&](const ServerDescriptor& s) { return sameAddress(s.address(), serverAddress, composed); });
    // A server outside the list cannot be the default; the old default stays everywhere rather
    // than leaving the list without a flag while defaultServer and the cache keep the old one.
    if (chosen == m_servers.cend())
        return;
    m_defaultServer = chosen->withIsDefault(true);
    setServers(flaggedForDefault(m_servers, serverAddress));
    cacheListOfServers(m_servers);
}

std::optional<ServerDescriptor> ServerManager::launchServer() const
{
    if (m_dedicatedIPs) {
        if (std::optional<ServerDescriptor> selected = m_dedicatedIPs->selectedDescriptor())
            return selected;
    }
    return m_defaultServer;
}

std::optional<ServerDescriptor> ServerManager::getServerByAddress(const QString& address) const
{
    const QString composed = address.normalized(QString::NormalizationForm_C);
    for (const ServerDescriptor& server : m_servers) {
        if (sameAddress(server.address(), address, composed))
            return server;
    }
    return m_dedicatedIPs ? m_dedicatedIPs->descriptor(address) : std::nullopt;
}

// ---- favourites ---------------------------------------------------------------------------

QList<ServerDescriptor> ServerManager::favoriteServersList() const
{
    const std::optional<QByteArray> data = m_defaults->data(favouriteServerListStorageKey);
    if (!data)
        return {};
    std::optional<QList<ServerDescriptor>> favourites = json::decode<QList<ServerDescriptor>>(*data).toOptional();
    return favourites ? ServerDescriptor::sortedByCountry(std::move(*favourites)) : QList<ServerDescriptor>();
}

QList<ServerDescriptor> ServerManager::favoriteServers() const
{
    return favoriteServersList();
}

void ServerManager::saveFavoriteServersList(const QList<ServerDescriptor>& favourites)
{
    QList<ServerDescriptor> stored;
    stored.reserve(favourites.size());
    for (const ServerDescriptor& server : favourites)
        stored.append(server.withoutConnectIP());
    m_defaults->set(favouriteServerListStorageKey, json::encode(stored));
}

bool ServerManager::changeFavoriteStatus(const Server& server)
{
    // Only catalogue servers are kept as favourites; for anything else the honest answer is
    // "not a favourite", and nothing is stored.
    const auto* descriptor = dynamic_cast<const ServerDescriptor*>(&server);
    if (!descriptor)
        return false;
    QList<ServerDescriptor> favourites = favoriteServersList();
    const qsizetype removed = favourites.removeIf(
        [&](const ServerDescriptor& favourite) { return ServerDescriptor::sameText(favourite.address(), descriptor->address()); });
    if (removed == 0)
        favourites.append(*descriptor);
    saveFavoriteServersList(ServerDescriptor::sortedByCountry(std::move(favourites)));
    Q_EMIT favoriteServersChanged(favoriteServersList());
    return removed == 0;
}

QList<ServerDescriptor> ServerManager::refreshedFavourites(const QList<ServerDescriptor>& favourites,
                                                           const QList<ServerDescriptor>& fresh)
{
    QHash<QString, const ServerDescriptor*> byAddress;
    // Inserted back to front, so of servers sharing an address the first one counts.
    for (auto it = fresh.crbegin(); it != fresh.crend(); ++it)
        byAddress.insert(addressKey(it->address()), &*it);
    QList<ServerDescriptor> merged;
    merged.reserve(favourites.size());
    for (const ServerDescriptor& favourite : favourites) {
        const ServerDescriptor* server = byAddress.value(addressKey(favourite.address()));
        merged.append(server ? ServerDescriptor(server->country(), server->address(), server->flag(), server->remoteId(),
                                                favourite.isDefault(), server->wireguardPublicKey())
                             : favourite);
    }
    return ServerDescriptor::sortedByCountry(std::move(merged));
}

QCoro::Task<> ServerManager::syncFavouriteServers()
{
    QPointer<ServerManager> self(this);
    QCoro::Task<std::optional<ServerListCredentials>> asked = currentCredentials();
    const std::optional<ServerListCredentials> credentials = co_await asked;
    if (!self)
        co_return;
    std::optional<FetchResult> result = co_await fetchList(m_service, credentials);
    if (!self || !result)
        co_return;
    QSet<QString> listed;
    for (const ServerDescriptor& server : std::as_const(result->servers))
        listed.insert(addressKey(server.address()));
    QList<ServerDescriptor> kept = favoriteServersList();
    kept.removeIf([&](const ServerDescriptor& favourite) {
        if (listed.contains(addressKey(favourite.address())))
            return false;
        // The open list does not carry the account's ".server" entries, so they are not gone.
        return !(result->source == ListSource::v2 && ServerEndpoints::isServerID(favourite.address()));
    });
    saveFavoriteServersList(refreshedFavourites(kept, result->servers));
}

QCoro::Task<std::optional<OrvelError>> ServerManager::fetchFirstLaunchServers()
{
    QPointer<ServerManager> self(this);
    std::shared_ptr<ServerListService> service = m_service;
    if (!service)
        co_return std::nullopt;
    Result<ServerConfig, OrvelError> answer = co_await service->firstLaunchServers();
    if (!answer)
        co_return answer.error();
    if (!self)
        co_return std::nullopt;
    const ServerConfig& config = answer.value();
    QList<ServerDescriptor> favourites;
    for (const ServerDescriptor& server : std::as_const(m_servers)) {
        if (std::any_of(config.favoriteServerAddresses.cbegin(), config.favoriteServerAddresses.cend(),
                        [&](const QString& address) { return ServerDescriptor::sameText(address, server.address()); }))
            favourites.append(server);
    }
    saveFavoriteServersList(favourites);
    makeDefaultServer(config.defaultServerAddress);
    co_return std::nullopt;
}
