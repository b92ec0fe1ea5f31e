// The gate over the real connection controller, with the extension activated by starting the
// simulated provider.
#include <QtTest>

#include "../../OrvelConnection/tests/TunnelTestSupport.h"

#include "extension/SystemExtensionActivator.h"
#include "extension/SystemExtensionGatedConnector.h"
#include "settings/EnvironmentController.h"
#include "tunnel/VPNConnection.h"

#include <csignal>

using namespace tunneltest;

namespace {
// Counts the answers to one connect. Both callbacks capture this object's address, so it has to
// stay in place for as long as the gate may still call them.
struct Outcome {
    int successes = 0;
    // An entry may hold no error, since a failure can be reported without one; check it before
    // reading the text.
    QList<std::optional<OrvelError>> failures;
    VPNConnecting::Success success()
    {
        return [this] { ++successes; };
    }
    VPNConnecting::Failure failure()
    {
        return [this](std::optional<OrvelError> error) { failures << error; };
    }
};
}

class TestGatedConnection : public QObject {
    Q_OBJECT

    std::unique_ptr<Testbed> m_bed;
    std::unique_ptr<platform::ProviderExtensionManager> m_manager;
    std::unique_ptr<SystemExtensionActivator> m_activator;
    std::unique_ptr<SystemExtensionGatedConnector> m_gate;

    // Ends the providers that the manager started as separate processes. It needs the manager for
    // their process ids, so it has to run before the manager is reset.
    void endStartedProvider()
    {
        if (!m_manager)
            return;
        for (const qint64 pid : m_manager->startedProcesses())
            ::kill(pid_t(pid), SIGTERM);
    }

private Q_SLOTS:
    void init()
    {
        m_bed = std::make_unique<Testbed>();
        m_bed->signIn();
        EnvironmentController::setVPNConnectionType(VPNConnectionType::wireguard);
        // Comes before any activation, which starts the executable registered under this bundle.
        platform::SystemExtensionManager::registerExecutable(kBundle, testbed::ProviderFixture::executable());
        m_manager = std::make_unique<platform::ProviderExtensionManager>();
        m_activator = std::make_unique<SystemExtensionActivator>(*m_manager);
        // The gate takes over the real connection but merely refers to the activator, so the
        // activator has to outlive it.
        m_gate = std::make_unique<SystemExtensionGatedConnector>(std::make_unique<VPNConnection>(), *m_activator);
    }

    // Users go before what they use: the gate, then its activator, then the processes while the
    // manager still knows them, then the manager and at last the test bed.
    void cleanup()
    {
        m_gate.reset();
        m_activator.reset();
        endStartedProvider();
        m_manager.reset();
        m_bed.reset();
    }

    void firstConnectActivatesTheProviderAndConnects()
    {
        Outcome outcome;
        m_gate->connect(std::make_shared<ServerDescriptor>(server(QStringLiteral("de1.example.net"))), outcome.success(),
                        outcome.failure());
        // Waits for either answer, so a failed connect ends the wait at once and shows up in the
        // next check instead of as a timeout.
        QVERIFY(m_bed->pumpUntil([&] { return outcome.successes + outcome.failures.size() > 0; }, testbed::kPatienceMs));
        QCOMPARE(outcome.successes, 1);
        QCOMPARE(m_activator->state(), SystemExtensionActivator::State::active());
        QCOMPARE(m_gate->status(), VPNConnectionStatus::connected);
        // Shows that the connect itself brought the provider up, as nothing in this test activated
        // it beforehand.
        QVERIFY(m_manager->startedProcesses().contains(kBundle));

        bool down = false;
        m_gate->disconnect([&down] { down = true; });
        QVERIFY(m_bed->pumpUntil([&] { return down; }));
        QCOMPARE(m_gate->status(), VPNConnectionStatus::disconnected);
    }

    void connectFollowedAtOnceByDisconnectStaysDown()
    {
        // The extension is active already, so nothing but the generation stops the connect.
        auto activation = [](SystemExtensionActivator& a, bool* done) -> QCoro::Task<> {
            // The activator and the flag are parameters, so the coroutine does not depend on the
            // lambda object. The flag belongs to the caller, which waits for it before going on.
            co_await a.activate();
            *done = true;
        };
        bool active = false;
        activation(*m_activator, &active);
        QVERIFY(m_bed->pumpUntil([&] { return active; }, testbed::kPatienceMs));

        Outcome outcome;
        m_gate->connect(std::make_shared<ServerDescriptor>(server(QStringLiteral("de1.example.net"))), outcome.success(),
                        outcome.failure());
        bool down = false;
        // Follows the connect without a turn of the event loop in between, so the disconnect is
        // made before any queued part of the connect can run.
        m_gate->disconnect([&down] { down = true; });
        // The condition is never met on purpose: this lets events run for 500 ms, so that a
        // connect which was not stopped has time to show. The result is not used.
        m_bed->pumpUntil([] { return false; }, 500);
        QCOMPARE(m_gate->status(), VPNConnectionStatus::disconnected);
        // An overtaken connect stays silent: it calls neither success nor failure.
        QCOMPARE(outcome.successes, 0);
        QVERIFY(outcome.failures.isEmpty());
    }

    void activationFailureReachesTheModelAsTheConnectFailure()
    {
        // Replaces the path registered in init with one that does not exist, so starting the
        // provider fails.
        platform::SystemExtensionManager::registerExecutable(kBundle, QStringLiteral("/nonexistent/provider"));
        Outcome outcome;
        m_gate->connect(std::make_shared<ServerDescriptor>(server(QStringLiteral("de1.example.net"))), outcome.success(),
                        outcome.failure());
        QVERIFY(m_bed->pumpUntil([&] { return !outcome.failures.isEmpty(); }));
        // Checks that the failure carries an error before the lines below read through it.
        QVERIFY(outcome.failures[0]);
        QCOMPARE(outcome.failures[0]->localizedDescription(), m_activator->state().failureText());
        // Compares the beginning alone, as details may follow the general description.
        QVERIFY(outcome.failures[0]->localizedDescription().startsWith(*ActivationError::other().description()));
        QCOMPARE(m_gate->status(), VPNConnectionStatus::disconnected);
    }
};

QTEST_MAIN(TestGatedConnection)
#include "tst_gated_connection.moc"
