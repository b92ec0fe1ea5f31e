#include <QtTest>

#include "platform/Clock.h"
#include "platform/Keychain.h"

#include <QElapsedTimer>
#include "platform/secretservice/SecretServiceBackend.h"
#include "support/FarKeychain.h"
#include "support/PrivateSessionBus.h"
#include "support/ScopedEnv.h"
#include "support/SecretServiceDaemon.h"
#include "support/UnansweringSecretService.h"

#include <qcoro/qcorotask.h>

using namespace platform;

// Every store case runs against memory and against a real Secret Service: gnome-keyring on a bus
// of the test's own, started afresh for each case.
class TestKeychain : public QObject {
    Q_OBJECT

    // libsecret keeps its bus connection for the whole process, and GLib ends a process whose
    // session bus closes: one bus serves every case and goes last.
    std::unique_ptr<testbed::PrivateSessionBus> m_bus;
    QTemporaryDir m_scratch;
    // Were libsecret to pick its file backend, it would write here; nothing may.
    std::optional<testbed::ScopedEnv> m_fileBackend, m_filePath, m_filePassword;
    std::unique_ptr<testbed::SecretServiceDaemon> m_daemon;
    std::unique_ptr<KeychainStore> m_store;
    QString m_unavailable;
    int m_notices = 0;
    const KeychainItem m_alice {"alice", QStringLiteral("pw"), {}, "hunter2"};

    QString fileBackendPath() const { return m_scratch.filePath(QStringLiteral("file-backend.keyring")); }

    static void backends()
    {
        QTest::addColumn<bool>("realService");
        QTest::newRow("memory") << false;
        QTest::newRow("secret service") << true;
    }

    // Starts a fresh gnome-keyring; false (with the reason in m_unavailable) where none can run.
    bool startDaemon()
    {
        m_daemon = std::make_unique<testbed::SecretServiceDaemon>(*m_bus);
        if (m_daemon->isRunning())
            return true;
        m_unavailable = QStringLiteral("no Secret Service to test against: ") + m_daemon->startError();
        return false;
    }

    // The store of the current row; null when the row's service cannot run here.
    KeychainStore* rowStore()
    {
        QFETCH(bool, realService);
        if (!realService) {
            m_store = std::make_unique<InMemoryKeychain>();
            return m_store.get();
        }
        if (!startDaemon())
            return nullptr;
        // The daemon of the previous case is gone.
        SecretServiceKeychain::reconnect();
        m_store = std::make_unique<SecretServiceKeychain>();
        return m_store.get();
    }

    // The process's kind of store over a fresh gnome-keyring, counting its notices; null where
    // no daemon can run.
    FallbackKeychain* fallbackStore()
    {
        if (!startDaemon())
            return nullptr;
        SecretServiceKeychain::reconnect();
        m_notices = 0;
        auto* store = new FallbackKeychain([this] { ++m_notices; });
        m_store.reset(store);
        return store;
    }

    // Runs the call on the keychain's side, as the app asks it, while the GUI thread goes on
    // running its events (and the test's clock).
    static qint32 aside(const std::function<qint32()>& call)
    {
        qint32 status = 0;
        QCoro::Task<> asked = Keychain::ask([&] { status = call(); });
        QCoro::waitFor(asked);
        return status;
    }

private Q_SLOTS:
    void initTestCase()
    {
        m_bus = std::make_unique<testbed::PrivateSessionBus>();
        m_fileBackend.emplace("SECRET_BACKEND", "file");
        m_filePath.emplace("SECRET_FILE_TEST_PATH", fileBackendPath().toUtf8());
        m_filePassword.emplace("SECRET_FILE_TEST_PASSWORD", "file-backend");
    }

    void cleanup()
    {
        SecretServiceKeychain::allowUnlockPrompt();
        m_store.reset();
        m_daemon.reset();
        const bool wroteFile = QFile::exists(fileBackendPath());
        QFile::remove(fileBackendPath());
        QVERIFY2(!wroteFile, "a secret went to libsecret's file backend");
    }

    void cleanupTestCase()
    {
        SecretServiceKeychain::reconnect();
        m_bus.reset();
    }

