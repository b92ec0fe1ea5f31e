/*
 * Runs MenuExtras through two groups of tests, traffic sampling and plan lookup. The traffic tests
 * give the model a scripted connector and move a fake clock by hand, so readings fall due at exact
 * moments and the histories can be compared to the byte. A change of connection takes two steps in
 * order: set the connector's status, then post the notification that tells the model. The plan
 * tests run in real time against a local service, signing in to fixture accounts and counting the
 * status requests that arrive. The groups run one after the other in a single process.
 */
#include <QtTest>

#include "AnalyticsManagerSpy.h"
#include "app/MenuExtras.h"
#include "tunnel/VPNConnecting.h"

#include "platform/Clock.h"
#include "platform/NetworkExtension.h"
#include "platform/NotificationCenter.h"
#include "support/AccountSandbox.h"

#include <limits>

using namespace std::chrono_literals;

namespace {

// A connector whose status and counters the test sets; a query can take time on the fake clock.
class ScriptedConnector final : public VPNConnecting {
public:
    VPNConnectionStatus current = VPNConnectionStatus::disconnected;
    // Left empty, a query is still counted and answered, but with no reading.
    std::optional<TunnelTraffic> counters;
    std::chrono::milliseconds answerDelay {0};
    int queries = 0;

    VPNConnectionStatus status() const override { return current; }
    // Calls neither callback: a test changes the connection by setting current and posting the
    // notification itself.
    void connect(std::shared_ptr<const Server>, Success, Failure) override {}
    void disconnect(std::function<void()> completion) override { completion(); }
    void changeVpnOnDemand(std::function<void(bool)> completion) override { completion(false); }
    std::optional<bool> stateVpnOnDemand() override { return false; }
    QCoro::Task<Result<std::optional<QString>>> fetchServerAddress() override
    {
        co_return Result<std::optional<QString>>(std::nullopt);
    }
    QCoro::Task<std::optional<TunnelTraffic>> traffic() override
    {
        // Counted before the wait, so this is the number of queries sent out, answered or not.
        ++queries;
        if (answerDelay.count() > 0)
            co_await platform::Clock::shared().sleep(answerDelay);
        // Read after the wait, so the answer carries the counters as they stand when it arrives,
        // not when it was asked for.
        co_return counters;
    }
};

void postStatusChange()
{
    // The post carries no status, so current must be set before this is called.
    platform::NotificationCenter::defaultCenter().post(QLatin1String(platform::NEVPNStatusDidChangeNotification));
    // The model takes the notification on its own thread's queue.
    QCoreApplication::sendPostedEvents();
}

// Keeps the order of the samples and leaves out their times, so a test can compare plain readings.
QList<qint64> bytes(const TrafficHistory& history)
{
    QList<qint64> out;
    for (const auto& sample : history.samples())
        out << sample.bytes;
    return out;
}

} // namespace

class TestMenuExtras : public QObject {
    Q_OBJECT

    std::unique_ptr<testbed::TestHome> m_home;
    std::unique_ptr<platform::ScopedFakeClock> m_clock;
    ScriptedConnector m_connector;
    std::shared_ptr<analytics::AnalyticsManagerSpy> m_analytics;
    // The model reads this through the check set in makeModel. Flipping it tells the model
    // nothing; a test calls activityChanged() for that.
    bool m_active = true;

    std::unique_ptr<MenuExtras> makeModel(bool isStub = false)
    {
        // The model works on the fixture's own connector, which lets a test change status and
        // counters after the model is built.
        auto model = std::make_unique<MenuExtras>(m_connector, isStub, m_analytics);
        model->setActiveCheck([this] { return m_active; });
        return model;
    }
    void advance(std::chrono::milliseconds by) { m_clock->clock.advance(by); }

private Q_SLOTS:
    void init()
    {
        m_home = std::make_unique<testbed::TestHome>();
        m_clock = std::make_unique<platform::ScopedFakeClock>();
        // Also puts the query count back to zero, which the exact counts in the tests rely on.
        m_connector = ScriptedConnector();
        m_analytics = std::make_shared<analytics::AnalyticsManagerSpy>();
        m_active = true;
    }
    void cleanup()
    {
        m_analytics.reset();
        m_clock.reset();
        m_home.reset();
    }

    // The facade it is given lives as long as the model, whoever else lets go of it.
    void holdsTheAnalyticsFacadeForItsLifetime()
    {
        auto model = makeModel();
        // A weak pointer watches the facade without owning it, so after the reset below the
        // model's share is what keeps it alive.
        const std::weak_ptr<analytics::AnalyticsManagerSpy> facade = m_analytics;
        m_analytics.reset();
        QVERIFY(!facade.expired());
        QCOMPARE(model->analytics().get(), facade.lock().get());
        model.reset();
        QVERIFY(facade.expired());
    }

