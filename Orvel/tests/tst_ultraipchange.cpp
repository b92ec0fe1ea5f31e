// The paid change of an entry's address against the service stand-in: quotes for paid and free
// changes with and without a card on file, the order with the account data it brings back and
// the status refresh after it, the refusal table, and an order that is never sent twice while
// one of the same entry is on its way.
#include <QtTest>

#include "catalogue/DedicatedIPs.h"
#include "messages/InAppMessages.h"
#include "ultra/PersonalVPNIPChange.h"

#include "support/AccountSandbox.h"
#include "support/UltraTestSupport.h"

using namespace ultratest;
using testbed::EndpointOverride;
using Failure = PersonalVPNIPChange::Failure;
using QuoteResult = Result<PersonalVPNIPChange::Quote, Failure>;

// Both types are columns of the refusals table, and QFETCH reads a column back through QVariant,
// which needs them known to the metatype system.
Q_DECLARE_METATYPE(EndpointOverride)
Q_DECLARE_METATYPE(Failure)

namespace {

// Quotes and orders share this path, so requests(kPath) counts both kinds. What tells them apart
// is the body: an order carries "confirm": true, a quote has no such key.
const QString kPath = QStringLiteral("/personal-vpn/ip-change/v1/");
const QString kStatus = QStringLiteral("/status/v3/");

// Builds an entry without putting it into DedicatedIPs, so anything stored() finds later must have
// come from a reply. Only the id varies between tests.
DedicatedIP dedicated(const QString& id)
{
    return DedicatedIP({.id = id, .title = QStringLiteral("Germany - Berlin"), .hostname = QStringLiteral("de-ber-d7.orvel.test"),
                        .ip = QStringLiteral("198.51.100.71")});
}

// Takes the entry from the owner's fixture membership. An entry built by dedicated() with the same
// id is not treated as the personal server.
DedicatedIP ownServer()
{
    return fixtureMembership(kOwner, QStringLiteral("ultra")).membership.dedicatedEntry();
}

// Returns a copy, or nullopt if the store has no entry with this id, so check has_value() before
// dereferencing.
std::optional<DedicatedIP> stored(const QString& id)
{
    for (const DedicatedIP& entry : DedicatedIPs::shared().entries()) {
        if (entry.id() == id)
            return entry;
    }
    return std::nullopt;
}

// Headers and half of a body, then the connection drops.
EndpointOverride truncated()
{
    EndpointOverride cut = EndpointOverride::reply(200, QByteArray(200, ' '));
    cut.truncate = true;
    return cut;
}

} // namespace

class TestUltraIPChange : public QObject {
    Q_OBJECT

    testbed::ServiceFixture m_service;
    // Held by pointer so that init() can build a fresh sandbox for each test and cleanup() can
    // choose the moment it goes.
    std::unique_ptr<AccountSandbox> m_sandbox;

    int requests(const QString& path) const { return int(m_service.requests(path).size()); }
    // constLast() needs a non-empty list, so call this only after a quote or an order has reached
    // the service.
    QJsonObject lastBody() const { return m_service.requests(kPath).constLast().json(); }
    // Reads the service's own record, not the app's view of it, so a charge shows even when the
    // app was told of a failure. A missing field counts as 0.
    int charges() const { return m_service.account(kOwner).value("ip_change_charges").toInt(); }
    // The owner's fixture with other terms for a change of address.
    void setTerms(const QJsonObject& terms)
    {
        // The whole "ip_change" object is replaced, not merged. Terms left out fall back to the
        // service's defaults: with only "url" given, the quote still says $4.99.
        QJsonObject record = testbed::ServiceFixture::fixtureAccount(kOwner);
        record.insert("ip_change", terms);
        m_service.putAccount(record);
    }

private Q_SLOTS:
    // A failure here makes QtTest skip the whole class, so no test runs against a service that did
    // not start.
    void initTestCase() { QVERIFY2(m_service.isRunning(), qPrintable(m_service.startError())); }
    void init()
    {
        // The two account stores are singletons that outlive a test, so they are emptied here as
        // well as in cleanup(). The refusal tests rely on both being empty at the start.
        m_sandbox = std::make_unique<AccountSandbox>();
        m_service.reset();
        DedicatedIPs::shared().reset();
        UltraAccount::shared().clear();
        AccountSandbox::signIn(kOwner);
    }
    void cleanup()
    {
        // The status refresh after an order runs on its own: let its answer land in this test.
        if (requests(kStatus) > 0)
            QTest::qWait(200);
        TESTBED_VERIFY_SERVICE_CLEAN(m_service);
        DedicatedIPs::shared().reset();
        UltraAccount::shared().clear();
        // The default locale is process-wide. Restoring it here undoes the German one from
        // paidQuote() even when that test stops early.
        QLocale::setDefault(QLocale::system());
        m_sandbox.reset();
    }