    void addCopyUpdateRemove_data() { backends(); }
    void addCopyUpdateRemove()
    {
        KeychainStore* store = rowStore();
        if (!store)
            QSKIP(qPrintable(m_unavailable));
        // An account that is not UTF-8 (the Secret Service's labels and attributes are text).
        const KeychainItem item {QByteArray("user\xff", 5), QStringLiteral("svc"), QByteArray("g"), QByteArray("secret\0", 7)};
        QCOMPARE(store->add(item), KeychainStatus::success);
        QCOMPARE(store->add(item), KeychainStatus::duplicateItem);
        // Same account, other service: another item.
        QCOMPARE(store->add(KeychainItem {item.account, QString(), {}, QByteArray("other")}), KeychainStatus::success);

        KeychainItem out;
        QCOMPARE(store->copy(KeychainQuery {item.account, QStringLiteral("svc"), {}}, &out), KeychainStatus::success);
        QCOMPARE(out.account, item.account);
        QCOMPARE(out.service, item.service);
        QCOMPARE(out.generic, item.generic);
        QCOMPARE(out.data, item.data);
        QCOMPARE(store->copy(KeychainQuery {item.account, QString(), {}}, &out), KeychainStatus::success);
        QCOMPARE(out.data, QByteArray("other"));
        QCOMPARE(store->copy(KeychainQuery {item.account, QStringLiteral("elsewhere"), {}}, &out), KeychainStatus::itemNotFound);

        QCOMPARE(store->update(KeychainQuery {item.account, QStringLiteral("svc"), {}}, "new"), KeychainStatus::success);
        QCOMPARE(store->copy(KeychainQuery {item.account, QStringLiteral("svc"), {}}, &out), KeychainStatus::success);
        QCOMPARE(out.data, QByteArray("new"));
        QCOMPARE(out.generic, item.generic);
        QCOMPARE(store->update(KeychainQuery {QByteArray("nobody"), {}, {}}, "x"), KeychainStatus::itemNotFound);

        // An account-only query matches both items; remove takes all of them.
        QCOMPARE(store->remove(KeychainQuery {item.account, {}, {}}), KeychainStatus::success);
        QCOMPARE(store->copy(KeychainQuery {item.account, {}, {}}, nullptr), KeychainStatus::itemNotFound);
        QCOMPARE(store->remove(KeychainQuery {item.account, {}, {}}), KeychainStatus::itemNotFound);
    }

    void persistentReferences_data() { backends(); }
    void persistentReferences()
    {
        KeychainStore* store = rowStore();
        if (!store)
            QSKIP(qPrintable(m_unavailable));
        QCOMPARE(store->add(m_alice), KeychainStatus::success);
        QCOMPARE(store->add(KeychainItem {"alice", QStringLiteral("other"), {}, "not this"}), KeychainStatus::success);
        const QByteArray ref = KeychainStore::persistentReference("alice", QStringLiteral("pw"));
        QVERIFY(!ref.contains("hunter2"));

        KeychainItem out;
        QCOMPARE(store->copy(KeychainQuery {{}, {}, ref}, &out), KeychainStatus::success);
        QCOMPARE(out.data, QByteArray("hunter2"));
        QCOMPARE(store->update(KeychainQuery {{}, {}, ref}, "changed"), KeychainStatus::success);
        QCOMPARE(store->copy(KeychainQuery {{}, {}, ref}, &out), KeychainStatus::success);
        QCOMPARE(out.data, QByteArray("changed"));
        for (const QByteArray& bad : {QByteArray("garbage"), QByteArray("orvel-keychain-ref:1:only-one-part"),
                                      QByteArray("orvel-keychain-ref:1:!!!:???")}) {
            QVERIFY(!KeychainStore::resolve(bad));
            QCOMPARE(store->copy(KeychainQuery {{}, {}, bad}, &out), KeychainStatus::itemNotFound);
            QCOMPARE(store->remove(KeychainQuery {{}, {}, bad}), KeychainStatus::itemNotFound);
        }
        QCOMPARE(store->remove(KeychainQuery {{}, {}, ref}), KeychainStatus::success);
        QCOMPARE(store->copy(KeychainQuery {{}, {}, ref}, nullptr), KeychainStatus::itemNotFound);
        QCOMPARE(store->copy(KeychainQuery {"alice", QStringLiteral("other"), {}}, &out), KeychainStatus::success);
        QCOMPARE(out.data, QByteArray("not this"));
    }

