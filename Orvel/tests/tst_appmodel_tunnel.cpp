// The application model end to end: signed in against the service stand-in, connected over the
// gated connector (the extension activated by starting the simulated provider) and the real
// connection controller, traffic read, the server switched and the tunnel taken down.

#include "../../OrvelConnection/tests/TunnelTestSupport.h"

#include "support/AppModelFixture.h"

#include "extension/SystemExtensionActivator.h"
#include "extension/SystemExtensionGatedConnector.h"
#include "app/MenuExtras.h"

#include "api/APIManager.h"
#include "api/ProtocolParametersFetcher.h"
#include "tunnel/VPNConnection.h"

#include "platform/SystemExtension.h"
#include "support/ServiceFixture.h"

#include <QtTest>

#include <csignal>

using namespace appmodeltest;
using analytics::AnalyticsEvent;
using analytics::ConnectSource;

// init() signs in and prepares the stores, the fake catalogue and the extension activator;
// makeModel() then builds the model on top of them. Building it is left to each test, so that a
// test can change the setup first, as the one with the failing activation does. Tests press the
// connection switch and pump the event loop until the model or its connector reaches the awaited
// state. The service is shared by all tests and reset between them, while the other parts are made
// anew.
class TestAppModelTunnel : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // A failure here makes Qt Test skip the test functions, so none of them runs without the
    // service.
    void initTestCase() { QVERIFY2(m_service.isRunning(), qPrintable(m_service.startError())); }
    void init();
    void cleanup();

    void signInConnectSwitchAndDisconnect();
    void failedActivationEndsTheConnectWithOneError();
    void connectThenDisconnectAtOnceStaysDown();
    void secondPressWhileStartingCancels();
    void providerDeathIsShown();

private:
    void makeModel();

    testbed::ServiceFixture m_service;
    // Members are destroyed in reverse order, so the model goes before the activator, and the
    // activator before the manager it refers to. Keep this order when adding members.
    std::unique_ptr<tunneltest::Testbed> m_bed;
    std::unique_ptr<DedicatedIPs> m_dedicated;
    std::shared_ptr<analytics::AnalyticsManagerSpy> m_spy;
    std::unique_ptr<FakeCatalogue> m_catalogue;
    std::unique_ptr<MacTheme> m_theme;
    std::unique_ptr<platform::ProviderExtensionManager> m_manager;
    std::unique_ptr<SystemExtensionActivator> m_activator;
    std::unique_ptr<AppModel> m_model;
};

void TestAppModelTunnel::init()
{
    m_service.reset();
    m_bed = std::make_unique<tunneltest::Testbed>();
    // The return type is spelled out because a lambda without it would return by value and not
    // hand out the shared store itself.
    m_dedicated = std::make_unique<DedicatedIPs>([]() -> platform::UserDefaults& { return platform::UserDefaults::standard(); });
    // Only a plain pointer is handed over; m_dedicated stays the owner, so cleanup() has to clear
    // the pointer before it destroys the object.
    DedicatedIPs::setShared(m_dedicated.get());
    m_spy = std::make_shared<analytics::AnalyticsManagerSpy>();
    m_catalogue = std::make_unique<FakeCatalogue>();
    m_theme = std::make_unique<MacTheme>(std::make_unique<FixedScheme>());
    // Registered again for each test, which also replaces the path that the failed activation test
    // puts under the same bundle.
    platform::SystemExtensionManager::registerExecutable(tunneltest::kBundle, testbed::ProviderFixture::executable());
    m_manager = std::make_unique<platform::ProviderExtensionManager>();
    m_activator = std::make_unique<SystemExtensionActivator>(*m_manager);

    // Signed in as the sign-in screen does it: the reply's identities, then the protocol parameters.
    const QString user = QStringLiteral("alice@example.com");
    const QString password = testbed::ServiceFixture::fixtureAccount(user).value(QStringLiteral("password")).toString();
    const Response<LoginResponse> login = tunneltest::await(APIManager::loginWith(user, password));
    QVERIFY(login.isSuccess());
    EnvironmentController::setUsername(user);
    QVERIFY(KeyChainController::setPassword(password, user));
    ProtocolParametersFetcher::store(login.value().cryptoIds, login.value().obfsIds);
    // The awaited result tests true when there is an error, so the negation means success.
    QVERIFY(!tunneltest::await(ProtocolParametersFetcher().fetchParameters()));
    EnvironmentController::setVPNConnectionType(VPNConnectionType::wireguard);

    const QString key = tunneltest::key('s');
    // The first entry is the one a connect uses when no server was selected; the second is the
    // target of the switch.
    m_catalogue->list = {ServerDescriptor(QStringLiteral("Germany"), QStringLiteral("de1.example.net"), QStringLiteral("de"),
                                          QStringLiteral("de1"), true, key),
                         ServerDescriptor(QStringLiteral("France"), QStringLiteral("fr1.example.net"), QStringLiteral("fr"),
                                          QStringLiteral("fr1"), false, key)};
}

