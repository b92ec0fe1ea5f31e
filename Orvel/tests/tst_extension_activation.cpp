/*
 * Exercises the activation of a system extension and the connector that holds back a connect until
 * the extension is active. Each test starts with a new activator over a scripted manager, which
 * records requests and leaves them open until the test answers them by index. Callers run as
 * coroutines whose outcome is noted in a shared record. For the connector, a fake controller
 * stands behind the gate and logs what gets through, so a test can tell a connect that was passed
 * on from one that was dropped. One test runs the activator against real provider processes
 * instead.
 */
#include <QtTest>

#include "catalogue/ServerDescriptor.h"
#include "extension/SystemExtensionActivator.h"
#include "extension/SystemExtensionGatedConnector.h"
#include "platform/Clock.h"
#include "platform/UserDefaults.h"
#include "resources/L10n.h"
#include "support/ProviderFixture.h"
#include "support/ScriptedExtensionManager.h"
#include "support/TestHome.h"

#include <csignal>

using namespace platform;
using namespace std::chrono_literals;
using State = SystemExtensionActivator::State;

namespace {
const QString kBundle = QString::fromLatin1(SystemExtensionActivator::extensionIdentifier);

// One caller of activate(), watched from outside.
struct Caller {
    // Look at done before error: error is empty while the caller still waits and also after a
    // success.
    bool done = false;
    std::optional<ActivationError> error;
};

// Starts activate() without waiting for it. The record is shared between the coroutine and the
// test, so it stays valid even when the result is ignored. The activator and the order list are
// only referred to and have to outlive the call.
std::shared_ptr<Caller> activate(SystemExtensionActivator& activator, QList<int>* order = nullptr, int tag = 0)
{
    auto caller = std::make_shared<Caller>();
    // Everything is passed as a parameter, not captured. The lambda object is gone at the end of
    // this statement, while the coroutine may stay suspended for long; parameters live on in its
    // frame, captures would dangle.
    [](SystemExtensionActivator& a, std::shared_ptr<Caller> c, QList<int>* order, int tag) -> QCoro::Task<> {
        c->error = co_await a.activate();
        c->done = true;
        if (order)
            order->append(tag);
    }(activator, caller, order, tag);
    return caller;
}

// A key that was never written counts as false.
bool flagSet()
{
    return UserDefaults::standard().boolean(QLatin1String(SystemExtensionActivator::activatedOnceKey)).value_or(false);
}

// The connection controller behind the gate: records what reaches it.
class FakeConnecting final : public VPNConnecting {
public:
    QStringList calls;
    // The closures of each connect are kept and not called, so a test decides when, and with which
    // of the two, a connect is answered.
    std::vector<std::pair<Success, Failure>> connects;
    bool onDemand = true;