    // A locked collection that no one can unlock: reads are refused as such (not as a missing item
    // or a missing keychain), and what the service will not store is kept in memory for the run,
    // said once; nothing goes to a file.
    void lockedCollection()
    {
        FallbackKeychain* store = fallbackStore();
        if (!store)
            QSKIP(qPrintable(m_unavailable));
        QCOMPARE(store->add(m_alice), KeychainStatus::success);
        QVERIFY(m_daemon->lockDefaultCollection());

        const KeychainQuery alice {"alice", QStringLiteral("pw"), {}};
        KeychainItem out;
        QCOMPARE(store->copy(alice, &out), KeychainStatus::interactionNotAllowed);
        QVERIFY(out.data.isEmpty());
        QCOMPARE(store->copy(alice, nullptr), KeychainStatus::success);
        QCOMPARE(store->add(KeychainItem {"alice", QStringLiteral("pw"), {}, "x"}), KeychainStatus::duplicateItem);
        QVERIFY(!store->isUsingMemory());
        QCOMPARE(m_notices, 0);

        QCOMPARE(store->add(KeychainItem {"bob", QStringLiteral("pw"), {}, "kept"}), KeychainStatus::success);
        QCOMPARE(store->update(alice, "changed"), KeychainStatus::success);
        QVERIFY(store->isUsingMemory());
        QVERIFY(store->fallbackReason() == KeychainFallback::locked);
        QCOMPARE(m_notices, 1);
        QCOMPARE(store->copy(KeychainQuery {"bob", {}, {}}, &out), KeychainStatus::success);
        QCOMPARE(out.data, QByteArray("kept"));
        QCOMPARE(store->copy(alice, &out), KeychainStatus::success);
        QCOMPARE(out.data, QByteArray("changed"));
        // The locked original stays where it is; the kept copy goes.
        QCOMPARE(store->remove(alice), KeychainStatus::interactionNotAllowed);
        QCOMPARE(store->copy(alice, &out), KeychainStatus::interactionNotAllowed);
        QCOMPARE(m_notices, 1);
    }

    // A service with no default collection would ask for a new keyring's password on a prompt
    // that may never show: the store is refused at once, and the secrets serve this run from
    // memory, said once.
    void noDefaultCollectionKeepsSecretsInMemory()
    {
        m_daemon = std::make_unique<testbed::SecretServiceDaemon>(*m_bus, testbed::SecretServiceDaemon::Collection::none);
        if (!m_daemon->isRunning())
            QSKIP(qPrintable(QStringLiteral("no Secret Service to test against: ") + m_daemon->startError()));
        SecretServiceKeychain::reconnect();
        QElapsedTimer took;
        took.start();
        QCOMPARE(SecretServiceKeychain().add(m_alice), KeychainStatus::noDefaultKeychain);
        QVERIFY(took.elapsed() < secretservice::answerTimeout.count()); // refused, not timed out

        m_notices = 0;
        FallbackKeychain store([this] { ++m_notices; });
        QCOMPARE(store.add(m_alice), KeychainStatus::success);
        QCOMPARE(store.add(KeychainItem {"bob", QStringLiteral("pw"), {}, "kept"}), KeychainStatus::success);
        QVERIFY(store.isUsingMemory());
        QVERIFY(store.fallbackReason() == KeychainFallback::refused);
        QCOMPARE(m_notices, 1);
        KeychainItem out;
        QCOMPARE(store.copy(KeychainQuery {"alice", QStringLiteral("pw"), {}}, &out), KeychainStatus::success);
        QCOMPARE(out.data, m_alice.data);
        QCOMPARE(store.remove(KeychainQuery {"alice", {}, {}}), KeychainStatus::success);
        QCOMPARE(store.copy(KeychainQuery {"alice", {}, {}}, nullptr), KeychainStatus::itemNotFound);
    }

