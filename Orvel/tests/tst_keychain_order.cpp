#include <QtTest>

#include "breach/BreachScannerStore.h"
#include "api/APIManager.h"
#include "settings/EnvironmentController.h"
#include "settings/KeyChainController.h"
#include "ultra/UltraAccount.h"

#include "AnalyticsManagerSpy.h"
#include "platform/Keychain.h"
#include "support/AccountSandbox.h"
#include "support/MessageFeedSupport.h"
#include "support/ServiceFixture.h"

#include <qcoro/qcorotask.h>

#include <algorithm>

using namespace std::chrono_literals;

// A start meets the keychain from several sides at once: the sign-in reply records the personal
// server's keys, the breach store loads, the personal-server store reads its stored keys, the
// message feed reads the password. With a keychain that answers slowly from afar, every order of
// these completes, the GUI thread never calls the keychain itself, and the keys recorded last are
// the ones held and stored, never the stale ones the start read.
class TestKeychainOrder : public QObject {
    Q_OBJECT

    testbed::ServiceFixture m_service;
    const QString m_owner = QStringLiteral("owner@example.com");

    QJsonObject ownerReply() const
    {
        return QJsonObject {{QStringLiteral("ultra"), testbed::ServiceFixture::fixtureAccount(m_owner).value(QStringLiteral("ultra"))}};
    }
    static void drainKeychain() { QCoro::waitFor(platform::Keychain::ask([] {})); }
    static QCoro::Task<> signIn(QString username, QString password, std::optional<bool>* succeeded)
    {
        const Response<LoginResponse> reply = co_await APIManager::loginWith(username, password);
        *succeeded = reply.isSuccess();
    }

private Q_SLOTS:
    void initTestCase() { QVERIFY2(m_service.isRunning(), qPrintable(m_service.startError())); }
    void init() { m_service.reset(); }

    void everyOrderCompletes_data()
    {
        QTest::addColumn<QStringList>("order");
        QStringList order {QStringLiteral("breach"), QStringLiteral("feed"), QStringLiteral("record"), QStringLiteral("signIn")};
        do {
            QTest::newRow(qPrintable(order.join(QLatin1Char('>')))) << order;
        } while (std::next_permutation(order.begin(), order.end()));
    }

    void everyOrderCompletes()
    {
        QFETCH(QStringList, order);
        AccountSandbox sandbox;
        sandbox.answerFromAfar();
        QVERIFY(AccountSandbox::signIn(m_owner));

        // A membership stored by an earlier run, with keys that the service has since replaced.
        std::optional<UltraTunnelKeys> fresh;
        {
            const std::unique_ptr<UltraAccount> earlier = UltraAccount::overKeychain(UltraAccount::Role::own);
            earlier->apply(ownerReply());
            fresh = earlier->keys();
            drainKeychain();
        }
        QVERIFY(fresh && !fresh->crypto.isEmpty());
        UltraTunnelKeys stale = *fresh;
        stale.crypto.removeLast();
        QVERIFY(KeyChainController::saveUltraKeys(stale));

        QThread* const gui = QThread::currentThread();
        sandbox.far().watch(30ms);
        const std::unique_ptr<UltraAccount> own = UltraAccount::overKeychain(UltraAccount::Role::own);
        const std::unique_ptr<UltraAccount> seat = UltraAccount::overKeychain(UltraAccount::Role::seat);
        UltraAccount::setShared(own.get());
        UltraAccount::setSeat(seat.get());
        // What the personal-server store publishes: once the fresh keys are out, the stale ones
        // read at the start must never follow.
        QList<QList<UltraKey>> published;
        connect(own.get(), &UltraAccount::keysChanged, this, [&](const std::optional<UltraTunnelKeys>& keys) {
            published << (keys ? keys->crypto : QList<UltraKey>());
        });

        auto analytics = std::make_shared<analytics::AnalyticsManagerSpy>();
        BreachScannerStore breaches(std::make_shared<VPNAPIBreachService>(), analytics);
        const std::unique_ptr<InAppMessages> feed = makeMessageStore();
        const QString password = testbed::ServiceFixture::fixtureAccount(m_owner).value(QStringLiteral("password")).toString();
        std::vector<QCoro::Task<>> running;
        std::optional<bool> signedIn;
        for (const QString& step : order) {
            if (step == QLatin1String("breach"))
                running.push_back(breaches.load());
            else if (step == QLatin1String("feed"))
                running.push_back(feed->refresh());
            else if (step == QLatin1String("record"))
                UltraAccount::record(ownerReply());
            else
                running.push_back(signIn(m_owner, password, &signedIn));
            QTest::qWait(10);
        }
        const auto allDone = [&] {
            return std::all_of(running.begin(), running.end(), [](const QCoro::Task<>& task) { return task.isReady(); });
        };
        QTRY_VERIFY(allDone());
        QCOMPARE(signedIn, std::optional<bool>(true));
        drainKeychain();

        QVERIFY2(!sandbox.far().callers().contains(gui), "the GUI thread called the keychain");
        QVERIFY(!breaches.isLoading());
        QVERIFY(own->keys());
        QCOMPARE(own->keys()->crypto, fresh->crypto);
        const qsizetype firstFresh = published.indexOf(fresh->crypto);
        QVERIFY(firstFresh >= 0);
        QVERIFY(!published.mid(firstFresh).contains(stale.crypto));
        QCOMPARE(KeyChainController::ultraKeys()->crypto, fresh->crypto);
        QVERIFY(!seat->membership() && !seat->keys());

        UltraAccount::setShared(nullptr);
        UltraAccount::setSeat(nullptr);
    }
};

QTEST_MAIN(TestKeychainOrder)
#include "tst_keychain_order.moc"