    VPNConnectionStatus status() const override { return VPNConnectionStatus::connecting; }
    void connect(std::shared_ptr<const Server> server, Success success, Failure failure) override
    {
        calls << QStringLiteral("connect ") + server->address();
        connects.emplace_back(std::move(success), std::move(failure));
    }
    void disconnect(std::function<void()> completion) override
    {
        calls << QStringLiteral("disconnect");
        // Completes within the call, which lets a test check the completion right after
        // disconnect() returns.
        completion();
    }
    void changeVpnOnDemand(std::function<void(bool)> completion) override
    {
        onDemand = !onDemand;
        calls << QStringLiteral("changeVpnOnDemand");
        completion(onDemand);
    }
    std::optional<bool> stateVpnOnDemand() override { return onDemand; }
    QCoro::Task<Result<std::optional<QString>>> fetchServerAddress() override
    {
        co_return OrvelError {QStringLiteral("NEVPNErrorDomain"), 5, QStringLiteral("unreadable")};
    }
    QCoro::Task<bool> prepareEndpointRetry(std::shared_ptr<const Server> server) override
    {
        // The answer depends on the address, so a test can see that the gate passes on the server
        // it was given.
        co_return server->address() == QStringLiteral("retry.example.net");
    }
    QCoro::Task<TunnelHandshake> lastHandshake() override { co_return TunnelHandshake::at(1234.5); }
    QCoro::Task<std::optional<TunnelTraffic>> traffic() override { co_return TunnelTraffic(7, 9); }
    std::optional<QDateTime> connectedDate() const override { return QDateTime::fromSecsSinceEpoch(1'700'000'000, Qt::UTC); }
    std::optional<VPNConnectFailure> lastFailure() const override
    {
        return VPNConnectFailure(VPNConnectFailure::Stage::tunnel, QStringLiteral("NEVPNConnectionErrorDomain"), 6, true, false);
    }
    std::optional<ProfileRepairStep> lastRepair() const override { return ProfileRepairStep::recreate; }
    bool asksToAddProfile() const override { return true; }
};

std::shared_ptr<const Server> server(const QString& address)
{
    return std::make_shared<ServerDescriptor>(QStringLiteral("Germany"), address, QStringLiteral("de"),
                                              QStringLiteral("de1"), false, std::nullopt, std::nullopt, std::nullopt);
}

// Which closures of one connect ran.
struct Closures {
    int successes = 0;
    // One entry per call of the failure closure, even if that call brings no error.
    QList<std::optional<OrvelError>> failures;
};

template <typename T> T await(QCoro::Task<T>&& task)
{
    // An optional, so that T needs no default constructor.
    std::optional<T> result;
    // Capturing is fine here, unlike in activate(): the lambda and the result are locals that last
    // until waitFor() returns, and by then the coroutine has finished.
    auto run = [&result](QCoro::Task<T> t) -> QCoro::Task<> { result.emplace(co_await std::move(t)); };
    QCoro::waitFor(run(std::move(task)));
    return std::move(*result);
}
}

class TestExtensionActivation : public QObject {
    Q_OBJECT

    std::unique_ptr<testbed::TestHome> m_home;
    std::unique_ptr<ScriptedExtensionManager> m_manager;
    std::unique_ptr<SystemExtensionActivator> m_activator;

    // A gate over a fake controller and the test's activator.
    struct Gate {
        // Points into the connector, which owns the fake, and is valid only as long as the
        // connector lives.
        FakeConnecting* fake;
        std::unique_ptr<SystemExtensionGatedConnector> connector;
    };
    Gate gate()
    {
        auto fake = std::make_unique<FakeConnecting>();
        // Taken before the move, after which the unique pointer is empty.
        FakeConnecting* raw = fake.get();
        return {raw, std::make_unique<SystemExtensionGatedConnector>(std::move(fake), *m_activator)};
    }
    static void connect(SystemExtensionGatedConnector& connector, const QString& address, Closures& closures)
    {
        connector.connect(
            server(address), [&closures] { ++closures.successes; },
            [&closures](std::optional<OrvelError> error) { closures.failures << error; });
    }
    // Expects an activator that is not active yet. An active one makes no new request, and the
    // last index would then belong to an old one or to none.
    void makeActive()
    {
        activate(*m_activator);
        m_manager->finish(m_manager->requests.size() - 1, 0);
        QCOMPARE(m_activator->state(), State::active());
    }

private Q_SLOTS:
    // Runs before every test function and every data row. That is why requests can be addressed
    // from index 0 and no activation flag is left over from an earlier test.
    void init()
    {
        m_home = std::make_unique<testbed::TestHome>();
        UserDefaults::resetForTesting();
        m_manager = std::make_unique<ScriptedExtensionManager>();
        m_activator = std::make_unique<SystemExtensionActivator>(*m_manager);
    }

    void cleanup()
    {
        // The reverse of the order in init(): the activator works on the manager and has to go
        // first. Gates are locals of the tests and are already gone by now.
        m_activator.reset();
        m_manager.reset();
        UserDefaults::resetForTesting();
        m_home.reset();
    }

    // ---- activator -------------------------------------------------------------------------------