void TestAppModelTunnel::cleanup()
{
    // The model goes first, since it works with the activator, catalogue and theme that are owned
    // here.
    m_model.reset();
    m_activator.reset();
    if (m_manager) {
        // The process ids come from the manager, so the providers have to be stopped before it is
        // destroyed.
        for (const qint64 pid : m_manager->startedProcesses())
            ::kill(pid_t(pid), SIGTERM);
    }
    m_manager.reset();
    DedicatedIPs::setShared(nullptr);
    m_dedicated.reset();
    m_bed.reset();
    TESTBED_VERIFY_SERVICE_CLEAN(m_service);
}

void TestAppModelTunnel::makeModel()
{
    AppModel::Services services = AppModel::Services::live();
    // The lambda keeps a plain pointer to the activator. It stays valid because cleanup() destroys
    // the model, and the services with it, before the activator.
    SystemExtensionActivator* activator = m_activator.get();
    services.extensionAwaitsApproval = [activator] {
        return activator->state().kind() == SystemExtensionActivator::State::Kind::NeedsApproval;
    };
    // The live connection is wrapped in the gated connector, so a connect passes through the
    // activator first. The one fake catalogue fills two parameters, once by reference and once as
    // a pointer.
    m_model = std::make_unique<AppModel>(
        std::make_unique<SystemExtensionGatedConnector>(std::make_unique<VPNConnection>(), *m_activator), *m_catalogue,
        nullptr, m_catalogue.get(), *m_theme, m_spy, services);
    m_model->extras().setActiveCheck([] { return true; });
}

void TestAppModelTunnel::signInConnectSwitchAndDisconnect()
{
    makeModel();
    AppModel& model = *m_model;
    QVERIFY(model.isLoggedIn());
    // Waits for the work done at start, so that the restore and the first address lookup cannot
    // mix with the connect that follows.
    QVERIFY(m_bed->pumpUntil([&] { return !model.isRestoring() && !model.isLoadingIP() && !model.cryptoIDs().isEmpty(); }));
    QVERIFY(model.ipInfo());

    model.toggleConnection(ConnectSource::button);
    // The state changes within the call itself, before the event loop runs again.
    QCOMPARE(model.state(), ConnectionState::connecting);
    QVERIFY(m_bed->pumpUntil([&] { return model.state() == ConnectionState::connected; }, testbed::kPatienceMs));
    QCOMPARE(m_activator->state(), SystemExtensionActivator::State::active());
    QCOMPARE(model.recents().first().server.address(), QStringLiteral("de1.example.net"));

    // The menu's traffic part reads the tunnel's counters.
    QVERIFY(m_bed->pumpUntil([&] { return model.extras().session().has_value(); }));

    // Selecting another server while connected starts the switch by itself, without a further
    // press.
    model.select(model.servers().at(1));
    QCOMPARE(model.state(), ConnectionState::connecting);
    QVERIFY(m_bed->pumpUntil([&] { return model.state() == ConnectionState::connected; }));
    QCOMPARE(model.recents().first().server.address(), QStringLiteral("fr1.example.net"));
    // The handshake check sees the provider's handshake: the connection stays up.
    m_bed->pumpUntil([] { return false; }, 400);
    QCOMPARE(model.state(), ConnectionState::connected);
    QVERIFY(!model.connectionError());

    // Taken before the disconnect, so that a higher count later shows a new address lookup after
    // the tunnel went down.
    const qsizetype lookups = m_service.requests(QStringLiteral("/geolocateip/v2/")).size();
    model.toggleConnection(ConnectSource::button);
    QCOMPARE(model.state(), ConnectionState::disconnected);
    // The model shows disconnected at once, but the connector gets there later, so its own status
    // has to be awaited.
    QVERIFY(m_bed->pumpUntil(
        [&] { return model.connector().status() == VPNConnectionStatus::disconnected && !model.isLoadingIP(); }));
    m_bed->pumpUntil([] { return false; }, 300);
    QCOMPARE(model.state(), ConnectionState::disconnected);
    QVERIFY(m_service.requests(QStringLiteral("/geolocateip/v2/")).size() > lookups);
    QCOMPARE(m_spy->events().empty(), false);
    int successes = 0;
    // Each comparison adds 0 or 1. Two successes are expected: the first connect and the switch to
    // the second server.
    for (const auto& reported : m_spy->events())
        successes += reported.event == AnalyticsEvent::connectionSuccess;
    QCOMPARE(successes, 2);
    QVERIFY(!model.connectionError());
}

void TestAppModelTunnel::failedActivationEndsTheConnectWithOneError()
{
    // Replaces the path registered by init() with one that does not exist. This has to happen
    // before the connect, which is what starts the activation.
    platform::SystemExtensionManager::registerExecutable(tunneltest::kBundle, QStringLiteral("/nonexistent/provider"));
    makeModel();
    AppModel& model = *m_model;
    model.toggleConnection(ConnectSource::button);
    QVERIFY(m_bed->pumpUntil([&] { return model.state() == ConnectionState::disconnected; }, testbed::kPatienceMs));
    QCOMPARE(model.connectionError(), std::optional<QString>(m_activator->state().failureText()));
    // Leaves time for a second failure event to arrive; counting at once could miss a duplicate.
    m_bed->pumpUntil([] { return false; }, 300);
    int failures = 0;
    for (const auto& reported : m_spy->events())
        failures += reported.event == AnalyticsEvent::connectionFail;
    QCOMPARE(failures, 1);
}

