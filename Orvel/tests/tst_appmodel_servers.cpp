// Server rows, the starting server, recents, favourites, picks and the menu-bar sections.

#include "support/AppModelFixture.h"

#include <QThreadPool>
#include <QtTest>

using namespace appmodeltest;
using analytics::AnalyticsEvent;

namespace {

// Keeps the order of the rows, so comparing the result checks both which servers are there and how
// they are sorted.
QStringList addresses(const QList<ServerRow>& rows)
{
    QStringList out;
    for (const ServerRow& row : rows)
        out << row.server.address();
    return out;
}

// Builds an entry with a fixed IP, so tests tell entries apart by id and hostname. The pending
// entries in these tests are given an empty hostname.
DedicatedIP entry(const QString& id, const QString& hostname, bool pending = false, bool shared = false,
                  const QString& title = QStringLiteral("Germany - Berlin"))
{
    return DedicatedIP({.id = id, .title = title, .hostname = hostname, .ip = QStringLiteral("198.51.100.4"),
                        .isPending = pending, .isShared = shared});
}

// The number in the address equals the index: manyServers(8) gives s0.test to s7.test, and at(3)
// is s3.test. The expected lists below count on this.
QList<ServerDescriptor> manyServers(int count)
{
    QList<ServerDescriptor> list;
    for (int i = 0; i < count; ++i)
        list << server(QStringLiteral("Country %1").arg(i), QStringLiteral("s%1.test").arg(i));
    return list;
}

} // namespace

// Each test works on a Fixture of its own. Stored values and the catalogue's list are put in place
// before make() wherever the model has to find them at its start.
class TestAppModelServers : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void startingServer_data();
    void startingServer();
    void earlyReadersWaitForTheStoredList_data();
    void earlyReadersWaitForTheStoredList();
    void signOutDropsAConnectWaitingForTheStoredList();
    void rowsOfALargeListAreBuiltAside();
    void networkPrefsPickTheStartingServer();
    void recentsKeepSixNewestFirst();
    void toggleFavouriteRebuildsAndReports();
    void pickSelectsOrSwitches();
    void menuSections();
    void pendingDedicatedEntryNeverConnects();
    void selectedDedicatedIPGoneFallsBack();
    void entriesRefreshTheSelectedTitle();
    void voiceConnectByAddress();
    void readyPersonalServerConnects();
};

// The rows follow the order of preference: the most recent server that is still listed, then the
// default server, then the first of the list.
void TestAppModelServers::startingServer_data()
{
    QTest::addColumn<QStringList>("recents");
    QTest::addColumn<bool>("withDefault");
    QTest::addColumn<QString>("expected");
    QTest::newRow("default server") << QStringList() << true << QStringLiteral("de.test");
    QTest::newRow("first server") << QStringList() << false << QStringLiteral("at.test");
    QTest::newRow("most recent") << QStringList {QStringLiteral("jp.test"), QStringLiteral("at.test")} << true
                                 << QStringLiteral("jp.test");
    // A remembered address without a row is passed over, and the choice goes on to the default as
    // if there were no recents.
    QTest::newRow("recent gone from the list") << QStringList {QStringLiteral("gone.test")} << true
                                               << QStringLiteral("de.test");
}

void TestAppModelServers::startingServer()
{
    QFETCH(QStringList, recents);
    QFETCH(bool, withDefault);
    QFETCH(QString, expected);
    Fixture f;
    // Index 1 is de.test, the default in the usual list. Replacing it with a copy that is not the
    // default leaves at.test, the first server, as the choice.
    if (!withDefault)
        f.catalogue.list[1] = server(QStringLiteral("Germany"), QStringLiteral("de.test"), false);
    if (!recents.isEmpty())
        platform::UserDefaults::standard().set(AppModel::recentServersKey, QVariant(recents));
    AppModel& model = f.make();
    QCOMPARE(model.selectedServer()->address(), expected);
    QVERIFY(model.startingServerSettled());
    // The choice of a starting server does not change the order of the rows.
    QCOMPARE(addresses(model.servers()), QStringList({"at.test", "de.test", "jp.test"}));
}