    void watchStartsAtOnceWhenAlreadyConnected()
    {
        m_connector.current = VPNConnectionStatus::connected;
        m_connector.counters = TunnelTraffic(1000, 100);
        auto model = makeModel();
        QVERIFY(model->isWatching());
        // A step of zero runs what is already due without moving time: the first reading, at 0 s.
        advance(0ms);
        QCOMPARE(m_connector.queries, 1);
        m_connector.counters = TunnelTraffic(5000, 300);
        advance(2s);
        QCOMPARE(bytes(model->download()), (QList<qint64> {1000, 5000}));
        QCOMPARE(bytes(model->upload()), (QList<qint64> {100, 300}));
        QCOMPARE(model->download().samples().at(1).time - model->download().samples().at(0).time, 2.0);
        // (5000 - 1000) bytes over 2 s gives 2000 per second.
        QCOMPARE(model->download().rate(10), 2000.0);
        // The session is the latest pair of counters as reported, not the growth since the watch
        // began, which would be 4000 and 200.
        QCOMPARE(model->session(), TunnelTraffic(5000, 300));
        const QDateTime now = platform::Clock::shared().now();
        QCOMPARE(model->download().samples().last().time, referenceSeconds(now));
    }

    void disconnectEmptiesEverythingAndReconnectStartsAfresh()
    {
        m_connector.current = VPNConnectionStatus::connected;
        m_connector.counters = TunnelTraffic(1000, 100);
        auto model = makeModel();
        advance(4s);
        // Readings at 0, 2 and 4 s.
        QCOMPARE(model->download().samples().size(), 3);
        m_active = false; // emptied even while the app is in the background
        m_connector.current = VPNConnectionStatus::disconnected;
        QSignalSpy changed(model.get(), &MenuExtras::trafficChanged);
        postStatusChange();
        QVERIFY(!model->isWatching());
        QVERIFY(model->download().isEmpty() && model->upload().isEmpty());
        QCOMPARE(model->session(), std::nullopt);
        QCOMPARE(changed.count(), 1);
        advance(10s);
        // Still the three from before the disconnect; a watch left running would have added five
        // in these 10 s.
        QCOMPARE(m_connector.queries, 3);

        m_active = true;
        m_connector.current = VPNConnectionStatus::connected;
        m_connector.counters = TunnelTraffic(20, 2);
        postStatusChange();
        advance(0ms);
        // A sample left over from the first connection would stand ahead of the 20.
        QCOMPARE(bytes(model->download()), QList<qint64> {20});
    }

    void repeatedNotificationsStartNoSecondWatch()
    {
        m_connector.current = VPNConnectionStatus::connected;
        m_connector.counters = TunnelTraffic(1, 1);
        auto model = makeModel();
        // The constructor has already started the watch, so a notification that started another
        // would raise the count below.
        for (int i = 0; i < 3; ++i)
            postStatusChange();
        advance(6s);
        QCOMPARE(m_connector.queries, 4); // at 0, 2, 4 and 6 s
    }

    void inactiveAppKeepsItsSamplesUntilActiveAgain()
    {
        m_connector.current = VPNConnectionStatus::connected;
        m_connector.counters = TunnelTraffic(100, 10);
        auto model = makeModel();
        advance(2s);
        // A copy, so the comparison after the 600 s is with the history as it was and not with
        // itself.
        const TrafficHistory before = model->download();
        QCOMPARE(before.samples().size(), 2);
        m_active = false;
        advance(600s);
        QCOMPARE(m_connector.queries, 2);
        QCOMPARE(model->download(), before);
        QCOMPARE(m_clock->clock.nextDueInMs(), -1); // in the background nothing waits to wake the process
        model->activityChanged();
        QCOMPARE(m_clock->clock.nextDueInMs(), -1);
        m_active = true;
        m_connector.counters = TunnelTraffic(900, 90);
        model->activityChanged();
        // Samples were taken at 0 and 2 s, and this one at 602 s. The one from 0 s goes; the one
        // from 2 s stays although it is just as far outside the window, so the new reading has a
        // predecessor.
        advance(0ms);
        // The first reading back, at once, trims what fell out of the window; the reading before it stays.
        QCOMPARE(bytes(model->download()), (QList<qint64> {100, 900}));
        advance(2s);
        QCOMPARE(m_connector.queries, 4); // and every interval again from there
    }

    void missingCountersPublishNothing()
    {
        m_connector.current = VPNConnectionStatus::connected;
        auto model = makeModel();
        QSignalSpy changed(model.get(), &MenuExtras::trafficChanged);
        advance(4s);
        // An empty answer does not end the watch: it asks again at 2 and 4 s.
        QCOMPARE(m_connector.queries, 3);
        QCOMPARE(changed.count(), 0);
        QCOMPARE(model->session(), std::nullopt);
    }

