// The dedicated-IP store: selection, each step of taking a new list with its events and
// notices, persistence across launches, look-ups, reset, and the account-reply intake.
#include "catalogue/DedicatedIPNames.h"
#include "catalogue/DedicatedIPs.h"
#include "ultra/UltraAccount.h"

#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"
#include "testbed/support/TestHome.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>
#include <QThread>

#include <cmath>
#include <limits>

namespace {

DedicatedIP entry(const QString& id, const QString& host, bool pending = false)
{
    return DedicatedIP({.id = id,
                        .title = QStringLiteral("Spain"),
                        .countryCode = QStringLiteral("ES"),
                        .hostname = pending ? QString() : host,
                        .ip = pending ? QString() : QStringLiteral("192.0.2.") + id,
                        .wireguardPublicKey = pending ? std::nullopt : std::optional<QString>(QStringLiteral("key-") + id),
                        .isPending = pending});
}

// Copies the entry's fields, lets the callback edit the copy and builds a new entry from it. The
// source is untouched, so the shared constants below can be varied in one test without affecting
// the next.
DedicatedIP with(const DedicatedIP& e, const std::function<void(DedicatedIP::Fields&)>& change)
{
    DedicatedIP::Fields fields = e.fields();
    change(fields);
    return DedicatedIP(fields);
}

// Three usable entries with distinct ids 1, 2 and 3. In the expected event words, the number after
// the colon is one of these ids, except after "list:", where it is the length of the list.
const DedicatedIP kA = entry(QStringLiteral("1"), QStringLiteral("a.example"));
const DedicatedIP kB = entry(QStringLiteral("2"), QStringLiteral("b.example"));
const DedicatedIP kC = entry(QStringLiteral("3"), QStringLiteral("c.example"));

QString idOr(const std::optional<QString>& id)
{
    return id.value_or(QStringLiteral("none"));
}

// Every event of a store, in order, as short words ("ended:1", "list:2", "selected:none").
class Recorder : public QObject {
public:
    // The recorder is the context object of each connection, so these connections end when it is
    // destroyed. Tests create it after their set-up calls to keep the set-up events out of the
    // expected lists. It listens to one store object, so after a relaunch a new recorder is needed
    // to hear the new store's signals.
    explicit Recorder(DedicatedIPs& store)
    {
        connect(&store, &DedicatedIPs::entriesChanged, this,
                [this](const QList<DedicatedIP>& list) { events << QStringLiteral("list:%1").arg(list.size()); });
        connect(&store, &DedicatedIPs::selectedIdChanged, this,
                [this](const std::optional<QString>& id) { events << QStringLiteral("selected:") + idOr(id); });
        connect(&store, &DedicatedIPs::entryEnded, this, [this](const DedicatedIP& e) { events << QStringLiteral("ended:") + e.id(); });
        connect(&store, &DedicatedIPs::entryReady, this, [this](const DedicatedIP& e) { events << QStringLiteral("ready:") + e.id(); });
        connect(&store, &DedicatedIPs::selectedEntryGone, this,
                [this](const DedicatedIP& e) { events << QStringLiteral("gone:") + e.id(); });
        connect(&store, &DedicatedIPs::selectedEntryEndpointChanged, this,
                [this](const DedicatedIP& e) { events << QStringLiteral("endpoint:") + e.id(); });
        // Counted apart from the event words, so the expected lists don't have to mention it.
        // removingTheSelectedEntry() checks the count.
        connect(&store, &DedicatedIPs::selectionGone, this, [this] { ++catalogueGone; });
        platform::NotificationCenter::defaultCenter().addObserver(
            DedicatedIPs::didChangeNotification, this, [this](const platform::Notification&) { events << QStringLiteral("posted"); });
    }
    // Returns the events since the last call and empties the list, so each comparison covers just
    // the steps in between. An unexpected extra event therefore fails the next comparison.
    QStringList take()
    {
        const QStringList out = events;
        events.clear();
        return out;
    }
    QStringList events;
    int catalogueGone = 0;
};

} // namespace