void TestAppModelServers::earlyReadersWaitForTheStoredList_data()
{
    QTest::addColumn<QStringList>("early");
    QTest::addColumn<QStringList>("connectsTo");
    QTest::newRow("start only") << QStringList() << QStringList();
    QTest::newRow("connect button") << QStringList {"button"} << QStringList {"jp.test"};
    QTest::newRow("voice connect") << QStringList {"voice"} << QStringList {"jp.test"};
    // A disconnect during the wait cancels the waiting connect, so the list arriving later must
    // start nothing.
    QTest::newRow("connect, then disconnect") << QStringList {"button", "disconnect"} << QStringList();
}

// While the catalogue reads its stored list nothing takes the empty list for "no servers": no
// starting server is picked or settled, no network preferences are asked, a connect waits; once
// the list is there the remembered server is selected and a waiting connect goes to it.
void TestAppModelServers::earlyReadersWaitForTheStoredList()
{
    QFETCH(QStringList, early);
    QFETCH(QStringList, connectsTo);
    Fixture f;
    // Puts the catalogue into the state of still reading and hands back the list, which the test
    // publishes later as the end of that read.
    const QList<ServerDescriptor> stored = f.catalogue.holdBack();
    platform::UserDefaults::standard().set(AppModel::recentServersKey, QVariant(QStringList {QStringLiteral("jp.test")}));
    AppModel& model = f.make(true);
    for (const QString& action : std::as_const(early)) {
        // Both ways of connecting must be held back. The voice one already answers true here,
        // although its connect is still waiting.
        if (action == QLatin1String("button"))
            model.toggleConnection(analytics::ConnectSource::button);
        else if (action == QLatin1String("voice"))
            QVERIFY(model.connect(std::optional<QString>()));
        else if (action == QLatin1String("disconnect"))
            model.disconnect(analytics::DisconnectReason::user);
    }
    // Lets pending work run first, so the checks below show that nothing happens during the wait,
    // not merely that nothing has happened yet.
    f.settle();
    QVERIFY(model.serversPending());
    QCOMPARE(model.selectedServer(), std::nullopt);
    QVERIFY(!model.startingServerSettled());
    QCOMPARE(f.catalogue.firstLaunchFetches, 0);
    QVERIFY(f.connector->connects.empty());

    // The turning point of the test: from here on the list is known, and the held-back steps may
    // run.
    f.catalogue.publish(stored);
    f.settle();
    QVERIFY(!model.serversPending());
    QCOMPARE(model.selectedServer()->address(), QStringLiteral("jp.test"));
    QVERIFY(model.startingServerSettled());
    QCOMPARE(f.catalogue.firstLaunchFetches, 1);
    QStringList connected;
    for (const FakeConnector::Call& call : f.connector->connects)
        connected << call.address;
    // Compares the whole list of calls, so a waiting connect that ran twice would fail as well as
    // one that was lost.
    QCOMPARE(connected, connectsTo);
}

// A connect left waiting for the stored list belongs to the session: signing out drops it.
void TestAppModelServers::signOutDropsAConnectWaitingForTheStoredList()
{
    Fixture f;
    const QList<ServerDescriptor> stored = f.catalogue.holdBack();
    AppModel& model = f.make(true);
    model.toggleConnection(analytics::ConnectSource::button);
    // Comes before the list is published, while the connect is still waiting and can be dropped.
    model.signOut(false);
    f.catalogue.publish(stored);
    f.settle();
    QVERIFY(!model.serversPending());
    QVERIFY(f.connector->connects.empty());
}

