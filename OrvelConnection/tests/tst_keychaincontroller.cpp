/*
 * Exercises KeyChainController's static calls against an in-memory store, checking both what the
 * controller returns and what really lies in the store. Each test gets a fresh ScriptedKeychain,
 * installed as the shared keychain before the test and taken out afterwards. Controller calls
 * reach that store through the controller's static backend, which some tests replace in part to
 * force answers the store would not give. Tests look past the controller through the store's inner
 * member, which ignores the scripted refusals, to count items, read raw fields or plant data.
 */
#include "settings/KeyChainController.h"

#include "CapturedStdout.h"
#include "support/TestHome.h"

#include <QFile>
#include <QTest>

namespace {

// The in-memory store with refusals a test can switch on.
class ScriptedKeychain final : public platform::KeychainStore {
public:
    // A non-zero status is returned at once and the inner store is not touched, so a refused call
    // changes nothing.
    qint32 add(const platform::KeychainItem& item) override { return addStatus ? addStatus : inner.add(item); }
    qint32 update(const platform::KeychainQuery& query, const QByteArray& data) override
    {
        return updateStatus ? updateStatus : inner.update(query, data);
    }
    // Reads and removals are not scripted: they work even while add and update are refused, so a
    // test can still check what was kept.
    qint32 copy(const platform::KeychainQuery& query, platform::KeychainItem* out) override { return inner.copy(query, out); }
    qint32 remove(const platform::KeychainQuery& query) override { return inner.remove(query); }

    // Reads straight from the inner store, bypassing the controller. Without a service the account
    // alone selects the item. Any status other than success gives nullopt, so a caller cannot tell
    // a missing item from another failure.
    std::optional<platform::KeychainItem> item(const QByteArray& account, std::optional<QString> service = {})
    {
        platform::KeychainItem found;
        if (inner.copy({account, service, std::nullopt}, &found) != platform::KeychainStatus::success)
            return std::nullopt;
        return found;
    }

    // Public so that tests can count items and plant raw ones whatever the statuses below say.
    platform::InMemoryKeychain inner;
    // Zero passes the call on to the inner store; anything else is the answer the caller gets
    // until a test sets it back.
    qint32 addStatus = 0;
    qint32 updateStatus = 0;
};

// The two lists share no id and differ in length (one entry against two), so a merge or a partial
// overwrite could not pass for either.
const QList<CryptoId> kFirst {{"1", "crypto-secret-1", "10.0.0.1"}};
const QList<CryptoId> kSecond {{"2", "crypto-secret-2", "10.0.0.2"}, {"3", "crypto-secret-3", "10.0.0.3"}};

// The host is the only part that varies, which lets a test tell two stored sets apart. One key
// carries a date and the other nullopt, so a round trip covers both forms of that optional field.
UltraTunnelKeys ultraKeys(const QString& host)
{
    UltraTunnelKeys keys;
    keys.endpoints.insert(QStringLiteral("wg"), UltraEndpoint {host, 51820, "pub", std::nullopt});
    keys.crypto = {UltraKey {"1", "p", "10.8.0.1", QDateTime(QDate(2024, 5, 1), QTime(12, 0), Qt::UTC)}};
    keys.obfs = {UltraKey {"2", "q", "10.8.0.2", std::nullopt}};
    return keys;
}

} // namespace

class TestKeyChainController : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Qt Test runs init and cleanup around every test function, and around each data row of a
    // data-driven one, so rows do not share stored items.
    void init();
    void cleanup();

    void savingTwiceKeepsOneItemWithTheNewContent();
    // Qt Test pairs this with the function of the same name without the suffix: it fills the table
    // of rows and is not run as a test itself.
    void refusedSaveKeepsTheItemThatWasThere_data();
    void refusedSaveKeepsTheItemThatWasThere();
    void refusedFirstSaveLeavesNoItem();
    void passwordKeptForThisRun();
    void failedSaveDiagnosticNamesStatusNotData();
    void readErrors();
    void passwordItemAndReference();
    void passwordThatIsNotUtf8();
    void removingPasswordThatDoesNotExist();
    void removeSessionData();
    void uniqueCodeIsAddedOnce();
    void ultraKeysBothRoles();
    void postQuantumKeysAndTwoFactorToken();

