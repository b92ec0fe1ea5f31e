// The catalogue's selection, default server and favourites, and the two fetches that set them.
#include "CatalogueFakes.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>

namespace {

// Plain entry without a connect IP or spare mode, so it reads the same whether or not those were
// stripped from it.
const ServerDescriptor kAustria = testServer(QStringLiteral("Austria"), QStringLiteral("at.test"));
// The one entry with a connect IP and a spare mode. Tests use it to see where the full descriptor
// is passed on and where the connect IP has to be dropped.
const ServerDescriptor kChile = testServer(QStringLiteral("Chile"), QStringLiteral("cl.test"), false, QStringLiteral("10.0.0.2"), SpareMode::first);
const ServerDescriptor kDenmark = testServer(QStringLiteral("Denmark"), QStringLiteral("dk.test"));
// Already in alphabetical order, so sorting leaves it as it is and indexes and comparisons stay
// simple.
const QList<ServerDescriptor> kList {kAustria, kChile, kDenmark};
// A fetch that ended without an error.
const std::optional<std::optional<OrvelError>> kSucceeded {std::in_place};

// A connectable thing that is not a catalogue descriptor (as a dedicated IP is).
class OtherServer final : public Server {
public:
    // Returns fixed, recognisable values. The tests need just the fact that the object is a Server
    // and not a ServerDescriptor.
    QString country() const override { return QStringLiteral("Mine"); }
    QString address() const override { return QStringLiteral("mine.test"); }
    QString flag() const override { return {}; }
    QString remoteId() const override { return {}; }
    bool isDefault() const override { return false; }
    std::optional<QString> wireguardPublicKey() const override { return std::nullopt; }
};

// Starts a task and returns its result if it ended without the fake clock moving; an empty
// optional means it is still waiting. For a task that itself yields an optional error, the outer
// level says whether it ended and the inner one whether it failed, so the two must not be
// confused.
template <typename T>
std::optional<T> finished(QCoro::Task<T> task)
{
    return start(std::move(task))->value;
}

// A task without a result has no value to return, so this overload reports just whether it ran to
// its end.
bool finished(QCoro::Task<> task)
{
    return *start(std::move(task));
}

// Reads the stored bytes directly instead of asking the manager, so a test sees what was saved and
// not what was filled in on reading. A missing key and undecodable data both give an empty list.
QList<ServerDescriptor> storedFavourites(platform::UserDefaults& defaults)
{
    return json::decode<QList<ServerDescriptor>>(defaults.data(ServerManager::favouriteServerListStorageKey).value_or(QByteArray()))
        .toOptional()
        .value_or(QList<ServerDescriptor>());
}

} // namespace

// Most tests here switch the launch refresh off, so the list changes when the test says so.
// Selection, default and favourites are then checked in each place they live: the manager, the
// signals, the user defaults and the cache file.
class TestCatalogueSelection : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void selectingACatalogueServerMovesTheDefault();
    void selectingADedicatedIP();
    void selectingAnUnknownServerKeepsEverythingInAgreement();
    void launchServerPrefersTheDedicatedIP();
    void dedicatedIPEvents();
    void getServerByAddress();

    void togglingFavourites();
    void togglingAnotherKindOfServerStoresNothing();
    void unreadableFavouritesReadAsNone();
    void favouritesFollowLoadedLists();
    void syncFavourites_data();
    void syncFavourites();
    void firstLaunchServers();
    void firstLaunchServersFailure();
};

