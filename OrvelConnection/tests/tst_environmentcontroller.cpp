/*
 * Checks how settings travel between two defaults stores, the common suite and the standard one,
 * and how an index into the tunnel identities is drawn and stored. Tests either write through
 * EnvironmentController and look into the stores, or plant raw values in a store and read them
 * through it. The suite is chosen at its first use and then kept for the process, so a test that
 * needs another one must reset, set the override and only then touch a setting. init() and
 * cleanup() put this process-wide state, the home and the shared keychain back around every test.
 */
#include "connection/TunnelProviderOverride.h"
#include "settings/EnvironmentController.h"
#include "settings/KeyChainController.h"
#include "settings/StorageKeys.h"
#include "settings/TunnelIdentitySelection.h"

#include "support/TestHome.h"

#include <QSet>
#include <QTest>

using platform::UserDefaults;

namespace {

UserDefaults& standard()
{
    return UserDefaults::standard();
}

// Opens the suite if nothing has done so yet, which also fixes its name. It dereferences the
// result unchecked, so it must not be used where the suite cannot be opened; that test works with
// standard() alone.
UserDefaults& suite()
{
    return *EnvironmentController::commonDefaults();
}

// One boolean setting with its getter and setter as plain function pointers, so that a single loop
// can put alike settings through the same checks.
struct Toggle {
    QString key;
    bool (*read)();
    void (*write)(bool);
};

// The settings that are written to both stores and read from the suite first. isDBSActive belongs
// here too, though its reading of the standard store is looser and has a test of its own.
QList<Toggle> bothStoreToggles()
{
    return {
        {EnvironmentController::alwaysOnKey, EnvironmentController::alwaysOnStatus, EnvironmentController::setAlwaysOnStatus},
        {EnvironmentController::malwareProtectionKey, EnvironmentController::malwareProtectionStatus,
         EnvironmentController::setMalwareProtectionStatus},
        {EnvironmentController::adBlockerKey, EnvironmentController::adBlockerStatus, EnvironmentController::setAdBlockerStatus},
        {EnvironmentController::bypasLocalNetworksKey, EnvironmentController::bypassLocalNetworksnStatus,
         EnvironmentController::setBypassLocalNetworksStatus},
        {EnvironmentController::isDBSActiveKey, EnvironmentController::isDBSActive, EnvironmentController::setIsDBSActive},
    };
}

} // namespace

class TestEnvironmentController : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Qt Test calls init() before and cleanup() after each test function, and again for each data
    // row, so the rows of connectionTypeReadingRules start with empty stores as well.
    void init();
    void cleanup();

    void suiteIsOpenedOnceByTheOverrideSeenFirst();
    void usernameReadsSuiteThenStandardWithTypeTest();
    void usernameWritesSuiteAndRemovesFromBoth();
    void connectionTypeReadingRules_data();
    void connectionTypeReadingRules();
    void connectionTypeAndStatusWriteBothStores();
    void connectionStatusMapping();
    void togglesWriteBothAndPreferTheSuite();
    void dbsFlagFallsBackToTheLooseStandardReading();
    void suiteThatCannotBeOpened();
    void postQuantumResult();
    void postQuantumDownMaps();

    void identityStorageKeyAndStoredIndex();
    void assignRandomIfUnset();
    void assignRandomIndexesCoverTheRange();
    void assignRandomCountsTheKeychainLists();

private:
    // Released last in cleanup(), after the stores and the keychain have been let go.
    std::unique_ptr<testbed::TestHome> m_home;
    // Owned here, while platform::Keychain gets a raw pointer to it. The shared pointer must
    // therefore be cleared before this object is destroyed.
    std::unique_ptr<platform::InMemoryKeychain> m_keychain;
};

