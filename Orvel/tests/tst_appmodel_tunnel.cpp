// The application model end to end: signed in against the service stand-in, connected through
// the simulated tunnel provider with the real connection controller, traffic read, the server
// switched and the tunnel taken down.

#include "support/AppModelFixture.h"

#include "menu/MenuExtras.h"

#include "api/APIManager.h"
#include "api/ProtocolParametersFetcher.h"
#include "connection/TunnelProviderOverride.h"
#include "settings/EnvironmentController.h"
#include "settings/KeyChainController.h"
#include "tunnel/VPNConnection.h"

#include "platform/HostReachability.h"
#include "platform/NetworkPathMonitor.h"
#include "support/ProviderFixture.h"
#include "support/ServiceFixture.h"

#include <QElapsedTimer>
#include <QtTest>

using namespace appmodeltest;
using analytics::AnalyticsEvent;
using analytics::ConnectSource;
using analytics::DisconnectReason;

namespace {

const QString kUser = QStringLiteral("alice@example.com");

class AnyHostReachable final : public platform::HostReachability {
public:
    QCoro::Task<bool> isReachable(QString host) override
    {
        co_return platform::ResolvingHostReachability::isUsableName(host);
    }
};

class AlwaysOnline final : public platform::NetworkPathMonitor {
public:
    void start() override {}
    bool isSatisfied() const override { return true; }
};

template <typename T>
T await(QCoro::Task<T>&& task)
{
    std::optional<T> result;
    auto run = [](QCoro::Task<T> t, std::optional<T>& out) -> QCoro::Task<> { out.emplace(co_await std::move(t)); };
    QCoro::waitFor(run(std::move(task), result));
    return std::move(*result);
}

} // namespace

class TestAppModelTunnel : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { QVERIFY2(m_service.isRunning(), qPrintable(m_service.startError())); }
    void init() { m_service.reset(); }
    void cleanup() { TESTBED_VERIFY_SERVICE_CLEAN(m_service); }

    void signInConnectSwitchAndDisconnect();

private:
    // Lets real time pass for the provider and the service while the fake clock follows.
    bool pumpUntil(Fixture& f, const std::function<bool()>& done, int realMs = 8000)
    {
        QElapsedTimer timer;
        timer.start();
        while (!done()) {
            if (timer.elapsed() > realMs)
                return false;
            QTest::qWait(2);
            f.clock.clock.advance(std::chrono::milliseconds(20));
        }
        return true;
    }

    testbed::ServiceFixture m_service;
};

void TestAppModelTunnel::signInConnectSwitchAndDisconnect()
{
    Fixture f;
    TunnelProviderOverride::bundleIdentifier = QString::fromLatin1(testbed::ProviderFixture::defaultBundleIdentifier);
    TunnelProviderOverride::defaultsSuiteName = QString::fromLatin1(testbed::ProviderFixture::defaultSuite);
    EnvironmentController::resetForTesting();
    AnyHostReachable reachability;
    AlwaysOnline pathMonitor;
    platform::HostReachability::setShared(&reachability);
    platform::NetworkPathMonitor::setShared(&pathMonitor);
    testbed::ProviderFixture provider;
    QVERIFY2(provider.start(), qPrintable(provider.startError()));
    const auto restore = qScopeGuard([&] {
        f.model.reset();
        provider.stop();
        platform::NEPreferences::resetSessionsForTesting();
        platform::NetworkPathMonitor::setShared(nullptr);
        platform::HostReachability::setShared(nullptr);
        TunnelProviderOverride::bundleIdentifier.reset();
        TunnelProviderOverride::defaultsSuiteName.reset();
        EnvironmentController::resetForTesting();
    });

    // Sign in as the sign-in screen does: the reply's identities and the protocol parameters
    // go to the keychain, the user name and password to the stores.
    const QString password = testbed::ServiceFixture::fixtureAccount(kUser).value(QStringLiteral("password")).toString();
    const Response<LoginResponse> login = await(APIManager::loginWith(kUser, password));
    QVERIFY(login.isSuccess());
    EnvironmentController::setUsername(kUser);
    QVERIFY(KeyChainController::setPassword(password, kUser));
    ProtocolParametersFetcher::store(login.value().cryptoIds, login.value().obfsIds);
    QVERIFY(!await(ProtocolParametersFetcher().fetchParameters()));
    EnvironmentController::setVPNConnectionType(VPNConnectionType::wireguard);

    const QString key = QString::fromLatin1(QByteArray(32, 's').toBase64());
    f.catalogue.list = {ServerDescriptor(QStringLiteral("Germany"), QStringLiteral("de1.example.net"), QStringLiteral("de"),
                                         QStringLiteral("de1"), true, key),
                        ServerDescriptor(QStringLiteral("France"), QStringLiteral("fr1.example.net"), QStringLiteral("fr"),
                                         QStringLiteral("fr1"), false, key)};
    AppModel::Services services = AppModel::Services::live();
    services.extensionAwaitsApproval = [] { return false; };
    f.model = std::make_unique<AppModel>(std::make_unique<VPNConnection>(), f.catalogue, nullptr, &f.catalogue,
                                         f.theme, f.spy, services);
    AppModel& model = *f.model;
    model.extras().setActiveCheck([] { return true; });
    QVERIFY(model.isLoggedIn());
    QVERIFY(pumpUntil(f, [&] { return !model.isRestoring() && !model.isLoadingIP() && !model.cryptoIDs().isEmpty(); }));
    QVERIFY(model.ipInfo());

    model.toggleConnection(ConnectSource::button);
    QCOMPARE(model.state(), ConnectionState::connecting);
    QVERIFY(pumpUntil(f, [&] { return model.state() == ConnectionState::connected; }));
    QCOMPARE(f.count(AnalyticsEvent::connectionSuccess), 1);
    QCOMPARE(model.recents().first().server.address(), QStringLiteral("de1.example.net"));

    // The menu's traffic part reads the tunnel's counters.
    QVERIFY(pumpUntil(f, [&] { return model.extras().session().has_value(); }));

    model.select(model.servers().at(1));
    QCOMPARE(model.state(), ConnectionState::connecting);
    QVERIFY(pumpUntil(f, [&] { return model.state() == ConnectionState::connected; }));
    QCOMPARE(f.count(AnalyticsEvent::connectionSuccess), 2);
    QCOMPARE(model.recents().first().server.address(), QStringLiteral("fr1.example.net"));
    QVERIFY(!model.connectionError());
    // The handshake check found a handshake: the connection stays up well past its misses.
    pumpUntil(f, [] { return false; }, 300);
    QCOMPARE(model.state(), ConnectionState::connected);

    const int lookups = m_service.requests(QStringLiteral("/geolocateip/v2/")).size();
    model.toggleConnection(ConnectSource::button);
    QCOMPARE(model.state(), ConnectionState::disconnected);
    QVERIFY(pumpUntil(f, [&] { return model.connector().status() == VPNConnectionStatus::disconnected && !model.isLoadingIP(); }));
    pumpUntil(f, [] { return false; }, 300);
    QCOMPARE(model.state(), ConnectionState::disconnected);
    QVERIFY(m_service.requests(QStringLiteral("/geolocateip/v2/")).size() > lookups);
    QCOMPARE(f.last(AnalyticsEvent::disconnected)->value(QStringLiteral("reason")).stringValue(),
             std::optional<QString>(QStringLiteral("user")));
    QVERIFY(!model.connectionError());
}

QTEST_MAIN(TestAppModelTunnel)
#include "tst_appmodel_tunnel.moc"