// Qt Test runs init() before and cleanup() after each test slot, so every test starts with an
// empty defaults file and a new store. The first group of tests hands lists straight to apply();
// the intake group passes account replies to DedicatedIPs::record(), which ends in the same store
// and raises the same events.
class TestDedicatedIPs : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void selecting();
    void firstListAfterInstallRaisesNoReadyEvent();
    void newUsableEntriesRaiseOneReadyEvent();
    void pendingAgainThenUsableRaisesReadyAgain();
    void removingTheSelectedEntry();
    void removingAnUnselectedEntry();
    void replacementMovesTheSelection();
    void replacementThatIsPendingLosesTheSelection();
    void sameListPublishesOnce();
    void endpointChangeOfTheSelectedEntry();
    void staleSelectionIsClearedQuietly();
    void persistsAcrossLaunches();
    void readyNoticeOfAnEntryThatBecameUsableWhileClosed();
    void unencodableListIsStillPublished();
    void lookups();
    void resetForgetsEverything();
    void catalogueView();

    void intakeWithoutMembershipsRemovesPersonalServers();
    void intakeWithoutDedicatedKeepsThem();
    void intakeListsOwnBeforeShared();
    void intakeReplacementMovesSelection();
    void intakeSelectsTheOnlyServerOfALimitedAccount();
    void intakeKeepsTheRestOfAReplyWithABadEntry();
    void intakeOffTheMainThreadIsQueued();

private:
    DedicatedIPs& store() { return *m_store; }
    // Replaces the store but keeps the defaults, so the new store knows only what the old one
    // wrote there.
    void relaunch();
    // Text that is not a JSON object gives an empty object rather than a failure, so a typing
    // mistake in a test reply shows up only as missing entries.
    QJsonObject reply(const char* json) const { return QJsonDocument::fromJson(QByteArray(json)).object(); }

    std::unique_ptr<testbed::TestHome> m_home;
    std::unique_ptr<platform::UserDefaults> m_defaults;
    std::unique_ptr<DedicatedIPs> m_store;
    std::unique_ptr<UltraAccount> m_account;
};

// Sets up the fixture from the bottom up: home directory, defaults file inside it, then the names,
// the store and the account, which all read the same defaults through one source function.
void TestDedicatedIPs::init()
{
    m_home = std::make_unique<testbed::TestHome>();
    m_defaults = std::make_unique<platform::UserDefaults>(QStringLiteral("standard"),
                                                          m_home->path() + QStringLiteral("/defaults.json"), false);
    platform::UserDefaults* defaults = m_defaults.get();
    // The source captures a plain pointer, so nothing may call it once m_defaults is gone. This is
    // why cleanup() takes it away from DedicatedIPNames and destroys the store and the account
    // first.
    const auto source = [defaults]() -> platform::UserDefaults& { return *defaults; };
    DedicatedIPNames::setDefaults(source);
    m_store = std::make_unique<DedicatedIPs>(source);
    // The two account callbacks share this one optional: the first writes the tunnel keys and the
    // second reads them back. The keys stay in memory and last as long as a callback holds the
    // pointer.
    auto keys = std::make_shared<std::optional<UltraTunnelKeys>>();
    m_account = std::make_unique<UltraAccount>(
        source, QStringLiteral("ultra"), QString(), [keys](const std::optional<UltraTunnelKeys>& k) { *keys = k; },
        [keys] { return *keys; });
    // The shared account is handed over as a plain pointer that m_account still owns, so it has to
    // be cleared before m_account is reset.
    UltraAccount::setShared(m_account.get());
}

void TestDedicatedIPs::cleanup()
{
    // The order matters: first the global references to the fixture's objects are dropped, then
    // the users of the defaults, then the defaults, and last the directory that holds their file.
    UltraAccount::setShared(nullptr);
    DedicatedIPNames::setDefaults({});
    m_account.reset();
    m_store.reset();
    m_defaults.reset();
    m_home.reset();
}

// Stands in for closing and reopening the app. The new store is built from the defaults before the
// old one is destroyed by the assignment.
void TestDedicatedIPs::relaunch()
{
    platform::UserDefaults* defaults = m_defaults.get();
    m_store = std::make_unique<DedicatedIPs>([defaults]() -> platform::UserDefaults& { return *defaults; });
}

void TestDedicatedIPs::selecting()
{
    const DedicatedIP pending = entry(QStringLiteral("9"), QString(), true);
    store().apply({kA, pending});
    Recorder events(store());
    // Three calls but one event: a pending entry can't be selected, and selecting the entry that
    // is already selected changes nothing.
    store().select(pending);
    store().select(kA);
    store().select(kA);
    QCOMPARE(events.take(), QStringList {"selected:1"});
    QCOMPARE(m_defaults->string(DedicatedIPs::selectedIdKey), QStringLiteral("1"));
    QCOMPARE(store().selected(), kA);
    QVERIFY(store().locksProtocols());
    store().select(std::nullopt);
    QCOMPARE(events.take(), QStringList {"selected:none"});
    // Clearing the selection removes the key instead of storing an empty id.
    QVERIFY(!m_defaults->contains(DedicatedIPs::selectedIdKey));
    QVERIFY(!store().locksProtocols());
}