void TestEnvironmentController::init()
{
    // The home must exist before anything opens a store, so it is made first.
    m_home = std::make_unique<testbed::TestHome>();
    m_keychain = std::make_unique<platform::InMemoryKeychain>();
    platform::Keychain::setShared(m_keychain.get());
    // The override is a global, so a name set by an earlier test would otherwise decide which
    // suite this one opens.
    TunnelProviderOverride::defaultsSuiteName = std::nullopt;
    UserDefaults::resetForTesting();
    // Forgets the suite opened before, or the fact that none could be opened. Without this the
    // choice of the first test would hold for all that follow.
    EnvironmentController::resetForTesting();
}

void TestEnvironmentController::cleanup()
{
    TunnelProviderOverride::defaultsSuiteName = std::nullopt;
    EnvironmentController::resetForTesting();
    UserDefaults::resetForTesting();
    // Unset before m_keychain is destroyed, or the shared pointer would dangle.
    platform::Keychain::setShared(nullptr);
    m_keychain.reset();
    m_home.reset();
}

void TestEnvironmentController::suiteIsOpenedOnceByTheOverrideSeenFirst()
{
    // With no override the built-in name is used. This call already opens the suite, which is why
    // a reset has to come before the override is tried.
    QCOMPARE(EnvironmentController::commonDefaults()->name(), QStringLiteral("group.com.orvel1"));

    EnvironmentController::resetForTesting();
    TunnelProviderOverride::defaultsSuiteName = QStringLiteral("KQ7R2ZX4WT.com.quenlo.orvel.direct");
    // The first use after the reset, so the suite is opened here under the override then in force.
    // The change of the override on the next line comes too late to matter.
    EnvironmentController::setPostQuantumOption(true);
    TunnelProviderOverride::defaultsSuiteName = QStringLiteral("other.suite");
    QCOMPARE(EnvironmentController::commonDefaults()->name(), QStringLiteral("KQ7R2ZX4WT.com.quenlo.orvel.direct"));
    QVERIFY(EnvironmentController::postQuantumOption());
    // Looks the suite up by name, past EnvironmentController, to show that the value was written
    // to that very suite.
    QCOMPARE(UserDefaults::suite(QStringLiteral("KQ7R2ZX4WT.com.quenlo.orvel.direct"))->boolean(EnvironmentController::postQuantumOptionKey),
             true);
}

void TestEnvironmentController::usernameReadsSuiteThenStandardWithTypeTest()
{
    QVERIFY(!EnvironmentController::username());
    QVERIFY(!EnvironmentController::hasUsername());

    // A leftover that is not text: counted as present, but not readable.
    standard().set(EnvironmentController::userNameKey, 42);
    QVERIFY(EnvironmentController::hasUsername());
    QVERIFY(!EnvironmentController::username());

    standard().set(EnvironmentController::userNameKey, QStringLiteral("old"));
    QCOMPARE(EnvironmentController::username(), QStringLiteral("old"));
    // A number in the suite does not hide the text in the standard store: the type test is made
    // store by store, and a value that fails it is passed over.
    suite().set(EnvironmentController::userNameKey, 7);
    QCOMPARE(EnvironmentController::username(), QStringLiteral("old"));
    suite().set(EnvironmentController::userNameKey, QStringLiteral("new"));
    QCOMPARE(EnvironmentController::username(), QStringLiteral("new"));

    // With the standard entry gone, the suite alone is enough for the name to count as present.
    standard().remove(EnvironmentController::userNameKey);
    QVERIFY(EnvironmentController::hasUsername());
}

void TestEnvironmentController::usernameWritesSuiteAndRemovesFromBoth()
{
    standard().set(EnvironmentController::userNameKey, QStringLiteral("leftover"));
    EnvironmentController::setUsername(QStringLiteral("ann"));
    QCOMPARE(suite().string(EnvironmentController::userNameKey), QStringLiteral("ann"));
    // Setting a name writes the suite only. The leftover in the standard store stays, hidden
    // because the suite is read first.
    QCOMPARE(standard().string(EnvironmentController::userNameKey), QStringLiteral("leftover"));
    QCOMPARE(EnvironmentController::username(), QStringLiteral("ann"));

    // Removal has to clear both stores, or the leftover would come back as the user name once the
    // suite is empty.
    EnvironmentController::setUsername(std::nullopt);
    QVERIFY(!suite().contains(EnvironmentController::userNameKey));
    QVERIFY(!standard().contains(EnvironmentController::userNameKey));
    QVERIFY(!EnvironmentController::hasUsername());
}

