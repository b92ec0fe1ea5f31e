// The personal-server account stores: replies applied to the own account and the shared seat,
// tunnel keys kept in the keychain only, the identity choice, access ends by refusal code, the
// welcome flag, reset and the sign-out clean-up.
#include "catalogue/DedicatedIPs.h"
#include "settings/EnvironmentController.h"
#include "settings/KeyChainController.h"
#include "ultra/UltraAccount.h"

#include "platform/Keychain.h"
#include "platform/UserDefaults.h"
#include "testbed/support/TestHome.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>
#include <QThread>

namespace {

// The number is repeated in each field so that a test can tell keys apart: 2 gives id "2",
// "secret-2" and 10.8.0.2. The "secret-" prefix is also what the search through the defaults file
// looks for.
QJsonObject keyObject(int i)
{
    return {{QStringLiteral("id"), QString::number(i)},
            {QStringLiteral("privatekey"), QStringLiteral("secret-%1").arg(i)},
            {QStringLiteral("ip"), QStringLiteral("10.8.0.%1").arg(i)}};
}

// Ids start at 0 and therefore equal the position in the list. A count of 0 gives an empty array,
// which is still a present list.
QJsonArray keyList(int count)
{
    QJsonArray list;
    for (int i = 0; i < count; ++i)
        list.append(keyObject(i));
    return list;
}

// A membership object of a reply; negative counts leave the identity lists out.
QJsonObject membershipObject(const QString& serverId, int crypto = 1, int obfs = 1, bool limited = false,
                             const QString& role = QStringLiteral("owner"))
{
    // The host is derived from the server id, "o1" becoming "o1.example", so a check on the host
    // shows which reply the endpoints came from.
    QJsonObject server {{QStringLiteral("id"), serverId},
                        {QStringLiteral("title"), QStringLiteral("Netherlands")},
                        {QStringLiteral("status"), QStringLiteral("active")},
                        {QStringLiteral("owner_name"), QStringLiteral("Olivia")},
                        {QStringLiteral("endpoints"),
                         QJsonObject {{QStringLiteral("wg"), QJsonObject {{QStringLiteral("host"), serverId + QStringLiteral(".example")},
                                                                          {QStringLiteral("port"), 51820},
                                                                          {QStringLiteral("pubkey"), QStringLiteral("pk")}}}}}};
    // Zero must still insert the field. An empty list empties the stored keys, whereas a missing
    // one leaves them, and tests depend on that difference.
    if (crypto >= 0)
        server.insert(QStringLiteral("cryptoids"), keyList(crypto));
    if (obfs >= 0)
        server.insert(QStringLiteral("obfsids"), keyList(obfs));
    return {{QStringLiteral("role"), role}, {QStringLiteral("limited"), limited}, {QStringLiteral("server"), server}};
}

// Counts the changes an account publishes, in order ("keys", "membership", "ended").
struct Published : QObject {
    // Records only what happens after its construction, so tests create it once their starting
    // state is in place. Using this object as the context ends the connections when it goes out of
    // scope, before the account is torn down.
    explicit Published(UltraAccount& account)
    {
        connect(&account, &UltraAccount::keysChanged, this, [this](const auto& keys) {
            events << (keys ? QStringLiteral("keys") : QStringLiteral("keys:none"));
        });
        connect(&account, &UltraAccount::membershipChanged, this, [this](const auto& membership) {
            events << (membership ? QStringLiteral("membership") : QStringLiteral("membership:none"));
        });
        connect(&account, &UltraAccount::accessEnded, this, [this](UltraAccount::AccessEnd end) {
            events << (end == UltraAccount::AccessEnd::removed ? QStringLiteral("removed") : QStringLiteral("ended"));
        });
    }
    QStringList events;
};

} // namespace