void TestDedicatedIPs::firstListAfterInstallRaisesNoReadyEvent()
{
    Recorder events(store());
    // With nothing stored, the first list is the baseline: entry 1 is usable, yet it is only noted
    // as ready and not announced. Entry 2 is pending, so its id is not stored and it can still be
    // announced later.
    store().apply({kA, entry(QStringLiteral("2"), QString(), true)});
    QCOMPARE(events.take(), (QStringList {"list:2", "posted"}));
    QVERIFY(!store().pendingReadyNotice());
    QCOMPARE(m_defaults->array(DedicatedIPs::readyIdsKey), QVariantList {QStringLiteral("1")});

    // The pending one becoming usable is new, and so is an entry never seen before.
    store().apply({kA, kB});
    QCOMPARE(events.take(), (QStringList {"list:2", "posted", "ready:2"}));
    QCOMPARE(store().pendingReadyNotice(), kB);
}

void TestDedicatedIPs::newUsableEntriesRaiseOneReadyEvent()
{
    // An empty list also counts as the first one. Without this call the next list would be the
    // baseline and would raise no ready event.
    store().apply({});
    Recorder events(store());
    store().apply({kB, kA});
    // Both entries are new and usable, but only the first in list order, 2, is announced. Both ids
    // are stored, and as 1, 2 although the list was 2, 1, so the stored order does not follow the
    // list.
    QCOMPARE(events.take(), (QStringList {"list:2", "posted", "ready:2"}));
    QCOMPARE(m_defaults->array(DedicatedIPs::readyIdsKey), (QVariantList {QStringLiteral("1"), QStringLiteral("2")}));
    store().acknowledgeReady();
    QVERIFY(!store().pendingReadyNotice());

    // Entries 2 and 1 are already among the ready ids, so only 3 counts as new.
    store().apply({kB, kA, kC});
    QCOMPARE(events.take(), (QStringList {"list:3", "posted", "ready:3"}));
}

void TestDedicatedIPs::pendingAgainThenUsableRaisesReadyAgain()
{
    store().apply({kA});
    Recorder events(store());
    // Going back to pending takes the id out of the ready ids. This is what makes the next usable
    // list count as new and raise the event again. No ended event comes, because the entry is
    // still listed.
    store().apply({entry(QStringLiteral("1"), QString(), true)});
    QVERIFY(!store().readyIds().contains(QStringLiteral("1")));
    QCOMPARE(events.take(), (QStringList {"list:1", "posted"}));
    store().apply({kA});
    QCOMPARE(events.take(), (QStringList {"list:1", "posted", "ready:1"}));
}

void TestDedicatedIPs::removingTheSelectedEntry()
{
    store().apply({kA, kB, kC});
    store().select(kB);
    Recorder events(store());
    // Entries 1 and 2 both leave, but only one ended event is raised, and it is for the selected
    // entry 2 although 1 came first. The list is published before the selection is cleared, so a
    // listener told that the selection is gone already sees the new list.
    store().apply({kC});
    QCOMPARE(events.take(), (QStringList {"list:1", "posted", "selected:none", "gone:2", "ended:2"}));
    QCOMPARE(events.catalogueGone, 1);
    QVERIFY(!store().selectedId());
    QCOMPARE(store().pendingEndedNotice(), kB);
    QVERIFY(store().endedNoticeWasSelected());
    // Acknowledging removes the notice together with its was-selected flag, so the flag can't
    // carry over to a later notice.
    store().acknowledgeEnded();
    QVERIFY(!store().pendingEndedNotice());
    QVERIFY(!m_defaults->contains(DedicatedIPs::endedWasSelectedKey));
}

void TestDedicatedIPs::removingAnUnselectedEntry()
{
    store().apply({kA, kB, kC});
    store().select(kC);
    Recorder events(store());
    // The remaining entries also change places here. Entries are matched by id, so only 1 counts
    // as ended and the selection stays on 3.
    store().apply({kC, kB});
    QCOMPARE(events.take(), (QStringList {"list:2", "posted", "ended:1"}));
    QCOMPARE(store().pendingEndedNotice(), kA);
    QVERIFY(!store().endedNoticeWasSelected());
    QCOMPARE(store().selectedId(), QStringLiteral("3"));
}