    void paidQuote()
    {
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
        const QuoteResult quote = await(PersonalVPNIPChange::quote(dedicated(QStringLiteral("5101"))));
        QVERIFY(quote.ok());
        QCOMPARE(quote.value().price, std::optional<QString>("$4.99"));
        QVERIFY(quote.value().cardOnFile);
        QCOMPARE(quote.value().url, QUrl(QStringLiteral("https://billing.orvel.test/card")));
        const QJsonObject body = lastBody();
        QCOMPARE(body.value("id").toString(), QStringLiteral("5101"));
        // A "confirm" key would turn the question into an order, and "ultra_id" is kept for the
        // personal server.
        QVERIFY(!body.contains("confirm") && !body.contains("ultra_id"));
        // The app's language, not the desktop's (German in this test).
        QCOMPARE(body.value("locale").toString(), QStringLiteral("en"));
        QCOMPARE(charges(), 0);
    }

    void quoteTerms_data()
    {
        QTest::addColumn<QJsonObject>("terms");
        QTest::addColumn<std::optional<QString>>("price");
        QTest::addColumn<bool>("cardOnFile");
        QTest::addColumn<QUrl>("url");
        // A free change has no price at all, which is an empty optional and not a text such as
        // "0".
        QTest::newRow("free") << QJsonObject {{"free", true}} << std::optional<QString>() << true
                              << QUrl("https://billing.orvel.test/card");
        // The price is passed on as text: " 9 € " loses its outer spaces and keeps the inner one,
        // giving "9 €".
        QTest::newRow("no card") << QJsonObject {{"card_on_file", false}, {"price", " 9 € "}} << std::optional<QString>("9 €") << false
                                 << QUrl("https://billing.orvel.test/card");
        // A payment page without https is replaced by the default page, while the rest of the
        // reply is still used.
        QTest::newRow("plain http page") << QJsonObject {{"url", "http://billing.orvel.test/card"}} << std::optional<QString>("$4.99")
                                         << true << PersonalVPNIPChange::defaultPaymentPage();
    }
    void quoteTerms()
    {
        QFETCH(QJsonObject, terms);
        QFETCH(std::optional<QString>, price);
        QFETCH(bool, cardOnFile);
        QFETCH(QUrl, url);
        setTerms(terms);
        const QuoteResult quote = await(PersonalVPNIPChange::quote(dedicated(QStringLiteral("5101"))));
        QVERIFY(quote.ok());
        QCOMPARE(quote.value().price, price);
        QCOMPARE(quote.value().cardOnFile, cardOnFile);
        QCOMPARE(quote.value().url, url);
    }

    // A personal server is named by its server id; the same id on another entry is sent whole.
    void personalServerIsNamedByItsServerId()
    {
        const DedicatedIP server = ownServer();
        QCOMPARE(server.id(), QStringLiteral("ultra-u-100"));
        QVERIFY(await(PersonalVPNIPChange::quote(server)).ok());
        // The "ultra-" prefix of the entry's id is dropped, so "ultra-u-100" travels as "u-100".
        QCOMPARE(lastBody().value("ultra_id").toString(), QStringLiteral("u-100"));
        QVERIFY(!lastBody().contains("id"));

        const QuoteResult other = await(PersonalVPNIPChange::quote(dedicated(server.id())));
        QCOMPARE(other.error(), Failure::notFound);
        QCOMPARE(lastBody().value("id").toString(), QStringLiteral("ultra-u-100"));
        QVERIFY(!lastBody().contains("ultra_id"));
    }