// A list of thousands is turned into rows on a pool thread: until they are in, the old rows stay
// and the list counts as pending; rows built for a list that was replaced meanwhile are dropped.
void TestAppModelServers::rowsOfALargeListAreBuiltAside()
{
    Fixture f;
    AppModel& model = f.make();
    // Counts the finished rebuilds; this is how the test tells a dropped result from one that was
    // taken over.
    QSignalSpy rebuilt(&model, &AppModel::rowsRebuilt);
    f.catalogue.publish(manyServers(5000));
    QVERIFY(model.serversPending());
    QCOMPARE(addresses(model.servers()), QStringList({"at.test", "de.test", "jp.test"}));
    QList<ServerDescriptor> newer = manyServers(5001);
    // Published while the rows of the first list are still being built, which makes that first
    // build out of date. The two sizes, 5000 and 5001, tell which list won.
    f.catalogue.publish(newer);
    // The rows are built on a real thread, so this wait runs in real time, not on the fake clock.
    // The long limit leaves room for slow machines.
    QTRY_VERIFY_WITH_TIMEOUT(!model.serversPending(), 60000);
    QCOMPARE(model.servers().size(), 5001);
    QCOMPARE(rebuilt.size(), 1);
    // The selection's server left the list: the list's first takes its place.
    QCOMPARE(model.selectedServer()->address(), QStringLiteral("s0.test"));

    // A favourite toggled while a list is built aside rebuilds from the newest list at once.
    newer.removeLast();
    // The list now has 5000 servers while the rows on show still number 5001, so the size check
    // below proves which list the toggle rebuilt from.
    f.catalogue.publish(newer);
    // The row passed in comes from the old rows, s0.test. The newest list has that address too, so
    // the mark lands on its first row.
    model.toggleFavourite(model.servers().at(0));
    QVERIFY(!model.serversPending());
    QCOMPARE(model.servers().size(), 5000);
    QVERIFY(model.servers().at(0).isFavourite);
    // The rows built aside come back stale and change nothing.
    QThreadPool::globalInstance()->waitForDone();
    QCoreApplication::processEvents();
    QCOMPARE(model.favourites().size(), 1);
    // One rebuild for the 5001 servers and one for the toggle; a stale result taken over would
    // make it three.
    QCOMPARE(rebuilt.size(), 2);

    // The recents are found with the rows, for the addresses stored when the rows settle.
    platform::UserDefaults& defaults = platform::UserDefaults::standard();
    // The stored order is kept and gone.test, which has no row, is skipped: s9, then s3.
    defaults.set(AppModel::recentServersKey, QVariant(QStringList {"s9.test", "gone.test", "s3.test"}));
    f.catalogue.publish(manyServers(5002));
    QVERIFY(model.serversPending());
    QTRY_VERIFY_WITH_TIMEOUT(!model.serversPending(), 60000);
    QCOMPARE(addresses(model.recents()), QStringList({"s9.test", "s3.test"}));
    f.catalogue.publish(manyServers(5003));
    // Changed after the build has begun. The recents must follow the value at the time the rows
    // settle, not the one from when the build started.
    defaults.set(AppModel::recentServersKey, QVariant(QStringList {"s4.test"}));
    QTRY_VERIFY_WITH_TIMEOUT(!model.serversPending(), 60000);
    QCOMPARE(addresses(model.recents()), QStringList({"s4.test"}));
}

void TestAppModelServers::networkPrefsPickTheStartingServer()
{
    {
        Fixture f;
        // These two settings make the fetch succeed and name index 2, jp.test, which then wins
        // over the catalogue's default, de.test.
        f.catalogue.firstLaunchAnswer = std::nullopt;
        f.catalogue.firstLaunchDefault = f.catalogue.list.at(2);
        AppModel& model = f.make(true);
        QCOMPARE(f.catalogue.firstLaunchFetches, 1);
        QCOMPARE(model.selectedServer()->address(), QStringLiteral("jp.test"));
        // Records that the preferences were applied, which the failed fetch below must not do.
        QVERIFY(platform::UserDefaults::standard().boolValue(AppModel::didApplyNetworkPrefsKey));
        QVERIFY(!model.waitsForNetworkPrefs());
    }
    {
        // A failed fetch falls back to the default server and is not tried again in this run.
        Fixture f;
        AppModel& model = f.make(true);
        QCOMPARE(model.selectedServer()->address(), QStringLiteral("de.test"));
        // Rebuilding the rows is a moment at which the fetch could be started again; the count
        // staying at 1 shows that it is not.
        model.rebuildRows();
        QCOMPARE(f.catalogue.firstLaunchFetches, 1);
        QVERIFY(!platform::UserDefaults::standard().boolValue(AppModel::didApplyNetworkPrefsKey));
    }
}