// The default is held in three places, namely the list's flags, the manager's own record and the
// cache. One selection has to move it in all of them and give up the dedicated IP.
void TestCatalogueSelection::selectingACatalogueServerMovesTheDefault()
{
    CatalogueFixture f;
    f.writeCache(kList, QStringLiteral("at.test"));
    auto manager = f.make({}, false);
    // Set beforehand so that clearing it can be seen; a catalogue server and a dedicated IP must
    // not both count as chosen.
    f.dedicatedIPs.selected = QStringLiteral("dedicated.test");
    QSignalSpy selections(manager.get(), &ServerManager::selectedServerChanged);
    QSignalSpy lists(manager.get(), &ServerManager::serversChanged);

    manager->didSelectServer(kChile);
    // Exactly one entry is flagged: Austria lost the flag as Chile gained it, and both changes
    // went out in a single serversChanged.
    QCOMPARE(flaggedIn(manager->servers()), QStringList({"cl.test"}));
    QCOMPARE(manager->defaultServer()->address(), QStringLiteral("cl.test"));
    QVERIFY(manager->defaultServer()->isDefault());
    QTRY_COMPARE(cachedDefaults(f), QStringList({"cl.test"}));
    QVERIFY(f.dedicatedIPs.selected.isEmpty());
    QCOMPARE(lists.size(), 1);
    QVERIFY(!selections.isEmpty());
    // The last signal is the one that counts, since earlier ones may carry the previous selection.
    // It holds Chile as it now stands in the list, default flag included.
    const auto last = selections.last().first().value<std::optional<ServerDescriptor>>();
    QCOMPARE(last->address(), QStringLiteral("cl.test"));
    QVERIFY(last->isDefault());
    QCOMPARE(last->connectIP(), kChile.connectIP());
    QCOMPARE(manager->selectedServer(), last);

    // Selecting again, after another server, re-sends the old selection refreshed from the list first.
    selections.clear();
    manager->didSelectServer(kDenmark);
    // First Chile again, now without its default flag, then Denmark. A listener that keeps the
    // latest value ends up on the right server.
    QCOMPARE(selections.size(), 2);
    QCOMPARE(selections.first().first().value<std::optional<ServerDescriptor>>()->isDefault(), false);
    QCOMPARE(selections.last().first().value<std::optional<ServerDescriptor>>()->address(), QStringLiteral("dk.test"));
    QTRY_COMPARE(cachedDefaults(f), QStringList({"dk.test"}));
}

// A dedicated IP is chosen beside the catalogue, so the default server and the cache file stay as
// they were.
void TestCatalogueSelection::selectingADedicatedIP()
{
    CatalogueFixture f;
    f.writeCache(kList, QStringLiteral("at.test"));
    // Called on the spot so that the bytes can be held in a const. They are read before the
    // manager exists, which makes them independent of anything it writes.
    const QByteArray cacheBefore = [&] {
        QFile file(f.cachePath());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }();
    const ServerDescriptor dedicated = testServer(QStringLiteral("My IP"), QStringLiteral("dedicated.test"), false, QStringLiteral("10.9.9.9"));
    f.dedicatedIPs.entries.insert(dedicated.address(), dedicated);
    auto manager = f.make({}, false);
    QSignalSpy selections(manager.get(), &ServerManager::selectedServerChanged);

    manager->didSelectServer(dedicated.withoutConnectIP());
    QCOMPARE(f.dedicatedIPs.selected, dedicated.address());
    QCOMPARE(manager->selectedServer(), std::optional<ServerDescriptor>(dedicated));
    QCOMPARE(selections.size(), 1);
    QCOMPARE(manager->defaultServer()->address(), QStringLiteral("at.test"));
    QFile file(f.cachePath());
    QVERIFY(file.open(QIODevice::ReadOnly));
    // Compared byte for byte, so even a rewrite that merely changed the order or the layout would
    // be noticed.
    QCOMPARE(file.readAll(), cacheBefore);
}

