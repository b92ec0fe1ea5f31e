// The catalogue's list: where it comes from at start, the refresh engine on a fake clock
// (joining, freshness, retry schedule, signed-in and open lists) and the cache file.
#include "CatalogueFakes.h"

#include "catalogue/BundledServerList.h"
#include "catalogue/ServerEndpoints.h"
#include "platform/NotificationCenter.h"
#include "support/SmallFilesystem.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTest>

#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>

using namespace std::chrono_literals;
using Kind = ServerListService::SignedInAnswer::Kind;

namespace {

// Out of alphabetical order on purpose: kept as stored it reads cl.test, at.test, and once sorted
// by country it reads at.test, cl.test, so a test can tell which of the two happened.
const QList<ServerDescriptor> kCached {
    testServer(QStringLiteral("Chile"), QStringLiteral("cl.test")),
    testServer(QStringLiteral("Austria"), QStringLiteral("at.test")),
};
// Germany stands before Denmark here, so a list that went through the catalogue's sort shows up as
// dk.test, de.test. The addresses share nothing with kCached, which makes the source of a result
// plain.
const QList<ServerDescriptor> kFresh {
    testServer(QStringLiteral("Germany"), QStringLiteral("de.test")),
    testServer(QStringLiteral("Denmark"), QStringLiteral("dk.test")),
};

// Runs the endpoint table's refresh hook to its end.
QCoro::Task<bool> runHook(ServerEndpoints::RefreshOperation hook)
{
    // The hook was taken by value, so the callable lives in this coroutine's frame while the
    // refresh is suspended. Returning true afterwards gives start() a value to hold: an empty
    // result means the hook is still running.
    co_await hook();
    co_return true;
}

// A file that can't be opened gives an empty array, the same as an empty file. Tests comparing
// before and after therefore write a known file first.
QByteArray fileBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

// Each test builds its own CatalogueFixture, which holds the fake service, the fake clock, the
// credentials and the cache folder. Time moves when a test calls clock.advance, so retries and
// freshness are exact. Cache reads and writes run outside that clock, which is why results on disk
// are awaited with QTRY_COMPARE or awaitStoredList.
class TestCatalogue : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void firstStartUsesTheBuiltInList();
    void startReadsTheCacheInFileOrder();
    void storedListArrivesAfterConstruction();
    void downloadBeforeTheStoredListWins();
    void destroyedBeforeTheStoredListArrives();
    // Qt Test pairs a slot with the slot of the same name plus _data and runs it once per row, so
    // the two names have to change together.
    void badCacheFallsBackAndIsReplaced_data();
    void badCacheFallsBackAndIsReplaced();
    void cacheLivesInTheUserDataFolderOnly();
    void cacheWriteFailureKeepsThePreviousFile();
    void cacheOnAFullDiskKeepsThePreviousFile();
    void cacheIsPrivateAndNeverWrittenThroughALink();

    void callersJoinTheRunningRefresh();
    void unforcedRefreshRespectsTheFreshnessWindow();
    void networkDownRunsTheWholeRetrySchedule();
    void signedInAnswers_data();
    void signedInAnswers();
    void accountAvailableReplacesAnOpenList();
    void signingInDuringAnOpenFetchFetchesTheSignedInList();
    void loadedListReplacesTheSelection();
    void loadStateIsObservable();
    void endpointTableAndRefreshHook();
    void destroyedDuringRefresh();
};

// With no cache file the seed passed in is what the catalogue shows, and the static reader falls
// back to the built-in list by itself.
void TestCatalogue::firstStartUsesTheBuiltInList()
{
    CatalogueFixture f;
    // The delay holds the launch request open; an immediate answer would end the loading state
    // before it could be checked.
    f.service->latency = 1s;
    const QList<ServerDescriptor> builtIn = BundledServerList::parse(BundledServerList::text());
    auto manager = f.make(builtIn);
    QCOMPARE(manager->servers(), builtIn);
    QCOMPARE(manager->defaultServer(), std::nullopt);
    QCOMPARE(manager->serverListLoadState(), ServerListLoadState::loading);
    QCOMPARE(f.service->openCalls.size(), 1); // the launch refresh is under way
    QCOMPARE(ServerManager::storedServerList(f.cacheDirectory), builtIn);
}