void TestAppModelServers::recentsKeepSixNewestFirst()
{
    Fixture f;
    f.catalogue.list = manyServers(8);
    AppModel& model = f.make();
    // Seven servers for six places: s0 drops out and s6 to s1 remain, newest first.
    for (int i = 0; i < 7; ++i)
        model.recordRecent(f.catalogue.list.at(i));
    // A server already in the list moves to the front and is not added twice: s3, s6, s5, s4, s2,
    // s1.
    model.recordRecent(f.catalogue.list.at(3));
    const QStringList expected {"s3.test", "s6.test", "s5.test", "s4.test", "s2.test", "s1.test"};
    QCOMPARE(addresses(model.recents()), expected);
    // The stored list is cut to six as well, so it does not grow beyond what is shown.
    QVariantList stored = platform::UserDefaults::standard().array(AppModel::recentServersKey).value();
    QCOMPARE(stored.size(), 6);
    QCOMPARE(stored.first().toString(), QStringLiteral("s3.test"));

    // A successful connect records its server.
    model.setSelectedServer(f.catalogue.list.at(7));
    f.connectNow();
    QCOMPARE(model.recents().first().server.address(), QStringLiteral("s7.test"));
}

void TestAppModelServers::toggleFavouriteRebuildsAndReports()
{
    Fixture f;
    AppModel& model = f.make();
    // The rows are rebuilt by each toggle, so the row is read afresh from the model for every
    // call. The second call passes a row already marked as favourite and takes the mark away.
    model.toggleFavourite(model.servers().at(2));
    QCOMPARE(addresses(model.favourites()), QStringList {"jp.test"});
    QVERIFY(model.servers().at(2).isFavourite);
    QCOMPARE(f.last(AnalyticsEvent::favoriteToggled)->value(QStringLiteral("on")).boolValue(), std::optional(true));
    model.toggleFavourite(model.servers().at(2));
    QVERIFY(model.favourites().isEmpty());
    QCOMPARE(f.last(AnalyticsEvent::favoriteToggled)->value(QStringLiteral("on")).boolValue(), std::optional(false));
}

void TestAppModelServers::pickSelectsOrSwitches()
{
    Fixture f;
    AppModel& model = f.make();
    // The selected server again: nothing reported, nothing switched.
    model.select(model.servers().at(1));
    QCOMPARE(f.count(AnalyticsEvent::serverChanged), 0);
    // Disconnected: selects only.
    model.select(model.servers().at(0));
    QCOMPARE(model.selectedServer()->address(), QStringLiteral("at.test"));
    // The pick is passed on to the catalogue too, not just kept in the model.
    QCOMPARE(f.catalogue.selections.last(), QStringLiteral("at.test"));
    QCOMPARE(f.count(AnalyticsEvent::serverChanged), 1);
    QVERIFY(f.connector->connects.empty());
    // Connected: the session ends (reason user) and the tunnel switches.
    f.connectNow();
    model.select(model.servers().at(2));
    // The state shows connecting at once, but the connect to the new server goes out after a
    // switch tick, hence the advance further down.
    QCOMPARE(model.state(), ConnectionState::connecting);
    QCOMPARE(f.last(AnalyticsEvent::disconnected)->value(QStringLiteral("reason")).stringValue(),
             std::optional<QString>(QStringLiteral("user")));
    QCOMPARE(f.last(AnalyticsEvent::connectButtonPressed)->value(QStringLiteral("source")).stringValue(),
             std::optional<QString>(QStringLiteral("server_pick")));
    f.advance(AppModel::switchTickMs);
    QCOMPARE(f.connector->connects.back().address, QStringLiteral("jp.test"));
}