void TestDedicatedIPs::replacementMovesTheSelection()
{
    const DedicatedIP personal = with(entry(QStringLiteral("ultra-5"), QStringLiteral("p.example")),
                                      [](DedicatedIP::Fields& f) { f.isUltra = true; });
    store().apply({kA, kB});
    store().select(kA);
    Recorder events(store());
    // The replacement names the old id and the new one: "1" becomes "ultra-5". The selection moves
    // before the list is published, so listeners never see the selected entry missing. Entry 1 was
    // replaced, not ended, so it leaves no ended notice.
    store().apply({kB, personal}, DedicatedIPs::Replacement {kA.id(), personal.id()});
    QCOMPARE(events.take(), (QStringList {"selected:ultra-5", "list:2", "posted", "ready:ultra-5"}));
    QCOMPARE(store().selected(), personal);
    QVERIFY(!store().pendingEndedNotice());
}

void TestDedicatedIPs::replacementThatIsPendingLosesTheSelection()
{
    const DedicatedIP personal = with(entry(QStringLiteral("ultra-5"), QString(), true),
                                      [](DedicatedIP::Fields& f) { f.isUltra = true; });
    store().apply({kA, kB});
    store().select(kA);
    Recorder events(store());
    // A pending replacement can't take over the selection, so the selection is lost as in a
    // removal: "selected:none", then "gone:1". There is still no ended notice, because entry 1 has
    // a successor in the list.
    store().apply({kB, personal}, DedicatedIPs::Replacement {kA.id(), personal.id()});
    QCOMPARE(events.take(), (QStringList {"list:2", "posted", "selected:none", "gone:1"}));
    QVERIFY(!store().pendingEndedNotice());
}

void TestDedicatedIPs::sameListPublishesOnce()
{
    Recorder events(store());
    store().apply({kA, kB});
    // Removing the key shows whether the second, identical apply() still writes. The check at the
    // end can pass only if the key was stored again.
    m_defaults->remove(DedicatedIPs::readyIdsKey);
    store().apply({kA, kB});
    QCOMPARE(events.take(), (QStringList {"list:2", "posted"}));
    QVERIFY(m_defaults->contains(DedicatedIPs::readyIdsKey)); // written again all the same
}

void TestDedicatedIPs::endpointChangeOfTheSelectedEntry()
{
    store().apply({kA, kB});
    store().select(kA);
    Recorder events(store());
    QList<ServerDescriptor> moved;
    // The same change is also offered through the DedicatedIPSelection base as a ServerDescriptor,
    // so both signals are checked side by side.
    connect(&store(), &DedicatedIPSelection::selectedEndpointChanged, &events,
            [&moved](const ServerDescriptor& d) { moved << d; });

    // A hostname that differs only in case makes a different entry, so the list is published, but
    // it is the same endpoint and raises no endpoint event.
    store().apply({with(kA, [](DedicatedIP::Fields& f) { f.hostname = QStringLiteral("A.EXAMPLE"); }), kB});
    QCOMPARE(events.take(), (QStringList {"list:2", "posted"}));
    const DedicatedIP rekeyed = with(kA, [](DedicatedIP::Fields& f) { f.wireguardPublicKey = QStringLiteral("new"); });
    store().apply({rekeyed, kB});
    QCOMPARE(events.take(), (QStringList {"list:2", "posted", "endpoint:1"}));
    // Built on the rekeyed entry, so the connect address is the only difference from the list
    // before. Starting from kA would change the key back as well, and the event would not show
    // which field caused it.
    const DedicatedIP direct = with(rekeyed, [](DedicatedIP::Fields& f) { f.connectIP = QStringLiteral("10.0.0.1"); });
    store().apply({direct, kB});
    QCOMPARE(events.take(), (QStringList {"list:2", "posted", "endpoint:1"}));
    // Two of the three changes moved the endpoint, the new key and the new connect address. The
    // case-only change added nothing here.
    QCOMPARE(moved.size(), 2);
    QCOMPARE(moved.last().connectIP(), QStringLiteral("10.0.0.1"));
    // Another entry's change says nothing.
    store().apply({direct, with(kB, [](DedicatedIP::Fields& f) { f.ip = QStringLiteral("192.0.2.99"); })});
    QCOMPARE(events.take(), (QStringList {"list:2", "posted"}));
}