// Two readings are compared. vpnConnectionType() always yields a usable type, with 4 (amneziaWG)
// as the fallback, while storedVPNConnectionType() reports the exact stored type or none.
void TestEnvironmentController::connectionTypeReadingRules_data()
{
    QTest::addColumn<QVariant>("inSuite");
    QTest::addColumn<QVariant>("inStandard");
    QTest::addColumn<int>("read");   // raw value of vpnConnectionType()
    QTest::addColumn<int>("stored"); // raw value of storedVPNConnectionType(), -1 for none

    const QVariant none;
    QTest::newRow("nothing stored") << none << none << 4 << -1;
    QTest::newRow("wireguard in suite") << QVariant(2) << none << 2 << 2;
    // 3 is a known type, so the exact reading keeps it, while the other reading turns it into 4.
    // The next row does the same with 0.
    QTest::newRow("obfs reads as amneziaWG") << QVariant(3) << none << 4 << 3;
    QTest::newRow("ikev2 reads as amneziaWG") << QVariant(0) << none << 4 << 0;
    QTest::newRow("out of range") << QVariant(7) << none << 4 << -1;
    // An integer in the suite settles the question even if it names no type. The valid 2 in the
    // standard store is not consulted, so the result is the fallback.
    QTest::newRow("suite out of range hides standard") << QVariant(7) << QVariant(2) << 4 << -1;
    QTest::newRow("text 2 in suite falls through") << QVariant(QStringLiteral("2")) << QVariant(2) << 2 << 2;
    // 2.0 is a double, not an integer, so the suite is passed over. The 3 from the standard store
    // then reads as 4 and is stored as 3.
    QTest::newRow("double in suite falls through") << QVariant(2.0) << QVariant(3) << 4 << 3;
    QTest::newRow("standard only") << none << QVariant(2) << 2 << 2;
    QTest::newRow("text in both") << QVariant(QStringLiteral("2")) << QVariant(QStringLiteral("2")) << 4 << -1;
}

void TestEnvironmentController::connectionTypeReadingRules()
{
    QFETCH(QVariant, inSuite);
    QFETCH(QVariant, inStandard);
    QFETCH(int, read);
    QFETCH(int, stored);

    // An invalid QVariant stands for nothing stored; the rows that use it expect the key to read
    // as absent.
    suite().set(EnvironmentController::vpnConnectionTypeKey, inSuite);
    standard().set(EnvironmentController::vpnConnectionTypeKey, inStandard);
    QCOMPARE(rawValue(EnvironmentController::vpnConnectionType()), read);
    const auto exact = EnvironmentController::storedVPNConnectionType();
    // -1 can stand for none because no connection type has a negative raw value.
    QCOMPARE(exact ? int(rawValue(*exact)) : -1, stored);
}

void TestEnvironmentController::connectionTypeAndStatusWriteBothStores()
{
    // The type is stored as given: 3 lands in both stores, although vpnConnectionType() would
    // report it as 4.
    EnvironmentController::setVPNConnectionType(VPNConnectionType::wireguardObfs);
    QCOMPARE(suite().integer(EnvironmentController::vpnConnectionTypeKey), 3);
    QCOMPARE(standard().integer(EnvironmentController::vpnConnectionTypeKey), 3);
    // Both copies must go, since a value left in the standard store would be read as soon as the
    // suite has none.
    EnvironmentController::removeVPNConnectionType();
    QVERIFY(!suite().contains(EnvironmentController::vpnConnectionTypeKey));
    QVERIFY(!standard().contains(EnvironmentController::vpnConnectionTypeKey));

    EnvironmentController::setVPNConnectionStatus(VPNConnectionStatus::connecting);
    QCOMPARE(suite().integer(EnvironmentController::vpnConnectionStatusKey), 1);
    QCOMPARE(standard().integer(EnvironmentController::vpnConnectionStatusKey), 1);
}