// The second argument of make is false, so no launch refresh runs and whatever the list holds came
// from disk.
void TestCatalogue::startReadsTheCacheInFileOrder()
{
    CatalogueFixture f;
    f.writeCache(kCached, QStringLiteral("at.test"));
    auto manager = f.make({testServer(QStringLiteral("Seed"), QStringLiteral("seed.test"))}, false);
    // File order is kept: Chile stays ahead of Austria. The seed is absent because a readable
    // cache takes its place entirely.
    QCOMPARE(addressesOf(manager->servers()), QStringList({"cl.test", "at.test"}));
    QCOMPARE(manager->defaultServer()->address(), QStringLiteral("at.test"));
    QCOMPARE(manager->serverListLoadState(), ServerListLoadState::idle);
    QCOMPARE(f.service->requestCount(), 0);
    // The static reader sorts.
    QCOMPARE(addressesOf(ServerManager::storedServerList(f.cacheDirectory)), QStringList({"at.test", "cl.test"}));
}

// The cache is read off the constructing thread: until it arrives the list is empty and says it is
// pending; it then comes once, through serversChanged, with its default and endpoint table.
void TestCatalogue::storedListArrivesAfterConstruction()
{
    // This test constructs ServerManager directly because the moment between construction and the
    // arrival of the cache is what it examines.
    CatalogueFixture f;
    const ServerDescriptor viaIP = testServer(QStringLiteral("Chile"), QStringLiteral("cl.test"), false, QStringLiteral("10.4.4.4"));
    f.writeCache({viaIP, kCached[1]}, QStringLiteral("at.test"));
    ServerManager manager(f.configuration({}, false));
    // The spy has to be attached before the event loop runs again, or the one signal that brings
    // the stored list would be missed.
    QSignalSpy changes(&manager, &ServerManagerProtocol::serversChanged);
    QVERIFY(manager.storedListPending());
    QVERIFY(manager.servers().isEmpty());
    QCOMPARE(manager.defaultServer(), std::nullopt);

    CatalogueFixture::awaitStoredList(manager);
    QCOMPARE(changes.size(), 1);
    QCOMPARE(addressesOf(manager.servers()), QStringList({"cl.test", "at.test"}));
    QCOMPARE(manager.defaultServer()->address(), QStringLiteral("at.test"));
    QCOMPARE(ServerEndpoints::host(viaIP.withoutConnectIP()), QStringLiteral("10.4.4.4"));

    // A held read waits for its release (a start's first frame).
    ServerManager::Configuration held = f.configuration({}, false);
    // Must be set before the configuration is moved into the manager, since the read is otherwise
    // started by construction.
    held.holdsStoredList = true;
    ServerManager later(std::move(held));
    // Real time, not the fake clock: it gives a read that was wrongly started the chance to finish
    // and clear the pending flag.
    QTest::qWait(20);
    QVERIFY(later.storedListPending());
    later.releaseStoredList();
    CatalogueFixture::awaitStoredList(later);
    QCOMPARE(addressesOf(later.servers()), QStringList({"cl.test", "at.test"}));

    // Without a cache folder there is nothing to wait for: the seed is there at once.
    ServerManager::Configuration bare = f.configuration({kFresh}, false);
    // An empty folder name means no cache at all. The seed then goes in during construction, and
    // it is sorted: Germany, Denmark becomes dk.test, de.test.
    bare.cacheDirectory.clear();
    ServerManager seeded(std::move(bare));
    QVERIFY(!seeded.storedListPending());
    QCOMPARE(addressesOf(seeded.servers()), QStringList({"dk.test", "de.test"}));
}

// A download that ends before the cache is read replaces it: the stale list is never sent, while
// the default the cache kept still holds for the fresh list.
void TestCatalogue::downloadBeforeTheStoredListWins()
{
    // The order under test is request answered, then cache read, then a single list sent out.
    CatalogueFixture f;
    f.writeCache(kCached, QStringLiteral("at.test"));
    // Austria is in both lists but carries no default flag here, so a flag seen later must have
    // been carried over from the cache by address.
    const QList<ServerDescriptor> fresh {kFresh[0], testServer(QStringLiteral("Austria"), QStringLiteral("at.test"))};
    f.service->openFallback = fresh;
    ServerManager manager(f.configuration());
    QSignalSpy changes(&manager, &ServerManagerProtocol::serversChanged);
    QCOMPARE(f.service->openCalls.size(), 1); // answered already, waiting for the cache
    // The downloaded list is held back too. Showing it now would lose the default, which is known
    // once the cache has been read.
    QVERIFY(manager.servers().isEmpty());

    CatalogueFixture::awaitStoredList(manager);
    // One signal proves the cached list was not shown on the way; two would mean the user saw
    // Chile appear and vanish.
    QCOMPARE(changes.size(), 1);
    QCOMPARE(addressesOf(manager.servers()), QStringList({"at.test", "de.test"}));
    QCOMPARE(flaggedIn(manager.servers()), QStringList({"at.test"}));
    QCOMPARE(manager.serverListLoadState(), ServerListLoadState::loaded);
    // The merged list goes back to disk in sorted order, with at.test still the default, so the
    // next start begins from the same state.
    QTRY_COMPARE(addressesOf(f.cache()), QStringList({"at.test", "de.test"}));
    QTRY_COMPARE(cachedDefaults(f), QStringList({"at.test"}));
}