void TestDedicatedIPs::staleSelectionIsClearedQuietly()
{
    m_defaults->set(DedicatedIPs::entriesKey, DedicatedIP::encoded(QList<DedicatedIP> {kA}).value());
    // No stored entry has id 7, so after the relaunch there is a selected id but no selected
    // entry. The id is kept until a list arrives.
    m_defaults->set(DedicatedIPs::selectedIdKey, QStringLiteral("7"));
    relaunch();
    QCOMPARE(store().selectedId(), QStringLiteral("7"));
    QVERIFY(!store().selected());
    Recorder events(store());
    store().apply({kA, kB});
    // The selection is cleared without a gone or ended event: the store never held entry 7, so it
    // has no entry to report.
    QCOMPARE(events.take(), (QStringList {"list:2", "posted", "selected:none"}));
    QVERIFY(!m_defaults->contains(DedicatedIPs::selectedIdKey));
}

void TestDedicatedIPs::persistsAcrossLaunches()
{
    store().apply({kA, kB});
    store().select(kB);
    // Removing kA leaves an ended notice in the defaults, so the relaunch has a list, a selection
    // and a notice to restore.
    store().apply({kB});
    relaunch();
    QCOMPARE(store().entries(), QList<DedicatedIP> {kB});
    QCOMPARE(store().selected(), kB);
    QCOMPARE(store().pendingEndedNotice(), kA);
    QVERIFY(store().isPersonalServer(QStringLiteral("A.example"))); // the ended entry's host is known
    // Id 1 left the ready ids together with its entry.
    QCOMPARE(store().readyIds(), QSet<QString> {QStringLiteral("2")});

    // Unreadable stored data reads as nothing.
    m_defaults->set(DedicatedIPs::entriesKey, QByteArray("[{\"id\":1}]"));
    m_defaults->set(DedicatedIPs::endedKey, QByteArray("{"));
    relaunch();
    QVERIFY(store().entries().isEmpty());
    QVERIFY(!store().pendingEndedNotice());
}

void TestDedicatedIPs::readyNoticeOfAnEntryThatBecameUsableWhileClosed()
{
    // A list stored before ready ids were kept: its usable entries never raise a ready event.
    m_defaults->set(DedicatedIPs::entriesKey,
                    DedicatedIP::encoded(QList<DedicatedIP> {kA, entry(QStringLiteral("2"), QString(), true)}).value());
    relaunch();
    // With no ready ids stored, they are taken from the usable entries of the stored list. Entry 2
    // was pending there, so it still counts as new when it turns usable.
    QCOMPARE(store().readyIds(), QSet<QString> {QStringLiteral("1")});
    Recorder events(store());
    store().apply({kA, kB});
    QCOMPARE(events.take(), (QStringList {"list:2", "posted", "ready:2"}));
    // The notice was not acknowledged, so it has to survive another launch.
    relaunch();
    QCOMPARE(store().pendingReadyNotice(), kB);
}

void TestDedicatedIPs::unencodableListIsStillPublished()
{
    store().apply({kA});
    // The stored bytes are kept to show later that a list that can't be encoded leaves them alone,
    // rather than replacing them with a partial list.
    const QByteArray before = m_defaults->data(DedicatedIPs::entriesKey).value();
    const DedicatedIP broken = with(kB, [](DedicatedIP::Fields& f) {
        // Infinity has no JSON form, so this one value makes the whole entry impossible to encode.
        // The longitude is an ordinary number.
        f.latitude = std::numeric_limits<double>::infinity();
        f.longitude = 0;
    });
    Recorder events(store());
    store().apply({broken});
    // The list is published; the stored list and the ended notice of the record that cannot be
    // written stay as they were.
    QCOMPARE(events.take(), (QStringList {"list:1", "posted", "ended:1"}));
    QCOMPARE(m_defaults->data(DedicatedIPs::entriesKey).value(), before);
    // The broken entry leaves as well, but its ended notice can't be written, so no ended event is
    // raised and the notice for kA remains. An empty list needs no encoding: its key is simply
    // removed.
    store().apply({});
    QCOMPARE(events.take(), (QStringList {"list:0", "posted"}));
    QVERIFY(!m_defaults->contains(DedicatedIPs::entriesKey));
    QCOMPARE(store().pendingEndedNotice(), kA);
}

