// The breach page without its widgets: the page state (what shows, going back, the address
// sub-page, the add request, removal), the hero as a function of report, state and focus, the
// rules of the sections, the add page and the counts; and the page's operations against the
// service stand-in, whose failures must reach the page's notice while the last report stays.
#include <support/AccountSandbox.h>
#include <support/BreachServiceSupport.h>

#include "breach/BreachHero.h"
#include "breach/BreachScannerPageState.h"
#include "breach/BreachScannerStore.h"
#include "breach/BreachSections.h"
#include "breach/BreachText.h"
#include "breach/MacBreachAddEmailPage.h"
#include "breach/MacBreachEmailsCard.h"
#include "resources/L10n.h"

#include "AnalyticsManagerSpy.h"
#include "platform/Clock.h"

#include <QJsonArray>
#include <QtTest>

#include <qcoro/qcorotask.h>

using namespace std::chrono_literals;
using testbed::EndpointOverride;
using State = BreachReport::State;
using Content = BreachScannerPageState::Content;
using Section = BreachScannerPageState::Section;
using Operation = BreachScannerStore::Operation;

// Drives a store and the page state built on it through their public calls, then compares what the
// two expose. Reports reach the store in two ways: pushed in directly when only the page's
// reaction matters, or loaded from a local test service when requests, replies and failures
// matter. The hero, section, count and address-shape checks are plain function calls on decoded
// JSON or literals. Each test gets a new sandbox, store and state, made in that order and torn
// down in reverse, while the service and the fake clock last for the whole run.
Q_DECLARE_METATYPE(EndpointOverride)
Q_DECLARE_METATYPE(BreachReport)
Q_DECLARE_METATYPE(std::optional<bool>)
Q_DECLARE_METATYPE(std::optional<int>)

namespace {

// The sign-in address: init signs in with it and report() names it as the account's own, so tests
// pair it with the kind "login".
const QString kAlice = QStringLiteral("alice@example.com");
// The added address. Its exact spelling matters, because one test swaps it for the same address
// with other capitals.
const QString kWork = QStringLiteral("alice.work@example.com");

// Expected texts go through the same lookup as the page, so a reworded translation breaks no test.
// The text is the one for the language set at the moment of the call.
QString text(const char* key)
{
    return BreachText::lookup(QLatin1String(key));
}

// The "acknowledged_at" key is sent even when no date is given, as an empty string, and such a
// breach counts as open. A date makes it reviewed. "emails" lists the addresses the breach was
// found in, which is what scoping to one address goes by.
QJsonObject breach(const QString& name, const QJsonArray& classes, const QJsonArray& emails, const QString& acknowledgedAt = {})
{
    return {{"name", name},       {"title", name + " Inc"},          {"breach_date", "2019-05-24"},
            {"pwn_count", 1500},  {"data_classes", classes},          {"found_at", "2026-01-01T11:58:00Z"},
            {"acknowledged_at", acknowledgedAt}, {"emails", emails}};
}

// The defaults describe a confirmed address with nothing found. Tests override "state" with
// "pending" or "declined", and "status" with "found" or "new".
QJsonObject address(const QString& email, const QString& kind, const QString& state = "active", const QString& status = "ok")
{
    return {{"email", email}, {"kind", kind}, {"state", state}, {"status", status}};
}

// A report of alice's: watch status, breaches, addresses and limit as given.
QJsonObject report(const QJsonArray& breaches, const QJsonArray& emails, std::optional<int> limit, const QJsonObject& watch = {})
{
    // The default watch is on, last checked at 09:00 UTC, with breaches found. The hero table
    // builds its expected last-check text from that same 09:00, so the two must change together.
    QJsonObject w {{"enabled", true}, {"email_alerts", true}, {"status", "found"}, {"checked_at", "2026-01-01T09:00:00Z"}};
    // insert replaces a key that is already there, so a caller names only what differs:
    // {{"status", "error"}} keeps the watch enabled and its check date.
    for (auto it = watch.begin(); it != watch.end(); ++it)
        w.insert(it.key(), it.value());
    QJsonObject body {{"eligible", true}, {"email", kAlice}, {"watch", w}, {"breaches", breaches}, {"emails", emails}};
    // Without a limit the key is missing altogether rather than null or zero, which is the case
    // the "no limit" row needs.
    if (limit)
        body.insert("limit", *limit);
    return body;
}

// Two addresses on a limit of three leave one slot free, so an add request can succeed with this
// report.
QJsonObject twoAddresses(const QJsonArray& breaches = {})
{
    return report(breaches, {address(kAlice, "login", "active", "found"), address(kWork, "extra", "active", "found")}, 3);
}

// Goes through JSON text, as a reply body would, so the decoder is exercised too. The result is
// unwrapped without a check, so the object passed in has to be one that decodes.
BreachReport decoded(const QJsonObject& object)
{
    return BreachReport::fromJson(QJsonDocument(object).toJson()).value();
}

} // namespace

// Qt Test runs the private slots as tests in the order they are declared, and a slot named with
// "_data" fills the table for the slot of the same name. The helpers stay outside that section so
// that they are not run as tests. A table is filled before init() runs for its first row, so a
// "_data" slot can't use the store or the state.
class TestBreachPageState : public QObject {
    Q_OBJECT

    testbed::ServiceFixture m_service;
    std::unique_ptr<AccountSandbox> m_sandbox;
    std::unique_ptr<platform::ScopedFakeClock> m_clock;
    std::unique_ptr<BreachScannerStore> m_store;
    // Built on *m_store, so it has to be destroyed before the store and made again whenever the
    // store is.
    std::unique_ptr<BreachScannerPageState> m_state;