void TestAppModelServers::menuSections()
{
    Fixture f;
    f.catalogue.list = manyServers(10);
    // Eight favourites, s2 to s9. Together with the recents and the dedicated entries they overlap
    // on purpose, so each section has something to leave out.
    for (int i = 2; i < 10; ++i)
        f.catalogue.favourites << f.catalogue.list.at(i);
    platform::UserDefaults::standard().set(AppModel::recentServersKey,
                                           QVariant(QStringList {"s2.test", "s0.test", "s1.test"}));
    // S1.TEST matches the recent s1.test except for letter case. The last entry is pending and has
    // no hostname, so it must stay out of the menu.
    f.dedicated.apply({entry(QStringLiteral("9"), QStringLiteral("S1.TEST")), entry(QStringLiteral("7"), QStringLiteral("own.test")),
                       entry(QStringLiteral("8"), QStringLiteral("friend.test"), false, true),
                       entry(QStringLiteral("6"), QString(), true)});
    AppModel& model = f.make();
    model.setSelectedServer(f.catalogue.list.at(0));

    QStringList dedicated;
    for (const DedicatedIP& e : model.menuDedicatedIPs())
        dedicated << e.hostname();
    // The entries keep the order in which they were applied, and a shared one is listed like the
    // others.
    QCOMPARE(dedicated, QStringList({"S1.TEST", "own.test", "friend.test"}));
    // The selected server first and once; the dedicated host (any letter case) left out.
    QCOMPARE(addresses(model.menuRecentRows()), QStringList({"s0.test", "s2.test"}));
    // Favourites not already shown, cut to five when six or more remain.
    QCOMPARE(addresses(model.menuFavouriteRows()), QStringList({"s3.test", "s4.test", "s5.test", "s6.test", "s7.test"}));
}

void TestAppModelServers::pendingDedicatedEntryNeverConnects()
{
    Fixture f;
    AppModel& model = f.make();
    const DedicatedIP pending = entry(QStringLiteral("5"), QString(), true);
    // Instead of connecting, the model keeps the entry so that its state can be explained to the
    // user.
    model.connect(pending);
    QCOMPARE(model.pendingExplanation(), std::optional(pending));
    QVERIFY(f.connector->connects.empty());

    const DedicatedIP usable = entry(QStringLiteral("4"), QStringLiteral("dip.test"));
    // Applied before the connect, so the entry is known when the model records its id as the
    // selected one.
    f.dedicated.apply({usable});
    model.connect(usable);
    QCOMPARE(model.selectedServer()->address(), QStringLiteral("dip.test"));
    QCOMPARE(f.dedicated.selectedId(), std::optional<QString>(QStringLiteral("4")));
    QCOMPARE(f.connector->connects.size(), std::size_t(1));
}

void TestAppModelServers::selectedDedicatedIPGoneFallsBack()
{
    Fixture f;
    AppModel& model = f.make();
    const DedicatedIP dip = entry(QStringLiteral("4"), QStringLiteral("dip.test"));
    model.setSelectedServer(dip.descriptor());
    // With no tunnel up, just the selection changes: it goes back to the default server and no
    // connect is made.
    model.selectedDedicatedIPGone(dip);
    QCOMPARE(model.selectedServer()->address(), QStringLiteral("de.test"));
    QVERIFY(f.connector->connects.empty());

    model.setSelectedServer(dip.descriptor());
    f.connectNow();
    // The hostname differs in letter case from the selected one and is still taken as the same
    // entry. As the tunnel is up this time, the connection moves to the fallback server.
    model.selectedDedicatedIPGone(entry(QStringLiteral("4"), QStringLiteral("DIP.test")));
    QCOMPARE(model.state(), ConnectionState::connecting);
    f.advance(AppModel::switchTickMs);
    QCOMPARE(f.connector->connects.back().address, QStringLiteral("de.test"));
}