    // A prompt the user declines is not put up again by every later call, only once the user asks
    // for something that needs the secrets.
    void declinedPromptIsNotRepeated()
    {
        testbed::UnansweringSecretService service(*m_bus, testbed::UnansweringSecretService::Mode::declining);
        QVERIFY(service.isRunning());
        SecretServiceKeychain::reconnect();
        const KeychainQuery alice {"alice", {}, {}};
        KeychainItem out;
        QCOMPARE(aside([&] { return SecretServiceKeychain().copy(alice, &out); }), KeychainStatus::interactionNotAllowed);
        const auto prompts = service.calls().count(QStringLiteral("Prompt"));
        QCOMPARE(prompts, 1);
        QVERIFY(SecretServiceKeychain::unlockDeclined());
        QCOMPARE(aside([&] { return SecretServiceKeychain().copy(alice, &out); }), KeychainStatus::interactionNotAllowed);
        QCOMPARE(service.calls().count(QStringLiteral("Prompt")), prompts);

        SecretServiceKeychain::allowUnlockPrompt();
        QCOMPARE(aside([&] { return SecretServiceKeychain().copy(alice, &out); }), KeychainStatus::interactionNotAllowed);
        QVERIFY(service.calls().count(QStringLiteral("Prompt")) > prompts);
    }

    // The daemon dies mid-run: what this run stored moves to memory and still answers, new secrets
    // go there too, said once; what the run never saw is unknown.
    void daemonGoesAwayMidRun()
    {
        FallbackKeychain* store = fallbackStore();
        if (!store)
            QSKIP(qPrintable(m_unavailable));
        QCOMPARE(store->add(m_alice), KeychainStatus::success);
        QVERIFY(!store->isUsingMemory());

        QVERIFY(m_daemon->kill());
        KeychainItem kept;
        QCOMPARE(store->copy(KeychainQuery {"alice", {}, {}}, &kept), KeychainStatus::success);
        QCOMPARE(kept.data, m_alice.data);
        QVERIFY(store->isUsingMemory());
        QCOMPARE(store->copy(KeychainQuery {"carol", {}, {}}, nullptr), KeychainStatus::notAvailable);
        QCOMPARE(m_notices, 1);
        QCOMPARE(store->add(KeychainItem {"bob", QStringLiteral("pw"), {}, "kept"}), KeychainStatus::success);
        KeychainItem out;
        QCOMPARE(store->copy(KeychainQuery {"bob", {}, {}}, &out), KeychainStatus::success);
        QCOMPARE(out.data, QByteArray("kept"));
        QCOMPARE(m_notices, 1);
    }

    // A daemon that restarted (a crash, then bus activation) has a new bus name and none of the old
    // sessions; the store reaches the new one and keeps the secrets there.
    void restartedDaemonIsReachedAgain()
    {
        FallbackKeychain* store = fallbackStore();
        if (!store)
            QSKIP(qPrintable(m_unavailable));
        QCOMPARE(store->add(m_alice), KeychainStatus::success);
        QVERIFY(m_daemon->kill());
        m_daemon.reset();
        QVERIFY(startDaemon());

        QCOMPARE(store->add(KeychainItem {"bob", QStringLiteral("pw"), {}, "kept"}), KeychainStatus::success);
        QVERIFY(!store->isUsingMemory());
        QCOMPARE(m_notices, 0);
        KeychainItem out;
        QCOMPARE(SecretServiceKeychain().copy(KeychainQuery {"bob", {}, {}}, &out), KeychainStatus::success);
        QCOMPARE(out.data, QByteArray("kept"));
    }

    // A daemon that died stays unknown, never empty, until another takes the service's name: then
    // the next call reads from the new one, and the app hears both, on the GUI thread.
    void serviceThatComesBackIsReadAgain()
    {
        FallbackKeychain* store = fallbackStore();
        if (!store)
            QSKIP(qPrintable(m_unavailable));
        QList<bool> gone;
        Keychain::setServiceGoneHandler([&](bool isGone) { gone << isGone; });
        QCOMPARE(store->add(m_alice), KeychainStatus::success);
        QVERIFY(m_daemon->kill());
        QCOMPARE(store->copy(KeychainQuery {"dave", {}, {}}, nullptr), KeychainStatus::notAvailable);
        QTRY_COMPARE(gone, QList<bool>({true}));
        QVERIFY(store->fallbackReason() == KeychainFallback::noService);

        m_daemon.reset();
        QVERIFY(startDaemon());
        QCOMPARE(SecretServiceKeychain().add(KeychainItem {"dave", QStringLiteral("pw"), {}, "stored"}), KeychainStatus::success);
        KeychainItem out;
        QCOMPARE(store->copy(KeychainQuery {"dave", {}, {}}, &out), KeychainStatus::success);
        QCOMPARE(out.data, QByteArray("stored"));
        QCOMPARE(store->copy(KeychainQuery {"erin", {}, {}}, nullptr), KeychainStatus::itemNotFound);
        QTRY_COMPARE(gone, QList<bool>({true, false}));
        Keychain::setServiceGoneHandler({});
    }