// Two things are outstanding when the manager goes: the read of the cache and a caller waiting on
// a refresh. Neither may touch the destroyed object, and the caller must still get an answer.
void TestCatalogue::destroyedBeforeTheStoredListArrives()
{
    CatalogueFixture f;
    f.writeCache(kCached);
    f.service->openFallback = kFresh;
    auto manager = std::make_unique<ServerManager>(f.configuration());
    auto waiting = start(manager->refreshServerList(true));
    manager.reset();
    // Runs anything left on the fake clock, so a timer that outlived the manager would fire here.
    f.clock.advance(5min);
    // The waiting caller is released with false even though the service had a good list ready,
    // because there was no catalogue left to apply it to.
    QCOMPARE(waiting->value, std::optional<bool>(false));
    QTest::qWait(50); // the pool's answer finds no catalogue
    // The fresh list must not reach the disk either: the file still holds Chile and Austria.
    QCOMPARE(f.cache(), kCached);
}

void TestCatalogue::badCacheFallsBackAndIsReplaced_data()
{
    // Every row must be treated as no cache. They range from nothing at all, through broken JSON
    // and other formats, to valid JSON of the wrong shape.
    QTest::addColumn<QByteArray>("contents");
    QTest::newRow("empty file") << QByteArray();
    QTest::newRow("truncated json") << QByteArray(R"([{"address":"a","title":"A","flag":"f","remoteId":"r","isDef)");
    QTest::newRow("xml property list") << QByteArray(
        "<?xml version=\"1.0\"?><!DOCTYPE plist><plist version=\"1.0\"><array><dict><key>address</key>"
        "<string>a</string></dict></array></plist>");
    QTest::newRow("object, not array") << QByteArray(R"({"servers":[]})");
    // Well-formed JSON whose elements are the wrong type or, in the case of the object, lack most
    // fields. Parsing succeeds, so the rejection has to come from decoding the entries.
    QTest::newRow("array of junk") << QByteArray(R"([1,"x",null,{"address":"a"},[]])");
    // The length is given because the data starts with a zero byte; read as a C string it would be
    // empty and repeat the first row. Four escaped bytes and the seven of "garbage" make 11.
    QTest::newRow("binary") << QByteArray("\x00\xff\xfe\x01garbage", 11);
}

// Runs in two halves on the same path: first with a download that repairs the file, then with
// none, where the damaged bytes must survive.
void TestCatalogue::badCacheFallsBackAndIsReplaced()
{
    QFETCH(QByteArray, contents);
    CatalogueFixture f;
    QFile file(f.cachePath());
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(contents);
    file.close();

    const QList<ServerDescriptor> seed {testServer(QStringLiteral("Seed"), QStringLiteral("seed.test"))};
    // A single queued answer, used up by the first manager's launch refresh. The second manager
    // finds none and so stays on its seed.
    f.service->openAnswers.push_back(kFresh);
    auto manager = f.make(seed);
    QCOMPARE(manager->serverListLoadState(), ServerListLoadState::loaded);
    // Waiting here also matters for the second half: a write still in flight could land on top of
    // the bad bytes put back below.
    QTRY_COMPARE(addressesOf(f.cache()), QStringList({"dk.test", "de.test"}));
    QVERIFY(!ServerManager::storedServerList(f.cacheDirectory).isEmpty());

    // The same bad file without a good list: the seed stands in and the file is left alone.
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(contents);
    file.close();
    auto offline = f.make(seed);
    QCOMPARE(offline->servers(), seed);
    QCOMPARE(fileBytes(f.cachePath()), contents);
    // The static reader knows nothing of this manager's seed, so it answers with the 104 servers
    // of the built-in list.
    QCOMPARE(ServerManager::storedServerList(f.cacheDirectory).size(), 104);
}

