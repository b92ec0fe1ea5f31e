// Server rows, favourites, recents, the starting server, selection and the menu-bar sections.

#include "app/AppModel.h"

#include "catalogue/DedicatedIPs.h"

#include "platform/Clock.h"
#include "platform/ReleaseAside.h"
#include "platform/SignalAwaiter.h"
#include "platform/UserDefaults.h"

#include <QFutureWatcher>
#include <QHash>
#include <QPointer>
#include <QSet>
#include <QtConcurrent/QtConcurrentRun>

using namespace analytics;

namespace {

QStringList storedRecents(const platform::UserDefaults& defaults)
{
    QStringList addresses;
    for (const QVariant& item : defaults.array(AppModel::recentServersKey).value_or(QVariantList()))
        addresses << item.toString();
    return addresses;
}

bool sameHost(const QString& a, const QString& b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

} // namespace

// From this size on a list's rows are built on a pool thread: the hop costs more than a smaller
// list takes, and a list of tens of thousands would hold the GUI thread for frames.
constexpr qsizetype kRowsAsideFrom = 2000;

QSet<QString> AppModel::favouriteAddresses() const
{
    QSet<QString> addresses;
    for (const ServerDescriptor& server : m_serverManager.favoriteServers())
        addresses.insert(server.address());
    return addresses;
}

// The first row of each of the few recent addresses, in their order, found in one pass: a table of
// every row cost a start with a large cached list more than the rest of the rows' rebuild.
AppModel::Rows AppModel::recentRows(const Rows& rows, const QStringList& addresses)
{
    QHash<QString, ServerRow> byAddress;
    for (const ServerRow& row : rows) {
        if (addresses.contains(row.server.address()) && !byAddress.contains(row.server.address()))
            byAddress.insert(row.server.address(), row);
    }
    Rows recents;
    for (const QString& address : addresses) {
        const auto it = byAddress.constFind(address);
        if (it != byAddress.cend())
            recents << *it;
    }
    return recents;
}

// Runs on a pool thread for a large list: touches nothing of the model.
AppModel::BuiltRows AppModel::buildRows(QList<ServerDescriptor> descriptors, QSet<QString> favouriteAddresses, Rows current,
                                        QStringList recentAddresses)
{
    BuiltRows built;
    // Growing row by row copied a large list several times over (a third of a 50,000-row rebuild).
    built.rows.reserve(descriptors.size());
    for (const ServerDescriptor& server : std::as_const(descriptors)) {
        const ServerRow row {server, favouriteAddresses.contains(server.address())};
        built.rows << row;
        if (row.isFavourite)
            built.favourites << row;
    }
    built.changed = built.rows != current;
    built.recents = recentRows(built.rows, recentAddresses);
    built.recentAddresses = std::move(recentAddresses);
    built.descriptors = std::move(descriptors);
    return built;
}

AppModel::Rows AppModel::startRows() const
{
    const QSet<QString> favourites = favouriteAddresses();
    Rows rows;
    for (const ServerDescriptor& server : m_serverManager.startServers())
        rows << ServerRow {server, favourites.contains(server.address())};
    return rows;
}

void AppModel::serversArrived()
{
    QList<ServerDescriptor> descriptors = m_serverManager.servers();
    if (descriptors.size() < kRowsAsideFrom) {
        rebuildRows();
        return;
    }
    const quint64 generation = ++m_rowsGeneration;
    m_rowsAside = true;
    auto* watcher = new QFutureWatcher<BuiltRows>(this);
    QObject::connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, generation] {
        watcher->deleteLater();
        if (generation != m_rowsGeneration)
            return;
        m_rowsAside = false;
        // Taken, not copied: the watcher goes later on this thread and would free the rows here.
        settleRows(watcher->future().takeResult());
    });
    watcher->setFuture(QtConcurrent::run(&AppModel::buildRows, std::move(descriptors), favouriteAddresses(), m_servers,
                                         storedRecents(defaults())));
}

void AppModel::rebuildRows()
{
    // Rows still built aside are older than these.
    ++m_rowsGeneration;
    m_rowsAside = false;
    settleRows(buildRows(m_serverManager.servers(), favouriteAddresses(), m_servers, storedRecents(defaults())));
}