    // A service that owns its name and answers nothing (a hung daemon): calls give up after the
    // answer time, measured on the shared clock while the GUI thread goes on running its events;
    // the process's store then keeps secrets in memory, said once.
    void silentServiceCountsAsNone()
    {
        testbed::UnansweringSecretService service(*m_bus, testbed::UnansweringSecretService::Mode::silent);
        QVERIFY(service.isRunning());
        SecretServiceKeychain::reconnect();
        ScopedFakeClock fake;
        // Moves the clock past the answer time whenever a call has reached the service and waits;
        // it can only run while the GUI thread's events go on.
        int moves = 0;
        QTimer driver;
        connect(&driver, &QTimer::timeout, this, [&] {
            if (!service.calls().isEmpty() && fake.clock.pendingCount() > 0) {
                ++moves;
                fake.clock.advance(secretservice::answerTimeout);
            }
        });
        driver.start(5);

        KeychainItem out;
        QCOMPARE(aside([&] { return SecretServiceKeychain().copy(KeychainQuery {"alice", {}, {}}, &out); }),
                 KeychainStatus::notAvailable);
        QCOMPARE(moves, 1);
        QCOMPARE(aside([] { return qint32(SecretServiceKeychain::isAvailable()); }), 0);
        QCOMPARE(moves, 2);

        m_notices = 0;
        FallbackKeychain store([this] { ++m_notices; });
        // Made without asking anything: the first call finds out.
        QVERIFY(!store.isUsingMemory());
        QCOMPARE(m_notices, 0);
        QCOMPARE(aside([&] { return store.add(m_alice); }), KeychainStatus::success);
        QVERIFY(store.isUsingMemory());
        QCOMPARE(m_notices, 1);
        QCOMPARE(store.copy(KeychainQuery {"alice", {}, {}}, &out), KeychainStatus::success);
        QCOMPARE(out.data, m_alice.data);
        QCOMPARE(moves, 3);
    }