    void concurrentCallersShareOneRequest_data()
    {
        QTest::addColumn<int>("resultCode"); // -1: failed with the error below
        QTest::addColumn<QString>("errorDomain");
        QTest::addColumn<int>("expectedKind"); // -1: success
        QTest::addColumn<QString>("expectedText");

        const QString generic = L10n(QStringLiteral("extensionErrorGeneric"), l10n::direct);
        QTest::newRow("completed") << 0 << QString() << -1 << QString();
        QTest::newRow("after restart") << 1 << QString() << int(ActivationError::Kind::NeedsRestart)
                                       << L10n(QStringLiteral("extensionErrorRestart"), l10n::direct);
        QTest::newRow("other code") << 7 << QString() << int(ActivationError::Kind::Other) << generic;
        // Same error code as in the row below, 3, but in the extension domain, where it means a
        // wrong location. In another domain the number says nothing, and the result is the generic
        // text followed by the system's own description.
        QTest::newRow("not in place") << -1 << QString::fromLatin1(SystemExtensionError::domain)
                                      << int(ActivationError::Kind::NotInApplications)
                                      << L10n(QStringLiteral("extensionErrorNotInApplications"), l10n::direct);
        QTest::newRow("code 3 of another domain") << -1 << QStringLiteral("NSPOSIXErrorDomain") << int(ActivationError::Kind::Other)
                                                  << generic + QStringLiteral("\nthe system said no");
    }
    void concurrentCallersShareOneRequest()
    {
        QFETCH(int, resultCode);
        QFETCH(QString, errorDomain);
        QFETCH(int, expectedKind);
        QFETCH(QString, expectedText);

        QSignalSpy states(m_activator.get(), &SystemExtensionActivator::stateChanged);
        QList<int> order;
        auto first = activate(*m_activator, &order, 1);
        auto second = activate(*m_activator, &order, 2);
        // The second call joined the request of the first instead of making its own.
        QCOMPARE(m_manager->requests.size(), size_t(1));
        QCOMPARE(m_manager->requests[0]->identifier(), kBundle);
        QCOMPARE(m_activator->state(), State::activating());
        QVERIFY(!first->done && !second->done);

        if (resultCode >= 0)
            m_manager->finish(0, resultCode);
        else
            m_manager->fail(0, NEError {errorDomain, 3, QStringLiteral("the system said no")});

        // Both callers are resumed within finish() or fail(), with no turn of the event loop in
        // between, and in the order in which they asked.
        QVERIFY(first->done && second->done);
        QCOMPARE(order, (QList<int> {1, 2}));
        QCOMPARE(first->error, second->error);
        if (expectedKind < 0) {
            QVERIFY(!first->error);
            QCOMPARE(m_activator->state(), State::active());
            QVERIFY(flagSet());
        } else {
            QVERIFY(first->error);
            // Guards the comparisons below. If the lookup returned the key itself, the expected
            // and the actual text would be the same key and would match.
            QVERIFY2(!expectedText.startsWith(QStringLiteral("extensionError")), "the text is missing from the table");
            QCOMPARE(int(first->error->kind()), expectedKind);
            QCOMPARE(first->error->description(), std::optional<QString>(expectedText));
            QCOMPARE(m_activator->state(), State::failed(expectedText));
            QVERIFY(!flagSet());
            // The connect failure carries the same text.
            QCOMPARE(first->error->toOrvelError().localizedDescription(), expectedText);
        }
        // One change to activating and one to the outcome. The signal carries the same state that
        // the getter and the property report.
        QCOMPARE(states.size(), 2);
        QCOMPARE(states.at(1).at(0).value<State>(), m_activator->state());
        QCOMPARE(m_activator->property("state").value<State>(), m_activator->state());
    }

    void activeAnswersAtOnceAndFailureStartsOver()
    {
        auto failed = activate(*m_activator);
        // Result 1 asks for a restart and counts as a failure, as the table above has it.
        m_manager->finish(0, 1);
        QVERIFY(failed->done);

        // After a failure the next call asks again and passes through activating.
        QSignalSpy states(m_activator.get(), &SystemExtensionActivator::stateChanged);
        auto retried = activate(*m_activator);
        QCOMPARE(m_manager->requests.size(), size_t(2));
        QCOMPARE(states.at(0).at(0).value<State>(), State::activating());
        m_manager->finish(1, 0);
        QVERIFY(retried->done && !retried->error);

        // Active: no request, no wait.
        auto again = activate(*m_activator);
        QVERIFY(again->done && !again->error);
        QCOMPARE(m_manager->requests.size(), size_t(2));
    }