void TestDedicatedIPs::lookups()
{
    const DedicatedIP pending = entry(QStringLiteral("9"), QString(), true);
    store().apply({kA, pending});
    QCOMPARE(store().entry(QStringLiteral("A.EXAMPLE")), kA);
    // The pending entry has an empty hostname, so an empty query would match it if it were not
    // turned away. isPersonalServer() has the same rule.
    QVERIFY(!store().entry(QString()));
    QCOMPARE(store().entryWithId(QStringLiteral("9")), pending);
    QVERIFY(!store().entryWithId(QStringLiteral("10")));
    QVERIFY(store().isPersonalServer(QStringLiteral("192.0.2.1")));
    QVERIFY(!store().isPersonalServer(QString()));

    // Once kA has left, the two look-ups differ: entry() searches only the current list, while
    // isPersonalServer() still knows the hostname from the ended notice. The address of an ended
    // entry is not remembered in this way.
    store().apply({pending});
    QVERIFY(!store().entry(QStringLiteral("a.example")));
    QVERIFY(store().isPersonalServer(QStringLiteral("A.example")));
    QVERIFY(!store().isPersonalServer(QStringLiteral("192.0.2.1")));

    const ServerDescriptor plain(QStringLiteral("Spain"), QStringLiteral("b.example"), {}, {}, false);
    // kC is not in the list, but it is itself a DedicatedIP and that is enough. A plain descriptor
    // counts only while its hostname belongs to a listed entry, so the same object gives false now
    // and true once kB is applied.
    QVERIFY(store().isDedicated(&kC));
    QVERIFY(!store().isDedicated(&plain));
    QVERIFY(!store().isDedicated(nullptr));
    store().apply({kB});
    QVERIFY(store().isDedicated(&plain));
    // A dedicated server rules out IKEv2 but allows WireGuard. With no server there is nothing to
    // restrict, so IPsec passes too.
    QVERIFY(!DedicatedIPs::connectionTypeWorks(&plain, VPNConnectionType::ikev2, store()));
    QVERIFY(DedicatedIPs::connectionTypeWorks(&plain, VPNConnectionType::wireguard, store()));
    QVERIFY(DedicatedIPs::connectionTypeWorks(nullptr, VPNConnectionType::ipsec, store()));
}

void TestDedicatedIPs::resetForgetsEverything()
{
    {
        // Resetting a store that holds nothing must be silent. The inner block ends this recorder
        // before the real case begins.
        Recorder events(store());
        store().reset();
        QVERIFY(events.take().isEmpty());
    }
    store().apply({kA, kB});
    store().select(kA);
    // Dropping kB leaves an ended notice, so the reset has to clear that as well. The check for
    // b.example below relies on it, since that host is known only through the notice.
    store().apply({kA});
    DedicatedIPNames::set(QStringLiteral("Mine"), kA.id());
    Recorder events(store());
    store().reset();
    // A reset is not a removal: it raises no gone or ended event and posts no notification, only
    // the empty list and the cleared selection.
    QCOMPARE(events.take(), (QStringList {"list:0", "selected:none"}));
    for (const QLatin1String& key : {DedicatedIPs::entriesKey, DedicatedIPs::selectedIdKey, DedicatedIPs::readyIdsKey,
                                     DedicatedIPs::endedKey, DedicatedIPs::endedWasSelectedKey})
        QVERIFY2(!m_defaults->contains(key), key.data());
    QVERIFY(!store().isPersonalServer(QStringLiteral("b.example")));
    QVERIFY(store().readyIds().isEmpty());
    // Names given by the user are kept outside the store and survive its reset.
    QCOMPARE(DedicatedIPNames::name(kA.id()), QStringLiteral("Mine"));
}

void TestDedicatedIPs::catalogueView()
{
    // The same object is used through its base interface, which works with hostnames and
    // descriptors instead of entries and ids.
    DedicatedIPSelection& selection = store();
    store().apply({kA, kB});
    QCOMPARE(selection.descriptor(QStringLiteral("B.example")), kB.descriptor());
    QVERIFY(!selection.descriptor(QStringLiteral("z.example")));
    selection.selectEntry(QStringLiteral("b.example"));
    QCOMPARE(selection.selectedDescriptor(), kB.descriptor());
    selection.clearSelection();
    QVERIFY(!selection.selectedDescriptor());
}

// ---- intake ---------------------------------------------------------------------------------

namespace {

// The id "5" of a membership server is listed as "ultra-5". The prefix keeps it apart from a
// dedicated entry that has the same number.
const char* kOwnerServer = R"({"id":"5","title":"Netherlands","status":"active",
    "endpoints":{"wg":{"host":"nl5.example","port":51820,"pubkey":"pk"}}})";

// Wraps a server in the membership object that the intake expects under "ultra" or "ultra_shared".
// The server is passed as JSON text; text that can't be parsed gives an empty server object.
QJsonObject membership(const char* role, const char* server, bool limited = false)
{
    return {{QStringLiteral("role"), QLatin1String(role)},
            {QStringLiteral("limited"), limited},
            {QStringLiteral("server"), QJsonDocument::fromJson(QByteArray(server)).object()}};
}