// A server can be chosen from an outdated view after it has left the list. It becomes the
// selection, but it can't be the default, because no list entry could carry the flag.
void TestCatalogueSelection::selectingAnUnknownServerKeepsEverythingInAgreement()
{
    CatalogueFixture f;
    f.writeCache(kList, QStringLiteral("at.test"));
    auto manager = f.make({}, false);
    QSignalSpy lists(manager.get(), &ServerManager::serversChanged);
    const ServerDescriptor stranger = testServer(QStringLiteral("Gone"), QStringLiteral("gone.test"));

    manager->didSelectServer(stranger);
    QCOMPARE(manager->selectedServer(), std::optional<ServerDescriptor>(stranger));
    // The old default stays, in the list, the record and the cache alike.
    QCOMPARE(flaggedIn(manager->servers()), QStringList({"at.test"}));
    // Clearing the old flag before looking for the new server would leave no default at all, so
    // the lookup has to come first.
    QCOMPARE(manager->defaultServer()->address(), QStringLiteral("at.test"));
    QTRY_COMPARE(cachedDefaults(f), QStringList({"at.test"}));
    // Nothing in the list changed, so no serversChanged is sent.
    QCOMPARE(lists.size(), 0);
}

// Without a dedicated IP the launch server is the default one.
void TestCatalogueSelection::launchServerPrefersTheDedicatedIP()
{
    CatalogueFixture f;
    f.writeCache(kList, QStringLiteral("at.test"));
    const ServerDescriptor dedicated = testServer(QStringLiteral("My IP"), QStringLiteral("dedicated.test"));
    f.dedicatedIPs.entries.insert(dedicated.address(), dedicated);
    auto manager = f.make({}, false);
    QCOMPARE(manager->launchServer()->address(), QStringLiteral("at.test"));
    // Changed after the manager was built, so launchServer has to ask for the dedicated selection
    // when called instead of remembering it from the start.
    f.dedicatedIPs.selected = dedicated.address();
    QCOMPARE(manager->launchServer(), std::optional<ServerDescriptor>(dedicated));
}

// The dedicated IP store reports changes by itself. A changed endpoint becomes the selection in
// full, with its new connect IP; a vanished one hands the selection back to the default server.
void TestCatalogueSelection::dedicatedIPEvents()
{
    CatalogueFixture f;
    f.writeCache(kList, QStringLiteral("at.test"));
    auto manager = f.make({}, false);
    QSignalSpy selections(manager.get(), &ServerManager::selectedServerChanged);
    const ServerDescriptor moved = testServer(QStringLiteral("My IP"), QStringLiteral("dedicated.test"), false, QStringLiteral("10.4.4.4"));

    f.dedicatedIPs.reportEndpointChanged(moved);
    QCOMPARE(manager->selectedServer(), std::optional<ServerDescriptor>(moved));
    f.dedicatedIPs.reportSelectionGone();
    QCOMPARE(manager->selectedServer(), manager->defaultServer());
    // One signal for each of the two events, so the fall back to the default is announced like any
    // other selection.
    QCOMPARE(selections.size(), 2);
}

// Looks in the catalogue as well as among the dedicated IPs and returns the complete entry,
// connect IP included.
void TestCatalogueSelection::getServerByAddress()
{
    CatalogueFixture f;
    f.writeCache(kList);
    const ServerDescriptor dedicated = testServer(QStringLiteral("My IP"), QStringLiteral("dedicated.test"));
    f.dedicatedIPs.entries.insert(dedicated.address(), dedicated);
    auto manager = f.make({}, false);
    QCOMPARE(manager->getServerByAddress(QStringLiteral("cl.test")), std::optional<ServerDescriptor>(kChile));
    // Addresses are compared exactly, case included, so callers have to pass them as the list
    // spells them.
    QCOMPARE(manager->getServerByAddress(QStringLiteral("CL.test")), std::nullopt);
    QCOMPARE(manager->getServerByAddress(QStringLiteral("dedicated.test")), std::optional<ServerDescriptor>(dedicated));
    QCOMPARE(manager->getServerByAddress(QStringLiteral("nowhere.test")), std::nullopt);
}