void TestEnvironmentController::connectionStatusMapping()
{
    QCOMPARE(EnvironmentController::vpnConnectionStatus(), VPNConnectionStatus::disconnected);
    // Pairs of stored number and expected status. 5 and -1 name no status and read as
    // disconnected, the same as nothing stored.
    for (const auto& [stored, expected] : std::initializer_list<std::pair<qint64, VPNConnectionStatus>> {
             {2, VPNConnectionStatus::connected}, {1, VPNConnectionStatus::connecting},
             {0, VPNConnectionStatus::disconnected}, {5, VPNConnectionStatus::disconnected},
             {-1, VPNConnectionStatus::disconnected}}) {
        suite().set(EnvironmentController::vpnConnectionStatusKey, stored);
        QCOMPARE(EnvironmentController::vpnConnectionStatus(), expected);
    }
    // Text in the suite is not converted to a number, so the 1 in the standard store decides and
    // gives connecting, not connected.
    suite().set(EnvironmentController::vpnConnectionStatusKey, QStringLiteral("2"));
    standard().set(EnvironmentController::vpnConnectionStatusKey, 1);
    QCOMPARE(EnvironmentController::vpnConnectionStatus(), VPNConnectionStatus::connecting);
}

void TestEnvironmentController::togglesWriteBothAndPreferTheSuite()
{
    for (const Toggle& toggle : bothStoreToggles()) {
        // Nothing is stored yet for this key, so the setting must read as off.
        QVERIFY2(!toggle.read(), qPrintable(toggle.key));
        toggle.write(true);
        QCOMPARE(suite().boolean(toggle.key), true);
        QCOMPARE(standard().boolean(toggle.key), true);
        QVERIFY(toggle.read());

        // The suite's boolean wins, whatever it says; a non-boolean there falls through.
        suite().set(toggle.key, false);
        QVERIFY2(!toggle.read(), qPrintable(toggle.key));
        // The standard store still holds true from write(true) above. Falling through therefore
        // gives true, although the text says "no".
        suite().set(toggle.key, QStringLiteral("no"));
        QVERIFY2(toggle.read(), qPrintable(toggle.key));
    }
}

void TestEnvironmentController::dbsFlagFallsBackToTheLooseStandardReading()
{
    // Only the standard store is filled, so the suite has nothing to offer. For this setting both
    // the text "YES" and the number 1 count as true.
    standard().set(EnvironmentController::isDBSActiveKey, QStringLiteral("YES"));
    QVERIFY(EnvironmentController::isDBSActive());
    standard().set(EnvironmentController::isDBSActiveKey, 1);
    QVERIFY(EnvironmentController::isDBSActive());
    // The other toggles read the standard store strictly.
    standard().set(EnvironmentController::alwaysOnKey, 1);
    QVERIFY(!EnvironmentController::alwaysOnStatus());
}

void TestEnvironmentController::suiteThatCannotBeOpened()
{
    // Stored before the reset, which forgets the choice of suite but leaves the contents of the
    // standard store in place.
    standard().set(EnvironmentController::userNameKey, QStringLiteral("kept"));
    EnvironmentController::resetForTesting();
    // Set after the reset and before the first access. The commonDefaults() call on the next line
    // makes the attempt, and its failure is remembered.
    TunnelProviderOverride::defaultsSuiteName = QStringLiteral("../not/a/suite");
    QVERIFY(!EnvironmentController::commonDefaults());

    QCOMPARE(EnvironmentController::username(), QStringLiteral("kept"));
    // A user name is written to the suite only, so without one the write is lost without an error
    // and the old name in the standard store is still read.
    EnvironmentController::setUsername(QStringLiteral("new"));
    QCOMPARE(EnvironmentController::username(), QStringLiteral("kept"));

    // The post-quantum settings live in the suite alone. Without it, writes are dropped and reads
    // give off, no result or an empty map.
    EnvironmentController::setPostQuantumOption(true);
    QVERIFY(!EnvironmentController::postQuantumOption());
    EnvironmentController::setPostQuantum(false, PostQuantumFallbackReason::timeout);
    QVERIFY(!EnvironmentController::postQuantum());
    EnvironmentController::setPostQuantumDown({{QStringLiteral("k"), 1.0}});
    QVERIFY(EnvironmentController::postQuantumDown().isEmpty());

    // Keys of both stores keep working on the standard store alone.
    EnvironmentController::setMalwareProtectionStatus(true);
    // The setter writes both stores, so the copy in the standard store is enough to read the value
    // back.
    QVERIFY(EnvironmentController::malwareProtectionStatus());
    EnvironmentController::setVPNConnectionType(VPNConnectionType::wireguard);
    QCOMPARE(EnvironmentController::vpnConnectionType(), VPNConnectionType::wireguard);

    // Absent for the life of the process: a later, usable override changes nothing.
    TunnelProviderOverride::defaultsSuiteName = QStringLiteral("usable.suite");
    QVERIFY(!EnvironmentController::commonDefaults());
}