// Qt Test calls init before and cleanup after each test slot, so the tests start from empty stores
// and do not depend on their order. The two accounts share one defaults store and one in-memory
// keychain, as separate entries in each.
class TestUltraAccount : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void replyFillsOwnAndClearsSeat();
    void unusableMembershipLeavesTheAccount();
    void replyOffTheMainThreadIsQueued();
    void identityIndexIsChosenOnce();
    void identityListsKeptOrEmptied();
    void sameMembershipPublishedOnce();
    void loadsAtCreation();
    void keysUpdateNeedsAMembership();
    void accessEndsByCode();
    void otherCodesChangeNothing();
    void welcome();
    void selectingAnIdentity();
    void storeForEntryId();
    void resetLeavesNothing();
    void stubKeepsEverythingInMemory();
    void signOutClearsBothAccounts();

private:
    // The reference is valid until the next recreate or cleanup, as both replace or destroy the
    // account behind it. A recorder attached to the old account hears nothing from the new one.
    UltraAccount& own() { return *m_own; }
    UltraAccount& seat() { return *m_seat; }
    void recreate();

    // The order matters for destruction: members are destroyed from the last to the first, so the
    // accounts go before the defaults and the keychain they use.
    std::unique_ptr<testbed::TestHome> m_home;
    std::unique_ptr<platform::InMemoryKeychain> m_keychain;
    std::unique_ptr<platform::UserDefaults> m_defaults;
    std::unique_ptr<UltraAccount> m_own;
    std::unique_ptr<UltraAccount> m_seat;
    // Counts the calls of the own account's key saver. It shows writes that publish no change and
    // therefore leave no trace in the recorded events.
    int m_ownSaves = 0;
};

void TestUltraAccount::init()
{
    // The home comes first because the defaults file is placed inside it, and the accounts come
    // last because they read their stores while being created.
    m_home = std::make_unique<testbed::TestHome>();
    m_keychain = std::make_unique<platform::InMemoryKeychain>();
    // Only a plain pointer is handed over; m_keychain keeps the ownership. From here on the keys
    // saved through KeyChainController land in this in-memory store.
    platform::Keychain::setShared(m_keychain.get());
    platform::UserDefaults::resetForTesting();
    EnvironmentController::resetForTesting();
    m_defaults = std::make_unique<platform::UserDefaults>(QStringLiteral("standard"),
                                                          m_home->path() + QStringLiteral("/defaults.json"), false);
    m_ownSaves = 0;
    recreate();
}

// Builds both accounts anew over the same defaults and keychain. Called in the middle of a test it
// acts like a restart of the application: only what was stored survives.
void TestUltraAccount::recreate()
{
    // The lambda captures the store's address, not the member, so the store must outlive both
    // accounts.
    platform::UserDefaults* defaults = m_defaults.get();
    const auto source = [defaults]() -> platform::UserDefaults& { return *defaults; };
    // The own account reads the "ultra" part of a reply and uses its default keys without a
    // suffix.
    m_own = std::make_unique<UltraAccount>(
        source, QStringLiteral("ultra"), QString(),
        [this](const std::optional<UltraTunnelKeys>& keys) {
            ++m_ownSaves;
            KeyChainController::saveUltraKeys(keys);
        },
        [] { return KeyChainController::ultraKeys(); });
    // The seat reads "ultra_shared" and appends ".seat" to its default keys. With its own keychain
    // functions as well, neither account can overwrite the other.
    m_seat = std::make_unique<UltraAccount>(
        source, QStringLiteral("ultra_shared"), QStringLiteral(".seat"),
        [](const std::optional<UltraTunnelKeys>& keys) { KeyChainController::saveUltraSeatKeys(keys); },
        [] { return KeyChainController::ultraSeatKeys(); });
}

// Takes things down in the reverse order of use: the accounts first, then the defaults, and the
// shared keychain pointer is cleared before the keychain is freed so that it does not dangle.
void TestUltraAccount::cleanup()
{
    m_own.reset();
    m_seat.reset();
    m_defaults.reset();
    platform::Keychain::setShared(nullptr);
    m_keychain.reset();
    platform::UserDefaults::resetForTesting();
    EnvironmentController::resetForTesting();
    m_home.reset();
}

