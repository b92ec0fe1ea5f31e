#include <QtTest>

#include "breach/BreachScannerStore.h"
#include "settings/EnvironmentController.h"
#include "settings/KeyChainController.h"
#include "ultra/UltraAccount.h"

#include "AnalyticsManagerSpy.h"
#include "platform/Clock.h"
#include "platform/Keychain.h"
#include "platform/UserDefaults.h"
#include "support/ServiceFixture.h"
#include "support/TestHome.h"

#include <qcoro/qcorotask.h>

using namespace std::chrono_literals;
using testbed::EndpointOverride;
using Kind = BreachScannerError::Kind;

// QtTest can carry these types in data columns and hand them to QFETCH only when they are known
// metatypes. The macro has to stand at global scope, outside the anonymous namespace.
Q_DECLARE_METATYPE(BreachScannerError)
Q_DECLARE_METATYPE(EndpointOverride)

namespace {

// Runs the event loop until the call has its result.
BreachScannerResult awaitResult(QCoro::Task<BreachScannerResult> task)
{
    // Empty until the task has finished, which lets the code below tell a result that is already
    // there from one still to come.
    std::optional<BreachScannerResult> out;
    QEventLoop loop;
    // The lambda is a named local because its coroutine reaches the captures through the lambda
    // object. A temporary would be gone by the time the coroutine resumes after the await.
    auto runner = [&]() -> QCoro::Task<> {
        out.emplace(co_await std::move(task));
        loop.quit();
    };
    auto running = runner();
    // A call that needs no network, such as one made while signed out, can finish inside runner().
    // The quit() has then already happened without effect, and entering the loop would hang for
    // good.
    if (!out)
        loop.exec();
    return std::move(*out);
}

} // namespace

// The scanner's service and store against the service stand-in; polling runs on the fake clock.
class TestBreachScanner : public QObject {
    Q_OBJECT

    testbed::ServiceFixture m_service;
    std::unique_ptr<testbed::TestHome> m_home;
    // The shared keychain is a plain pointer to this object, so the object must live until
    // cleanup() has cleared that pointer.
    std::unique_ptr<platform::InMemoryKeychain> m_keychain;
    std::unique_ptr<platform::ScopedFakeClock> m_clock;
    std::shared_ptr<analytics::AnalyticsManagerSpy> m_analytics;

    // Signing in takes both halves, a username in the settings and a password stored under it;
    // with one alone the service answers notSignedIn. A QVERIFY that fails in here leaves only
    // this helper, and the calling test runs on.
    void signIn(const QString& username)
    {
        EnvironmentController::setUsername(username);
        QVERIFY(KeyChainController::setPassword(
            testbed::ServiceFixture::fixtureAccount(username).value(QStringLiteral("password")).toString(), username));
    }
    // Each store gets a service of its own but reports to the spy of the current test, so the
    // events of all stores in one test add up in m_analytics.
    std::unique_ptr<BreachScannerStore> makeStore()
    {
        return std::make_unique<BreachScannerStore>(std::make_shared<VPNAPIBreachService>(), m_analytics);
    }
    // Counts requests to exactly this path. A request to "/dbs/breaches/check/" does not count
    // towards "/dbs/breaches/", which is what lets the polling tests tell the check from the list
    // fetches that follow.
    int requests(const char* path) const { return int(m_service.requests(QLatin1String(path)).size()); }

private Q_SLOTS:
    void initTestCase() { QVERIFY2(m_service.isRunning(), qPrintable(m_service.startError())); }
    void init()
    {
        m_home = std::make_unique<testbed::TestHome>();
        m_keychain = std::make_unique<platform::InMemoryKeychain>();
        platform::Keychain::setShared(m_keychain.get());
        platform::UserDefaults::resetForTesting();
        EnvironmentController::resetForTesting();
        // The fake clock must be in place before a test makes its store, as the store's polling
        // waits are driven from it.
        m_clock = std::make_unique<platform::ScopedFakeClock>();
        m_analytics = std::make_shared<analytics::AnalyticsManagerSpy>();
        m_service.reset();
    }
    void cleanup()
    {
        TESTBED_VERIFY_SERVICE_CLEAN(m_service);
        m_clock.reset();
        EnvironmentController::resetForTesting();
        platform::UserDefaults::resetForTesting();
        // The shared pointer is cleared before the keychain behind it is destroyed, so it never
        // dangles between tests.
        platform::Keychain::setShared(nullptr);
        m_keychain.reset();
        m_home.reset();
    }