// The returned bool is the new state: true once the server has become a favourite, false once it
// has been removed.
void TestCatalogueSelection::togglingFavourites()
{
    CatalogueFixture f;
    f.writeCache(kList);
    auto manager = f.make({}, false);
    QSignalSpy favourites(manager.get(), &ServerManager::favoriteServersChanged);

    QVERIFY(manager->changeFavoriteStatus(kDenmark));
    QVERIFY(manager->changeFavoriteStatus(kChile));
    // Denmark was added first, yet Chile leads: favourites come back sorted by country, not in the
    // order they were added.
    QCOMPARE(addressesOf(manager->favoriteServers()), QStringList({"cl.test", "dk.test"}));
    const ServerDescriptor stored = storedFavourites(f.defaults).first();
    // The connect IP is left out of the stored favourite. It belongs to the current list and would
    // be outdated by the time the favourite is used again.
    QCOMPARE(stored, kChile.withoutConnectIP());
    QCOMPARE(favourites.size(), 2);
    // The signal brings the complete new list, so a listener need not ask for it or work out what
    // changed.
    QCOMPARE(favourites.last().first().value<QList<ServerDescriptor>>(), manager->favoriteServers());

    QVERIFY(!manager->changeFavoriteStatus(kChile));
    QCOMPARE(addressesOf(manager->favoriteServers()), QStringList({"dk.test"}));
    QCOMPARE(favourites.size(), 3);
}

// Favourites are stored as catalogue descriptors, and another kind of Server can't be written as
// one. The call answers false, meaning it is not a favourite.
void TestCatalogueSelection::togglingAnotherKindOfServerStoresNothing()
{
    CatalogueFixture f;
    auto manager = f.make(kList, false);
    QSignalSpy favourites(manager.get(), &ServerManager::favoriteServersChanged);
    QVERIFY(!manager->changeFavoriteStatus(OtherServer()));
    QVERIFY(manager->favoriteServers().isEmpty());
    // The key must not exist at all; an empty list written under it would also read as no
    // favourites but would still be a write.
    QVERIFY(!f.defaults.contains(ServerManager::favouriteServerListStorageKey));
    QCOMPARE(favourites.size(), 0);
}

// Covers bytes that are JSON with a field of the wrong type, and a value that isn't bytes in the
// first place.
void TestCatalogueSelection::unreadableFavouritesReadAsNone()
{
    CatalogueFixture f;
    auto manager = f.make(kList, false);
    f.defaults.set(ServerManager::favouriteServerListStorageKey, QByteArray("[{\"title\":1}]"));
    QVERIFY(manager->favoriteServers().isEmpty());
    f.defaults.set(ServerManager::favouriteServerListStorageKey, QStringLiteral("not data"));
    QVERIFY(manager->favoriteServers().isEmpty());
    // Toggling starts from the empty reading and writes a good list over the unreadable value, so
    // favourites work again.
    QVERIFY(manager->changeFavoriteStatus(kAustria));
    QCOMPARE(addressesOf(manager->favoriteServers()), QStringList({"at.test"}));
}

// Favourites are copies, so a loaded list has to update them by address. One that is missing from
// the list is kept unchanged, because a normal load does not remove favourites.
void TestCatalogueSelection::favouritesFollowLoadedLists()
{
    CatalogueFixture f;
    f.writeCache(kList);
    auto manager = f.make({}, false);
    // Flagged as default although the list has no default, to show that the favourite's own flag
    // outlasts an update from an entry without one.
    QVERIFY(manager->changeFavoriteStatus(kAustria.withIsDefault(true)));
    QVERIFY(manager->changeFavoriteStatus(kDenmark));
    QSignalSpy favourites(manager.get(), &ServerManager::favoriteServersChanged);

    // Austria renamed with a new flag and key; Denmark left the list.
    const ServerDescriptor renamed(QStringLiteral("Österreich"), QStringLiteral("at.test"), QStringLiteral("new-flag"),
                                   QStringLiteral("new-remote"), false, QStringLiteral("new-key"), QStringLiteral("10.1.1.1"), SpareMode::fallback);
    // Chile is in the list but not a favourite, so it must not turn up among them.
    f.service->openFallback = QList<ServerDescriptor> {renamed, kChile};
    QCOMPARE(finished(manager->refreshServerList(true)), std::optional<bool>(true));
    const QList<ServerDescriptor> now = manager->favoriteServers();
    // The new name moves the entry: as Austria it stood before Denmark, as Österreich it comes
    // after.
    QCOMPARE(addressesOf(now), QStringList({"dk.test", "at.test"}));
    QCOMPARE(now.at(0), kDenmark);
    // Name, flag, remote id and key are taken from the loaded entry, while the default flag stays
    // true from the favourite. The loaded connect IP and spare mode are absent from the expected
    // value.
    QCOMPARE(now.at(1), ServerDescriptor(QStringLiteral("Österreich"), QStringLiteral("at.test"), QStringLiteral("new-flag"),
                                         QStringLiteral("new-remote"), true, QStringLiteral("new-key")));
    QCOMPARE(favourites.size(), 1);

    // The same list again changes nothing and sends nothing.
    QCOMPARE(finished(manager->refreshServerList(true)), std::optional<bool>(true));
    // Without this, every periodic refresh would send listeners a list equal to the one they
    // already have.
    QCOMPARE(favourites.size(), 1);
}