void TestUltraAccount::replyFillsOwnAndClearsSeat()
{
    // Fills the seat first; otherwise the clearing further down would have nothing to remove and
    // would publish nothing.
    UltraAccount::record({{QStringLiteral("ultra_shared"), membershipObject(QStringLiteral("s1"), 1, 1, false, QStringLiteral("member"))}},
                         QList<UltraAccount*> {&seat()});
    QVERIFY(seat().membership());
    QVERIFY(KeyChainController::ultraSeatKeys());

    // Attached after the first reply, so the lists hold only what the second one causes.
    Published ownEvents(own());
    Published seatEvents(seat());
    // The reply carries no "ultra_shared" part. For an account in the list, a missing part means
    // that the membership is gone, so one reply fills the own account and clears the seat.
    UltraAccount::record({{QStringLiteral("ultra"), membershipObject(QStringLiteral("o1"))}}, QList<UltraAccount*> {&own(), &seat()});
    // Keys come before the membership, both when set and when cleared. A listener to the
    // membership thus finds the matching keys already in place.
    QCOMPARE(ownEvents.events, (QStringList {"keys", "membership"}));
    QCOMPARE(seatEvents.events, (QStringList {"keys:none", "membership:none"}));
    QVERIFY(own().isOwner());
    QCOMPARE(own().membership()->server.id, QStringLiteral("o1"));
    // The keys are in the keychain, and nowhere in the defaults.
    const std::optional<UltraTunnelKeys> stored = KeyChainController::ultraKeys();
    // Has to come before the lines that reach into the optional, as reading an empty one is
    // undefined.
    QVERIFY(stored);
    QCOMPARE(stored, own().keys());
    QCOMPARE(stored->crypto.first().privateKey, QStringLiteral("secret-0"));
    QCOMPARE(stored->endpoints.value(QStringLiteral("wg")).host, QStringLiteral("o1.example"));
    // Writes pending values to disk first; without it the file could be missing or outdated and
    // the search below would prove little.
    QVERIFY(m_defaults->flush());
    QFile file(m_defaults->filePath());
    QVERIFY(file.open(QIODevice::ReadOnly));
    // Searches the raw bytes for the common key prefix, so a key would be noticed under whatever
    // name it was stored.
    QVERIFY(!file.readAll().contains("secret-"));

    QVERIFY(!seat().membership() && !seat().keys());
    QVERIFY(!KeyChainController::ultraSeatKeys());
    QVERIFY(!m_defaults->contains(seat().membershipKey()));
}

void TestUltraAccount::unusableMembershipLeavesTheAccount()
{
    // A valid membership comes first, so that there is something the unusable replies could
    // damage.
    own().apply({{QStringLiteral("ultra"), membershipObject(QStringLiteral("o1"))}});
    const std::optional<UltraMembership> before = own().membership();
    Published events(own());
    // The part is present in these cases but cannot be used: a text, a null, and an object with an
    // unknown role. That differs from a missing part, which clears the account.
    for (const QJsonValue& unusable : {QJsonValue(QStringLiteral("text")), QJsonValue(QJsonValue::Null),
                                       QJsonValue(membershipObject(QStringLiteral("o2"), 1, 1, false, QStringLiteral("admin")))}) {
        own().apply({{QStringLiteral("ultra"), unusable}});
        QCOMPARE(own().membership(), before);
    }
    // Keeping the old value is not enough; clearing and restoring it would show up here as events.
    QVERIFY(events.events.isEmpty());
    QVERIFY(KeyChainController::ultraKeys());
}

void TestUltraAccount::replyOffTheMainThreadIsQueued()
{
    // The thread gets its own copy of the reply and a plain pointer to the account, which stays
    // alive because the test waits for the thread to finish.
    const QJsonObject reply {{QStringLiteral("ultra"), membershipObject(QStringLiteral("o1"))}};
    UltraAccount* account = &own();
    QThread* worker = QThread::create([reply, account] { UltraAccount::record(reply, QList<UltraAccount*> {account}); });
    worker->start();
    // Waiting blocks this thread without running its event loop, so the queued reply cannot be
    // applied yet. That is what makes the next check on the membership dependable.
    QVERIFY(worker->wait(testbed::kPatienceMs));
    delete worker;
    QVERIFY(!own().membership());
    // Runs the event loop while it waits, which delivers the queued call.
    QTRY_VERIFY(own().membership());
}