    void cancelWhileApprovalPendingAndLateApproval()
    {
        auto caller = activate(*m_activator);
        m_manager->approvalNeeded(0);
        QCOMPARE(m_activator->state(), State::needsApproval());
        // Another caller joins the pending request.
        auto joined = activate(*m_activator);
        QCOMPARE(m_manager->requests.size(), size_t(1));

        // Releases both callers at once, but the request itself stays open with the manager, which
        // is why the approval below can still arrive.
        m_activator->cancel();
        QCOMPARE(m_activator->state(), State::idle());
        QVERIFY(caller->done && joined->done);
        QCOMPARE(caller->error->kind(), ActivationError::Kind::Cancelled);
        // A cancellation carries no text, unlike the failures in the table above.
        QCOMPARE(caller->error->description(), std::nullopt);

        // The user allows the extension anyway.
        m_manager->finish(0, 0);
        QCOMPARE(m_activator->state(), State::active());
        QVERIFY(flagSet());
    }

    void abandonedRequestDoesNotAnswerTheNewOne()
    {
        activate(*m_activator);
        m_activator->cancel();
        // The activator is idle again after the cancel, so this makes a second request. From here
        // on index 0 is the abandoned one and index 1 the one the caller waits for.
        auto caller = activate(*m_activator);
        QCOMPARE(m_manager->requests.size(), size_t(2));

        // The first request's late failure and approval notice belong to nobody now.
        m_manager->approvalNeeded(0);
        m_manager->fail(0, NEError {QStringLiteral("x"), 1, QStringLiteral("late")});
        QVERIFY(!caller->done);
        QCOMPARE(m_activator->state(), State::activating());
        // Its late success still records that activation once completed.
        m_manager->finish(0, 0);
        QVERIFY(flagSet());
        // The flag is set, yet the caller goes on waiting: only its own request, index 1, may
        // answer it.
        QVERIFY(!caller->done);

        m_manager->finish(1, 0);
        QVERIFY(caller->done && !caller->error);
        QCOMPARE(m_activator->state(), State::active());
    }

    void reactivatesOnlyAfterAnEarlierActivation()
    {
        // Without the stored flag nothing is asked of the system, so a first start brings no
        // request.
        m_activator->reactivateIfNeeded();
        QCOMPARE(m_manager->requests.size(), size_t(0));
        QCOMPARE(m_activator->state(), State::idle());

        UserDefaults::standard().set(QLatin1String(SystemExtensionActivator::activatedOnceKey), true);
        m_activator->reactivateIfNeeded();
        QCOMPARE(m_manager->requests.size(), size_t(1));
        const SystemExtensionProperties existing {kBundle, QStringLiteral("/old"), QStringLiteral("sha256:aa")};
        const SystemExtensionProperties replacement {kBundle, QStringLiteral("/new"), QStringLiteral("sha256:bb")};
        // Asks the delegate directly, as the manager would on finding another copy installed. The
        // two differ in path and hash, and the answer is to replace the old one.
        QCOMPARE(m_manager->delegate(0).actionForReplacingExtension(*m_manager->requests[0], existing, replacement),
                 SystemExtensionRequestDelegate::ReplacementAction::Replace);
        m_manager->finish(0, 0);
        QCOMPARE(m_activator->state(), State::active());
    }

    void destroyedActivatorReleasesItsWaiters()
    {
        auto caller = activate(*m_activator);
        // The destructor has to answer whoever still waits; otherwise their coroutines would stay
        // suspended for good. The record is shared and can be read after the activator is gone.
        m_activator.reset();
        QVERIFY(caller->done);
        QCOMPARE(caller->error->kind(), ActivationError::Kind::Cancelled);
    }