void TestEnvironmentController::postQuantumResult()
{
    // postQuantum() returns an optional, so the negation asks for no result at all; a stored false
    // would fail this check. Tests for a false result compare with false instead.
    QVERIFY(!EnvironmentController::postQuantum());
    QVERIFY(!EnvironmentController::postQuantumFallbackReason());

    // A failed attempt keeps its reason, stored as the reason's raw text and not as a number.
    EnvironmentController::setPostQuantum(false, PostQuantumFallbackReason::noService);
    QCOMPARE(EnvironmentController::postQuantum(), false);
    QCOMPARE(EnvironmentController::postQuantumFallbackReason(), PostQuantumFallbackReason::noService);
    QCOMPARE(suite().string(EnvironmentController::postQuantumReasonKey), QStringLiteral("no_service"));

    // A success drops the reason, even one passed in the same call, and removes the one left by
    // the earlier failure.
    EnvironmentController::setPostQuantum(true, PostQuantumFallbackReason::timeout);
    QCOMPARE(EnvironmentController::postQuantum(), true);
    QVERIFY(!suite().contains(EnvironmentController::postQuantumReasonKey));
    QVERIFY(!EnvironmentController::postQuantumFallbackReason());

    // A reason stored beside true is not read.
    suite().set(EnvironmentController::postQuantumReasonKey, QStringLiteral("timeout"));
    QVERIFY(!EnvironmentController::postQuantumFallbackReason());
    // False without a reason must also clear the stored "timeout", or the new failure would be
    // reported with an old reason.
    EnvironmentController::setPostQuantum(false, std::nullopt);
    QVERIFY(!suite().contains(EnvironmentController::postQuantumReasonKey));

    // The number 0 is not a boolean, so it reads as no result instead of false.
    suite().set(EnvironmentController::postQuantumKey, 0);
    QVERIFY(!EnvironmentController::postQuantum());
    suite().set(EnvironmentController::postQuantumKey, false);
    // Beside a stored false the reason would be read, but the text names no known reason and gives
    // none.
    suite().set(EnvironmentController::postQuantumReasonKey, QStringLiteral("unknown"));
    QVERIFY(!EnvironmentController::postQuantumFallbackReason());

    // Without a result there is nothing a reason could belong to, so both keys are removed and the
    // reason passed here is ignored.
    EnvironmentController::setPostQuantum(std::nullopt, PostQuantumFallbackReason::error);
    QVERIFY(!suite().contains(EnvironmentController::postQuantumKey));
    QVERIFY(!suite().contains(EnvironmentController::postQuantumReasonKey));
    // Suite only: the standard store is never read for these keys.
    standard().set(EnvironmentController::postQuantumKey, true);
    standard().set(EnvironmentController::postQuantumOptionKey, true);
    QVERIFY(!EnvironmentController::postQuantum());
    QVERIFY(!EnvironmentController::postQuantumOption());
}