// Which identity is used is decided at the first reply with several keys and then stored, so the
// same one stays in use through later replies.
void TestUltraAccount::identityIndexIsChosenOnce()
{
    own().apply({{QStringLiteral("ultra"), membershipObject(QStringLiteral("o1"), 5, 5)}});
    const std::optional<qint64> chosen = m_defaults->integer(own().selectedIndexKey());
    QVERIFY(chosen);
    // The test does not expect a particular index, only one inside the five entries, 0 to 4.
    QVERIFY(*chosen >= 0 && *chosen < 5);
    QCOMPARE(own().keys()->selectedIndex, *chosen);
    QCOMPARE(own().selectedIndex(), *chosen);

    // Even another server does not trigger a new choice as long as an index is stored.
    own().apply({{QStringLiteral("ultra"), membershipObject(QStringLiteral("o2"), 5, 5)}});
    QCOMPARE(own().keys()->selectedIndex, *chosen);

    // With one key there is nothing to choose: index 0 is used and not stored, which leaves the
    // choice open for a later, longer list.
    seat().apply({{QStringLiteral("ultra_shared"), membershipObject(QStringLiteral("s1"), 1, 1)}});
    QCOMPARE(seat().keys()->selectedIndex, 0);
    QVERIFY(!m_defaults->contains(seat().selectedIndexKey()));
}

void TestUltraAccount::identityListsKeptOrEmptied()
{
    own().apply({{QStringLiteral("ultra"), membershipObject(QStringLiteral("o1"), 2, 2)}});
    // The lists are missing from this reply, so both keep their two keys.
    own().apply({{QStringLiteral("ultra"), membershipObject(QStringLiteral("o1"), -1, -1)}});
    QCOMPARE(own().keys()->crypto.size(), 2);
    QCOMPARE(KeyChainController::ultraKeys()->obfs.size(), 2);
    // Empty lists are a statement of their own and replace the keys. With both lists empty, no
    // identity pair can be formed.
    own().apply({{QStringLiteral("ultra"), membershipObject(QStringLiteral("o1"), 0, 0)}});
    QVERIFY(own().keys()->crypto.isEmpty());
    QVERIFY(KeyChainController::ultraKeys()->obfs.isEmpty());
    QVERIFY(!own().keys()->identities());
}

void TestUltraAccount::sameMembershipPublishedOnce()
{
    Published events(own());
    const QJsonObject reply {{QStringLiteral("ultra"), membershipObject(QStringLiteral("o1"))}};
    own().apply(reply);
    own().apply(reply);
    QCOMPARE(events.events, (QStringList {"keys", "membership"}));
    // The second, equal reply publishes nothing, yet the keys are written to the keychain again:
    // one save for each reply.
    QCOMPARE(m_ownSaves, 2);
}

void TestUltraAccount::loadsAtCreation()
{
    own().apply({{QStringLiteral("ultra"), membershipObject(QStringLiteral("o1"))}});
    // Taken before recreate, because the account it comes from is destroyed there.
    const std::optional<UltraMembership> membership = own().membership();
    recreate();
    QCOMPARE(own().membership(), membership);
    // The defaults hold no keys, so the new account can only have them from the keychain.
    QCOMPARE(own().keys(), KeyChainController::ultraKeys());
    QVERIFY(own().keys());

    // Keys without a membership are not taken up.
    m_defaults->remove(own().membershipKey());
    // The keychain entry still exists at this point. The stored membership decides whether a new
    // account takes it up.
    recreate();
    QVERIFY(!own().membership() && !own().keys());

    // A stored membership that does not read counts as none; it stays until the next write.
    m_defaults->set(own().membershipKey(), QByteArray("{\"role\":\"Owner\"}"));
    recreate();
    QVERIFY(!own().membership() && !own().keys());
    QVERIFY(m_defaults->contains(own().membershipKey()));
}