void TestCatalogue::cacheLivesInTheUserDataFolderOnly()
{
    // Redirects the home folder for this test, so the real user's data is neither read nor
    // written.
    testbed::TestHome home;
    QCoreApplication::setApplicationName(QStringLiteral("orvel-catalogue-test"));
    // A list planted in the shared temporary folder is never read or moved.
    const QString planted = QDir::tempPath() + QLatin1Char('/') + ServerManager::cacheFileName;
    // A file already at that path belongs to someone else, so the test then plants nothing and
    // removes nothing.
    const bool plantedHere = !QFile::exists(planted);
    if (plantedHere)
        ServerManager::writeCache(planted, {testServer(QStringLiteral("Evil"), QStringLiteral("evil.test"))}, std::nullopt);

    // The returned path ends in a slash, which is why the cache file name is appended to it
    // directly below.
    const QString folder = ServerManager::persistentCacheDirectory();
    QVERIFY(folder.endsWith(QLatin1Char('/')));
    QVERIFY2(folder.startsWith(home.path() + QStringLiteral("/.local/share/")), qPrintable(folder));
    // Masks out everything but the group and other bits for reading and writing; an empty
    // remainder means the folder is closed to other accounts.
    QCOMPARE(QFileInfo(folder).permissions() & (QFile::ReadGroup | QFile::WriteGroup | QFile::ReadOther | QFile::WriteOther),
             QFileDevice::Permissions());
    QVERIFY(!QFile::exists(folder + ServerManager::cacheFileName));
    // The planted list has one entry, so 104 shows that the built-in list was used instead.
    QCOMPARE(ServerManager::storedServerList(folder).size(), 104);
    if (plantedHere) {
        QVERIFY(QFile::exists(planted));
        QFile::remove(planted);
    }
}

// A new cache has to be complete before it takes the old one's place. Writing over the old file
// directly would leave it cut off at the point of failure.
void TestCatalogue::cacheWriteFailureKeepsThePreviousFile()
{
    CatalogueFixture f;
    f.writeCache(kCached, QStringLiteral("at.test"));
    const QByteArray before = fileBytes(f.cachePath());
    QList<ServerDescriptor> big;
    // Large enough to pass the limit below: the shortest name and address, "Place 0" and
    // "s0.test", are 14 bytes, and 500 such pairs are 7000 bytes against 4096.
    for (int i = 0; i < 500; ++i)
        big << testServer(QStringLiteral("Place %1").arg(i), QStringLiteral("s%1.test").arg(i));

    // A file-size limit below the new list makes the write fail the way a full disk does.
    std::signal(SIGXFSZ, SIG_IGN);
    // The signal for exceeding the limit ends the process by default. With it ignored, the write
    // call returns an error, which is the path to be tested.
    rlimit saved {};
    QCOMPARE(getrlimit(RLIMIT_FSIZE, &saved), 0);
    rlimit limited = saved;
    // Just the soft limit is lowered. The hard limit stays, so an unprivileged process may raise
    // the soft one again afterwards.
    limited.rlim_cur = 4096;
    QCOMPARE(setrlimit(RLIMIT_FSIZE, &limited), 0);
    const bool written = ServerManager::writeCache(f.cachePath(), big, std::nullopt);
    // The limit covers the whole process, including the test's own log output, so it is lifted
    // before any check can print or return early.
    setrlimit(RLIMIT_FSIZE, &saved);

    QVERIFY(!written);
    QCOMPARE(fileBytes(f.cachePath()), before);
    QCOMPARE(f.cache(), ServerManager::readCache(f.cachePath()));
    QCOMPARE(addressesOf(f.cache()), QStringList({"cl.test", "at.test"}));
    // The folder holds the cache file and nothing else, so a failed write also clears up its
    // partial file.
    QCOMPARE(QDir(f.cacheDirectory).entryList(QDir::Files), QStringList({ServerManager::cacheFileName}));
}

// The same promise as with the size limit, but on a real small disk, where running out of space
// may show at a different step of the write.
void TestCatalogue::cacheOnAFullDiskKeepsThePreviousFile()
{
    ORVEL_ON_SMALL_FILESYSTEM(disk, 256 * 1024);
    const QString path = disk.path() + QLatin1Char('/') + ServerManager::cacheFileName;
    // The good cache has to be written before the disk is filled, because it needs room itself.
    QVERIFY(ServerManager::writeCache(path, kCached, QStringLiteral("at.test")));
    const QByteArray before = fileBytes(path);
    QList<ServerDescriptor> big;
    for (int i = 0; i < 2000; ++i)
        big << testServer(QStringLiteral("Place %1").arg(i), QStringLiteral("s%1.test").arg(i));
    // Takes up the remaining space, so the failure doesn't depend on how large 2000 entries turn
    // out to be once encoded.
    QVERIFY(disk.fill());
    QVERIFY(!ServerManager::writeCache(path, big, std::nullopt));
    QCOMPARE(fileBytes(path), before);
    QCOMPARE(addressesOf(ServerManager::readCache(path)), QStringList({"cl.test", "at.test"}));
}

