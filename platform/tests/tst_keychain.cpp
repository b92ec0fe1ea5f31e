#include <QtTest>

#include "platform/Keychain.h"

using namespace platform;

class TestKeychain : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void addCopyUpdateRemove()
    {
        InMemoryKeychain store;
        const KeychainItem item {QByteArray("user\xff", 5), QStringLiteral("svc"), QByteArray("g"), QByteArray("secret")};
        QCOMPARE(store.add(item), KeychainStatus::success);
        QCOMPARE(store.add(item), KeychainStatus::duplicateItem);
        // Same account, other service: another item.
        QCOMPARE(store.add(KeychainItem {item.account, QString(), {}, QByteArray("other")}), KeychainStatus::success);

        KeychainItem out;
        QCOMPARE(store.copy(KeychainQuery {item.account, QStringLiteral("svc"), {}}, &out), KeychainStatus::success);
        QCOMPARE(out.data, QByteArray("secret"));
        QCOMPARE(out.generic, QByteArray("g"));

        QCOMPARE(store.update(KeychainQuery {item.account, QStringLiteral("svc"), {}}, "new"), KeychainStatus::success);
        QCOMPARE(store.copy(KeychainQuery {item.account, QStringLiteral("svc"), {}}, &out), KeychainStatus::success);
        QCOMPARE(out.data, QByteArray("new"));
        QCOMPARE(store.update(KeychainQuery {QByteArray("nobody"), {}, {}}, "x"), KeychainStatus::itemNotFound);

        // An account-only query matches both items; remove takes all of them.
        QCOMPARE(store.remove(KeychainQuery {item.account, {}, {}}), KeychainStatus::success);
        QCOMPARE(store.count(), 0);
        QCOMPARE(store.remove(KeychainQuery {item.account, {}, {}}), KeychainStatus::itemNotFound);
    }

    void persistentReferenceResolvesWithoutCarryingTheSecret()
    {
        InMemoryKeychain store;
        QCOMPARE(store.add(KeychainItem {"alice", QStringLiteral("pw"), {}, "hunter2"}), KeychainStatus::success);
        const QByteArray ref = KeychainStore::persistentReference("alice", QStringLiteral("pw"));
        QVERIFY(!ref.contains("hunter2"));
        KeychainItem out;
        QCOMPARE(store.copy(KeychainQuery {{}, {}, ref}, &out), KeychainStatus::success);
        QCOMPARE(out.data, QByteArray("hunter2"));

        QCOMPARE(store.copy(KeychainQuery {{}, {}, QByteArray("garbage")}, &out), KeychainStatus::itemNotFound);
        QVERIFY(!KeychainStore::resolve("orvel-keychain-ref:1:only-one-part"));
        QVERIFY(!KeychainStore::resolve("orvel-keychain-ref:1:!!!:???"));
    }

    // With no session bus the store falls back to memory once, says so once, and never writes a file.
    void fallsBackToMemoryWithoutASecretService()
    {
        qunsetenv("DBUS_SESSION_BUS_ADDRESS");
        qputenv("XDG_RUNTIME_DIR", QByteArray("/nonexistent-runtime"));
        QVERIFY(!SecretServiceKeychain::isAvailable());
        int notices = 0;
        Keychain::setFallbackNoticeHandler([&] { ++notices; });
        KeychainStore& store = Keychain::shared();
        QVERIFY(dynamic_cast<InMemoryKeychain*>(&store));
        QVERIFY(Keychain::isUsingMemoryFallback());
        Keychain::shared();
        QCOMPARE(notices, 1);
        Keychain::setFallbackNoticeHandler({});

        InMemoryKeychain test;
        Keychain::setShared(&test);
        QCOMPARE(&Keychain::shared(), static_cast<KeychainStore*>(&test));
        QVERIFY(!Keychain::isUsingMemoryFallback());
        Keychain::setShared(nullptr);
    }
};

QTEST_GUILESS_MAIN(TestKeychain)
#include "tst_keychain.moc"