    void answerArrivingAfterDisconnectIsDropped()
    {
        m_connector.current = VPNConnectionStatus::connected;
        m_connector.counters = TunnelTraffic(100, 10);
        m_connector.answerDelay = 1s;
        auto model = makeModel();
        advance(500ms); // the query is out
        m_connector.current = VPNConnectionStatus::disconnected;
        postStatusChange();
        m_connector.current = VPNConnectionStatus::connected;
        postStatusChange(); // a new watch, whose own query is out too
        // Now at 1.1 s. The first query, sent at 0 s, was answered at 1 s; the second, sent at 0.5
        // s, is due at 1.5 s. The status is connected again when the old answer comes, so checking
        // the status alone would let it in.
        advance(600ms);
        QVERIFY(model->download().isEmpty()); // the old watch's answer came and was dropped
        advance(1s);
        QCOMPARE(bytes(model->download()), QList<qint64> {100});
    }

    void modelGoneWhileQueryIsOutIsHarmless()
    {
        m_connector.current = VPNConnectionStatus::connected;
        m_connector.counters = TunnelTraffic(100, 10);
        m_connector.answerDelay = 1s;
        auto model = makeModel();
        advance(500ms);
        model.reset();
        // The connector outlives the model, so its pending query still finishes at 1 s, with no
        // model left to take the answer.
        advance(10s);
        QCOMPARE(m_connector.queries, 1);
    }

    // The tunnel restarts mid-connection: its counters start again from zero.
    void counterResetRestartsTheHistory()
    {
        m_connector.current = VPNConnectionStatus::connected;
        // The highest possible reading makes the drop to zero as large as it can be.
        m_connector.counters = TunnelTraffic(std::numeric_limits<qint64>::max(), 5000);
        auto model = makeModel();
        advance(2s);
        m_connector.counters = TunnelTraffic(0, 0);
        advance(2s);
        // The lower reading replaces the history instead of joining it; a difference across the
        // drop would be a huge negative rate. One sample alone gives a rate of 0.
        QCOMPARE(bytes(model->download()), QList<qint64> {0});
        QCOMPARE(model->download().rate(10), 0.0);
        m_connector.counters = TunnelTraffic(4000, 400);
        advance(2s);
        // From 0 to 4000 in 2 s; upload likewise, 400 over 2 s.
        QCOMPARE(model->download().rate(10), 2000.0);
        QCOMPARE(model->upload().rate(10), 200.0);
        for (const auto& point : model->download().rateSeries())
            QVERIFY(point.rate >= 0);
    }
};

// The plan half runs against the service stand-in.
class TestMenuPlan : public QObject {
    Q_OBJECT

    testbed::ServiceFixture m_service;
    std::unique_ptr<AccountSandbox> m_sandbox;
    ScriptedConnector m_connector;
    const std::shared_ptr<analytics::AnalyticsManagerSpy> m_analytics = std::make_shared<analytics::AnalyticsManagerSpy>();

    void signIn(const QString& username) { QVERIFY(AccountSandbox::signIn(username)); }
    // Counts from the start of the current test, since init() resets the service.
    int statusRequests() const { return m_service.requests(QStringLiteral("/status/v3/")).size(); }
    // The next status request gets this answer; later ones the service's own.
    void answerNextStatus(testbed::EndpointOverride answer)
    {
        answer.times = 1;
        m_service.overrideEndpoint(QStringLiteral("/status/v3/"), answer);
    }

private Q_SLOTS:
    void initTestCase() { QVERIFY2(m_service.isRunning(), qPrintable(m_service.startError())); }
    void init()
    {
        m_sandbox = std::make_unique<AccountSandbox>();
        m_service.reset();
    }
    void cleanup()
    {
        TESTBED_VERIFY_SERVICE_CLEAN(m_service);
        m_sandbox.reset();
    }

    void planIsAskedOncePerSignIn()
    {
        MenuExtras model(m_connector, false, m_analytics);
        model.requestPlan(); // signed out: nothing is sent
        // A call while signed out must not count as asked, or the request after sign-in would be
        // held back.
        QVERIFY(!model.planRequested());
        signIn(QStringLiteral("alice@example.com"));
        QSignalSpy changed(&model, &MenuExtras::planChanged);
        model.requestPlan();
        model.requestPlan(); // the menu shown again while the first request is out
        QVERIFY(changed.wait(testbed::kPatienceMs));
        QCOMPARE(model.plan()->isTrial, false);
        QCOMPARE(model.plan()->cycle, SubscriptionCycle::monthly);
        QCOMPARE(model.plan()->expiration, QDateTime(QDate(2026, 12, 31), QTime(0, 0), Qt::LocalTime));
        model.requestPlan();
        QCOMPARE(statusRequests(), 1);

        // Sign-out, then another account: its own plan is asked for.
        model.resetPlan();
        // The reset clears the plan and also the mark that it was asked for, so the next
        // requestPlan() sends again.
        QCOMPARE(model.plan(), std::nullopt);
        signIn(QStringLiteral("twofa@example.com"));
        model.requestPlan();
        // wait() looks for a signal emitted after it is called, so earlier ones in the spy do not
        // satisfy it.
        QVERIFY(changed.wait(testbed::kPatienceMs));
        QCOMPARE(model.plan()->cycle, SubscriptionCycle::annual);
        QCOMPARE(statusRequests(), 2);
    }