    void confirmAppliesTheAccountData()
    {
        // confirm() returns an optional failure, so an empty optional means the order went
        // through.
        QCOMPARE(await(PersonalVPNIPChange::confirm(dedicated(QStringLiteral("5101")))), std::optional<Failure>());
        QCOMPARE(lastBody().value("confirm"), QJsonValue(true));
        QCOMPARE(charges(), 1);
        // The reply's list is in the store at once; the status refresh follows on its own.
        QVERIFY(stored(QStringLiteral("5101")).has_value());
        QVERIFY(stored(QStringLiteral("5101"))->isChangingIP());
        QVERIFY(UltraAccount::shared().membership().has_value());
        // confirm() does not wait for the refresh, so its request has to be polled for.
        QVERIFY(waitUntil([&] { return requests(kStatus) == 1; }));
        QCOMPARE(m_service.requests(kStatus).first().json().value("username").toString(), kOwner);
    }

    void confirmWithoutAccountDataStillRefreshes()
    {
        // The override answers in place of the service and brings no account data, so success must
        // rest on the status alone and the refresh must not depend on that data.
        m_service.overrideEndpoint(kPath, EndpointOverride::json(200, {{"status", "success"}}));
        QCOMPARE(await(PersonalVPNIPChange::confirm(dedicated(QStringLiteral("5101")))), std::optional<Failure>());
        QVERIFY(waitUntil([&] { return requests(kStatus) == 1; }));
    }

    void confirmOfThePersonalServer()
    {
        setTerms({{"free", true}});
        QCOMPARE(await(PersonalVPNIPChange::confirm(ownServer())), std::optional<Failure>());
        QCOMPARE(charges(), 0);
        // init() cleared the membership, so its presence here, and the change it shows, come from
        // the order's reply.
        QVERIFY(UltraAccount::shared().membership()->dedicatedEntry().isChangingIP());
        QVERIFY(waitUntil([&] { return requests(kStatus) == 1; }));
    }

    // A double click, or any repeated call while the order travels, sends one order only.
    void confirmIsNeverSentTwiceAtOnce()
    {
        const DedicatedIP entry = dedicated(QStringLiteral("5101"));
        // The slowed reply keeps the first order under way while the second call is made.
        m_service.overrideEndpoint(kPath, slow(300, 1));
        // A QCoro task starts running when it is called, not when it is awaited, so the entry is
        // already marked as confirming on the next line.
        QCoro::Task<std::optional<Failure>> first = PersonalVPNIPChange::confirm(entry);
        QVERIFY(PersonalVPNIPChange::isConfirming(entry.id()));
        // This refusal comes from the app itself, as the request count of 1 below shows.
        QCOMPARE(await(PersonalVPNIPChange::confirm(entry)), std::optional(Failure::alreadyRequested));
        QCOMPARE(await(std::move(first)), std::optional<Failure>());
        QVERIFY(!PersonalVPNIPChange::isConfirming(entry.id()));
        QCOMPARE(requests(kPath), 1);
        QCOMPARE(charges(), 1);
        // Once done, another order is sent, and the service refuses a second change.
        QCOMPARE(await(PersonalVPNIPChange::confirm(entry)), std::optional(Failure::alreadyRequested));
        // The failure is the same as for the double click, but the count of 2 proves that this
        // order did travel and was refused by the service.
        QCOMPARE(requests(kPath), 2);
        QCOMPARE(charges(), 1);
        // The refused second order starts no refresh, so the one request belongs to the first.
        QVERIFY(waitUntil([&] { return requests(kStatus) == 1; }));
    }