    // The store holds this report, as a load would leave it.
    void hold(const QJsonObject& body)
    {
        m_store->apply(BreachScannerResult(decoded(body)));
        // A failed QVERIFY returns only from this helper. The calling test goes on, although the
        // failure is recorded.
        QVERIFY(m_store->report());
    }

    // Alice's scanner on the service starts from this report.
    void serve(const QJsonObject& body, const QJsonObject& extra = {})
    {
        // The service has to know the report before the load below asks for it. "extra" passes
        // further values for the scanner, such as a wait time that makes a check be refused.
        serveBreachScanner(m_service, kAlice, body, extra);
        // waitFor runs an event loop until the task ends, so the reply has been handled when the
        // next line reads the store.
        QCoro::waitFor(m_state->load());
        QVERIFY(m_store->report());
    }

    int requests(const char* path) const { return int(m_service.requests(QLatin1String(path)).size()); }

private Q_SLOTS:
    void initTestCase()
    {
        // Some expected texts show a local time: 13:30 UTC has to print as 13:30. Setting the zone
        // before anything formats a date keeps that true on a machine in another zone.
        qputenv("TZ", "UTC");
        // A failure here stops the run before the first test, with the reason the service gave,
        // instead of failing each test that needs it.
        QVERIFY2(m_service.isRunning(), qPrintable(m_service.startError()));
        // One clock for the whole run, so the expected texts of the tables read the same time.
        m_clock = std::make_unique<platform::ScopedFakeClock>();
    }

    void cleanupTestCase() { m_clock.reset(); }

    void init()
    {
        // Number and time formats follow the default locale and texts follow the language, so both
        // are fixed for each test. This also undoes the switch to German that one subtitle row
        // makes.
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        l10n::setLanguage(l10n::developmentLanguage);
        m_sandbox = std::make_unique<AccountSandbox>();
        m_service.reset();
        // Signing in comes before the store is made, so the store and the state start with an
        // account in place.
        QVERIFY(AccountSandbox::signIn(kAlice));
        // The store gets the real service class, which talks to the test service, while analytics
        // go to a spy.
        m_store = std::make_unique<BreachScannerStore>(std::make_shared<VPNAPIBreachService>(),
                                                       std::make_shared<analytics::AnalyticsManagerSpy>());
        m_state = std::make_unique<BreachScannerPageState>(*m_store);
    }

    void cleanup()
    {
        // The state refers to the store, so it goes first. The reverse order would leave it with a
        // dangling reference.
        m_state.reset();
        m_store.reset();
        // Checked after the state and the store are gone, when the test can start no more requests
        // through them.
        TESTBED_VERIFY_SERVICE_CLEAN(m_service);
        m_sandbox.reset();
    }

    // The detail over the add page over the column; back leaves the detail, then the list of all
    // breaches, then the address, each step to where it was opened from.
    void backGoesOutInOrder()
    {
        // The breach lists both addresses, so it is still in the report when the page is scoped to
        // kWork and can be opened from there.
        hold(twoAddresses({breach("Canvas", {"Passwords"}, {kAlice, kWork})}));
        BreachScannerPageState& page = *m_state;
        QCOMPARE(page.content(), Content::column);
        QVERIFY(!page.showsBack());

        // Opened only so that the check after openAddress has something to prove: without it,
        // openSection() would be empty anyway.
        page.toggle(Section::exposed);
        page.openAddress(kWork);
        QVERIFY(!page.openSection()); // an address opens with both sections closed
        QCOMPARE(page.backIdentifier(), QStringLiteral("breachScanner.address.back"));
        page.showAllBreaches();
        // Taken from shownReport(), the scoped view, as a click on the page would do, and not from
        // the store's full report.
        page.showBreach(page.shownReport()->breaches.first());
        QCOMPARE(page.content(), Content::detail);
        QCOMPARE(page.selected()->email, kWork); // the detail is scoped to the open address
        // The id joins the breach name and the address with "|", so the same breach opened from
        // two addresses gives two ids.
        QCOMPARE(page.selected()->id(), QStringLiteral("Canvas|") + kWork);
        QCOMPARE(page.backIdentifier(), QStringLiteral("breachScanner.back"));

        // Sets the add page while a detail is open, to show that the flag alone doesn't decide the
        // content: the detail wins until it is closed.
        page.setShowsAddPage(true);
        QCOMPARE(page.content(), Content::detail); // the detail stays in front of the add page
        QVERIFY(!page.showsBackButton());          // the add page closes itself
        page.setShowsAddPage(false);

        // Three levels are open here: detail, list and address. This call closes only the detail,
        // the next one the list, and the last one the address.
        page.goBack();
        QCOMPARE(page.content(), Content::column);
        QVERIFY(page.showsAll() && page.focusedEmail());
        page.goBack();
        QVERIFY(!page.showsAll());
        QCOMPARE(page.focusedEmail(), kWork);
        // A section opened on the address page must not stay open on the overview, so going back
        // has to close it along with the address.
        page.toggle(Section::todo);
        page.goBack();
        QVERIFY(!page.focusedEmail() && !page.openSection() && !page.showsBack());

        page.showBreach(page.shownReport()->breaches.first());
        QCOMPARE(page.selected()->id(), QStringLiteral("Canvas|")); // no address: ends with the separator
        page.closeBreach();
        QCOMPARE(page.content(), Content::column);
    }