void TestUltraAccount::keysUpdateNeedsAMembership()
{
    const QList<UltraKey> crypto {UltraKey {QStringLiteral("n"), QStringLiteral("new"), QStringLiteral("10.9.0.1"), std::nullopt}};
    // Without a membership the keys are dropped entirely; they are neither held in memory nor
    // written to the keychain.
    own().updateKeys(crypto, crypto);
    QVERIFY(!own().keys());
    QVERIFY(!KeyChainController::ultraKeys());

    own().apply({{QStringLiteral("ultra"), membershipObject(QStringLiteral("o1"), 3, 3)}});
    Published events(own());
    // Unlike a list missing from a reply, an empty list passed here replaces what was stored: the
    // three obfs keys are gone.
    own().updateKeys(crypto, {});
    QCOMPARE(events.events, QStringList {"keys"});
    QCOMPARE(own().keys()->crypto, crypto);
    QVERIFY(KeyChainController::ultraKeys()->obfs.isEmpty());
}

void TestUltraAccount::accessEndsByCode()
{
    own().apply({{QStringLiteral("ultra"), membershipObject(QStringLiteral("o1"))}});
    Published events(own());
    // The call only queues the work, so the account is unchanged until the event loop runs.
    UltraAccount::recordError(QStringLiteral("62"), own());
    QVERIFY(events.events.isEmpty()); // queued, even on the main thread
    // The end is announced last. Whoever reacts to it finds the keys and the membership already
    // cleared.
    QTRY_COMPARE(events.events, (QStringList {"keys:none", "membership:none", "ended"}));
    // The name is carried over from the membership that was just cleared, so it can still be shown
    // afterwards.
    QCOMPARE(own().endedOwnerName(), QStringLiteral("Olivia"));
    QVERIFY(!KeyChainController::ultraKeys());
    QVERIFY(!m_defaults->contains(own().membershipKey()));

    events.events.clear();
    // The account is already empty, so no cleared keys or membership are published again. Only the
    // end itself is announced, and the name kept from the previous end is dropped.
    UltraAccount::recordError(QStringLiteral("61"), own());
    QTRY_COMPARE(events.events, QStringList {"removed"});
    QVERIFY(!own().endedOwnerName());

    own().apply({{QStringLiteral("ultra"), membershipObject(QStringLiteral("o1"))}});
    // Called directly, the end takes effect at once; the check below needs no event loop.
    own().endAccess(QStringLiteral("62"));
    QVERIFY(!own().membership());
}

void TestUltraAccount::otherCodesChangeNothing()
{
    own().apply({{QStringLiteral("ultra"), membershipObject(QStringLiteral("o1"))}});
    Published events(own());
    UltraAccount::recordError(QStringLiteral("60"), own());
    UltraAccount::recordError(std::nullopt, own());
    // Codes are compared as text: "061" is not "61", although both are the same number.
    UltraAccount::recordError(QStringLiteral("061"), own());
    own().endAccess(QStringLiteral("63"));
    // Lets the event loop run. Without it a wrongly queued change would not have arrived yet, and
    // the checks would pass for no reason.
    QTest::qWait(50);
    QVERIFY(events.events.isEmpty());
    QVERIFY(own().membership());
}

void TestUltraAccount::welcome()
{
    // The welcome belongs to a limited membership; a membership without the limit does not show
    // it.
    own().apply({{QStringLiteral("ultra"), membershipObject(QStringLiteral("o1"), 1, 1, false)}});
    QVERIFY(!own().showsWelcome());
    own().apply({{QStringLiteral("ultra"), membershipObject(QStringLiteral("o1"), 1, 1, true)}});
    QVERIFY(own().isLimited() && own().showsWelcome());
    Published events(own());
    own().acknowledgeWelcome();
    // The membership itself has not changed, but it is published again so that listeners ask
    // showsWelcome once more.
    QCOMPARE(events.events, QStringList {"membership"});
    QVERIFY(!own().showsWelcome());
    // Reset also forgets that the welcome was seen, so the same membership shows it again.
    own().reset();
    own().apply({{QStringLiteral("ultra"), membershipObject(QStringLiteral("o1"), 1, 1, true)}});
    QVERIFY(own().showsWelcome());
}