    // An unlock prompt nobody answers stays up: the call waits for as long as the service is there,
    // however long that is on the shared clock, with the app told that it waits, and the prompt is
    // never withdrawn (a daemon may abort on that). A daemon that dies meanwhile ends the wait:
    // the keychain is then unknown (notAvailable), not locked, and a later prompt may show again.
    // Finding out whether an item exists asks no one.
    void unansweredPromptStaysUpUntilTheServiceGoes()
    {
        auto service = std::make_unique<testbed::UnansweringSecretService>(*m_bus, testbed::UnansweringSecretService::Mode::prompting);
        QVERIFY(service->isRunning());
        SecretServiceKeychain::reconnect();
        ScopedFakeClock fake;
        const KeychainQuery alice {"alice", {}, {}};
        QCOMPARE(aside([&] { return SecretServiceKeychain().copy(alice, nullptr); }), KeychainStatus::success);
        QVERIFY(!service->calls().contains(QStringLiteral("Unlock")));

        QList<bool> waits;
        Keychain::setWaitingHandler([&](bool waiting) { waits << waiting; });
        qint32 status = KeychainStatus::success;
        KeychainItem out;
        QCoro::Task<> asked = Keychain::ask([&] { status = SecretServiceKeychain().copy(alice, &out); });
        QTRY_VERIFY_WITH_TIMEOUT(service->calls().contains(QStringLiteral("Prompt")), 60'000);
        // An hour of nobody answering, in steps past every time the keychain keeps.
        for (int minute = 0; minute < 60; ++minute) {
            fake.clock.advance(std::chrono::minutes(1));
            QTest::qWait(1);
        }
        QTRY_COMPARE_WITH_TIMEOUT(waits, QList<bool>({true}), 60'000);
        QTest::qWait(50);
        QVERIFY(!asked.isReady());
        QVERIFY(!service->calls().contains(QStringLiteral("Dismiss")));

        service.reset();
        QTRY_VERIFY_WITH_TIMEOUT(asked.isReady(), 60'000);
        QCOMPARE(status, KeychainStatus::notAvailable);
        QVERIFY(out.data.isEmpty());
        QVERIFY(!SecretServiceKeychain::unlockDeclined());
        QTRY_COMPARE(waits, QList<bool>({true, false}));
        Keychain::setWaitingHandler({});
    }

    // Work asked of the keychain from the GUI thread runs on another thread (a Secret Service call
    // there waits blocking that thread), one piece after the other in the order asked, and comes
    // back to the GUI thread; with a store installed it runs at once.
    void askedWorkRunsAsideInOrder()
    {
        if (!startDaemon())
            QSKIP(qPrintable(m_unavailable));
        SecretServiceKeychain::reconnect();
        SecretServiceKeychain service;
        QCOMPARE(service.add(m_alice), KeychainStatus::success);
        QThread* const gui = QThread::currentThread();
        QList<int> order; // touched on the asking thread until both are done
        QByteArray data;
        QCoro::Task<> read = Keychain::ask([&] {
            QThread::msleep(20);
            order << 1;
            KeychainItem out;
            if (service.copy(KeychainQuery {"alice", {}, {}}, &out) == KeychainStatus::success && QThread::currentThread() != gui)
                data = out.data;
        });
        QCoro::Task<> next = Keychain::ask([&] { order << 2; });
        QVERIFY(!read.isReady());
        QCoro::waitFor(read);
        QCoro::waitFor(next);
        QCOMPARE(data, m_alice.data);
        QCOMPARE(order, QList<int>({1, 2}));

        InMemoryKeychain installed;
        Keychain::setShared(&installed);
        QCoro::Task<> atOnce = Keychain::ask([] {});
        Keychain::setShared(nullptr);
        QVERIFY(atOnce.isReady());
    }

    // Held (through the start's first frame), work asked aside waits for the release, then runs in
    // the order asked.
    void heldAsksWaitForTheRelease()
    {
        InMemoryKeychain items;
        testbed::FarKeychain far(items);
        Keychain::setShared(&far);
        Keychain::holdAsks();
        QList<int> order; // touched on the asking thread until both are done
        QCoro::Task<> first = Keychain::ask([&] { order << 1; });
        QCoro::Task<> second = Keychain::ask([&] { order << 2; });
        QTest::qWait(200);
        const bool waited = !first.isReady() && !second.isReady();
        Keychain::releaseAsks();
        QCoro::waitFor(first);
        QCoro::waitFor(second);
        Keychain::setShared(nullptr);
        QVERIFY(waited);
        QCOMPARE(order, QList<int>({1, 2}));
    }

    // With no session bus the process's store is memory from its first call, said once, never a file.
    void fallsBackToMemoryWithoutASecretService()
    {
        const testbed::ScopedEnv noBus("DBUS_SESSION_BUS_ADDRESS", QByteArray());
        const testbed::ScopedEnv noRuntime("XDG_RUNTIME_DIR", QByteArray("/nonexistent-runtime"));
        QVERIFY(!SecretServiceKeychain::isAvailable());
        int notices = 0;
        Keychain::setFallbackNoticeHandler([&] { ++notices; });
        KeychainStore& store = Keychain::shared();
        QCOMPARE(store.add(m_alice), KeychainStatus::success);
        QVERIFY(Keychain::memoryFallbackReason() == KeychainFallback::noService);
        QCOMPARE(store.copy(KeychainQuery {"alice", {}, {}}, nullptr), KeychainStatus::success);
        Keychain::shared();
        // Told on the GUI thread, once.
        QTRY_COMPARE(notices, 1);
        // A handler installed later still hears of it, once.
        int lateNotices = 0;
        Keychain::setFallbackNoticeHandler([&] { ++lateNotices; });
        QCOMPARE(lateNotices, 1);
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