    void activatesTheSimulatedProvider()
    {
        ScopedFakeClock clock;
        // Declared before the guard and the activator. Locals are destroyed in reverse, so both
        // can still use it when they go.
        ProviderExtensionManager real;
        // The providers run detached: the ones this test started end with it, also when a check fails.
        const auto endProviders = qScopeGuard([&real] {
            for (const qint64 pid : real.startedProcesses())
                ::kill(pid_t(pid), SIGTERM);
        });
        SystemExtensionActivator activator(real);
        SystemExtensionManager::registerExecutable(kBundle, testbed::ProviderFixture::executable());
        auto caller = activate(activator);
        QElapsedTimer timer;
        timer.start();
        // Two clocks are at work. The loop is limited by real time and qWait() lets the events of
        // the real process arrive, while the fake clock moves on only through these steps of 50
        // ms.
        while (!caller->done && timer.elapsed() < testbed::kPatienceMs) {
            QTest::qWait(5);
            clock.clock.advance(50ms);
        }
        const qint64 pid = real.startedProcesses().value(kBundle);
        QVERIFY(caller->done);
        QVERIFY(!caller->error);
        QCOMPARE(activator.state(), State::active());
        QVERIFY(flagSet());
        QVERIFY(pid > 0);

        // The provider is an ordinary process that may end: the next activation starts it again.
        ::kill(pid_t(pid), SIGTERM);
        timer.restart();
        while (real.isRunning(kBundle) && timer.elapsed() < testbed::kPatienceMs)
            QTest::qWait(5);
        QVERIFY(!real.isRunning(kBundle));
        auto again = activate(activator);
        // The state was still active, but with the process gone that is not enough for an answer
        // at once. This differs from the scripted manager, where a second activate() returned
        // finished.
        QVERIFY(!again->done);
        // The timer is not restarted, so the end of the old process and the start of the new one
        // share one limit.
        while (!again->done && timer.elapsed() < testbed::kPatienceMs) {
            QTest::qWait(5);
            clock.clock.advance(50ms);
        }
        const qint64 second = real.startedProcesses().value(kBundle);
        QVERIFY(again->done && !again->error);
        QVERIFY(second > 0 && second != pid);
        QCOMPARE(activator.state(), State::active());
    }

    // ---- gated connector -------------------------------------------------------------------------

    void connectWhileActiveRunsInALaterTurn()
    {
        makeActive();
        Gate g = gate();
        Closures closures;
        connect(*g.connector, QStringLiteral("de1.example.net"), closures);
        // Even with the extension active, the controller hears nothing within the call itself.
        // This gap is what lets a disconnect in the same turn still stop the connect.
        QVERIFY(g.fake->calls.isEmpty());
        QTRY_COMPARE(g.fake->calls, QStringList {QStringLiteral("connect de1.example.net")});
        // The first of the pair is the success closure. Calling it shows that the caller's own
        // closure was handed through.
        g.fake->connects.at(0).first();
        QCOMPARE(closures.successes, 1);
        QCOMPARE(g.connector->generation(), quint64(1));
    }

    void onlyTheNewestWaitingConnectGoesThrough()
    {
        Gate g = gate();
        Closures first, second;
        connect(*g.connector, QStringLiteral("first.example.net"), first);
        // Gives the gate a turn to ask for the activation. Request 0 has to exist before the next
        // line can answer it.
        QTest::qWait(0);
        m_manager->approvalNeeded(0);
        connect(*g.connector, QStringLiteral("second.example.net"), second);
        QTest::qWait(0);
        QCOMPARE(m_manager->requests.size(), size_t(1));

        m_manager->finish(0, 0);
        QTest::qWait(0);
        QCOMPARE(g.fake->calls, QStringList {QStringLiteral("connect second.example.net")});
        // The connect that was replaced is dropped silently: neither of its closures runs, so its
        // caller must not count on an answer.
        QCOMPARE(first.successes, 0);
        QVERIFY(first.failures.isEmpty());
    }