private:
    std::unique_ptr<testbed::TestHome> m_home;
    // Owned here, while the shared keychain is handed only a raw pointer, so the store has to
    // outlive its registration.
    std::unique_ptr<ScriptedKeychain> m_store;
};

void TestKeyChainController::init()
{
    m_home = std::make_unique<testbed::TestHome>();
    m_store = std::make_unique<ScriptedKeychain>();
    platform::Keychain::setShared(m_store.get());
    // The backend is static and outlives a test, so it is put back here as well as in cleanup;
    // readErrors replaces one of its functions.
    KeyChainController::backend = KeychainBackend::platformDefault();
}

void TestKeyChainController::cleanup()
{
    KeyChainController::backend = KeychainBackend::platformDefault();
    // Unregister before the reset below, or the shared pointer would briefly refer to a destroyed
    // store.
    platform::Keychain::setShared(nullptr);
    m_store.reset();
    m_home.reset();
}

void TestKeyChainController::savingTwiceKeepsOneItemWithTheNewContent()
{
    QVERIFY(KeyChainController::saveCryptoIds(kFirst));
    QVERIFY(KeyChainController::saveCryptoIds(kSecond));
    // The second save replaced the first item instead of adding one beside it.
    QCOMPARE(m_store->inner.count(), 1);
    QCOMPARE(KeyChainController::getGetCryptoIds().value(), kSecond);

    QVERIFY(KeyChainController::setPassword(QStringLiteral("one"), QStringLiteral("ann")));
    QVERIFY(KeyChainController::setPassword(QStringLiteral("two"), QStringLiteral("ann")));
    // One item for the identities and one for ann's password; saving "two" over "one" added none.
    QCOMPARE(m_store->inner.count(), 2);
    QCOMPARE(KeyChainController::passwordText(QStringLiteral("ann")), QStringLiteral("two"));
}

void TestKeyChainController::refusedSaveKeepsTheItemThatWasThere_data()
{
    QTest::addColumn<QString>("item");
    QTest::newRow("identities") << "identities";
    QTest::newRow("password") << "password";
    QTest::newRow("two-factor token") << "token";
    QTest::newRow("shared secret") << "shared secret";
}

void TestKeyChainController::refusedSaveKeepsTheItemThatWasThere()
{
    QFETCH(QString, item);
    // Writes version 1 or 2 of the row's item and returns whether the save succeeded. The last
    // return serves the "shared secret" row, the only one without a test of its own.
    const auto save = [&](int n) {
        if (item == QLatin1String("identities"))
            return KeyChainController::saveCryptoIds(n == 1 ? kFirst : kSecond);
        if (item == QLatin1String("password"))
            return KeyChainController::setPassword(QStringLiteral("pw%1").arg(n), QStringLiteral("ann"));
        if (item == QLatin1String("token"))
            return KeyChainController::setTwoFactorToken(QStringLiteral("tok%1").arg(n));
        return KeyChainController::setSharedSecret(QStringLiteral("s%1").arg(n), QStringLiteral("ann"));
    };
    // Reads the row's item back as bytes so that all rows compare alike. The shared secret is
    // taken raw from the store under its exact account spelling, which requires that save(1) has
    // already run.
    const auto stored = [&]() -> QByteArray {
        if (item == QLatin1String("identities"))
            return json::encode(KeyChainController::getGetCryptoIds().value());
        if (item == QLatin1String("password"))
            return KeyChainController::passwordText(QStringLiteral("ann")).value_or(QString()).toUtf8();
        if (item == QLatin1String("token"))
            return KeyChainController::twoFactorToken().value_or(QString()).toUtf8();
        return m_store->item("SHARED_SECRECT")->data;
    };

    QVERIFY(save(1));
    const QByteArray before = stored();
    // A missing password or token reads as empty bytes here, so without this check two failed
    // reads would compare equal and the test would prove nothing.
    QVERIFY(!before.isEmpty());

    // Both ways of writing are refused, so the save fails whether it tries to update the existing
    // item or to add a new one.
    m_store->updateStatus = platform::KeychainStatus::notAvailable;
    m_store->addStatus = platform::KeychainStatus::notAvailable;
    // QVERIFY inside a lambda leaves only the lambda when it fails; the failure is still recorded,
    // but the lines below run anyway.
    capturedStdout([&] { QVERIFY(!save(2)); });
    QCOMPARE(stored(), before);
    QCOMPARE(m_store->inner.count(), 1);
}