// A link planted where the cache goes is replaced by the cache; the file it points to is untouched.
// The cache is the user's alone whatever the umask.
void TestCatalogue::cacheIsPrivateAndNeverWrittenThroughALink()
{
    // The link is placed before the first write, so the writer meets it where it expects either
    // nothing or a plain file.
    CatalogueFixture f;
    const QString victim = f.home.path() + QStringLiteral("/victim");
    QFile file(victim);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("precious");
    file.close();
    QVERIFY(QFile::link(victim, f.cachePath()));
    // With this umask a file created in the ordinary way with mode 0666 ends up 0644, readable by
    // everyone. The permission check below therefore passes only if the writer sets the mode
    // itself.
    const mode_t old = ::umask(022);
    f.writeCache(kCached);
    ::umask(old);
    QCOMPARE(fileBytes(victim), QByteArray("precious"));
    // Intact contents alone could also mean that nothing was written; this check and the next show
    // that a real file now stands in the link's place.
    QVERIFY(!QFileInfo(f.cachePath()).isSymLink());
    QCOMPARE(addressesOf(f.cache()), QStringList({"cl.test", "at.test"}));
    QCOMPARE(QFileInfo(f.cachePath()).permissions() & (QFile::ReadGroup | QFile::WriteGroup | QFile::ReadOther | QFile::WriteOther),
             QFileDevice::Permissions());
}

// Four parties ask for a list within the same second: the launch refresh, a forced call, an
// unforced call and the endpoint table's hook. One request must serve them all.
void TestCatalogue::callersJoinTheRunningRefresh()
{
    CatalogueFixture f;
    f.service->latency = 1s;
    f.service->openFallback = kFresh;
    auto manager = f.make(kCached);
    // Forcing skips the freshness check but does not start a second request beside a running one.
    auto first = start(manager->refreshServerList(true));
    auto second = start(manager->refreshServerList(false));
    const auto hook = ServerEndpoints::refresh();
    QVERIFY(hook);
    auto third = start(runHook(hook));
    QCOMPARE(f.service->requestCount(), 1);
    QVERIFY(!first->value && !second->value);

    // Exactly the service's latency, so the shared request ends here and every waiter is resumed
    // with its result.
    f.clock.advance(1s);
    QCOMPARE(first->value, std::optional<bool>(true));
    QCOMPARE(second->value, std::optional<bool>(true));
    QCOMPARE(third->value, std::optional<bool>(true));
    QCOMPARE(f.service->requestCount(), 1);
    QCOMPARE(addressesOf(manager->servers()), QStringList({"dk.test", "de.test"}));
}

// The launch refresh loads at minute 0. At minute 5 the list still counts as fresh and at minute
// 11 it does not, so the window ends somewhere between the two.
void TestCatalogue::unforcedRefreshRespectsTheFreshnessWindow()
{
    CatalogueFixture f;
    f.service->openFallback = kFresh;
    auto manager = f.make(kCached);
    QCOMPARE(f.service->openCalls.size(), 1);

    f.clock.advance(5min);
    auto fresh = start(manager->refreshServerList(false));
    // A skipped refresh answers true, since the caller has a current list, although no request was
    // sent.
    QCOMPARE(fresh->value, std::optional<bool>(true));
    QCOMPARE(f.service->openCalls.size(), 1);

    f.clock.advance(6min);
    auto stale = start(manager->refreshServerList(false));
    QCOMPARE(stale->value, std::optional<bool>(true));
    QCOMPARE(f.service->openCalls.size(), 2);

    // Forced ignores the window.
    auto forced = start(manager->refreshServerList(true));
    QCOMPARE(forced->value, std::optional<bool>(true));
    QCOMPARE(f.service->openCalls.size(), 3);

    // With no list at all, a refresh always runs.
    CatalogueFixture empty;
    // No seed, no cache and no answer from the service: the one case where there is nothing whose
    // age could be judged.
    auto bare = empty.make({}, false);
    QVERIFY(bare->servers().isEmpty());
    auto attempt = start(bare->refreshServerList(false));
    QCOMPARE(empty.service->openCalls.size(), 1);
    // Longer than the whole retry schedule, which ends at 112 seconds, so the first refresh has
    // given up by now.
    empty.clock.advance(10min);
    QCOMPARE(attempt->value, std::optional<bool>(false));
    auto again = start(bare->refreshServerList(false));
    // Six requests from the first refresh and one from the second, which started at once instead
    // of being held off by the recent failure.
    QCOMPARE(empty.service->openCalls.size(), 7);
}