void TestUltraAccount::selectingAnIdentity()
{
    // A selection is accepted before any keys exist and waits in the defaults for the first reply.
    own().select(3);
    QCOMPARE(m_defaults->integer(own().selectedIndexKey()), 3);
    QCOMPARE(own().selectedIndex(), 3);
    own().apply({{QStringLiteral("ultra"), membershipObject(QStringLiteral("o1"), 2, 2)}});
    // The stored index is used as it is, even beyond the lists; the pair then falls back to 0.
    QCOMPARE(own().keys()->selectedIndex, 3);
    // Index 3 lies beyond the two keys, so the pair is taken from position 0, whose id is "0". The
    // stored selection itself stays untouched.
    QCOMPARE(own().keys()->identities()->first.id, QStringLiteral("0"));
    own().select(1);
    QCOMPARE(own().selectedIndex(), 1);
    // With keys present the selection is also written into the keychain copy, so both places name
    // the same identity.
    QCOMPARE(KeyChainController::ultraKeys()->selectedIndex, 1);
    QCOMPARE(own().keys()->identities()->first.id, QStringLiteral("1"));
}

void TestUltraAccount::storeForEntryId()
{
    // Only pointers are registered; the test keeps the ownership and has to withdraw them at the
    // end.
    UltraAccount::setShared(&own());
    UltraAccount::setSeat(&seat());
    own().apply({{QStringLiteral("ultra"), membershipObject(QStringLiteral("o1"))}});
    seat().apply({{QStringLiteral("ultra_shared"), membershipObject(QStringLiteral("s1"), 1, 1, false, QStringLiteral("member"))}});
    // An entry id is "ultra-" followed by the server id. The account is found by its server, not
    // by being the own one or the seat.
    QCOMPARE(UltraAccount::store(QStringLiteral("ultra-s1")), &seat());
    QCOMPARE(UltraAccount::store(QStringLiteral("ultra-o1")), &own());
    // The server id without the prefix matches nothing, and neither does an absent id; both give a
    // null pointer.
    QCOMPARE(UltraAccount::store(QStringLiteral("s1")), nullptr);
    QCOMPARE(UltraAccount::store(std::nullopt), nullptr);
    QVERIFY(UltraAccount::hasMembership());

    // The own account limited to its server hides the regular list.
    QCOMPARE(UltraFeature::fleetShown(QList<int> {1, 2}).size(), 2);
    own().apply({{QStringLiteral("ultra"), membershipObject(QStringLiteral("o1"), 1, 1, true)}});
    QVERIFY(UltraFeature::fleetShown(QList<int> {1, 2}).isEmpty());
    QJsonObject parameters;
    UltraFeature::decorate(parameters);
    QCOMPARE(parameters.value(QStringLiteral("ultra")), QJsonValue(1));

    // Both have to be cleared, since a membership in either account counts.
    own().clear();
    seat().clear();
    QVERIFY(!UltraAccount::hasMembership());
    // Cleanup destroys both accounts, and a pointer left here would outlive them.
    UltraAccount::setShared(nullptr);
    UltraAccount::setSeat(nullptr);
}

void TestUltraAccount::resetLeavesNothing()
{
    // Three keys make the account store an index, and the limit makes the welcome apply. With the
    // calls below, each key checked after the reset has been set before.
    own().apply({{QStringLiteral("ultra"), membershipObject(QStringLiteral("o1"), 3, 3, true)}});
    own().acknowledgeWelcome();
    own().select(2);
    // Three keys here as well: with a single one the seat would store no index, and the check on
    // it would hold without any reset.
    seat().apply({{QStringLiteral("ultra_shared"), membershipObject(QStringLiteral("s1"), 3, 3)}});
    own().reset();
    for (const QString& key : {own().membershipKey(), own().selectedIndexKey(), QString(UltraAccount::welcomeShownKey)})
        QVERIFY2(!m_defaults->contains(key), qPrintable(key));
    QVERIFY(!KeyChainController::ultraKeys());
    QVERIFY(KeyChainController::ultraSeatKeys()); // the other account is its own
    seat().reset();
    QVERIFY(!m_defaults->contains(seat().membershipKey()) && !m_defaults->contains(seat().selectedIndexKey()));
    QVERIFY(!KeyChainController::ultraSeatKeys());
}