    void sectionsOpenOneAtATime()
    {
        hold(twoAddresses());
        m_state->toggle(Section::exposed);
        QCOMPARE(m_state->openSection(), Section::exposed);
        m_state->toggle(Section::todo);
        QCOMPARE(m_state->openSection(), Section::todo);
        // A second toggle of the open section closes it, whereas a toggle of the other one, as
        // above, moves the opening there.
        m_state->toggle(Section::todo);
        QVERIFY(!m_state->openSection());
        m_state->toggle(Section::exposed);
        m_state->showAllBreaches();
        QVERIFY(!m_state->openSection());
    }

    // One watched address on a one-address plan: nothing is scoped and there is no room.
    void oneAddressIsNeverScoped()
    {
        // One address on a limit of one: the single slot is taken, so room is false rather than
        // unknown.
        hold(report({breach("Canvas", {"Passwords"}, {})}, {address(kAlice, "login")}, 1));
        m_state->openAddress(kAlice);
        // Compares whole reports, so filtering out even one breach would fail. The breach names no
        // address, so a scope on kAlice could have dropped it.
        QCOMPARE(m_state->shownReport(), *m_store->report());
        QCOMPARE(m_state->hasRoomForAddress(), std::optional(false));
        QVERIFY(!m_state->showsRemoveButton()); // the sign-in address
        // With a report at hand that has no room, the request is answered at once by clearing it.
        // Left set, it could open the add page later, when a new report has room.
        m_store->setWantsAddSheet(true);
        QVERIFY(!m_store->wantsAddSheet() && !m_state->showsAddPage()); // the request is dropped
        QVERIFY(!m_state->focusedEmail());
    }

    void roomForAnotherAddress_data()
    {
        // The optional columns work only because their types are declared as metatypes at the top
        // of the file.
        QTest::addColumn<QJsonArray>("emails");
        QTest::addColumn<std::optional<int>>("limit");
        QTest::addColumn<std::optional<int>>("used");
        QTest::addColumn<std::optional<bool>>("room");
        const QJsonArray two {address(kAlice, "login"), address(kWork, "extra")};
        const QJsonArray declined {address(kAlice, "login"), address(kWork, "extra", "declined")};
        QTest::newRow("full") << two << std::optional(2) << std::optional<int>() << std::optional(false);
        QTest::newRow("room") << two << std::optional(3) << std::optional<int>() << std::optional(true);
        // Two addresses on a limit of two, but the declined one isn't counted: 1 of 2 is used, so
        // there is room.
        QTest::newRow("declined counts no slot") << declined << std::optional(2) << std::optional<int>() << std::optional(true);
        // The same addresses would count as 1, but the service says 2 are used. Its figure wins,
        // and 2 of 2 leaves no room.
        QTest::newRow("used from the service") << declined << std::optional(2) << std::optional(2) << std::optional(false);
        // A missing limit is read as no room, not as unlimited.
        QTest::newRow("no limit") << two << std::optional<int>() << std::optional<int>() << std::optional(false);
        // A free limit isn't enough: a report without addresses offers no room even with 0 of 5
        // used.
        QTest::newRow("no addresses") << QJsonArray {} << std::optional(5) << std::optional<int>() << std::optional(false);
    }

    void roomForAnotherAddress()
    {
        QFETCH(QJsonArray, emails);
        QFETCH(std::optional<int>, limit);
        QFETCH(std::optional<int>, used);
        QFETCH(std::optional<bool>, room);
        // Before the first report the answer is empty, which differs from false: a request made
        // now waits, while false would drop it.
        QCOMPARE(m_state->hasRoomForAddress(), std::optional<bool>());
        QJsonObject body = report({}, emails, limit);
        if (used)
            body.insert("used", *used);
        hold(body);
        QCOMPARE(m_state->hasRoomForAddress(), room);
        // The card works the answer out from the report alone, as a plain bool, and must agree
        // with the page. Reading *room is valid because each row holds a value.
        QCOMPARE(MacBreachEmailsCard::hasRoom(*m_store->report()), *room);
    }

    // An add request waits for a report with room; it leaves an open address and the list.
    void addRequestWaitsForTheReport()
    {
        // No report is held yet, so the request can be neither granted nor dropped and has to stay
        // set in the store.
        m_store->setWantsAddSheet(true);
        QVERIFY(m_store->wantsAddSheet() && !m_state->showsAddPage());
        // The new report alone settles the waiting request; the test makes no further call. One of
        // three slots is free, so the add page opens and the request is used up.
        hold(twoAddresses());
        QVERIFY(!m_store->wantsAddSheet());
        QVERIFY(m_state->showsAddPage());
        QCOMPARE(m_state->content(), Content::addPage);
        m_state->setShowsAddPage(false);
        // Opens an address and its list first, so that the next request has to leave both to bring
        // the add page to the front.
        m_state->openAddress(kWork);
        m_state->showAllBreaches();
        m_store->setWantsAddSheet(true);
        QVERIFY(m_state->showsAddPage() && !m_state->focusedEmail() && !m_state->showsAll());
    }