void AppModel::settleRows(BuiltRows built)
{
    const QList<ServerDescriptor>& descriptors = built.descriptors;
    if (built.changed) {
        platform::releaseAside(std::exchange(m_servers, std::move(built.rows)));
        Q_EMIT serversChanged();
    }
    setFavourites(std::move(built.favourites));
    settleRecents(&built);

    const bool pending = serversPending();
    if (!pending)
        followSelectionIntoList(descriptors);
    if (!m_selectedServer) {
        if (const std::optional<DedicatedIP> entry = DedicatedIPs::shared().selected())
            setSelectedServer(entry->descriptor());
    }
    if (!m_selectedServer) {
        // While the stored list is read, the few servers the catalogue keeps for a start stand in
        // for it: the first frame shows the server the list will select.
        const QList<ServerDescriptor> candidates = pending ? m_serverManager.startServers() : descriptors;
        const QStringList recents = storedRecents(defaults());
        const QString first = recents.value(0);
        const auto recent = std::find_if(candidates.cbegin(), candidates.cend(),
                                         [&](const ServerDescriptor& s) { return !first.isEmpty() && s.address() == first; });
        if (recent != candidates.cend()) {
            setSelectedServer(*recent);
        } else if (!waitsForNetworkPrefs() && !candidates.isEmpty()) {
            const auto preferred = std::find_if(candidates.cbegin(), candidates.cend(),
                                                [](const ServerDescriptor& s) { return s.isDefault(); });
            setSelectedServer(preferred != candidates.cend() ? *preferred : candidates.first());
        }
    }
    applyNetworkPrefsIfNeeded();
    // An empty list that is still being read settles nothing: the starting server comes with it.
    setStartingServerSettled(m_selectedServer.has_value() || (!pending && !waitsForNetworkPrefs()));
    Q_EMIT rowsRebuilt();
    if (!pending && std::exchange(m_connectsWhenServersArrive, false) && m_state == ConnectionState::disconnected)
        connect();
    platform::releaseAside(std::move(built));
}

// A catalogue server stays selected as the list's record of it; one the list no longer has is let
// go while disconnected, so the starting server is chosen again from the list, rather than a name
// the list and the globe do not show staying on the pill for Connect to go to. A dedicated IP is
// not in the list and stays; so does the server of a running tunnel.
void AppModel::followSelectionIntoList(const QList<ServerDescriptor>& descriptors)
{
    if (!m_selectedServer || DedicatedIPs::shared().entry(m_selectedServer->address()))
        return;
    const QString address = m_selectedServer->address();
    const auto listed = std::find_if(descriptors.cbegin(), descriptors.cend(),
                                     [&](const ServerDescriptor& s) { return s.address() == address; });
    if (listed != descriptors.cend())
        setSelectedServer(*listed);
    else if (m_state == ConnectionState::disconnected)
        setSelectedServer(std::nullopt);
}

QCoro::Task<> AppModel::waitForServers()
{
    const QPointer<AppModel> self(this);
    while (self && serversPending()) {
        platform::SignalAwaiter rebuilt(this, &AppModel::rowsRebuilt);
        co_await rebuilt;
    }
}

void AppModel::rebuildRecents()
{
    settleRecents(nullptr);
}

void AppModel::settleRecents(const BuiltRows* built)
{
    const QStringList addresses = storedRecents(defaults());
    // The next start picks among them before its list is read.
    m_serverManager.keepAtHand(addresses);
    // Found with the rows when the recents are still the ones they were found for.
    setRecents(built && built->recentAddresses == addresses ? built->recents : recentRows(m_servers, addresses));
}

void AppModel::recordRecent(const ServerDescriptor& server)
{
    QStringList addresses = storedRecents(defaults());
    addresses.removeAll(server.address());
    addresses.prepend(server.address());
    if (addresses.size() > maxRecents)
        addresses = addresses.mid(0, maxRecents);
    defaults().set(recentServersKey, QVariant(addresses));
    rebuildRecents();
}

void AppModel::toggleFavourite(ServerRow row)
{
    m_serverManager.changeFavoriteStatus(row.server);
    rebuildRows();
    m_analytics->favoriteToggled(row.server.address(), !row.isFavourite);
    m_analytics->setFavoritesCount(m_favourites.size());
}

std::optional<ServerRow> AppModel::selectedRow() const
{
    if (!m_selectedServer)
        return std::nullopt;
    for (const ServerRow& row : m_servers) {
        if (row.server.address() == m_selectedServer->address())
            return row;
    }
    return ServerRow {*m_selectedServer, false};
}

