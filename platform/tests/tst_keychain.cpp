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
        QCOMPARE(m_notices, 1);
        KeychainItem out;
        QCOMPARE(store.copy(KeychainQuery {"alice", QStringLiteral("pw"), {}}, &out), KeychainStatus::success);
        QCOMPARE(out.data, m_alice.data);
        QCOMPARE(store.remove(KeychainQuery {"alice", {}, {}}), KeychainStatus::success);
        QCOMPARE(store.copy(KeychainQuery {"alice", {}, {}}, nullptr), KeychainStatus::itemNotFound);
    }

    // A prompt the user leaves or declines is not put up again by every later call, only once the
    // user asks for something that needs the secrets; meanwhile the app is told the keychain waits.
    void declinedPromptIsNotRepeated()
    {
        testbed::UnansweringSecretService service(*m_bus, testbed::UnansweringSecretService::Mode::prompting);
        QVERIFY(service.isRunning());
        SecretServiceKeychain::reconnect();
        ScopedFakeClock fake;
        QList<bool> waits;
        Keychain::setWaitingHandler([&](bool waiting) { waits << waiting; });
        // Each prompt, once up, goes unanswered for the whole prompt time.
        qsizetype promptsLeft = 0;
        QTimer driver;
        connect(&driver, &QTimer::timeout, this, [&] {
            const qsizetype prompts = service.calls().count(QStringLiteral("Prompt"));
            if (prompts > promptsLeft && fake.clock.pendingCount() > 0) {
                promptsLeft = prompts;
                fake.clock.advance(secretservice::promptTimeout);
            }
        });
        driver.start(5);
        const KeychainQuery alice {"alice", {}, {}};
        KeychainItem out;
        QCOMPARE(aside([&] { return SecretServiceKeychain().copy(alice, &out); }), KeychainStatus::interactionNotAllowed);
        QTRY_COMPARE(waits, QList<bool>({true, false}));
        const auto prompts = service.calls().count(QStringLiteral("Prompt"));
        QCOMPARE(aside([&] { return SecretServiceKeychain().copy(alice, &out); }), KeychainStatus::interactionNotAllowed);
        QCOMPARE(service.calls().count(QStringLiteral("Prompt")), prompts);

        SecretServiceKeychain::allowUnlockPrompt();
        QCOMPARE(aside([&] { return SecretServiceKeychain().copy(alice, &out); }), KeychainStatus::interactionNotAllowed);
        QVERIFY(service.calls().count(QStringLiteral("Prompt")) > prompts);
        Keychain::setWaitingHandler({});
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

    // An unlock prompt nobody answers: the call waits past the answer time while the prompt is
    // up, then gives up with the item still locked, and the prompt is withdrawn. Finding out
    // whether an item exists asks no one.
    void unansweredPromptIsWithdrawn()
    {
        testbed::UnansweringSecretService service(*m_bus, testbed::UnansweringSecretService::Mode::prompting);
        QVERIFY(service.isRunning());
        SecretServiceKeychain::reconnect();
        ScopedFakeClock fake;
        const KeychainQuery alice {"alice", {}, {}};
        QCOMPARE(aside([&] { return SecretServiceKeychain().copy(alice, nullptr); }), KeychainStatus::success);
        QVERIFY(!service.calls().contains(QStringLiteral("Unlock")));

        bool returned = false;
        bool waitedPastAnswerTime = false;
        QTimer driver;
        connect(&driver, &QTimer::timeout, this, [&] {
            if (!service.calls().contains(QStringLiteral("Prompt")))
                return;
            if (fake.clock.monotonicMs() == 0) {
                fake.clock.advance(secretservice::answerTimeout);
                return;
            }
            waitedPastAnswerTime = !returned;
            driver.stop();
            fake.clock.advance(secretservice::promptTimeout - secretservice::answerTimeout);
        });
        driver.start(5);
        KeychainItem out;
        QCOMPARE(aside([&] { return SecretServiceKeychain().copy(alice, &out); }), KeychainStatus::interactionNotAllowed);
        returned = true;
        QVERIFY(waitedPastAnswerTime);
        QVERIFY(out.data.isEmpty());
        QTRY_VERIFY(service.calls().contains(QStringLiteral("Dismiss")));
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
        QVERIFY(Keychain::isUsingMemoryFallback());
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