// The fake service reports no connection unless told otherwise, so each attempt fails and the
// schedule runs to its end.
void TestCatalogue::networkDownRunsTheWholeRetrySchedule()
{
    CatalogueFixture f;
    f.credentials = ServerListCredentials {QStringLiteral("user"), QStringLiteral("pw")};
    f.writeCache(kCached, QStringLiteral("cl.test"));
    const QByteArray before = fileBytes(f.cachePath());
    auto manager = f.make();
    // The state is already loading when the spy is attached, so the single change it counts is the
    // one from loading to failed. Retries in between are not reported.
    QSignalSpy states(manager.get(), &ServerManager::serverListLoadStateChanged);

    f.clock.advance(10min);
    // Start times in milliseconds. The gaps between attempts are 2, 5, 15, 30 and 60 seconds,
    // which makes six attempts within 112 seconds.
    QCOMPARE(f.service->signedInCalls, QList<qint64>({0, 2000, 7000, 22000, 52000, 112000}));
    QVERIFY(f.service->openCalls.isEmpty()); // no connection is a failure, not a reason for the open list
    // Every attempt carries credentials, the retries as well as the first.
    QCOMPARE(f.service->credentialsSeen.size(), 6);
    QCOMPARE(manager->serverListLoadState(), ServerListLoadState::failed);
    QCOMPARE(states.size(), 1);
    QCOMPARE(addressesOf(manager->servers()), QStringList({"cl.test", "at.test"}));
    QCOMPARE(fileBytes(f.cachePath()), before);
    // Nothing is left on the clock: after the last attempt the engine stops and waits for the next
    // request to refresh.
    QCOMPARE(f.clock.pendingCount(), 0);
}

// Each row pairs the signed-in service's answer with whether the open list would answer. The open
// list is a substitute when the signed-in one is unavailable or empty, not when access is refused
// or there is no connection.
void TestCatalogue::signedInAnswers_data()
{
    QTest::addColumn<ServerListService::SignedInAnswer>("answer");
    QTest::addColumn<bool>("openListAnswers");
    QTest::addColumn<bool>("loaded");
    QTest::addColumn<int>("openCalls");
    QTest::addColumn<QStringList>("servers");
    QTest::addColumn<int>("source"); // -1 none, 0 v3, 1 v2

    const QStringList cached {"cl.test", "at.test"};
    const QStringList fresh {"dk.test", "de.test"};
    const QStringList open {"fr.test"};
    QTest::newRow("list") << FakeServerListService::list(kFresh) << true << true << 0 << fresh << 0;
    QTest::newRow("unavailable, open list") << FakeServerListService::answer(Kind::unavailable) << true << true << 1 << open << 1;
    QTest::newRow("unavailable, open list fails") << FakeServerListService::answer(Kind::unavailable) << false << false << 1 << cached << -1;
    // The open list would have answered here, so zero open calls shows it was not asked: a refusal
    // must not be papered over with another list.
    QTest::newRow("refused") << FakeServerListService::answer(Kind::refused, 403) << true << false << 0 << cached << -1;
    QTest::newRow("no connection") << FakeServerListService::answer(Kind::noConnection) << true << false << 0 << cached << -1;
    // An empty signed-in list must not wipe the list and the cache.
    QTest::newRow("empty list, open list") << FakeServerListService::list({}) << true << true << 1 << open << 1;
    QTest::newRow("empty list, open list fails") << FakeServerListService::list({}) << false << false << 1 << cached << -1;
}

// The cache is loaded first, so a row that fails can show that both the list and the file keep
// their previous servers.
void TestCatalogue::signedInAnswers()
{
    QFETCH(ServerListService::SignedInAnswer, answer);
    QFETCH(bool, openListAnswers);
    QFETCH(bool, loaded);
    QFETCH(int, openCalls);
    QFETCH(QStringList, servers);
    QFETCH(int, source);

    CatalogueFixture f;
    f.credentials = ServerListCredentials {QStringLiteral("user"), QStringLiteral("pw")};
    f.writeCache(kCached);
    f.service->signedInFallback = answer;
    if (openListAnswers)
        f.service->openFallback = QList<ServerDescriptor> {testServer(QStringLiteral("France"), QStringLiteral("fr.test"))};
    else
        f.service->openFallback = QList<ServerDescriptor> {}; // an empty open list is a failure
    auto manager = f.make({}, false);

    // The clock is not advanced after this, so even the failing rows have to answer after a single
    // signed-in request, without sitting through retries.
    auto result = start(manager->refreshServerList(true));
    QCOMPARE(result->value, std::optional<bool>(loaded));
    QCOMPARE(f.service->signedInCalls.size(), 1);
    QCOMPARE(f.service->openCalls.size(), openCalls);
    QCOMPARE(f.service->credentialsSeen.first(), *f.credentials);
    QCOMPARE(addressesOf(manager->servers()), servers);
    // The list in memory is replaced at once, while the file follows later. For rows that fail,
    // the file simply has to stay as it was.
    QTRY_COMPARE(addressesOf(f.cache()), servers);
    // A list read from the cache has no source; one is recorded when a download succeeds.
    QCOMPARE(manager->lastListSource().has_value(), source >= 0);
    if (source >= 0)
        QCOMPARE(*manager->lastListSource(), source == 0 ? ServerManager::ListSource::v3 : ServerManager::ListSource::v2);
}