void TestEnvironmentController::postQuantumDownMaps()
{
    using Reasons = QMap<QString, PostQuantumFallbackReason>;
    const QString a = QStringLiteral("a"), b = QStringLiteral("b");

    // Stores the whole map and marks one of its keys with a reason. Just b is marked, so a has a
    // number but no reason.
    EnvironmentController::setPostQuantumDown({{a, 1.5}, {b, 2}}, b, PostQuantumFallbackReason::notOffered);
    QCOMPARE(EnvironmentController::postQuantumDown(), (QMap<QString, double> {{a, 1.5}, {b, 2}}));
    QCOMPARE(EnvironmentController::postQuantumDownReasons(), (Reasons {{b, PostQuantumFallbackReason::notOffered}}));

    // A marking the map lacks leaves no reason; reasons of keys that left the map go too.
    EnvironmentController::setPostQuantumDown({{a, 3}}, QStringLiteral("c"), PostQuantumFallbackReason::timeout);
    QVERIFY(EnvironmentController::postQuantumDownReasons().isEmpty());
    // An empty set of reasons removes the key; no empty map is left behind.
    QVERIFY(!suite().contains(EnvironmentController::postQuantumDownReasonsKey));

    // Puts a reason in place first, so that the call with an empty map has entries under both keys
    // to remove.
    EnvironmentController::setPostQuantumDown({{a, 3}}, a, PostQuantumFallbackReason::error);
    EnvironmentController::setPostQuantumDown({});
    QVERIFY(!suite().contains(EnvironmentController::postQuantumDownKey));
    QVERIFY(!suite().contains(EnvironmentController::postQuantumDownReasonsKey));

    // Whole numbers count as numbers; any other value empties the map.
    suite().set(EnvironmentController::postQuantumDownKey, QVariantMap {{a, 4}, {b, 0.5}});
    QCOMPARE(EnvironmentController::postQuantumDown(), (QMap<QString, double> {{a, 4}, {b, 0.5}}));
    // One entry of the wrong type discards the whole map, including the good entry for a. The text
    // "0.5" is not converted.
    suite().set(EnvironmentController::postQuantumDownKey, QVariantMap {{a, 4}, {b, QStringLiteral("0.5")}});
    QVERIFY(EnvironmentController::postQuantumDown().isEmpty());
    suite().set(EnvironmentController::postQuantumDownKey, QVariantMap {{a, true}});
    QVERIFY(EnvironmentController::postQuantumDown().isEmpty());

    // Reasons are read entry by entry, unlike the numbers: "later" is no known reason and 3 is not
    // text, so those two are dropped and a stays. The map of numbers reads as empty at this point,
    // which does not affect the reasons.
    suite().set(EnvironmentController::postQuantumDownReasonsKey,
                QVariantMap {{a, QStringLiteral("timeout")}, {b, QStringLiteral("later")}, {QStringLiteral("c"), 3}});
    QCOMPARE(EnvironmentController::postQuantumDownReasons(), (Reasons {{a, PostQuantumFallbackReason::timeout}}));
}

void TestEnvironmentController::identityStorageKeyAndStoredIndex()
{
    // amneziaWG and wireguardObfs share one stored selection, and the other two types tested here
    // share the second.
    QCOMPARE(TunnelIdentitySelection::storageKey(VPNConnectionType::amneziaWG), StorageKeys::selectedObfsId);
    QCOMPARE(TunnelIdentitySelection::storageKey(VPNConnectionType::wireguardObfs), StorageKeys::selectedObfsId);
    QCOMPARE(TunnelIdentitySelection::storageKey(VPNConnectionType::wireguard), StorageKeys::selectedCryptoId);
    QCOMPARE(TunnelIdentitySelection::storageKey(VPNConnectionType::ikev2), StorageKeys::selectedCryptoId);

    const QString key = StorageKeys::selectedCryptoId;
    QCOMPARE(TunnelIdentitySelection::storedIndex(key, 5, standard()), 0);
    // With 5 identities the valid indexes are 0 to 4. 5 and -1 are out of range and the text "3"
    // is not an integer, so all three give 0.
    for (const auto& [stored, expected] : std::initializer_list<std::pair<QVariant, int>> {
             {4, 4}, {5, 0}, {-1, 0}, {QStringLiteral("3"), 0}, {0, 0}}) {
        standard().set(key, stored);
        QCOMPARE(TunnelIdentitySelection::storedIndex(key, 5, standard()), expected);
    }
    // An empty list also gives 0, an index it does not have, so a caller must check for an empty
    // list itself.
    standard().set(key, 2);
    QCOMPARE(TunnelIdentitySelection::storedIndex(key, 0, standard()), 0);
}