// The row is a copy: callers hand in rows of m_servers, which a selection can rebuild under it.
void AppModel::select(ServerRow row)
{
    const bool unchanged = m_selectedServer && m_selectedServer->address() == row.server.address();
    m_userPickedServer = true;
    setSelectedServer(row.server);
    DedicatedIPs& store = DedicatedIPs::shared();
    if (const std::optional<DedicatedIP> entry = store.entry(row.server.address())) {
        store.select(entry);
    } else {
        store.select(std::nullopt);
        m_serverManager.didSelectServer(row.server);
    }
    if (unchanged)
        return;
    m_analytics->serverChanged(row.server.address(), row.isFavourite);
    if (m_state != ConnectionState::disconnected) {
        endSession(DisconnectReason::user);
        m_analytics->connectButtonPressed(ConnectSource::serverPick);
        m_connectRequestedAt = platform::Clock::shared().now();
        m_endpointRetried = false;
        switchServer();
    }
}

void AppModel::connect(const ServerRow& row)
{
    const ConnectionState before = m_state;
    select(row);
    if (before == ConnectionState::disconnected)
        requestConnect(ConnectSource::tray);
}

void AppModel::connect(const DedicatedIP& entry)
{
    const ConnectionState before = m_state;
    if (entry.isPending())
        setPendingExplanation(entry);
    else
        select(ServerRow {entry.descriptor(), false});
    if (before != ConnectionState::disconnected || !m_selectedServer
        || !sameHost(entry.hostname(), m_selectedServer->address()))
        return;
    requestConnect(ConnectSource::tray);
}

bool AppModel::connect(const std::optional<QString>& address)
{
    if (address) {
        const auto row = std::find_if(m_servers.cbegin(), m_servers.cend(),
                                      [&](const ServerRow& r) { return r.server.address() == *address; });
        if (row == m_servers.cend())
            return false;
        const ConnectionState before = m_state;
        select(*row);
        if (before == ConnectionState::disconnected)
            requestConnect(ConnectSource::shortcut);
        return true;
    }
    if (m_state != ConnectionState::disconnected)
        return true;
    if (!m_selectedServer && !serversPending())
        return false;
    requestConnect(ConnectSource::shortcut);
    return true;
}

void AppModel::connectReadyDedicatedIP()
{
    if (!m_readyDedicatedIP)
        return;
    const DedicatedIP entry = *m_readyDedicatedIP;
    setReadyDedicatedIP(std::nullopt);
    DedicatedIPs::shared().acknowledgeReady();
    const ConnectionState before = m_state;
    if (entry.isPending())
        setPendingExplanation(entry);
    else
        select(ServerRow {entry.descriptor(), false});
    if (before == ConnectionState::disconnected)
        toggleConnection(ConnectSource::button);
}

void AppModel::refreshSelectedServer(const DedicatedIP& entry)
{
    if (entry.hostname().isEmpty() || !m_selectedServer)
        return;
    if (sameHost(m_selectedServer->address(), entry.hostname()))
        setSelectedServer(entry.descriptor());
}

// A new entry list only replaces the selection when the selected entry is shown under another name.
void AppModel::refreshSelectedServerFromEntries()
{
    if (!m_selectedServer)
        return;
    for (const DedicatedIP& entry : std::as_const(m_dedicatedIPs)) {
        if (entry.hostname().isEmpty())
            continue;
        if (!sameHost(entry.hostname(), m_selectedServer->address()))
            continue;
        const ServerDescriptor descriptor = entry.descriptor();
        if (descriptor.country() != m_selectedServer->country())
            setSelectedServer(descriptor);
        return;
    }
}

AppModel::DedicatedIPList AppModel::menuDedicatedIPs() const
{
    DedicatedIPList own;
    DedicatedIPList shared;
    for (const DedicatedIP& entry : m_dedicatedIPs) {
        if (entry.isPending() || entry.hostname().isEmpty())
            continue;
        (entry.isShared() ? shared : own) << entry;
    }
    return own + shared;
}

AppModel::Rows AppModel::menuRecentRows() const
{
    Rows rows;
    const std::optional<ServerRow> selected = selectedRow();
    if (selected)
        rows << *selected;
    for (const ServerRow& row : m_recents) {
        if (!selected || row.server.address() != selected->server.address())
            rows << row;
    }
    QSet<QString> dedicatedHosts;
    for (const DedicatedIP& entry : menuDedicatedIPs())
        dedicatedHosts.insert(entry.hostname().toLower());
    rows.removeIf([&](const ServerRow& row) { return dedicatedHosts.contains(row.server.address().toLower()); });
    return rows;
}

AppModel::Rows AppModel::menuFavouriteRows() const
{
    QSet<QString> shown;
    for (const ServerRow& row : menuRecentRows())
        shown.insert(row.server.address());
    Rows rows;
    for (const ServerRow& row : m_favourites) {
        if (!shown.contains(row.server.address()))
            rows << row;
    }
    if (rows.size() >= 6)
        rows = rows.mid(0, 5);
    return rows;
}