void TestKeyChainController::refusedFirstSaveLeavesNoItem()
{
    // Refusing add is enough here: the store is empty, so a new item could only come from an add.
    m_store->addStatus = platform::KeychainStatus::notAvailable;
    capturedStdout([] { QVERIFY(!KeyChainController::saveObfsIds({{"1", "k", "ip"}})); });
    QVERIFY(!KeyChainController::setPassword(QStringLiteral("pw"), QStringLiteral("ann")));
    QCOMPARE(m_store->inner.count(), 0);
}

// A password the store refuses is held in memory only: reads answer it (nothing is written), a
// later save that the store takes, a removal or the end of the session forget it.
void TestKeyChainController::passwordKeptForThisRun()
{
    const QString ann = QStringLiteral("ann");
    m_store->addStatus = platform::KeychainStatus::interactionNotAllowed;
    QVERIFY(!KeyChainController::setPassword(QStringLiteral("pw"), ann));
    // A refused save does not keep the password by itself; the caller has to ask for that with
    // keepPasswordForThisRun.
    QVERIFY(!KeyChainController::isPasswordKeptForThisRunOnly(ann));
    KeyChainController::keepPasswordForThisRun(QStringLiteral("pw"), ann);
    QCOMPARE(KeyChainController::passwordText(ann), QStringLiteral("pw"));
    // A password held only in memory counts as present, though the store has no item.
    QVERIFY(!KeyChainController::isPasswordMissing(ann));
    QVERIFY(KeyChainController::isPasswordKeptForThisRunOnly(ann));
    QVERIFY(!KeyChainController::passwordText(QStringLiteral("bob")));
    QCOMPARE(m_store->inner.count(), 0);

    // Still refused: the kept one stays.
    QVERIFY(!KeyChainController::setPassword(QStringLiteral("pw2"), ann));
    // The refused "pw2" neither replaces the kept "pw" nor drops it.
    QCOMPARE(KeyChainController::passwordText(ann), QStringLiteral("pw"));
    m_store->addStatus = 0;
    QVERIFY(KeyChainController::setPassword(QStringLiteral("pw3"), ann));
    // The accepted save ends the in-memory copy, so the read below comes from the store.
    QVERIFY(!KeyChainController::isPasswordKeptForThisRunOnly(ann));
    QCOMPARE(KeyChainController::passwordText(ann), QStringLiteral("pw3"));

    // Now "pw4" is in memory while "pw3" is still stored. Passing nullopt must clear both, or the
    // read would fall back to one of them.
    KeyChainController::keepPasswordForThisRun(QStringLiteral("pw4"), ann);
    QVERIFY(KeyChainController::setPassword(std::nullopt, ann));
    QVERIFY(!KeyChainController::passwordText(ann));
    // Here nothing is stored, so only the forgetting of the in-memory copy is tested.
    KeyChainController::keepPasswordForThisRun(QStringLiteral("pw5"), ann);
    KeyChainController::removeSessionData(ann);
    QVERIFY(!KeyChainController::passwordText(ann));
}

void TestKeyChainController::failedSaveDiagnosticNamesStatusNotData()
{
    m_store->addStatus = platform::KeychainStatus::notAvailable;
    const QByteArray out = capturedStdout([] {
        // The payload is a recognisable text so that the check below can prove it did not reach
        // the output.
        KeyChainController::saveDataToKeychain("very-secret-token-bytes", QStringLiteral("orvel.twofaToken"));
    });
    QVERIFY2(out.startsWith("DEBUG: saveDataToKeychain failed: "), out.constData());
    // The decimal value of notAvailable, the status scripted above.
    QVERIFY(out.contains("-25291"));
    QVERIFY(!out.contains("very-secret"));
}