void TestEnvironmentController::assignRandomIfUnset()
{
    // The first count is for the crypto list, the second for the obfs list. A single identity
    // leaves nothing to choose, so no index is stored for it; five give a random one from 0 to 4.
    TunnelIdentitySelection::assignRandomIfUnset(1, 5, standard());
    QVERIFY(!standard().contains(StorageKeys::selectedCryptoId));
    const auto obfs = standard().integer(StorageKeys::selectedObfsId);
    QVERIFY(obfs && *obfs >= 0 && *obfs < 5);

    // Now the crypto list has a choice too and gets its index, while the obfs index drawn above
    // must stay the same.
    TunnelIdentitySelection::assignRandomIfUnset(3, 5, standard());
    QCOMPARE(standard().integer(StorageKeys::selectedObfsId), obfs);
    QVERIFY(standard().contains(StorageKeys::selectedCryptoId));

    // Any value, even one out of range or of another type, is left alone.
    standard().set(StorageKeys::selectedCryptoId, QStringLiteral("x"));
    standard().set(StorageKeys::selectedObfsId, 99);
    TunnelIdentitySelection::assignRandomIfUnset(3, 5, standard());
    QCOMPARE(standard().string(StorageKeys::selectedCryptoId), QStringLiteral("x"));
    QCOMPARE(standard().integer(StorageKeys::selectedObfsId), 99);
}

void TestEnvironmentController::assignRandomIndexesCoverTheRange()
{
    QSet<qint64> seen;
    // Stops once 0, 1 and 2 have all been drawn. If the draws are uniform, missing one of them in
    // 64 rounds has a chance of about 3 × (2/3)^64, so a chance failure is negligible.
    for (int i = 0; i < 64 && seen.size() < 3; ++i) {
        // An index that is present is never replaced, so without this removal the first draw would
        // be seen 64 times.
        suite().remove(StorageKeys::selectedCryptoId);
        TunnelIdentitySelection::assignRandomIfUnset(3, 0, suite());
        const auto index = suite().integer(StorageKeys::selectedCryptoId);
        QVERIFY(index && *index >= 0 && *index < 3);
        seen.insert(*index);
    }
    QCOMPARE(seen.size(), 3);
}

void TestEnvironmentController::assignRandomCountsTheKeychainLists()
{
    // This overload takes its counts from the keychain. init() has just put in an empty one, so
    // both counts are zero and nothing is stored.
    TunnelIdentitySelection::assignRandomIfUnset(standard());
    QVERIFY(!standard().contains(StorageKeys::selectedCryptoId));
    QVERIFY(!standard().contains(StorageKeys::selectedObfsId));

    // Two identities are the smallest list that leaves a choice.
    QVERIFY(KeyChainController::saveCryptoIds({{"1", "a", "x"}, {"2", "b", "y"}}));
    // A list that cannot be decoded counts as empty: no obfs index is stored, and the crypto index
    // is still assigned.
    QVERIFY(KeyChainController::saveDataToKeychain("garbage", KeyChainController::obfsIdsKey));
    TunnelIdentitySelection::assignRandomIfUnset(standard());
    QVERIFY(standard().contains(StorageKeys::selectedCryptoId));
    QVERIFY(!standard().contains(StorageKeys::selectedObfsId));
}

// Runs with a core application only, so the test needs no display.
QTEST_GUILESS_MAIN(TestEnvironmentController)
#include "tst_environmentcontroller.moc"