// Keeps the list order, so the comparisons check the order of the entries and not only which ones
// are there.
QStringList idsOf(const QList<DedicatedIP>& entries)
{
    QStringList out;
    for (const DedicatedIP& e : entries)
        out << e.id();
    return out;
}

} // namespace

void TestDedicatedIPs::intakeWithoutMembershipsRemovesPersonalServers()
{
    QJsonObject withServer = reply(R"({"dedicated":[{"id":1,"title":"Spain","status":"active","hostname":"a","wgpubkey":"k"}]})");
    withServer.insert(QStringLiteral("ultra"), membership("owner", kOwnerServer));
    DedicatedIPs::record(withServer, store());
    QCOMPARE(idsOf(store().entries()), (QStringList {"1", "ultra-5"}));

    Recorder events(store());
    // The numeric id 1 matches the stored "1", so that entry stays. A reply with no membership key
    // means there is no personal server any more, so ultra-5 is removed and reported as ended.
    DedicatedIPs::record(reply(R"({"dedicated":[{"id":1,"title":"Spain","status":"active","hostname":"a","wgpubkey":"k"}]})"),
                         store());
    QCOMPARE(idsOf(store().entries()), QStringList {"1"});
    QCOMPARE(events.take(), (QStringList {"list:1", "posted", "ended:ultra-5"}));
}

void TestDedicatedIPs::intakeWithoutDedicatedKeepsThem()
{
    DedicatedIPs::record(reply(R"({"dedicated":[
        {"id":2,"title":"Spain","status":"active","hostname":"b","wgpubkey":"k"},
        {"id":1,"title":"Spain","status":"pending"}]})"), store());
    QJsonObject withServer;
    withServer.insert(QStringLiteral("ultra"), membership("owner", kOwnerServer));
    DedicatedIPs::record(withServer, store());
    // A missing "dedicated" key means no news, not an empty list, so 2 and 1 stay in the order in
    // which they arrived. The personal server is placed after them.
    QCOMPARE(idsOf(store().entries()), (QStringList {"2", "1", "ultra-5"}));
    QVERIFY(store().entries().last().isUltra());
    QCOMPARE(store().entries().last().hostname(), QStringLiteral("nl5.example"));

    // A "dedicated" value that is not an array keeps them as well.
    withServer.insert(QStringLiteral("dedicated"), QStringLiteral("none"));
    DedicatedIPs::record(withServer, store());
    QCOMPARE(idsOf(store().entries()), (QStringList {"2", "1", "ultra-5"}));
}

void TestDedicatedIPs::intakeListsOwnBeforeShared()
{
    QJsonObject both;
    // The shared membership is inserted first, yet the own server must be listed first. The role
    // is written "Member" here to show that its case doesn't matter.
    both.insert(QStringLiteral("ultra_shared"),
                membership("Member", R"({"id":"8","title":"Chile","status":"pending","owner_name":"Omar"})"));
    both.insert(QStringLiteral("ultra"), membership("owner", kOwnerServer));
    both.insert(QStringLiteral("dedicated"), QJsonArray());
    DedicatedIPs::record(both, store());
    const QList<DedicatedIP> entries = store().entries();
    QCOMPARE(idsOf(entries), (QStringList {"ultra-5", "ultra-8"}));
    QVERIFY(!entries.first().isShared() && !entries.first().ownerName());
    QVERIFY(entries.last().isShared() && entries.last().isPending());
    QCOMPARE(entries.last().ownerName(), QStringLiteral("Omar"));

    // An unusable membership object lists nothing for its key.
    both.insert(QStringLiteral("ultra_shared"), membership("admin", kOwnerServer));
    DedicatedIPs::record(both, store());
    QCOMPARE(idsOf(store().entries()), QStringList {"ultra-5"});
}

void TestDedicatedIPs::intakeReplacementMovesSelection()
{
    DedicatedIPs::record(reply(R"({"dedicated":[{"id":41,"title":"Spain","status":"active","hostname":"d41","wgpubkey":"k"}]})"),
                         store());
    store().select(store().entryWithId(QStringLiteral("41")));
    // The empty array does remove the dedicated entries, unlike a missing key. Entry 41 would
    // count as ended if the personal server did not name it as the one it replaces.
    QJsonObject upgraded = reply(R"({"dedicated":[]})");
    QJsonObject server = QJsonDocument::fromJson(QByteArray(kOwnerServer)).object();
    // The number 41 has to match the entry id "41". The intake turns it into the same kind of
    // replacement that replacementMovesTheSelection() passes by hand, so the selection moves first
    // and no ended event is raised.
    server.insert(QStringLiteral("replaces"), 41);
    upgraded.insert(QStringLiteral("ultra"), QJsonObject {{QStringLiteral("role"), QStringLiteral("owner")},
                                                          {QStringLiteral("server"), server}});
    Recorder events(store());
    DedicatedIPs::record(upgraded, store());
    QCOMPARE(events.take(), (QStringList {"selected:ultra-5", "list:1", "posted", "ready:ultra-5"}));
    QCOMPARE(store().selectedId(), QStringLiteral("ultra-5"));
}