// Denmark is in neither fetched list and goes in both rows. The rows differ for ru-1.server: the
// signed-in list is taken as proof that it is gone, while its absence from the open list says
// nothing.
void TestCatalogueSelection::syncFavourites_data()
{
    QTest::addColumn<bool>("signedIn");
    QTest::addColumn<QStringList>("kept");

    QTest::newRow("signed-in list drops the missing server id") << true << QStringList({"at.test"});
    QTest::newRow("open list keeps server ids") << false << QStringList({"at.test", "ru-1.server"});
}

// Unlike a load, this fetch does remove favourites that the list no longer has. It uses the
// fetched list for the favourites alone and leaves the catalogue's servers as they are.
void TestCatalogueSelection::syncFavourites()
{
    QFETCH(bool, signedIn);
    QFETCH(QStringList, kept);
    CatalogueFixture f;
    auto manager = f.make(kList, false);
    const ServerDescriptor serverId = testServer(QStringLiteral("Russia"), QStringLiteral("ru-1.server"), false, std::nullopt, SpareMode::first);
    for (const ServerDescriptor& s : {kAustria, kDenmark, serverId})
        QVERIFY(manager->changeFavoriteStatus(s));
    // The spies are attached after the three toggles, which send signals of their own.
    QSignalSpy favourites(manager.get(), &ServerManager::favoriteServersChanged);
    QSignalSpy lists(manager.get(), &ServerManager::serversChanged);

    const ServerDescriptor renamed = testServer(QStringLiteral("Austria - Vienna"), QStringLiteral("at.test"));
    if (signedIn) {
        f.credentials = ServerListCredentials {QStringLiteral("u"), QStringLiteral("p")};
        f.service->signedInFallback = FakeServerListService::list({renamed, kChile});
    } else {
        f.service->openFallback = QList<ServerDescriptor> {renamed, kChile};
    }
    QVERIFY(finished(manager->syncFavouriteServers()));
    QCOMPARE(addressesOf(manager->favoriteServers()), kept);
    // Kept entries are also brought up to date, here with the new name for at.test.
    QCOMPARE(manager->favoriteServers().first().country(), QStringLiteral("Austria - Vienna"));
    // No signal comes with this change, so code that shows favourites has to read them again once
    // the call has ended.
    QCOMPARE(favourites.size(), 0);
    QCOMPARE(lists.size(), 0);
    QCOMPARE(manager->servers(), kList);

    // Without a list nothing changes.
    f.service->signedInFallback = FakeServerListService::answer(ServerListService::SignedInAnswer::Kind::noConnection);
    // Both sources are emptied so that each row runs dry: the signed-in row asks the first, the
    // other row the open list. A failed fetch must not be read as an empty list, which would
    // remove every favourite.
    f.service->openFallback.reset();
    QVERIFY(finished(manager->syncFavouriteServers()));
    QCOMPARE(addressesOf(manager->favoriteServers()), kept);
}