// The notification leads to a refresh when the current list is an open one or has gone stale. A
// fresh signed-in list satisfies it without a request.
void TestCatalogue::accountAvailableReplacesAnOpenList()
{
    CatalogueFixture f;
    f.service->openFallback = QList<ServerDescriptor> {testServer(QStringLiteral("France"), QStringLiteral("fr.test"))};
    auto manager = f.make();
    QCOMPARE(manager->lastListSource(), std::optional(ServerManager::ListSource::v2));

    // Signed in now: the open list gives way at once, though it is fresh.
    f.credentials = ServerListCredentials {QStringLiteral("user"), QStringLiteral("pw")};
    // The answer has to be in place before the notification is posted, since the fetch may start
    // as soon as it is handled.
    f.service->signedInFallback = FakeServerListService::list(kFresh);
    platform::NotificationCenter::defaultCenter().post(ServerManager::accountAvailableNotification);
    QCoreApplication::processEvents();
    QCOMPARE(f.service->signedInCalls.size(), 1);
    QCOMPARE(manager->lastListSource(), std::optional(ServerManager::ListSource::v3));
    QCOMPARE(addressesOf(manager->servers()), QStringList({"dk.test", "de.test"}));

    // A fresh signed-in list is left alone.
    platform::NotificationCenter::defaultCenter().post(ServerManager::accountAvailableNotification);
    // Events are processed before counting, so a request that was wrongly queued would be seen
    // rather than missed.
    QCoreApplication::processEvents();
    QCOMPARE(f.service->signedInCalls.size(), 1);
    // Past the freshness window, the same notification does fetch again, which brings the count to
    // 2.
    f.clock.advance(11min);
    platform::NotificationCenter::defaultCenter().post(ServerManager::accountAvailableNotification);
    QCoreApplication::processEvents();
    QCOMPARE(f.service->signedInCalls.size(), 2);
}

// Timeline: the open fetch starts at 0 s, sign-in comes at 1 s, the open list lands at 2 s, a
// follow-up fetch starts then, and the signed-in list lands at 4 s.
void TestCatalogue::signingInDuringAnOpenFetchFetchesTheSignedInList()
{
    // A long open list is still on its way when the account signs in.
    CatalogueFixture f;
    f.service->latency = 2s;
    f.service->openFallback = QList<ServerDescriptor> {testServer(QStringLiteral("France"), QStringLiteral("fr.test"))};
    auto manager = f.make();
    f.clock.advance(1s);
    f.credentials = ServerListCredentials {QStringLiteral("user"), QStringLiteral("pw")};
    f.service->signedInFallback = FakeServerListService::list(kFresh);
    platform::NotificationCenter::defaultCenter().post(ServerManager::accountAvailableNotification);
    QCoreApplication::processEvents();
    // The running fetch is neither cancelled nor doubled. The sign-in is remembered and acted on
    // when that fetch ends.
    QCOMPARE(f.service->signedInCalls.size(), 0);

    f.clock.advance(1s);
    QCoreApplication::processEvents();
    // The open list is applied first, so the user has servers to see while the signed-in list is
    // on its way.
    QCOMPARE(manager->lastListSource(), std::optional(ServerManager::ListSource::v2));
    f.clock.advance(2s);
    QTRY_COMPARE(manager->lastListSource(), std::optional(ServerManager::ListSource::v3));
    QCOMPARE(f.service->signedInCalls.size(), 1);
    QCOMPARE(addressesOf(manager->servers()), QStringList({"dk.test", "de.test"}));
}