void TestAppModelServers::entriesRefreshTheSelectedTitle()
{
    Fixture f;
    const DedicatedIP dip = entry(QStringLiteral("4"), QStringLiteral("dip.test"));
    f.dedicated.apply({dip});
    AppModel& model = f.make();
    model.setSelectedServer(dip.descriptor());
    // Created after the selection is made, so the signal from that step is not counted.
    QSignalSpy changes(&model, &AppModel::selectedServerChanged);
    // Another entry joins while the selected one stays the same, so the selection must not report
    // a change.
    f.dedicated.apply({dip, entry(QStringLiteral("5"), QStringLiteral("other.test"))});
    QCOMPARE(changes.size(), 0);
    // Same id and hostname with a new title: the selected server takes the title over as its
    // country, without being picked again.
    f.dedicated.apply({entry(QStringLiteral("4"), QStringLiteral("dip.test"), false, false, QStringLiteral("Mine"))});
    QCOMPARE(model.selectedServer()->country(), QStringLiteral("Mine"));
}

void TestAppModelServers::voiceConnectByAddress()
{
    Fixture f;
    AppModel& model = f.make();
    // An address that no server has is refused with false and starts nothing, so the call recorded
    // next belongs to jp.test.
    QVERIFY(!model.connect(std::optional<QString>(QStringLiteral("nowhere.test"))));
    QVERIFY(model.connect(std::optional<QString>(QStringLiteral("jp.test"))));
    QCOMPARE(f.connector->connects.back().address, QStringLiteral("jp.test"));
    QCOMPARE(f.last(AnalyticsEvent::connectButtonPressed)->value(QStringLiteral("source")).stringValue(),
             std::optional<QString>(QStringLiteral("shortcut")));
    // Already connecting: answers true without a second connect.
    QVERIFY(model.connect(std::optional<QString>()));
    QCOMPARE(f.connector->connects.size(), std::size_t(1));

    // A catalogue that publishes its list again as a server is picked (a live one does) replaces
    // the rows under the pick (it crashed on a row read from the replaced list); the pick still
    // goes to the asked-for server.
    f.catalogue.onSelect = [&f] { f.catalogue.publish(threeServers()); };
    QVERIFY(model.connect(std::optional<QString>(QStringLiteral("at.test"))));
    QCOMPARE(model.selectedServer()->address(), QStringLiteral("at.test"));
    QCOMPARE(f.catalogue.selections.back(), QStringLiteral("at.test"));
}

void TestAppModelServers::readyPersonalServerConnects()
{
    Fixture f;
    const DedicatedIP ready = entry(QStringLiteral("ultra-1"), QStringLiteral("mine.test"));
    f.dedicated.apply({ready});
    AppModel& model = f.make();
    // Marks the entry as ready, as the step below expects; connecting then uses it up, so it is
    // not offered again.
    model.setReadyDedicatedIP(ready);
    model.connectReadyDedicatedIP();
    QVERIFY(!model.readyDedicatedIP());
    QCOMPARE(model.selectedServer()->address(), QStringLiteral("mine.test"));
    QCOMPARE(f.connector->connects.size(), std::size_t(1));
    QCOMPARE(f.last(AnalyticsEvent::connectButtonPressed)->value(QStringLiteral("source")).stringValue(),
             std::optional<QString>(QStringLiteral("button")));

    // A new endpoint of the selected entry moves the connection with it.
    f.succeed();
    // Id, hostname and IP are the same as before; the connect IP is the one thing that is new.
    // Comparing hostnames alone would miss this change.
    DedicatedIP moved({.id = QStringLiteral("ultra-1"), .title = QStringLiteral("Germany - Berlin"),
                       .hostname = QStringLiteral("mine.test"), .ip = QStringLiteral("198.51.100.4"),
                       .connectIP = QStringLiteral("198.51.100.9")});
    model.selectedDedicatedIPMoved(moved);
    QCOMPARE(model.selectedServer()->connectIP(), std::optional<QString>(QStringLiteral("198.51.100.9")));
    QCOMPARE(model.state(), ConnectionState::connecting);
    f.advance(AppModel::switchTickMs);
    // The second connect goes out after the switch tick, as with a server picked while connected.
    QCOMPARE(f.connector->connects.size(), std::size_t(2));
}

// Supplies main(). The include after it brings in the moc output that the Q_OBJECT class in this
// .cpp file needs to link.
QTEST_MAIN(TestAppModelServers)
#include "tst_appmodel_servers.moc"