void TestUltraAccount::stubKeepsEverythingInMemory()
{
    std::shared_ptr<platform::UserDefaults> suite = platform::UserDefaults::suite(QStringLiteral("ultra.stub.test"));
    QVERIFY(suite);
    // A value from an earlier use of the same suite; creating the stub has to wipe it.
    suite->set(QStringLiteral("leftover"), 1);
    UltraMembership membership = UltraMembership::from(membershipObject(QStringLiteral("o1")))->membership;
    UltraTunnelKeys keys;
    keys.crypto = {UltraKey {QStringLiteral("1"), QStringLiteral("p"), QStringLiteral("10.0.0.1"), std::nullopt}};
    keys.obfs = keys.crypto;
    // The suite name is the same as above, so the store held here is the one the stub clears.
    const std::unique_ptr<UltraAccount> stub = UltraAccount::stub(membership, keys, QStringLiteral("ultra.stub.test"),
                                                                  QStringLiteral("ultra"));
    QVERIFY(!suite->contains(QStringLiteral("leftover")));
    QCOMPARE(stub->membership(), membership);
    QCOMPARE(stub->keys()->crypto, keys.crypto);
    // The keys passed in had no endpoints. The stub takes them from the membership's server, as
    // these are the ones belonging to it.
    QCOMPARE(stub->keys()->endpoints, membership.server.endpoints);
    // The keys live in the stub alone and do not reach the keychain, so a stub cannot replace the
    // real account's keys.
    QVERIFY(!KeyChainController::ultraKeys());
}

void TestUltraAccount::signOutClearsBothAccounts()
{
    // The process-wide accounts and store over the standard defaults, as the application has them.
    const QJsonObject reply {{QStringLiteral("ultra"), membershipObject(QStringLiteral("o1"), 2, 2, true)},
                             {QStringLiteral("ultra_shared"), membershipObject(QStringLiteral("s1"), 2, 2, false, QStringLiteral("member"))}};
    // Without a list of accounts the reply goes to the process-wide pair, not to the two accounts
    // built in init.
    UltraAccount::record(reply);
    DedicatedIPs::record(reply, DedicatedIPs::shared());
    // Acknowledging and selecting write further keys to the defaults, giving the sign-out more
    // than the memberships to remove.
    UltraAccount::shared().acknowledgeWelcome();
    UltraAccount::shared().select(1);
    QVERIFY(KeyChainController::ultraKeys() && KeyChainController::ultraSeatKeys());
    // One entry for each of the two memberships in the reply.
    QCOMPARE(DedicatedIPs::shared().entries().size(), 2);

    EnvironmentController::endSession();
    platform::UserDefaults& standard = platform::UserDefaults::standard();
    // The names are spelled out instead of taken from the accounts, so the check depends on what
    // is really stored. The ones ending in ".seat" belong to the shared seat.
    for (const char* key : {"ultraMembership", "ultraMembership.seat", "ultraSelectedCryptoId", "ultraSelectedCryptoId.seat",
                            "ultraWelcomeShown", "dedicatedIPs", "dedicatedIPSelectedId"})
        QVERIFY2(!standard.contains(QLatin1String(key)), key);
    QVERIFY(!KeyChainController::ultraKeys() && !KeyChainController::ultraSeatKeys());
    QVERIFY(!UltraAccount::hasMembership());
    // The stores being empty is not enough: accounts that live as long as the process must drop
    // their copies in memory too.
    QVERIFY(!UltraAccount::shared().keys() && !UltraAccount::seat().keys());
    QVERIFY(DedicatedIPs::shared().entries().isEmpty());
}

// Runs the tests under a QCoreApplication, which needs no display but provides the event loop that
// the queued replies and refusals rely on.
QTEST_GUILESS_MAIN(TestUltraAccount)
#include "tst_ultraaccount.moc"