    void disconnectSupersedesAWaitingConnect_data()
    {
        QTest::addColumn<bool>("activeBefore");
        QTest::addColumn<bool>("turnBetween");
        // The double-click case: the extension is active and the disconnect comes in the same turn.
        QTest::newRow("active, same turn") << true << false;
        QTest::newRow("approval pending") << false << true;
        QTest::newRow("approval pending, same turn") << false << false;
    }
    void disconnectSupersedesAWaitingConnect()
    {
        QFETCH(bool, activeBefore);
        QFETCH(bool, turnBetween);
        if (activeBefore)
            makeActive();
        Gate g = gate();
        Closures closures;
        connect(*g.connector, QStringLiteral("de1.example.net"), closures);
        if (turnBetween)
            QTest::qWait(0);
        bool completed = false;
        g.connector->disconnect([&completed] { completed = true; });
        // The controller hears of the disconnect at once.
        QCOMPARE(g.fake->calls, QStringList {QStringLiteral("disconnect")});
        QVERIFY(completed);

        if (!activeBefore) {
            // For the row with both calls in one turn, this is where the activation request gets
            // made. The disconnect withdraws the connect, not the activation, so there is a
            // request to approve.
            QTest::qWait(0);
            m_manager->finish(m_manager->requests.size() - 1, 0); // approved later
        }
        // Leaves time for a connect that wrongly survived to show up. The list has to hold the one
        // disconnect and nothing more.
        QTest::qWait(10);
        QCOMPARE(g.fake->calls, QStringList {QStringLiteral("disconnect")});
        QCOMPARE(closures.successes, 0);
        QVERIFY(closures.failures.isEmpty());
    }

    void activationFailureBecomesTheConnectFailure()
    {
        Gate g = gate();
        Closures closures;
        connect(*g.connector, QStringLiteral("de1.example.net"), closures);
        QTest::qWait(0);
        m_manager->finish(0, 1);
        QTest::qWait(0);
        // A failed activation ends at the gate. The controller is not called, and the caller gets
        // the activation's text through its failure closure.
        QVERIFY(g.fake->calls.isEmpty());
        QCOMPARE(closures.failures.size(), 1);
        QVERIFY(closures.failures[0]);
        QCOMPARE(closures.failures[0]->localizedDescription(), *ActivationError::needsRestart().description());
        QCOMPARE(closures.successes, 0);
    }

    void cancelledApprovalAfterDisconnectReachesNoClosure()
    {
        Gate g = gate();
        Closures closures;
        connect(*g.connector, QStringLiteral("de1.example.net"), closures);
        QTest::qWait(0);
        m_manager->approvalNeeded(0);
        // The approval panel's cancel: the model disconnects first, then the activator gives up.
        g.connector->disconnect([] { });
        m_activator->cancel();
        QTest::qWait(0);
        QVERIFY(closures.failures.isEmpty());
        QCOMPARE(g.fake->calls, QStringList {QStringLiteral("disconnect")});
    }

    void everythingElsePassesThrough()
    {
        Gate g = gate();
        SystemExtensionGatedConnector& c = *g.connector;
        QCOMPARE(c.status(), VPNConnectionStatus::connecting);
        QCOMPARE(c.stateVpnOnDemand(), std::optional<bool>(true));
        std::optional<bool> changed;
        c.changeVpnOnDemand([&changed](bool value) { changed = value; });
        // The fake starts with on demand switched on, so one change yields false, first through
        // the completion and then through the getter.
        QCOMPARE(changed, std::optional<bool>(false));
        QCOMPARE(c.stateVpnOnDemand(), std::optional<bool>(false));
        const auto address = await(c.fetchServerAddress());
        QVERIFY(!address.ok());
        QCOMPARE(address.error().description, QStringLiteral("unreadable"));
        QCOMPARE(await(c.prepareEndpointRetry(server(QStringLiteral("retry.example.net")))), true);
        QCOMPARE(await(c.prepareEndpointRetry(server(QStringLiteral("de1.example.net")))), false);
        QCOMPARE(await(c.lastHandshake()), TunnelHandshake::at(1234.5));
        const auto traffic = await(c.traffic());
        QVERIFY(traffic && traffic->received == 7 && traffic->sent == 9);
        QCOMPARE(c.connectedDate(), g.fake->connectedDate());
        QCOMPARE(c.lastFailure(), g.fake->lastFailure());
        QCOMPARE(c.lastRepair(), std::optional<ProfileRepairStep>(ProfileRepairStep::recreate));
        QCOMPARE(c.asksToAddProfile(), true);
        // None of these waits for the extension.
        QCOMPARE(m_manager->requests.size(), size_t(0));
    }
};

QTEST_MAIN(TestExtensionActivation)
#include "tst_extension_activation.moc"