void TestKeyChainController::readErrors()
{
    const auto missing = KeyChainController::getGetCryptoIds();
    QVERIFY(!missing);
    QVERIFY(missing.error().is(KeychainError::itemNotFound));
    QCOMPARE(missing.error().domain, QStringLiteral("OrvelConnection.KeychainError"));
    QCOMPARE(missing.error().code, 2);

    // Valid JSON whose entry lacks "privatekey": the fetch succeeds and decoding fails, so the
    // error has another domain than a keychain error and its description names the absent key.
    QVERIFY(KeyChainController::saveDataToKeychain(R"([{"id":"1","ip":"x"}])", KeyChainController::cryptoIdsKey));
    const auto undecodable = KeyChainController::getGetCryptoIds();
    QVERIFY(!undecodable);
    QCOMPARE(undecodable.error().domain, QStringLiteral("NSCocoaErrorDomain"));
    QVERIFY(undecodable.error().description.contains(QLatin1String("privatekey")));

    QVERIFY(KeyChainController::saveDataToKeychain("not json", KeyChainController::protocolConfigKey));
    QVERIFY(!KeyChainController::getVPNProtocolConfig());

    // A store answering success without data, and one failing otherwise.
    KeyChainController::backend.copyMatching = [](const KeychainBackend::Query&, KeychainBackend::Answer*) { return 0; };
    // The replacement returns 0 and leaves the answer untouched, so the controller must not take
    // the status alone as proof of data. The description is the status as text, hence "0".
    const auto noData = KeyChainController::fetchDataFromKeychain(KeyChainController::cryptoIdsKey);
    QVERIFY(noData.error().is(KeychainError::fetchDataFailed));
    QCOMPARE(noData.error().description, QStringLiteral("0"));
    KeyChainController::backend.copyMatching = [](const KeychainBackend::Query&, KeychainBackend::Answer*) {
        return platform::KeychainStatus::notAvailable;
    };
    QCOMPARE(KeyChainController::getGetObfsIds().error().description, QStringLiteral("-25291"));
    // These getters return an optional, so a failing store looks the same to their callers as an
    // absent item.
    QVERIFY(!KeyChainController::ultraKeys());
    QVERIFY(!KeyChainController::twoFactorToken());
}

void TestKeyChainController::passwordItemAndReference()
{
    // The non-ASCII name and password show that account, generic and data are all stored as UTF-8.
    QVERIFY(KeyChainController::isPasswordMissing(QStringLiteral("zoë")));
    QVERIFY(KeyChainController::setPassword(QStringLiteral("pässword"), QStringLiteral("zoë")));
    QVERIFY(!KeyChainController::isPasswordMissing(QStringLiteral("zoë")));

    const auto raw = m_store->item(QStringLiteral("zoë").toUtf8());
    QVERIFY(raw);
    QCOMPARE(raw->service, KeyChainController::passwordServiceName);
    QCOMPARE(raw->generic, QStringLiteral("zoë").toUtf8());
    QCOMPARE(raw->data, QStringLiteral("pässword").toUtf8());

    // passwordData yields a reference to the item and not the password itself. Resolving it gives
    // a query, and copying with that query must lead to the same bytes as the raw item.
    const auto reference = KeyChainController::passwordData(QStringLiteral("zoë"));
    QVERIFY(reference);
    QVERIFY(!reference->contains("pässword"));
    const auto resolved = platform::KeychainStore::resolve(*reference);
    QVERIFY(resolved);
    platform::KeychainItem viaReference;
    QCOMPARE(m_store->copy(*resolved, &viaReference), platform::KeychainStatus::success);
    QCOMPARE(viaReference.data, raw->data);

    QVERIFY(!KeyChainController::passwordData(QStringLiteral("nobody")));
    QVERIFY(!KeyChainController::passwordText(QStringLiteral("nobody")));
    // A null account name gives no password rather than matching whatever item is there.
    QVERIFY(KeyChainController::passwordText(QString()) == std::nullopt);
    QVERIFY(KeyChainController::sharedSecret(QStringLiteral("zoë")) == std::nullopt);
    // The account name plays no part for the shared secret: a value set under "ignored" is found
    // when asking for "other".
    QVERIFY(KeyChainController::setSharedSecret(QStringLiteral("s"), QStringLiteral("ignored")));
    QVERIFY(KeyChainController::sharedSecret(QStringLiteral("other")));
}