void TestAppModelTunnel::connectThenDisconnectAtOnceStaysDown()
{
    makeModel();
    AppModel& model = *m_model;
    // Once while the extension is still being activated, once with it active and the tunnel up before.
    for (int round = 0; round < 2; ++round) {
        model.toggleConnection(ConnectSource::button);
        model.toggleConnection(ConnectSource::shortcut); // a button's second click would be taken as a double click
        QCOMPARE(model.state(), ConnectionState::disconnected);
        // A connect that was not really cancelled would have this time to come up and show in the
        // checks below.
        m_bed->pumpUntil([] { return false; }, 1500);
        QCOMPARE(model.state(), ConnectionState::disconnected);
        QCOMPARE(model.connector().status(), VPNConnectionStatus::disconnected);
        QVERIFY(!model.connectionError());
        // A full connect after the cancelled one shows that nothing was left blocked. In the first
        // round it also leaves the extension active, which the second round needs.
        model.toggleConnection(ConnectSource::button);
        QVERIFY(m_bed->pumpUntil([&] { return model.state() == ConnectionState::connected; }, testbed::kPatienceMs));
        model.toggleConnection(ConnectSource::button);
        // Waits for the connector and not the model's state, so that the next round starts with
        // the tunnel really down.
        QVERIFY(m_bed->pumpUntil([&] { return model.connector().status() == VPNConnectionStatus::disconnected; }));
    }
}

// A connect shows "connecting" until its tunnel is up: the profile it saves on the way does not
// flash "disconnected", so a second press (the key shortcut, which has no double click) cancels it
// as a press while connecting does, and it stays down without an error.
void TestAppModelTunnel::secondPressWhileStartingCancels()
{
    makeModel();
    AppModel& model = *m_model;
    QList<ConnectionState> seen;
    // Records the changes in order, so that even a brief state between two pumps leaves an entry.
    QObject::connect(&model, &AppModel::stateChanged, &model, [&](ConnectionState state) { seen << state; });
    model.toggleConnection(ConnectSource::button);
    QVERIFY(m_bed->pumpUntil([&] { return model.state() == ConnectionState::connected; }, testbed::kPatienceMs));
    QCOMPARE(seen, (QList<ConnectionState> {ConnectionState::connecting, ConnectionState::connected}));
    model.toggleConnection(ConnectSource::button);
    QVERIFY(m_bed->pumpUntil([&] { return model.connector().status() == VPNConnectionStatus::disconnected; }));
    m_bed->pumpUntil([] { return false; }, 300);

    // Pressed again while the new connect saves its profile.
    seen.clear();
    model.toggleConnection(ConnectSource::button);
    // Ends as soon as the connector leaves disconnected, which is the moment for the second press.
    // The other half ends the wait early when an extra state was shown, and the comparison below
    // then fails with the list.
    QVERIFY(m_bed->pumpUntil([&] { return model.connector().status() != VPNConnectionStatus::disconnected || seen.size() > 1; }));
    QCOMPARE(seen, QList<ConnectionState> {ConnectionState::connecting});
    model.toggleConnection(ConnectSource::shortcut);
    QCOMPARE(model.state(), ConnectionState::disconnected);
    m_bed->pumpUntil([] { return false; }, 1500);
    QCOMPARE(model.state(), ConnectionState::disconnected);
    QCOMPARE(model.connector().status(), VPNConnectionStatus::disconnected);
    QVERIFY(!model.connectionError());
}

// A provider that dies under a connected tunnel: the session ends as the system's doing and the
// user is told the connection failed.
void TestAppModelTunnel::providerDeathIsShown()
{
    makeModel();
    AppModel& model = *m_model;
    model.toggleConnection(ConnectSource::button);
    QVERIFY(m_bed->pumpUntil([&] { return model.state() == ConnectionState::connected; }, testbed::kPatienceMs));
    // SIGKILL cannot be caught, so the provider ends without a chance to shut down or report
    // anything, unlike with the SIGTERM used in cleanup().
    for (const qint64 pid : m_manager->startedProcesses())
        ::kill(pid_t(pid), SIGKILL);
    // Waits for the error alone; by the time it is set, the state must already be disconnected.
    QVERIFY(m_bed->pumpUntil([&] { return model.connectionError().has_value(); }, testbed::kPatienceMs));
    QCOMPARE(model.state(), ConnectionState::disconnected);
    int ended = 0, failed = 0;
    for (const auto& reported : m_spy->events()) {
        ended += reported.event == AnalyticsEvent::disconnected;
        failed += reported.event == AnalyticsEvent::connectionFail;
    }
    // One death gives one event of each kind: the session that ended and the failure shown to the
    // user.
    QCOMPARE(ended, 1);
    QCOMPARE(failed, 1);
}

QTEST_MAIN(TestAppModelTunnel)
#include "tst_appmodel_tunnel.moc"