    // Covers three ways of being signed out: no username at all, a username without a password,
    // and a store whose username is taken away after it was made. The closing count takes in all
    // paths, so an attempt on an unexpected endpoint would show as well.
    void signedOutSendsNothing()
    {
        VPNAPIBreachService service;
        QCOMPARE(awaitResult(service.list()).error(), BreachScannerError::of(Kind::notSignedIn));
        EnvironmentController::setUsername(QStringLiteral("alice@example.com")); // no password stored
        QCOMPARE(awaitResult(service.addEmail("x@y.test")).error(), BreachScannerError::of(Kind::notSignedIn));
        auto store = makeStore();
        EnvironmentController::setUsername(std::nullopt);
        QCoro::waitFor(store->load());
        QVERIFY(!store->report() && !store->isLoading());
        QCOMPARE(m_service.requests().size(), 0);
    }

    void callsCarryTheTypedPasswordAndNeverLogIt()
    {
        signIn(QStringLiteral("alice@example.com"));
        const QString password = KeyChainController::passwordText(QStringLiteral("alice@example.com")).value();
        // Static because a message handler is a plain function pointer: the lambda may not
        // capture, yet it can still reach a static local. It is cleared since its contents outlive
        // a single run.
        static QStringList logged;
        logged.clear();
        const auto previous = qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& text) { logged << text; });
        VPNAPIBreachService service;
        QVERIFY(awaitResult(service.settings(true, std::nullopt)));
        QVERIFY(awaitResult(service.ack(true, std::nullopt, std::nullopt)));
        qInstallMessageHandler(previous);
        const QJsonObject settings = m_service.requests("/dbs/breaches/settings/").at(0).json();
        QCOMPARE(settings.value("password").toString(), password);
        QCOMPARE(settings.value("username").toString(), QStringLiteral("alice@example.com"));
        // An argument passed as nullopt is left out of the body altogether. "Leave unchanged" thus
        // stays distinct from an explicit false or an empty list.
        QVERIFY(settings.contains("enabled") && !settings.contains("email_alerts") && !settings.contains("emails"));
        const QJsonObject ack = m_service.requests("/dbs/breaches/ack/").at(0).json();
        // Without a breach name the acknowledgement covers everything, which is sent as "all":
        // true with neither name nor email.
        QVERIFY(ack.value("ack").toBool() && ack.value("all").toBool() && !ack.contains("name") && !ack.contains("email"));
        QCOMPARE(ack.value("emails").toInt(), 1);
        for (const QString& line : logged)
            QVERIFY(!line.contains(password));
    }

    // The endpoint decides how a failure reads. A 429 from check becomes tooSoon, a failed or
    // unreadable list becomes unknown, and a failed address call becomes refused with a code and
    // perhaps a retry time.
    void replyMapping_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<EndpointOverride>("reply");
        QTest::addColumn<BreachScannerError>("error");
        // The same moment as the date strings in the replies below, so a row passes only if the
        // text is read as UTC.
        const QDateTime at(QDate(2026, 1, 1), QTime(13, 0), Qt::UTC);
        QTest::newRow("429 with date") << "/dbs/breaches/check/" << EndpointOverride::json(429, {{"can_check_at", "2026-01-01T13:00:00Z"}})
                                       << BreachScannerError::tooSoon(at);
        // An empty date counts as no date: the refusal stands, and the time is left open.
        QTest::newRow("429 empty date") << "/dbs/breaches/check/" << EndpointOverride::json(429, {{"can_check_at", ""}})
                                        << BreachScannerError::tooSoon(std::nullopt);
        QTest::newRow("429 no body") << "/dbs/breaches/check/" << EndpointOverride::reply(429, {}) << BreachScannerError::tooSoon(std::nullopt);
        QTest::newRow("500 list") << "/dbs/breaches/" << EndpointOverride::json(500, {{"code", "x"}}) << BreachScannerError::of(Kind::unknown);
        QTest::newRow("200 list unreadable") << "/dbs/breaches/" << EndpointOverride::reply(200, "{}") << BreachScannerError::of(Kind::unknown);
        // The first breach has a name and the second has none. One bad entry fails the whole list;
        // it is not skipped to return a shorter one.
        QTest::newRow("200 list with a bad breach")
            << "/dbs/breaches/"
            << EndpointOverride::json(200, {{"eligible", true}, {"watch", QJsonObject {{"enabled", true}}},
                                            {"breaches", QJsonArray {QJsonObject {{"name", "A"}}, QJsonObject {{"pwn_count", 3}}}}})
            << BreachScannerError::of(Kind::unknown);
        QTest::newRow("no answer") << "/dbs/breaches/check/" << EndpointOverride::closed() << BreachScannerError::of(Kind::noConnection);
        // When the body gives no usable code, the status supplies one: 404 gives "off", 503 gives
        // "unavailable", and 409 with unreadable text gives "unknown". A code in the body, as in
        // the "limit" row, is passed on as it is.
        QTest::newRow("404 add") << "/dbs/breaches/emails/" << EndpointOverride::reply(404, {}) << BreachScannerError::refused("off", std::nullopt);
        QTest::newRow("409 add") << "/dbs/breaches/emails/" << EndpointOverride::reply(409, "oops") << BreachScannerError::refused("unknown", std::nullopt);
        QTest::newRow("503 add") << "/dbs/breaches/emails/" << EndpointOverride::reply(503, {}) << BreachScannerError::refused("unavailable", std::nullopt);
        QTest::newRow("limit") << "/dbs/breaches/emails/" << EndpointOverride::json(400, {{"code", "limit"}}) << BreachScannerError::refused("limit", std::nullopt);
        // The two parts are read independently: a missing code becomes "unknown" while the retry
        // time is still kept.
        QTest::newRow("retry without code") << "/dbs/breaches/emails/" << EndpointOverride::json(429, {{"retry_at", "2026-01-01T13:00:00Z"}})
                                            << BreachScannerError::refused("unknown", at);
    }
    void replyMapping()
    {
        QFETCH(QString, path);
        QFETCH(EndpointOverride, reply);
        QFETCH(BreachScannerError, error);
        signIn(QStringLiteral("alice@example.com"));
        m_service.overrideEndpoint(path, reply);
        VPNAPIBreachService service;
        // The path's ending picks the call that goes to the overridden endpoint. "/dbs/breaches/"
        // matches neither ending and falls through to list(), so a row for a new endpoint needs a
        // branch here.
        const BreachScannerResult result = awaitResult(path.endsWith("emails/") ? service.addEmail("new@x.test")
                                                          : path.endsWith("check/") ? service.check() : service.list());
        QVERIFY(!result);
        QCOMPARE(result.error(), error);
    }

    void badBreachKeepsThePreviousReport()
    {
        signIn(QStringLiteral("alice@example.com"));
        auto store = makeStore();
        QCoro::waitFor(store->load());
        // A copy, not a reference, so that the comparison after the second load is made against
        // the old contents.
        const std::optional<BreachReport> before = store->report();
        QVERIFY(before);
        m_service.overrideEndpoint("/dbs/breaches/", EndpointOverride::json(200, {{"eligible", true}, {"watch", QJsonObject {}},
                                                                                  {"breaches", QJsonArray {QJsonObject {}}}}));
        QCoro::waitFor(store->load());
        QCOMPARE(store->report(), before);
        QCOMPARE(store->lastError(), BreachScannerError::of(Kind::unknown));
    }

    // A 200 without a readable body still means the check was accepted, so the service gets the
    // report with one list request and returns that in place of an error.
    void unreadableSuccessFetchesTheList()
    {
        signIn(QStringLiteral("alice@example.com"));
        m_service.overrideEndpoint("/dbs/breaches/check/", EndpointOverride::reply(200, {}));
        VPNAPIBreachService service;
        const BreachScannerResult result = awaitResult(service.check());
        QVERIFY(result);
        QCOMPARE(result.value().emails.size(), 2);
        QCOMPARE(requests("/dbs/breaches/"), 1);
    }

    void checkPollsUntilTheFindingsArrive()
    {
        signIn(QStringLiteral("alice@example.com"));
        auto store = makeStore();
        QCoro::waitFor(store->checkNow());
        QVERIFY(store->report()->watch.pending);
        QVERIFY(store->isPolling());
        QCOMPARE(store->report()->state(), BreachReport::State::checking);
        // The poll interval is five seconds. At 4.9 s nothing may have been sent, and the
        // remaining 100 ms brings the first list request.
        m_clock->clock.advance(4900ms);
        QCOMPARE(requests("/dbs/breaches/"), 0);
        m_clock->clock.advance(100ms);
        QTRY_COMPARE(requests("/dbs/breaches/"), 1);
        QTRY_VERIFY(m_clock->clock.pendingCount() > 0); // the next wait started after the reply
        QVERIFY(store->report()->watch.pending);
        // Only a wait that is already registered can be ended by advancing the clock, hence the
        // pendingCount() check before this step. The second reply carries the findings and ends
        // the polling.
        m_clock->clock.advance(5s);
        QTRY_VERIFY(!store->isPolling());
        QCOMPARE(requests("/dbs/breaches/"), 2);
        const BreachReport& report = *store->report();
        QCOMPARE(report.state(), BreachReport::State::toReview);
        QCOMPARE(report.breaches.size(), 2); // the two copies of one breach merged
        QCOMPARE(report.breaches.at(0).emails, (QStringList {"alice@example.com", "alice.work@example.com"}));
        QCOMPARE(store->unreviewedCount(), 2);
        // February has no 30th, so no month can be formed from this date, and the text comes back
        // unchanged.
        QCOMPARE(BreachReport::breachMonthText(report.breaches.at(1).breachDate), QStringLiteral("2016-02-30"));
        // Time for six more intervals, yet the count stays at two: polling has really stopped and
        // is not just between waits.
        m_clock->clock.advance(30s);
        QCOMPARE(requests("/dbs/breaches/"), 2);
    }

    void signOutDropsRepliesStillOnTheirWay()
    {
        signIn(QStringLiteral("alice@example.com"));
        auto store = makeStore();
        m_service.overrideEndpoint("/dbs/breaches/", EndpointOverride::delayed(300));
        // The task is started but not awaited, so the sign-out below falls between the request and
        // its delayed reply.
        auto load = store->load();
        QVERIFY(store->isLoading());
        store->reset();
        EnvironmentController::setUsername(std::nullopt);
        // The load is still run to its end after the reset. Its late reply must leave neither a
        // report nor a loading state behind.
        QCoro::waitFor(std::move(load));
        QVERIFY(!store->report());
        QVERIFY(!store->isLoading());

        // A poll whose request is out when the user signs out.
        m_service.clearOverride("/dbs/breaches/");
        signIn(QStringLiteral("alice@example.com"));
        QCoro::waitFor(store->checkNow());
        QVERIFY(store->isPolling());
        m_service.overrideEndpoint("/dbs/breaches/", EndpointOverride::delayed(300));
        m_clock->clock.advance(5s);
        // One request came from the load above and the second from this poll. Seeing it arrive
        // proves that the poll is waiting for its reply when reset() is called.
        QTRY_COMPARE(requests("/dbs/breaches/"), 2);
        store->reset();
        // Real time, not fake: the delayed reply needs a running event loop to arrive, and only
        // after that do the checks below prove it was dropped.
        QTest::qWait(600);
        QVERIFY(!store->report() && !store->isPolling() && !store->lastError());
    }

    void tooSoonWaitsAnHourAndReloads()
    {
        signIn(QStringLiteral("alice@example.com"));
        auto store = makeStore();
        m_service.overrideEndpoint("/dbs/breaches/check/", EndpointOverride::reply(429, {}));
        QCoro::waitFor(store->checkNow());
        // The 429 has no body and so gives no time; the store then assumes one hour from now. The
        // fake clock stands still during the call, so the comparison can be exact.
        QCOMPARE(store->refusedUntil(), m_clock->clock.now().addSecs(3600));
        // Being too early is kept as a waiting time, not as an error, and the list is fetched once
        // so that a report is still at hand.
        QVERIFY(!store->lastError());
        QCOMPARE(requests("/dbs/breaches/"), 1);
        QCOMPARE(store->nextCheckDate(), store->refusedUntil());
        // Two hours on, the one-hour refusal lies in the past and no longer counts as a next check
        // date.
        m_clock->clock.advance(2h);
        QVERIFY(!store->nextCheckDate());
    }

    void settingsAndAddresses()
    {
        signIn(QStringLiteral("alice@example.com"));
        auto store = makeStore();
        m_service.overrideEndpoint("/dbs/breaches/settings/", EndpointOverride::reply(500, {}));
        QCoro::waitFor(store->setEnabled(false));
        QCOMPARE(store->lastError(), BreachScannerError::of(Kind::unknown));
        // A change the service turned down is not reported to analytics. The single event counted
        // further down therefore belongs to the call that succeeded.
        QVERIFY(m_analytics->events().empty());
        m_service.clearOverride("/dbs/breaches/settings/");
        // Set to true first, so that finding it false afterwards shows that setEnabled() wrote the
        // setting.
        EnvironmentController::setIsDBSActive(true);
        QCoro::waitFor(store->setEnabled(false));
        QVERIFY(!store->lastError());
        QVERIFY(!EnvironmentController::isDBSActive());
        QCOMPARE(m_analytics->events().size(), size_t(1));

        QCoro::waitFor(store->load());
        // Address calls return an optional error, so an empty result means success. The report
        // already holds the new address, going from two to three, without the test loading again.
        QVERIFY(!QCoro::waitFor(store->addEmail("third@example.com")));
        QCOMPARE(store->report()->emails.size(), 3);
        QCOMPARE(store->report()->emails.last().phase().kind, BreachReport::Address::Phase::Kind::waiting);
        const auto limit = QCoro::waitFor(store->addEmail("fourth@example.com"));
        QCOMPARE(limit, BreachScannerError::refused("limit", std::nullopt));
        // A refused address is handed to the caller only. It does not go into lastError(), and the
        // saving state has ended.
        QVERIFY(!store->lastError() && !store->isSaving());
        const auto mails = QCoro::waitFor(store->resendEmail("third@example.com"));
        QVERIFY(mails && mails->code == QLatin1String("mails") && mails->retryAt);
        QVERIFY(!QCoro::waitFor(store->removeEmail("third@example.com")));
        QCOMPARE(store->report()->emails.size(), 2);
    }

    // The email is sent only if the caller passes exactly one address and the report in hand lists
    // several. Each ack() adds one request, so the indexes 0, 1 and 2 follow the order of the
    // calls.
    void ackNamesTheAddressOnlyWhenSeveralAreWatched()
    {
        signIn(QStringLiteral("alice@example.com"));
        auto store = makeStore();
        QCoro::waitFor(store->ack(true, QStringLiteral("Canvas"), {QStringLiteral("alice@example.com")}));
        QVERIFY(!m_service.requests("/dbs/breaches/ack/").at(0).json().contains("email")); // no report held yet
        QCoro::waitFor(store->load());
        QCoro::waitFor(store->ack(true, QStringLiteral("Canvas"), {QStringLiteral("alice@example.com")}));
        QCOMPARE(m_service.requests("/dbs/breaches/ack/").at(1).json().value("email").toString(), QStringLiteral("alice@example.com"));
        // Two addresses cannot be put into the single email field, so it is left out even though
        // the report is loaded.
        QCoro::waitFor(store->ack(true, QStringLiteral("Canvas"), {QStringLiteral("a"), QStringLiteral("b")}));
        QVERIFY(!m_service.requests("/dbs/breaches/ack/").at(2).json().contains("email"));
    }

    // Follows the owed mark through the states of the report: it stays while checking and while
    // fresh findings wait for review, and goes once all are reviewed.
    void signUpCardSettlesWithTheReport()
    {
        signIn(QStringLiteral("alice@example.com"));
        auto store = makeStore();
        platform::UserDefaults& defaults = EnvironmentController::standardDefaults();
        defaults.set(QLatin1String(BreachScannerStore::signUpCardOwedKey), true);
        QCoro::waitFor(store->checkNow()); // checking: kept
        QVERIFY(defaults.contains(QLatin1String(BreachScannerStore::signUpCardOwedKey)));
        m_clock->clock.advance(5s);
        QTRY_COMPARE(requests("/dbs/breaches/"), 1);
        // The second wait begins only after the first reply has been handled; advancing earlier
        // would leave the store polling.
        QTRY_VERIFY(m_clock->clock.pendingCount() > 0);
        m_clock->clock.advance(5s);
        QTRY_VERIFY(!store->isPolling());
        // The findings came 1 and 2 minutes before the check: fresh, so the card is still owed.
        QCOMPARE(store->report()->state(), BreachReport::State::toReview);
        QVERIFY(defaults.contains(QLatin1String(BreachScannerStore::signUpCardOwedKey)));
        QCoro::waitFor(store->ack(true, std::nullopt, {}));
        QCOMPARE(store->report()->state(), BreachReport::State::allReviewed);
        QVERIFY(!defaults.contains(QLatin1String(BreachScannerStore::signUpCardOwedKey)));
    }

    void limitedMemberSeesOnlyLockedReports()
    {
        signIn(QStringLiteral("alice@example.com"));
        auto store = makeStore();
        UltraMembership membership;
        membership.limited = true;
        auto limited = UltraAccount::stub(membership, std::nullopt, QStringLiteral("breach-test-suite"), QStringLiteral("ultra"));
        // The account is shared as a plain pointer to a local object, so it has to be withdrawn
        // before this function returns.
        UltraAccount::setShared(limited.get());
        QCoro::waitFor(store->checkNow());
        QCoro::waitFor(store->load()); // an unlocked report is dropped
        m_service.overrideEndpoint("/dbs/breaches/", EndpointOverride::reply(500, {}));
        QCoro::waitFor(store->load()); // so is a failure
        // Noted now and verified after the shared account is cleared. A failing QVERIFY returns at
        // once, and would otherwise leave the pointer aimed at a destroyed object for later tests.
        const bool untouched = !store->report() && !store->lastError();
        // For a limited membership a report is kept only when it is marked locked, as this one is.
        // No check request is sent at all, which the count of zero below confirms.
        m_service.overrideEndpoint("/dbs/breaches/", EndpointOverride::json(200, {{"eligible", false}, {"locked", true}, {"watch", QJsonObject {}}}));
        QCoro::waitFor(store->load());
        UltraAccount::setShared(nullptr);
        QVERIFY(untouched);
        QCOMPARE(requests("/dbs/breaches/check/"), 0);
        QVERIFY(store->report() && store->report()->locked);
    }
};

// Runs on a core application without a GUI: the tests need an event loop for replies and timers
// but show no windows.
QTEST_GUILESS_MAIN(TestBreachScanner)
#include "tst_breach_scanner.moc"