// The selection and the default are tied to an address. When a new list describes that address
// differently, both take over the new name and connect IP.
void TestCatalogue::loadedListReplacesTheSelection()
{
    CatalogueFixture f;
    f.writeCache(kCached);
    auto manager = f.make({}, false);
    // Selecting also makes Chile the default, as the checks at the end rely on. The spies come
    // after it, so they count what the load sends and nothing earlier.
    manager->didSelectServer(kCached.at(0));
    QSignalSpy selections(manager.get(), &ServerManager::selectedServerChanged);
    QSignalSpy lists(manager.get(), &ServerManager::serversChanged);

    // Same address, new name and a connect IP the cached entry lacked. Neither downloaded entry is
    // flagged as default.
    const ServerDescriptor renamed = testServer(QStringLiteral("Chile - Santiago"), QStringLiteral("cl.test"), false, QStringLiteral("10.1.1.1"));
    f.service->openFallback = QList<ServerDescriptor> {renamed, testServer(QStringLiteral("Austria"), QStringLiteral("at.test"))};
    auto result = start(manager->refreshServerList(true));
    QCOMPARE(result->value, std::optional<bool>(true));
    QCOMPARE(lists.size(), 1);
    QCOMPARE(selections.size(), 1);
    // The signal carries an optional, so the value has to be taken out as that exact type; asking
    // for a plain ServerDescriptor would give a default-made one.
    const auto sent = selections.first().first().value<std::optional<ServerDescriptor>>();
    QCOMPARE(sent->country(), QStringLiteral("Chile - Santiago"));
    QCOMPARE(sent->connectIP(), std::optional<QString>(QStringLiteral("10.1.1.1")));
    QCOMPARE(manager->selectedServer(), sent);
    // The default survives the load, flagged in the list, the record and the cache alike.
    QVERIFY(manager->defaultServer()->isDefault());
    QCOMPARE(manager->defaultServer()->country(), QStringLiteral("Chile - Santiago"));
    QTRY_COMPARE(cachedDefaults(f), QStringList({"cl.test"}));
    // Sorted by country, Austria comes first, so Chile is at index 1.
    QCOMPARE(manager->servers().at(1).isDefault(), true);
}

// A new observer is called straight away with the current state and after that on changes, so it
// needs no separate first read.
void TestCatalogue::loadStateIsObservable()
{
    CatalogueFixture f;
    f.service->latency = 1s;
    f.service->openFallback = kFresh;
    // The seed comes with a launch refresh that the delay keeps running, so the observer joins in
    // the middle of loading.
    auto manager = f.make(kCached);
    QList<ServerListLoadState> seen;
    QObject context;
    manager->observeServerListLoadState(&context, [&seen](ServerListLoadState s) { seen << s; });
    QCOMPARE(seen, QList<ServerListLoadState>({ServerListLoadState::loading}));
    f.clock.advance(1s);
    QCOMPARE(seen, QList<ServerListLoadState>({ServerListLoadState::loading, ServerListLoadState::loaded}));
    // A skipped (fresh) refresh sends nothing.
    auto skipped = start(manager->refreshServerList(false));
    QCOMPARE(seen.size(), 2);
}

// The endpoint table is shared by the process and outlives a manager. It is filled from the cache
// at start and replaced by each loaded list.
void TestCatalogue::endpointTableAndRefreshHook()
{
    CatalogueFixture f;
    const ServerDescriptor viaIP = testServer(QStringLiteral("Chile"), QStringLiteral("cl.test"), false, QStringLiteral("10.2.2.2"));
    f.writeCache({viaIP});
    auto manager = f.make({}, false);
    QCOMPARE(ServerEndpoints::host(viaIP.withoutConnectIP()), QStringLiteral("10.2.2.2"));

    f.service->openFallback = QList<ServerDescriptor> {testServer(QStringLiteral("Chile"), QStringLiteral("cl.test"), false, QStringLiteral("10.3.3.3"))};
    auto hook = ServerEndpoints::refresh();
    QVERIFY(hook);
    auto done = start(runHook(hook));
    QCOMPARE(done->value, std::optional<bool>(true));
    QCOMPARE(ServerEndpoints::host(viaIP), QStringLiteral("10.3.3.3"));

    // The hook copied earlier is still held here, as a connection attempt might hold it. Run
    // without its manager, it must finish and send nothing, so the count stays at 1.
    manager.reset();
    auto afterwards = start(runHook(hook));
    QCOMPARE(afterwards->value, std::optional<bool>(true));
    QCOMPARE(f.service->openCalls.size(), 1);
}

// Here the list is already loaded and the request itself is under way, so the answer comes back to
// a manager that no longer exists.
void TestCatalogue::destroyedDuringRefresh()
{
    CatalogueFixture f;
    f.service->latency = 1s;
    auto manager = f.make(kCached);
    auto waiting = start(manager->refreshServerList(true));
    manager.reset();
    // Covers the one second of latency and any retry that might follow, all after destruction.
    f.clock.advance(5min);
    QCOMPARE(waiting->value, std::optional<bool>(false));
}

// Runs on a QCoreApplication, so no display is needed but events and signals work. The moc file is
// included below because the Q_OBJECT class is defined in this source file rather than in a
// header.
QTEST_GUILESS_MAIN(TestCatalogue)
#include "tst_catalogue.moc"