void TestKeyChainController::passwordThatIsNotUtf8()
{
    // Planted directly because setPassword takes a QString and could not produce these bytes; 0xff
    // and 0xfe occur nowhere in valid UTF-8.
    m_store->inner.add({"ann", KeyChainController::passwordServiceName, "ann", QByteArray("\xff\xfe", 2)});
    QVERIFY(!KeyChainController::passwordText(QStringLiteral("ann")));
    // An undecodable password has no text but still exists: it is not reported missing, and a
    // reference to it can be had.
    QVERIFY(!KeyChainController::isPasswordMissing(QStringLiteral("ann")));
    QVERIFY(KeyChainController::passwordData(QStringLiteral("ann")));
}

void TestKeyChainController::removingPasswordThatDoesNotExist()
{
    // Removing an absent password counts as success, so callers need not check for it first.
    QVERIFY(KeyChainController::setPassword(std::nullopt, QStringLiteral("nobody")));
    QVERIFY(KeyChainController::setPassword(QStringLiteral("pw"), QStringLiteral("ann")));
    QVERIFY(KeyChainController::setPassword(std::nullopt, QStringLiteral("ann")));
    QVERIFY(KeyChainController::isPasswordMissing(QStringLiteral("ann")));
}

void TestKeyChainController::removeSessionData()
{
    // Stores twelve items, one per call. It runs twice, and on the second run setUniqueCode finds
    // its item already there, which is why that result alone goes unchecked.
    const auto fill = [] {
        QVERIFY(KeyChainController::saveCryptoIds(kFirst));
        QVERIFY(KeyChainController::saveObfsIds({{"o", "k", "ip"}}));
        QVERIFY(KeyChainController::saveConfig(VPNProtocolParameters {}));
        QVERIFY(KeyChainController::saveDataToKeychain("{}", KeyChainController::selectedWGServerInfoKey));
        QVERIFY(KeyChainController::saveUltraKeys(ultraKeys(QStringLiteral("a"))));
        QVERIFY(KeyChainController::saveUltraSeatKeys(ultraKeys(QStringLiteral("b"))));
        QVERIFY(KeyChainController::savePostQuantumKeys(QByteArray("pq")));
        QVERIFY(KeyChainController::saveDataToKeychain("{}", KeyChainController::tunnelParametersKey));
        QVERIFY(KeyChainController::setTwoFactorToken(QStringLiteral("token")));
        QVERIFY(KeyChainController::setSharedSecret(QStringLiteral("secret"), QString()));
        KeyChainController::setUniqueCode(QStringLiteral("code")); // added once, kept afterwards
        QVERIFY(KeyChainController::setPassword(QStringLiteral("pw"), QStringLiteral("ann")));
    };
    fill();
    QCOMPARE(m_store->inner.count(), 12);

    KeyChainController::removeSessionData(std::nullopt);
    // Of the twelve, eight go. The token, the unique code, the shared secret and, as no account
    // was named, ann's password stay.
    QCOMPARE(m_store->inner.count(), 4);
    QCOMPARE(KeyChainController::twoFactorToken(), QStringLiteral("token"));
    QCOMPARE(KeyChainController::uniqueCode(), QStringLiteral("code"));
    QVERIFY(m_store->item("SHARED_SECRECT"));
    QCOMPARE(KeyChainController::passwordText(QStringLiteral("ann")), QStringLiteral("pw"));
    QVERIFY(KeyChainController::getGetCryptoIds().error().is(KeychainError::itemNotFound));
    QVERIFY(!KeyChainController::postQuantumKeys());

    fill();
    KeyChainController::removeSessionData(QStringLiteral("ann"));
    QVERIFY(KeyChainController::isPasswordMissing(QStringLiteral("ann")));
    // The second fill brings the count back to twelve; naming ann removes her password along with
    // the eight, which leaves three.
    QCOMPARE(m_store->inner.count(), 3);
}