    void trialAccountShowsATrialUntilItsEnd()
    {
        signIn(QStringLiteral("trial@example.com"));
        MenuExtras model(m_connector, false, m_analytics);
        QSignalSpy changed(&model, &MenuExtras::planChanged);
        model.requestPlan();
        QVERIFY(changed.wait(testbed::kPatienceMs));
        // The fixture's subscription text names a year; a trial still has no cycle.
        QCOMPARE(model.plan(), (PlanInfo {true, std::nullopt, QDateTime(QDate(2027, 1, 31), QTime(0, 0), Qt::LocalTime)}));
        QCOMPARE(planTitleKey(model.plan()), QStringLiteral("menuPlanTrial"));
        // A successful answer keeps the mark set, which is what stops the second request; a failed
        // one clears it.
        QVERIFY(model.planRequested());
        model.requestPlan();
        QCOMPARE(statusRequests(), 1);
    }

    void stubModelNeverAsks()
    {
        signIn(QStringLiteral("alice@example.com"));
        MenuExtras model(m_connector, true, m_analytics);
        for (int i = 0; i < 3; ++i)
            model.requestPlan();
        // Gives a wrongly sent request time to reach the service before the count is taken.
        QTest::qWait(100);
        QCOMPARE(statusRequests(), 0);
        QVERIFY(!model.planRequested());
    }

    void failedAnswerLetsTheNextShowingAskAgain()
    {
        signIn(QStringLiteral("alice@example.com"));
        answerNextStatus(testbed::EndpointOverride::reply(500, "oops"));
        MenuExtras model(m_connector, false, m_analytics);
        model.requestPlan();
        QVERIFY(model.planRequested());
        // The mark is set as soon as the request goes out and drops when the 500 arrives, with no
        // plan stored.
        QTRY_VERIFY(!model.planRequested());
        QCOMPARE(model.plan(), std::nullopt);
        model.requestPlan();
        QTRY_VERIFY(model.plan());
        QCOMPARE(statusRequests(), 2);
    }

    void replyForAModelThatIsGoneIsDropped()
    {
        signIn(QStringLiteral("alice@example.com"));
        answerNextStatus(testbed::EndpointOverride::delayed(300));
        {
            MenuExtras model(m_connector, false, m_analytics);
            model.requestPlan();
            // The request must have reached the service before the model is destroyed, or there
            // would be no late reply to test.
            QTRY_COMPARE(statusRequests(), 1);
        }
        QTest::qWait(600); // the reply arrives for nobody
        MenuExtras next(m_connector, false, m_analytics);
        next.requestPlan();
        QTRY_VERIFY(next.plan());
        QCOMPARE(next.plan()->cycle, SubscriptionCycle::monthly);
    }

    void replyForTheSignedOutAccountIsDropped()
    {
        signIn(QStringLiteral("alice@example.com"));
        answerNextStatus(testbed::EndpointOverride::delayed(400));
        MenuExtras model(m_connector, false, m_analytics);
        model.requestPlan();
        // Waiting here also makes sure alice's request uses up the one delayed answer, so the next
        // account's request gets the service's own.
        QTRY_COMPARE(statusRequests(), 1);
        model.resetPlan();
        signIn(QStringLiteral("twofa@example.com"));
        model.requestPlan();
        QTRY_VERIFY(model.plan());
        QTest::qWait(700); // alice's late reply arrives meanwhile
        // Monthly here would mean alice's reply had overwritten the plan of the account now signed
        // in.
        QCOMPARE(model.plan()->cycle, SubscriptionCycle::annual);
        QCOMPARE(statusRequests(), 2);
    }
};

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    int status = 0;
    {
        TestMenuExtras traffic;
        // qExec returns nonzero on failure, and OR-ing the results keeps a failure here from being
        // hidden by a clean second run. The block destroys this object before the service fixture
        // of the next one is built.
        status |= QTest::qExec(&traffic, argc, argv);
    }
    {
        TestMenuPlan plan;
        status |= QTest::qExec(&plan, argc, argv);
    }
    return status;
}

#include "tst_menuextras.moc"