// The answer names a default and a set of favourites by address alone, so each address has to be
// looked up in the loaded list before it can be used.
void TestCatalogueSelection::firstLaunchServers()
{
    CatalogueFixture f;
    f.writeCache(kList, QStringLiteral("at.test"));
    auto manager = f.make({}, false);
    // An existing favourite that the answer doesn't name, to show that the answer replaces the
    // favourites instead of adding to them.
    QVERIFY(manager->changeFavoriteStatus(kAustria));
    QSignalSpy favourites(manager.get(), &ServerManager::favoriteServersChanged);

    f.service->firstLaunchAnswer = ServerConfig {QStringLiteral("dk.test"), {QStringLiteral("cl.test"), QStringLiteral("gone.test")}};
    QCOMPARE(finished(manager->fetchFirstLaunchServers()), kSucceeded);
    // Austria was replaced, cl.test was found and gone.test was skipped, since the list has no
    // entry to build a favourite from.
    QCOMPARE(addressesOf(manager->favoriteServers()), QStringList({"cl.test"}));
    QCOMPARE(manager->favoriteServers().first().connectIP(), std::nullopt);
    QCOMPARE(favourites.size(), 0);
    QCOMPARE(manager->defaultServer()->address(), QStringLiteral("dk.test"));
    QTRY_COMPARE(cachedDefaults(f), QStringList({"dk.test"}));

    // A default outside the list changes no default anywhere.
    f.service->firstLaunchAnswer = ServerConfig {QStringLiteral("gone.test"), {}};
    // Checks just that the fetch ended. The unknown default is passed over, but the empty
    // favourites are still applied, so the two parts of the answer don't depend on each other.
    QVERIFY(finished(manager->fetchFirstLaunchServers()));
    QCOMPARE(flaggedIn(manager->servers()), QStringList({"dk.test"}));
    QTRY_COMPARE(cachedDefaults(f), QStringList({"dk.test"}));
    QVERIFY(manager->favoriteServers().isEmpty());
}

// An error has to reach the caller and change nothing: the favourites and the default are both as
// they were before the fetch.
void TestCatalogueSelection::firstLaunchServersFailure()
{
    CatalogueFixture f;
    f.writeCache(kList, QStringLiteral("at.test"));
    auto manager = f.make({}, false);
    QVERIFY(manager->changeFavoriteStatus(kAustria));
    const OrvelError error {QStringLiteral("OrvelConnection.ProtocolFetchError"), 2, {}};
    f.service->firstLaunchAnswer = error;
    // The outer optional is filled because the task ended and the inner one because it ended with
    // an error; the error is handed on as the service gave it.
    QCOMPARE(finished(manager->fetchFirstLaunchServers()), std::optional<std::optional<OrvelError>>(std::in_place, error));
    QCOMPARE(addressesOf(manager->favoriteServers()), QStringList({"at.test"}));
    QCOMPARE(manager->defaultServer()->address(), QStringLiteral("at.test"));

    // The answer arriving after the catalogue is gone applies nothing.
    f.service->latency = std::chrono::seconds(1);
    // An answer that would move the default to dk.test if it were applied, so the unchanged
    // at.test in the cache is meaningful.
    f.service->firstLaunchAnswer = ServerConfig {QStringLiteral("dk.test"), {}};
    auto late = start(manager->fetchFirstLaunchServers());
    manager.reset();
    f.clock.advance(std::chrono::seconds(1));
    // Destruction is not reported as an error: the task ends normally, and a caller can't tell
    // from this result that nothing was applied.
    QCOMPARE(late->value, kSucceeded);
    QTRY_COMPARE(cachedDefaults(f), QStringList({"at.test"}));
}

// As with any Qt test class defined in a source file, the moc output has to be included after it
// for the slots to be found and run.
QTEST_GUILESS_MAIN(TestCatalogueSelection)
#include "tst_catalogue_selection.moc"