void TestKeyChainController::uniqueCodeIsAddedOnce()
{
    QVERIFY(!KeyChainController::uniqueCode());
    QVERIFY(KeyChainController::setUniqueCode(QStringLiteral("first")));
    // Unlike the other setters, this one reports failure when an item exists and leaves the first
    // value in place.
    QVERIFY(!KeyChainController::setUniqueCode(QStringLiteral("second")));
    QCOMPARE(KeyChainController::uniqueCode(), QStringLiteral("first"));
    // The service name serves as the account too, so the item is looked up by it and carries it
    // again as its service.
    const auto raw = m_store->item(KeyChainController::uniqueCodeServiceName.toUtf8());
    QCOMPARE(raw->service, KeyChainController::uniqueCodeServiceName);
}

void TestKeyChainController::ultraKeysBothRoles()
{
    // Saving nullopt means removal, and it succeeds even when nothing is stored.
    QVERIFY(KeyChainController::saveUltraKeys(std::nullopt));
    QVERIFY(!KeyChainController::ultraKeys());

    QVERIFY(KeyChainController::saveUltraKeys(ultraKeys(QStringLiteral("own.example"))));
    QVERIFY(KeyChainController::saveUltraSeatKeys(ultraKeys(QStringLiteral("seat.example"))));
    QCOMPARE(KeyChainController::ultraKeys(), ultraKeys(QStringLiteral("own.example")));
    QCOMPARE(KeyChainController::ultraSeatKeys(), ultraKeys(QStringLiteral("seat.example")));

    // The two sets live under separate keys, so clearing one must leave the other readable.
    QVERIFY(KeyChainController::saveUltraKeys(std::nullopt));
    QVERIFY(!KeyChainController::ultraKeys());
    QVERIFY(KeyChainController::ultraSeatKeys());

    // An object with endpoints but neither list of keys is not accepted as a set; the reader gives
    // nothing rather than a half-filled one.
    QVERIFY(KeyChainController::saveDataToKeychain(R"({"endpoints":{}})", KeyChainController::ultraSeatKeysKey));
    QVERIFY(!KeyChainController::ultraSeatKeys());
}

void TestKeyChainController::postQuantumKeysAndTwoFactorToken()
{
    // The length is given because the first byte is zero, where a constructor without it would
    // stop. Three escaped bytes and the seven characters of " binary" make 10.
    const QByteArray bytes("\x00\x01\xff binary", 10);
    QVERIFY(KeyChainController::savePostQuantumKeys(bytes));
    QCOMPARE(KeyChainController::postQuantumKeys(), bytes);
    QVERIFY(KeyChainController::savePostQuantumKeys(std::nullopt));
    QVERIFY(!KeyChainController::postQuantumKeys());

    QVERIFY(KeyChainController::setTwoFactorToken(QStringLiteral("tök")));
    QCOMPARE(KeyChainController::twoFactorToken(), QStringLiteral("tök"));
    // 0xc3 opens a two-byte UTF-8 sequence (it is the first byte of "ö") and is invalid alone, so
    // the token is stored but cannot be read as text.
    QVERIFY(KeyChainController::saveDataToKeychain(QByteArray("\xc3", 1), KeyChainController::twoFactorTokenKey));
    QVERIFY(!KeyChainController::twoFactorToken());
    // Removal works on the undecodable token as well. The post-quantum item was removed earlier,
    // so the store ends empty.
    QVERIFY(KeyChainController::setTwoFactorToken(std::nullopt));
    QCOMPARE(m_store->inner.count(), 0);
}

// Supplies a main that needs no display. The .moc include after it is required because the
// Q_OBJECT class is defined in a source file and not in a header.
QTEST_GUILESS_MAIN(TestKeyChainController)
#include "tst_keychaincontroller.moc"