    // A failed order leaves every store as it was and refreshes nothing.
    void refusals_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<QJsonObject>("terms");
        QTest::addColumn<EndpointOverride>("reply");
        QTest::addColumn<Failure>("failure");
        QTest::addColumn<int>("charged"); // the service took the order, but its answer was lost
        // With neither a status nor a closed connection set, refusals() installs no override and
        // the service answers by its own rules.
        const EndpointOverride none;
        QTest::newRow("no card") << "5101" << QJsonObject {{"card_on_file", false}} << none << Failure::noCard << 0;
        QTest::newRow("declined") << "5101" << QJsonObject {{"decline", true}} << none << Failure::declined << 0;
        QTest::newRow("still prepared") << "5102" << QJsonObject() << none << Failure::unavailable << 0;
        QTest::newRow("unknown entry") << "9999" << QJsonObject() << none << Failure::notFound << 0;
        QTest::newRow("store build") << "5101" << QJsonObject() << refusal("33") << Failure::storeBuild << 0;
        // The code is a number here and a string in the other rows, and it must be understood in
        // both forms, even under HTTP status 500.
        QTest::newRow("500 with a number code")
            << "5101" << QJsonObject()
            << EndpointOverride::json(500, {{"status", "error"}, {"error", QJsonObject {{"code", 31}}}}) << Failure::noCard << 0;
        QTest::newRow("other code") << "5101" << QJsonObject() << refusal("1", "Wrong password") << Failure::failed << 0;
        QTest::newRow("empty body") << "5101" << QJsonObject() << EndpointOverride::reply(200, {}) << Failure::failed << 0;
        QTest::newRow("not JSON") << "5101" << QJsonObject() << EndpointOverride::reply(502, "<html>") << Failure::failed << 0;
        // The order is booked before the connection closes, so the app reports noConnection
        // although one charge was made. This failure does not prove that nothing happened.
        QTest::newRow("no answer") << "5101" << QJsonObject() << EndpointOverride::closed() << Failure::noConnection << 1;
        QTest::newRow("cut short") << "5101" << QJsonObject() << truncated()
                                   << Failure::noConnection << 0;
        // A success the app cannot read whole is no success.
        EndpointOverride endless = EndpointOverride::reply(200, R"({"status":"success"})");
        // 128 << 20 is 134,217,728. Chunked transfer announces no total length, so the excess can
        // only be noticed while reading.
        endless.pad = 128 << 20;
        endless.chunked = true;
        QTest::newRow("endless") << "5101" << QJsonObject() << endless << Failure::failed << 0;
        EndpointOverride bomb = EndpointOverride::reply(200, R"({"status":"success"})");
        // 64 << 20 is 67,108,864, but padding packs down to very little, so the size shows only
        // once the body is unpacked.
        bomb.pad = 64 << 20;
        bomb.pack = true;
        bomb.encoding = QStringLiteral("gzip");
        QTest::newRow("gzip bomb") << "5101" << QJsonObject() << bomb << Failure::failed << 0;
    }
    void refusals()
    {
        QFETCH(QString, id);
        QFETCH(QJsonObject, terms);
        QFETCH(EndpointOverride, reply);
        QFETCH(Failure, failure);
        QFETCH(int, charged);
        // Empty terms mean that the fixture's own terms stay; passing them to setTerms() would
        // wipe those out.
        if (!terms.isEmpty())
            setTerms(terms);
        if (reply.status || reply.closeConnection)
            m_service.overrideEndpoint(kPath, reply);
        QCOMPARE(await(PersonalVPNIPChange::confirm(dedicated(id))), std::optional(failure));
        // The checks below are for things that must not happen, so a stray refresh first gets time
        // to show up.
        settle();
        QVERIFY(DedicatedIPs::shared().entries().isEmpty());
        QVERIFY(!UltraAccount::shared().membership());
        QCOMPARE(requests(kStatus), 0);
        QCOMPARE(charges(), charged);
    }

    void nothingIsSentWithoutCredentials()
    {
        // Two cases are covered: no username at all, then a username whose password is missing.
        EnvironmentController::setUsername(std::nullopt);
        QCOMPARE(await(PersonalVPNIPChange::quote(dedicated(QStringLiteral("5101")))).error(), Failure::failed);
        EnvironmentController::setUsername(QStringLiteral("nobody@example.com")); // no password in the keychain
        QCOMPARE(await(PersonalVPNIPChange::confirm(dedicated(QStringLiteral("5101")))), std::optional(Failure::failed));
        // Without a path, requests() covers every endpoint, so a status refresh would be caught
        // too.
        QCOMPARE(m_service.requests().size(), 0);
    }
};

// The tests need an event loop for the network and coroutines but no windows, so a
// QCoreApplication is enough.
QTEST_GUILESS_MAIN(TestUltraIPChange)
#include "tst_ultraipchange.moc"