    // The sub-page closes when its address leaves the report, compared as exact text, and
    // everything of the account goes when the store is reset at sign-out.
    void addressSubPageFollowsTheReport()
    {
        hold(twoAddresses());
        m_state->openAddress(kWork);
        // Same two addresses in the other order, so a page that remembered a position instead of
        // the address would now point at kAlice.
        hold(report({}, {address(kWork, "extra"), address(kAlice, "login")}, 3));
        QCOMPARE(m_state->focusedEmail(), kWork); // reordered: still there
        // Only the capitals differ from kWork. A comparison that ignored case would keep the
        // sub-page open here.
        hold(report({}, {address(kAlice, "login"), address("Alice.Work@example.com", "extra")}, 3));
        QVERIFY(!m_state->focusedEmail());

        m_state->openAddress(kWork);
        // The held report has no breaches, so the one to open is decoded from a separate report.
        // With the pending removal below, this fills the fields that the reset has to clear.
        m_state->showBreach(decoded(twoAddresses({breach("Canvas", {}, {kWork})})).breaches.first());
        m_state->askToRemove(kWork);
        m_store->reset();
        QVERIFY(!m_state->focusedEmail() && !m_state->selected() && !m_state->removing() && !m_state->showsAll());
        // With the report gone the page waits again. It shows the spinner, not the failure view,
        // since no load has failed.
        QCOMPARE(m_state->body(), BreachScannerPageState::Body::spinner);
    }

    void removeButtonOnlyForAddedAddresses()
    {
        hold(twoAddresses());
        m_state->openAddress(kAlice);
        QVERIFY(!m_state->showsRemoveButton()); // the sign-in address
        m_state->openAddress(kWork);
        QVERIFY(m_state->showsRemoveButton());
        QVERIFY(!m_state->showsAccountCards());
        // The list of all breaches covers the address page, so the button goes although kWork is
        // still the open address.
        m_state->showAllBreaches();
        QVERIFY(!m_state->showsRemoveButton());
    }

    // Confirmed removal against the service: the address goes and the page is back on the
    // overview; cancelling sends nothing.
    void removalReturnsToTheOverview()
    {
        serve(twoAddresses());
        m_state->openAddress(kWork);
        m_state->askToRemove(kWork);
        m_state->cancelRemove();
        QVERIFY(!m_state->removing());
        m_state->askToRemove(kWork);
        // removing() gives the address the dialog asked about, so the confirmed call acts on that
        // and not on the address that happens to be open.
        QCoro::waitFor(m_state->removeAddress(m_state->removing()));
        QVERIFY(!m_state->removing() && !m_state->focusedEmail());
        QCOMPARE(m_store->report()->emails.size(), 1);
        QCOMPARE(m_service.requests("/dbs/breaches/emails/remove/").at(0).json().value("email").toString(), kWork);
        QVERIFY(!m_state->notice());
        QCoro::waitFor(m_state->removeAddress(std::nullopt)); // a dialog already cleared sends nothing
        // One request in total covers both quiet paths: the cancelled dialog earlier and the call
        // without an address just above.
        QCOMPARE(requests("/dbs/breaches/emails/remove/"), 1);
    }

    void markAllReviewedNamesTheOpenAddress()
    {
        // Canvas was found in both addresses and Forum only in kWork, so the breaches are in scope
        // for the first call as well as for the second.
        serve(twoAddresses({breach("Canvas", {"Passwords"}, {kAlice, kWork}), breach("Forum", {}, {kWork})}));
        m_state->openAddress(kWork);
        QCoro::waitFor(m_state->markAllReviewed());
        // Leaves the address, so the second call speaks for the whole account. The difference
        // shows in the request: the first names kWork, the second has no "email" key at all.
        m_state->goBack();
        QCoro::waitFor(m_state->markAllReviewed());
        const auto acks = m_service.requests("/dbs/breaches/ack/");
        QCOMPARE(acks.size(), 2);
        QCOMPARE(acks.at(0).json().value("email").toString(), kWork);
        QVERIFY(acks.at(0).json().value("all").toBool() && acks.at(0).json().value("ack").toBool());
        QVERIFY(!acks.at(1).json().contains("email"));
        QVERIFY(m_store->report()->unreviewedBreaches().isEmpty());
    }

    void markReviewedSendsTheBreach()
    {
        // Built with a limit of one, because on such a plan the request must name the breach and
        // leave the address out.
        serve(report({breach("Canvas", {"Passwords"}, {kAlice})}, {address(kAlice, "login", "active", "found")}, 1));
        QCoro::waitFor(m_state->markReviewed(m_store->report()->breaches.first()));
        const QJsonObject body = m_service.requests("/dbs/breaches/ack/").at(0).json();
        QCOMPARE(body.value("name").toString(), QStringLiteral("Canvas"));
        QVERIFY(!body.contains("all") && !body.contains("email")); // one-address plan: no address named
        // The only breach is now acknowledged, so the state derived from the report moves from
        // open to all reviewed.
        QCOMPARE(m_store->report()->state(), State::allReviewed);
    }