void TestDedicatedIPs::intakeSelectsTheOnlyServerOfALimitedAccount()
{
    const QJsonObject dedicated =
        reply(R"({"dedicated":[{"id":41,"title":"Spain","status":"active","hostname":"d41","wgpubkey":"k"}]})");
    DedicatedIPs::record(dedicated, store());
    store().select(store().entryWithId(QStringLiteral("41")));

    // Only a pending personal server: the selection stays.
    QJsonObject pendingReply = dedicated;
    pendingReply.insert(QStringLiteral("ultra"),
                        membership("member", R"({"id":"6","title":"Chile","status":"pending"})", true));
    // The account is given each reply before the intake, so both work from the same membership.
    m_account->apply(pendingReply);
    DedicatedIPs::record(pendingReply, store());
    QCOMPARE(store().selectedId(), QStringLiteral("41"));

    QJsonObject usable = dedicated;
    usable.insert(QStringLiteral("ultra"), membership("member", kOwnerServer, true));
    m_account->apply(usable);
    DedicatedIPs::record(usable, store());
    // The selection moves to the personal server although 41 is still listed and nothing replaces
    // it: the account is limited, and its personal server is now usable.
    QCOMPARE(store().selectedId(), QStringLiteral("ultra-5"));

    // Not limited: nothing is chosen for the user.
    store().select(store().entryWithId(QStringLiteral("41")));
    usable.insert(QStringLiteral("ultra"), membership("member", kOwnerServer, false));
    m_account->apply(usable);
    DedicatedIPs::record(usable, store());
    QCOMPARE(store().selectedId(), QStringLiteral("41"));
}

void TestDedicatedIPs::intakeKeepsTheRestOfAReplyWithABadEntry()
{
    // Three kinds of fault: an id of the wrong type drops its entry, a latitude of 95 lies outside
    // -90 to 90 and costs the entry only its position, and an element that is not an object is
    // skipped.
    QJsonObject mixed = reply(R"({"dedicated":[
        {"id":true,"title":"Spain","status":"active","hostname":"x","wgpubkey":"k"},
        {"id":"ok","title":"Spain","status":"active","hostname":"y","wgpubkey":"k","lat":"95","lon":3},
        [1,2,3]]})");
    // The "wg" endpoint is unusable because its host is empty. The server is still listed, but as
    // pending.
    mixed.insert(QStringLiteral("ultra"), membership("owner", R"({"id":"5","title":"Netherlands","status":"active",
        "endpoints":{"wg":{"host":"","port":1,"pubkey":"p"},"awg":{"host":"h","port":"2","pubkey":"p"}}})"));
    DedicatedIPs::record(mixed, store());
    QCOMPARE(idsOf(store().entries()), (QStringList {"ok", "ultra-5"}));
    QVERIFY(!store().entries().first().latitude());
    QVERIFY(store().entries().last().isPending()); // its only usable endpoint is not "wg"
}

void TestDedicatedIPs::intakeOffTheMainThreadIsQueued()
{
    const QJsonObject list = reply(R"({"dedicated":[{"id":1,"title":"Spain","status":"pending"}]})");
    QThread* worker = QThread::create([this, list] { DedicatedIPs::record(list, store()); });
    worker->start();
    // Waiting blocks the main thread without running its event loop, so a queued call can't be
    // delivered yet. The list must therefore still be empty afterwards; if it were not, the store
    // would have been changed from the worker thread.
    QVERIFY(worker->wait(testbed::kPatienceMs));
    delete worker;
    QVERIFY(store().entries().isEmpty());
    // This macro runs the event loop while it retries, and that lets the queued reply reach the
    // store.
    QTRY_COMPARE(store().entries().size(), 1);
}

// Starts the tests with a QCoreApplication, which provides the event loop for the queued intake
// without needing a display. The moc include after it is required because the Q_OBJECT class is
// declared in a source file and not in a header.
QTEST_GUILESS_MAIN(TestDedicatedIPs)
#include "tst_dedicatedips.moc"