    // Every change the user starts that fails says so on the page; the report stays as it was.
    void failuresReachTheNotice_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<EndpointOverride>("reply");
        // Mostly the numeric value of an Operation. The negative numbers mark calls whose notice
        // shares its opening text with another row: -1 is mark all, worded like a review, and -2
        // is the alerts switch, worded like the settings.
        QTest::addColumn<int>("operation");
        QTest::addColumn<QString>("expected");
        // Each notice is an operation text plus a reason. A closed connection gives the offline
        // reason; a 500 or 503 reply gives the one about trying later.
        const QString offline = text("breachNoticeOffline");
        const QString later = text("breachNoticeLater");
        // The same instant as "retry_at" in the 429 reply below. A refusal with a code gets its
        // own reason with this time in it, instead of the general one.
        const QDateTime retry(QDate(2026, 1, 1), QTime(12, 10), Qt::UTC);
        QTest::newRow("resend too often") << "/dbs/breaches/emails/resend/"
                                          << EndpointOverride::json(429, {{"code", "mails"}, {"retry_at", "2026-01-01T12:10:00Z"}})
                                          << int(Operation::resend)
                                          << text("breachNoticeResend") + " " + BreachText::refusal("mails", retry);
        QTest::newRow("remove offline") << "/dbs/breaches/emails/remove/" << EndpointOverride::closed() << int(Operation::remove)
                                        << text("breachNoticeRemove") + " " + offline;
        QTest::newRow("review fails") << "/dbs/breaches/ack/" << EndpointOverride::json(500, {}) << int(Operation::review)
                                      << text("breachNoticeReview") + " " + later;
        QTest::newRow("mark all offline") << "/dbs/breaches/ack/" << EndpointOverride::closed() << -1
                                          << text("breachNoticeReview") + " " + offline;
        QTest::newRow("automatic checks") << "/dbs/breaches/settings/" << EndpointOverride::closed() << int(Operation::settings)
                                          << text("breachNoticeSettings") + " " + offline;
        QTest::newRow("alerts") << "/dbs/breaches/settings/" << EndpointOverride::json(503, {}) << -2
                                << text("breachNoticeSettings") + " " + later;
        QTest::newRow("check") << "/dbs/breaches/check/" << EndpointOverride::json(500, {}) << int(Operation::check)
                               << text("breachNoticeCheck") + " " + later;
    }

    void failuresReachTheNotice()
    {
        QFETCH(QString, path);
        QFETCH(EndpointOverride, reply);
        QFETCH(int, operation);
        QFETCH(QString, expected);
        // kWork is still pending, so resending its mail makes sense, and as an added address it
        // can also be removed. One set of addresses thus serves every row.
        QJsonArray emails {address(kAlice, "login", "active", "found"), address(kWork, "extra", "pending", "new")};
        serve(report({breach("Canvas", {"Passwords"}, {kAlice})}, emails, 3));
        // A copy, not a reference, so that it still holds the old values when it is compared after
        // the operation.
        const BreachReport before = *m_store->report();
        m_state->openAddress(kWork);
        // Overridden only after serve(), so the first load succeeds and just the operation under
        // test meets the failure.
        m_service.overrideEndpoint(path, reply);
        switch (operation) {
        case int(Operation::resend): QCoro::waitFor(m_state->resendAddress(kWork)); break;
        case int(Operation::remove): QCoro::waitFor(m_state->removeAddress(kWork)); break;
        case int(Operation::review): QCoro::waitFor(m_state->markReviewed(before.breaches.first())); break;
        case -1: QCoro::waitFor(m_state->markAllReviewed()); break;
        case int(Operation::settings): QCoro::waitFor(m_state->setEnabled(false)); break;
        case -2: QCoro::waitFor(m_state->setEmailAlerts(false)); break;
        case int(Operation::check): QCoro::waitFor(m_state->checkNow()); break;
        }
        QCOMPARE(m_state->notice(), expected);
        QCOMPARE(*m_store->report(), before);
        QCOMPARE(m_state->focusedEmail(), kWork); // a failed removal leaves the sub-page open
        // The saving flag must fall on the failure path too, or the page would look busy for good.
        QVERIFY(!m_store->isSaving());
        m_state->dismissNotice();
        QVERIFY(!m_state->notice());
    }

    // A refused check is no failure: the wait shows as the next possible check.
    void tooSoonIsNoNotice()
    {
        // The wait time makes the service refuse the check and say when the next one is possible.
        serve(twoAddresses(), {{"wait_until", "2026-01-01T13:30:00Z"}});
        QCoro::waitFor(m_state->checkNow());
        QVERIFY(!m_state->notice());
        QCOMPARE(m_store->nextCheckDate(), QDateTime(QDate(2026, 1, 1), QTime(13, 30), Qt::UTC));
    }

    // Signed out while the first load is on its way: nothing of the old account shows.
    void signOutWhileLoading()
    {
        // The delay keeps the reply outstanding while the account goes, which is the whole point
        // of this test.
        m_service.overrideEndpoint("/dbs/breaches/", EndpointOverride::delayed(300));
        // The task runs up to its first wait as soon as it is called, so the request is under way
        // before waitFor. It is kept in a variable so that the sign-out can happen in between.
        auto load = m_state->load();
        QCOMPARE(m_state->body(), BreachScannerPageState::Body::spinner);
        // Store first, then the user name, both before the late reply is handled. The load then
        // ends with a reply for an account that is gone and must drop it.
        m_store->reset();
        EnvironmentController::setUsername(std::nullopt);
        // The task can only be moved, not copied. Waiting for its end matters: checked earlier,
        // the page would be empty whether or not the late reply is dropped.
        QCoro::waitFor(std::move(load));
        QVERIFY(!m_state->shownReport() && !m_state->notice());
        QCOMPARE(m_state->body(), BreachScannerPageState::Body::spinner);
    }

    void loadStates()
    {
        m_service.overrideEndpoint("/dbs/breaches/", EndpointOverride::closed());
        QCoro::waitFor(m_state->load());
        QCOMPARE(m_state->body(), BreachScannerPageState::Body::loadFailed);
        QVERIFY(!m_state->notice()); // the failure view says it
        // Back to the service's normal answer. A later load that succeeds has to clear the failure
        // view.
        m_service.clearOverride("/dbs/breaches/");
        QCoro::waitFor(m_state->load());
        QCOMPARE(m_state->body(), BreachScannerPageState::Body::overview);
        // The same kind of failure as at the start, but now a report is held, so it must not
        // replace the overview.
        m_service.overrideEndpoint("/dbs/breaches/", EndpointOverride::json(500, {}));
        QCoro::waitFor(m_state->load());
        QCOMPARE(m_state->body(), BreachScannerPageState::Body::overview); // the last report stays
        QVERIFY(!m_state->notice()); // a refresh the user did not ask for says nothing
    }

    void hero_data()
    {
        QTest::addColumn<QJsonObject>("body");
        QTest::addColumn<bool>("focused");
        QTest::addColumn<QString>("number");
        QTest::addColumn<QString>("label");
        QTest::addColumn<qreal>("fraction");
        QTest::addColumn<QString>("word");
        QTest::addColumn<QString>("meta");
        // Colours are given by name because they depend on the palette, and each row is run with
        // the light and the dark one.
        QTest::addColumn<QString>("ring"); // line, alert, safe
        QTest::addColumn<QString>("ink");  // title, secondary, alert, safe

        const QJsonArray one {address(kAlice, "login")};
        const QJsonArray pw {"Passwords"};
        // a and d are open, b and c are reviewed. The fractions below follow from how many of each
        // a row mixes.
        const QJsonObject a = breach("A", pw, {kAlice}), b = breach("B", pw, {kAlice}, "2026-01-01T10:00:00Z");
        const QJsonObject c = breach("C", pw, {kAlice}, "2026-01-01T10:00:00Z"), d = breach("D", pw, {kAlice});
        const QString ellipsis = QString(QChar(0x2026));
        // Built with the page's own function from the 09:00 that report() uses by default, so the
        // row compares the choice of text rather than its wording.
        const QString times = BreachText::lastCheck(BreachReport::relativeTimeText(QDateTime(QDate(2026, 1, 1), QTime(9, 0), Qt::UTC)));
        const QString next = BreachText::nextCheck(BreachReport::relativeTimeText(QDateTime(QDate(2026, 1, 2), QTime(9, 0), Qt::UTC)));

        // The status is still "found" here, so this also shows that a watch turned off outranks
        // what the last check said.
        QTest::newRow("off") << report({}, one, 1, {{"enabled", false}}) << false << text("breachOff") << text("breachHeroNoChecks")
                             << 0.0 << text("breachOff") << BreachText::offMeta(kAlice) << "line" << "secondary";
        // The account address and the list are both empty, so there is no address to name and the
        // meta line falls back to a fixed text.
        QJsonObject noAddress = report({}, {}, 1, {{"enabled", false}});
        noAddress.insert("email", "");
        QTest::newRow("off without address") << noAddress << false << text("breachOff") << text("breachHeroNoChecks") << 0.0
                                             << text("breachOff") << text("breachOffMetaNoAddress") << "line" << "secondary";
        QTest::newRow("not checked, no date") << report({}, one, 1, {{"status", "new"}, {"checked_at", ""}}) << false << ellipsis
                                              << text("breachHeroNotChecked") << 0.0 << text("breachNotChecked")
                                              << text("breachFirstCheckSoon") << "line" << "title";
        QTest::newRow("not checked, dated")
            << report({}, one, 1, {{"status", "new"}, {"next_check", "2026-01-02T09:00:00Z"}}) << false << ellipsis
            << text("breachHeroNotChecked") << 0.0 << text("breachNotChecked")
            << BreachText::firstCheck(BreachReport::relativeTimeText(QDateTime(QDate(2026, 1, 2), QTime(9, 0), Qt::UTC))) << "line"
            << "title";
        // The same body as the row before, but on an address page: the first-check line goes and
        // the rest stays.
        QTest::newRow("not checked, on an address") << report({}, one, 1, {{"status", "new"}, {"next_check", "2026-01-02T09:00:00Z"}})
                                                    << true << ellipsis << text("breachHeroNotChecked") << 0.0
                                                    << text("breachNotChecked") << QString() << "line" << "title";
        // A pending check outranks the "found" status and the open breach: no count is shown and
        // the ring is empty.
        QTest::newRow("checking") << report({a}, one, 1, {{"pending", true}}) << false << ellipsis << text("breachHeroChecking") << 0.0
                                  << text("breachChecking") << text("breachCheckingMeta") << "line" << "title";
        // A failed check still shows what is known: 0 of 2 are open, so the fraction is 0.0. The
        // ring alerts because of the failure, while the number keeps the title colour since
        // nothing is left to review.
        QTest::newRow("failed, all reviewed") << report({b, c}, one, 1, {{"status", "error"}}) << false << "0"
                                              << text("breachHeroToReview") << 0.0 << text("breachFailed") << times << "alert"
                                              << "title";
        // One of two breaches is open, 1 / 2 = 0.5, and now the number is in the alert colour too.
        QTest::newRow("failed, one open") << report({a, b}, one, 1, {{"status", "error"}}) << false << "1"
                                          << text("breachHeroToReview") << 0.5 << text("breachFailed") << times << "alert" << "alert";
        // With no breaches known a "0" would read as a good result, so the number gives way to
        // "!".
        QTest::newRow("failed, nothing") << report({}, one, 1, {{"status", "error"}}) << false << "!" << text("breachHeroFailed")
                                         << 0.0 << text("breachFailed") << times << "line" << "secondary";
        // The ring is full here because all is well, not because of a share. Both dates are known,
        // so the meta line joins them with a middle dot.
        QTest::newRow("no breaches") << report({}, one, 1, {{"status", "ok"}, {"next_check", "2026-01-02T09:00:00Z"}}) << false << "0"
                                     << text("breachHeroBreaches") << 1.0 << text("breachNoBreaches")
                                     << times + QString::fromUtf8(" \u00B7 ") + next << "safe" << "safe";
        QTest::newRow("one to review") << report({a}, one, 1) << false << "1" << text("breachHeroToReview") << 1.0
                                       << BreachText::foundIn(1) << times << "alert" << "alert";
        // a and d are open: 2 / 4 = 0.5. The number counts the open ones, the word below it all
        // four.
        QTest::newRow("two of four") << report({a, b, c, d}, one, 1) << false << "2" << text("breachHeroToReview") << 0.5
                                     << BreachText::foundIn(4) << times << "alert" << "alert";
        // With nothing open the number changes meaning: it gives the 2 reviewed breaches instead
        // of 0, and the ring is full.
        QTest::newRow("all reviewed") << report({b, c}, one, 1) << false << "2" << text("breachHeroAllReviewed") << 1.0
                                      << BreachText::foundIn(2) << times << "safe" << "title";
        // With more than one address the meta line is empty even on the overview, where the focus
        // flag is false.
        QTest::newRow("two addresses: no meta") << twoAddresses({a}) << false << "1" << text("breachHeroToReview") << 1.0
                                                << BreachText::foundIn(1) << QString() << "alert" << "alert";
    }

    void hero()
    {
        QFETCH(QJsonObject, body);
        QFETCH(bool, focused);
        QFETCH(QString, number);
        QFETCH(QString, label);
        QFETCH(qreal, fraction);
        QFETCH(QString, word);
        QFETCH(QString, meta);
        QFETCH(QString, ring);
        QFETCH(QString, ink);
        for (const bool dark : {false, true}) {
            const BreachPalette palette(dark);
            // Line, title and secondary come from the palette object, so they may differ between
            // light and dark. The alert and safe accents are static and serve the ring.
            const QHash<QString, QColor> colors {{"line", palette.line()},           {"alert", BreachPalette::alertAccent()},
                                                 {"safe", BreachPalette::safeAccent()}, {"title", palette.title()},
                                                 {"secondary", palette.secondary()}};
            const BreachReport r = decoded(body);
            const BreachHero hero = BreachHero::make(r, r.state(), focused, palette);
            QCOMPARE(hero.number, number);
            QCOMPARE(hero.label, label);
            QCOMPARE(hero.fraction, fraction);
            QCOMPARE(hero.word, word);
            QCOMPARE(hero.meta, meta);
            QCOMPARE(hero.ring, colors.value(ring));
            // The number uses text shades for alert and safe, not the ring's accents, so these two
            // names can't be looked up in the map like the others.
            QCOMPARE(hero.ink, ink == "alert" ? palette.alertText() : ink == "safe" ? palette.safeText() : colors.value(ink));
        }
    }

    void scheduleLine()
    {
        const QJsonArray one {address(kAlice, "login")};
        const BreachReport single = decoded(report({}, one, 1));
        const BreachReport two = decoded(twoAddresses());
        const QDateTime at(QDate(2026, 1, 1), QTime(13, 30), Qt::UTC);
        // A time is passed as well, to show that the off state wins over it.
        QCOMPARE(BreachHero::scheduleText(single, State::off, false, at), text("breachSameSetting"));
        QCOMPARE(BreachHero::scheduleText(single, State::checking, false, std::nullopt), text("breachCheckingNote"));
        QCOMPARE(BreachHero::scheduleText(single, State::noBreaches, false, std::nullopt), text("breachOnceAnHour"));
        // With one address, a known next time replaces the hourly text. It is printed as local
        // time, which is UTC in this run.
        QCOMPARE(BreachHero::scheduleText(single, State::noBreaches, false, at), BreachText::nextPossible(l10n::locale().toString(QTime(13, 30), QLocale::ShortFormat)));
        // The same state and time as the line before, but with two addresses the line reports the
        // last check instead.
        QCOMPARE(BreachHero::scheduleText(two, State::noBreaches, false, at),
                 BreachText::schedule(BreachReport::relativeTimeText(*two.lastCheckedDate())));
        // Focused on an address with no check date there is nothing to report, so the text is
        // empty although a next time is passed.
        QCOMPARE(BreachHero::scheduleText(decoded(report({}, one, 1, {{"checked_at", ""}})), State::noBreaches, true, at), QString());
        QCOMPARE(BreachHero::addressLine(single), kAlice);
        // With two addresses a count takes the place of the single address.
        QCOMPARE(BreachHero::addressLine(two), BreachText::format("p15CountLine", QList<qint64> {0}));
        // The first three calls each give one reason to refuse: a running check, a next possible
        // time, or the flag. The last one shows that a failed check may be repeated.
        QVERIFY(!BreachHero::canCheck(State::checking, std::nullopt, false));
        QVERIFY(!BreachHero::canCheck(State::noBreaches, at, false));
        QVERIFY(!BreachHero::canCheck(State::noBreaches, std::nullopt, true));
        QVERIFY(BreachHero::canCheck(State::failed, std::nullopt, false));
    }

    void exposedDataClasses_data()
    {
        QTest::addColumn<QJsonObject>("body");
        QTest::addColumn<QStringList>("names");
        QJsonObject summary = report({}, {}, 1);
        // The counts rise with the index, so sorting by count would put C6 first. The expected C0
        // to C5 prove that the service's order is kept and that the cut after six drops even the
        // highest count.
        QJsonArray seven;
        for (int i = 0; i < 7; ++i)
            seven.append(QJsonObject {{"class", QStringLiteral("C%1").arg(i)}, {"n", i}});
        summary.insert("summary", QJsonObject {{"data_classes", seven}});
        QTest::newRow("summary order, top six") << summary << QStringList {"C0", "C1", "C2", "C3", "C4", "C5"};
        // Without a summary the classes are counted over the breaches: "Email addresses" occurs
        // twice and comes first, the other two once each and follow by name.
        QTest::newRow("counted")
            << report({breach("A", {"Passwords", "Email addresses"}, {}), breach("B", {"Email addresses", "Names"}, {})}, {}, 1)
            << QStringList {"Email addresses", "Names", "Passwords"};
        QTest::newRow("nothing") << report({breach("A", {}, {})}, {}, 1) << QStringList {};
    }

    void exposedDataClasses()
    {
        QFETCH(QJsonObject, body);
        QFETCH(QStringList, names);
        QStringList got;
        for (const auto& entry : BreachSections::exposedDataClasses(decoded(body)))
            got << entry.name;
        QCOMPARE(got, names);
    }

    void breachSubtitle_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QStringList>("classes");
        QTest::addColumn<QString>("subtitle");
        // Passwords move to the front, "Email addresses" is left out, and two names are shown. Of
        // the four classes only "Usernames" is left over, hence "one more".
        QTest::newRow("sensitive first, and more") << "en" << QStringList {"Email addresses", "Names", "Usernames", "Passwords"}
                                                   << BreachText::andMore("Passwords, names", 1);
        // The left-out class was the only one, so the subtitle is empty rather than a mention of
        // it.
        QTest::newRow("only addresses") << "en" << QStringList {"Email addresses"} << QString();
        QTest::newRow("two") << "en" << QStringList {"Names", "Passwords"} << "Passwords, names";
        // German nouns keep their capital inside a list, so the lowering of the second name seen
        // in the row above must not happen.
        QTest::newRow("german keeps capitals") << "de" << QStringList {"Names", "Passwords"} << "Passwords, Names";
    }

    void breachSubtitle()
    {
        QFETCH(QString, language);
        QFETCH(QStringList, classes);
        QFETCH(QString, subtitle);
        // Set before the call, since the subtitle takes its words from the current language. The
        // next init() puts the language back.
        l10n::setLanguage(language);
        BreachReport::Breach b;
        b.dataClasses = classes;
        QCOMPARE(BreachSections::breachSubtitle(b), subtitle);
    }

    void compactCount_data()
    {
        QTest::addColumn<qint64>("count");
        QTest::addColumn<QString>("text");
        // The cast is needed: a table checks the type of each value against its column, and a
        // plain 0 is an int.
        QTest::newRow("zero") << qint64(0) << "0";
        QTest::newRow("hundreds") << qint64(999) << "999";
        // Below ten of a unit one decimal is kept, so 1500 gives 1.5K. The next row shows that a
        // zero decimal is dropped: 2K, not 2.0K.
        QTest::newRow("thousand and a half") << qint64(1500) << "1.5K";
        QTest::newRow("whole thousand") << qint64(2000) << "2K";
        // From ten of a unit up the decimal goes: 12.345 thousand becomes 12K.
        QTest::newRow("tens of thousands") << qint64(12345) << "12K";
        // 999.999 thousand would round to 1000K, so the value has to move on to the next unit and
        // give 1M.
        QTest::newRow("carries into millions") << qint64(999999) << "1M";
        QTest::newRow("millions") << qint64(137272116) << "137M";
        QTest::newRow("billions") << qint64(2100000000) << "2.1B";
    }

    void compactCount()
    {
        QFETCH(qint64, count);
        QFETCH(QString, text);
        QCOMPARE(BreachText::compactCount(count), text);
    }

    void addressShape_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("valid");
        QTest::newRow("plain") << "bob@example.com" << true;
        // Accepted on purpose: the check looks only at the rough shape, with one "@", something
        // before it, a dot after it and no space inside.
        QTest::newRow("dots at odd places") << "bob.@example." << true;
        QTest::newRow("no at") << "bob.example.com" << false;
        QTest::newRow("two ats") << "bob@x@example.com" << false;
        QTest::newRow("nothing before") << "@example.com" << false;
        QTest::newRow("no dot after") << "bob@example" << false;
        QTest::newRow("space inside") << "bob smith@example.com" << false;
    }

    void addressShape()
    {
        QFETCH(QString, typed);
        QFETCH(bool, valid);
        // The padding makes each row test the trimming too: a valid address must survive it, and
        // the row with a space inside must still fail, since only the ends are trimmed.
        QCOMPARE(MacBreachAddEmailPage::isValid(MacBreachAddEmailPage::trimmed("  " + typed + "\n")), valid);
    }
};

// Supplies main() with an application object, which the event loop behind waitFor relies on. The
// include after it is needed because the Q_OBJECT class is defined in a source file and not in a
// header.
QTEST_MAIN(TestBreachPageState)
#include "tst_breach_page_state.moc"
