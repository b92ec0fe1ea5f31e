/*
 * Drives the in-app message store through whole refreshes against a local service and checks both
 * what goes out (headers, credentials, language) and what the store holds afterwards. A test signs
 * an account in, may script or override the service's answer, runs the refresh on the event loop,
 * then reads the recorded requests and the held messages. Signing in goes through global account
 * and keychain state that the store reads for itself, so it has to come before the refresh. The
 * service lives for the whole run and is reset before every test, while the sandbox, the defaults
 * and the store are built anew.
 */
#include <QtTest>

#include "api/APIManager.h"
#include "api/ClientPlatform.h"
#include "api/MainBundle.h"
#include "messages/InAppMessages.h"
#include "resources/L10n.h"

#include "support/AccountSandbox.h"

#include <QJsonDocument>

#include <memory>

// Lets an override travel in a QVariant, which QTest::addColumn and QFETCH need for the data rows
// below. It has to stand outside the anonymous namespace.
Q_DECLARE_METATYPE(testbed::EndpointOverride)

namespace {

// Keeps the feed order and any duplicates, so comparing two id lists checks order as well as
// content.
QStringList ids(const QList<InAppMessage>& list)
{
    QStringList out;
    for (const InAppMessage& m : list)
        out << m.id;
    return out;
}

// Runs a task to its end on the event loop.
template <typename T>
T await(QCoro::Task<T> task)
{
    // The wait spins the event loop, so replies and timers move on while the test blocks. A task
    // cannot be copied, hence the move.
    return QCoro::waitFor(std::move(task));
}

} // namespace

// The feed refresh against the service stand-in.
class TestInAppFeed : public QObject {
    Q_OBJECT

    testbed::ServiceFixture m_service;
    // Declared in build order: the defaults file lies in the sandbox's folder and the store is
    // built on the defaults. Destruction runs backwards, so the store goes first.
    std::unique_ptr<AccountSandbox> m_sandbox;
    std::unique_ptr<platform::UserDefaults> m_defaults;
    std::unique_ptr<InAppMessages> m_store;

    void signIn(const QString& username) { QVERIFY(AccountSandbox::signIn(username)); }
    // Scripts the feed answer of a fixture account.
    void scriptFeed(const QString& username, const QJsonObject& script)
    {
        // Only the "messages" entry is replaced, so the rest of the account's record stays as the
        // fixture has it and the sign-in data still matches.
        QJsonObject record = testbed::ServiceFixture::fixtureAccount(username);
        record.insert(QStringLiteral("messages"), script);
        m_service.putAccount(record);
    }
    int feedRequests() const { return m_service.requests(QStringLiteral("/messages/v1/")).size(); }

private Q_SLOTS:
    // A failure here makes Qt Test skip the test functions, so a service that did not start is
    // reported once with its own error.
    void initTestCase() { QVERIFY2(m_service.isRunning(), qPrintable(m_service.startError())); }
    // Runs before every test function and again before every data row, so rows share no messages
    // and request counts start from zero.
    void init()
    {
        m_sandbox = std::make_unique<AccountSandbox>();
        MainBundle::setInfo({QStringLiteral("com.quenlo.orvel.direct"), QStringLiteral("3.11.2"), QStringLiteral("412")});
        // Gives the "en" that the header checks expect, and undoes the desktop locale set by an
        // earlier language test.
        QLocale::setDefault(QLocale(QStringLiteral("en_GB")));
        m_service.reset();
        m_defaults = std::make_unique<platform::UserDefaults>(QStringLiteral("standard"),
                                                              m_sandbox->path() + QStringLiteral("/messages.json"), false);
        // The user name is passed as a function, not a value: the store is built before anyone
        // signs in, and the account may change while it lives.
        m_store = std::make_unique<InAppMessages>(*m_defaults, [] { return EnvironmentController::username(); });
    }
    void cleanup()
    {
        TESTBED_VERIFY_SERVICE_CLEAN(m_service);
        // Torn down against the build order, because the store was given the defaults and the
        // defaults file sits in the sandbox's folder.
        m_store.reset();
        m_defaults.reset();
        MainBundle::reset();
        // init() sets the locale but not the app's language, so a language chosen by a test is put
        // back here.
        l10n::setLanguage(l10n::developmentLanguage);
        m_sandbox.reset();
    }

    void feedIsFetchedWithTheClientHeadersAndApplied()
    {
        signIn(QStringLiteral("alice@example.com"));
        await(m_store->refresh());
        QVERIFY(!m_store->isRefreshing());
        // Kept in a local because the reference taken below points into this list.
        const auto requests = m_service.requests(QStringLiteral("/messages/v1/"));
        QCOMPARE(requests.size(), 1);
        const testbed::RecordedRequest& request = requests.first();
        QCOMPARE(request.header(QStringLiteral("Content-Type")), QStringLiteral("application/json"));
        QCOMPARE(request.header(QStringLiteral("Accept-Language")), QStringLiteral("en"));
        QCOMPARE(request.header(QStringLiteral("X-Orvel-Platform")), QStringLiteral("macos"));
        QCOMPARE(request.header(QStringLiteral("X-Orvel-Version")), QStringLiteral("3.11.2"));
        QCOMPARE(request.header(QStringLiteral("X-Orvel-Channel")), QStringLiteral("macos_direct"));
        QCOMPARE(request.header(QStringLiteral("User-Agent")), ClientUserAgent::value());
        const QJsonObject body = request.json();
        QCOMPARE(body.value(QStringLiteral("username")).toString(), QStringLiteral("alice@example.com"));
        // The body carries the hash of the password that the sandbox signed in with, not its plain
        // text.
        QCOMPARE(body.value(QStringLiteral("password")).toString(),
                 *APIManager::hashedPassword(QStringLiteral("correct horse battery staple")));
        QCOMPARE(body.value(QStringLiteral("locale")).toString(), QStringLiteral("en"));

        // Everything the fixture holds that the client must keep, in feed order.
        QCOMPARE(ids(m_store->messages()),
                 (QStringList {QStringLiteral("bday16-launch"), QStringLiteral("holiday-celebration"),
                               QStringLiteral("servers-new"), QStringLiteral("servers-pinned"),
                               QStringLiteral("servers-ended"), QStringLiteral("menu-tip"),
                               QStringLiteral("menu-later"), QStringLiteral("whatsnew-3.11")}));
        QCOMPARE(m_store->celebration()->id, QStringLiteral("bday16-launch"));
        // The views are narrower than the stored list: "servers-ended" and "menu-later" are held
        // above, yet appear neither among the cards nor in the menu.
        QCOMPARE(ids(m_store->cards()), (QStringList {QStringLiteral("servers-new"), QStringLiteral("servers-pinned")}));
        QCOMPARE(ids(m_store->menuMessages()), QStringList {QStringLiteral("menu-tip")});
        // An unusable link costs a message its action only; the card itself is still shown.
        const InAppMessage pinned = m_store->cards().at(1);
        QVERIFY(!pinned.action);       // its link was plain http
        QVERIFY(!pinned.isClosable()); // an "always" card
        QCOMPARE(m_store->cards().at(0).body, QStringLiteral("Twelve new cities this month."));
        QCOMPARE(m_store->menuMessages().at(0).action->screen, QStringLiteral("settings"));

        // What was fetched is the account's stored state.
        InAppMessages relaunched(*m_defaults, [] { return EnvironmentController::username(); });
        QCOMPARE(relaunched.messages(), m_store->messages());
    }

    void nothingIsSentWithoutCredentials()
    {
        await(m_store->refresh()); // signed out
        // Sets the name alone, without the keychain entry that signIn() would add, to reach the
        // second early exit.
        EnvironmentController::setUsername(QStringLiteral("alice@example.com"));
        await(m_store->refresh()); // no password in the keychain
        QCOMPARE(feedRequests(), 0);
        // The early exits must clear the flag too, since a refresh called while it is set returns
        // without sending.
        QVERIFY(!m_store->isRefreshing());
    }

    void overlappingRefreshesSendOneRequest_data()
    {
        QTest::addColumn<bool>("farKeychain");
        QTest::newRow("keychain answering at once") << false;
        QTest::newRow("keychain answering from afar") << true;
    }
    // Also while the password is still being read on the keychain's side; it reaches the request.
    void overlappingRefreshesSendOneRequest()
    {
        QFETCH(bool, farKeychain);
        // Switched over before the sign-in and the refresh, so the password read during this
        // refresh already takes the slow way.
        if (farKeychain)
            m_sandbox->answerFromAfar();
        signIn(QStringLiteral("alice@example.com"));
        // A QCoro task starts running when it is called, not when it is awaited. The first refresh
        // is therefore under way, with its flag set, before the second call is made.
        QCoro::Task<> first = m_store->refresh();
        QVERIFY(m_store->isRefreshing());
        await(m_store->refresh()); // returns at once
        await(std::move(first));
        QCOMPARE(feedRequests(), 1);
        QVERIFY(!m_store->isRefreshing());
        QCOMPARE(m_service.requests(QStringLiteral("/messages/v1/")).first().json().value(QStringLiteral("password")).toString(),
                 *APIManager::hashedPassword(QStringLiteral("correct horse battery staple")));
    }

    // Replies that are not a fresh feed leave the held messages as they are.
    void unusableRepliesChangeNothing_data()
    {
        QTest::addColumn<QJsonObject>("script");
        QTest::newRow("not modified") << QJsonObject {{QStringLiteral("status"), 304}};
        // The body is a valid empty feed, so a client that ignored the status would wipe the list.
        // Under status 200 the same body does empty it, as emptyFeedEmptiesTheAccountsMessages()
        // shows.
        QTest::newRow("server error") << QJsonObject {{QStringLiteral("status"), 500},
                                                      {QStringLiteral("body"), QStringLiteral("{\"messages\":[]}")}};
        // Valid JSON, but without a "messages" list; that must not be taken for an empty one.
        QTest::newRow("ok but not a feed") << QJsonObject {{QStringLiteral("status"), 200},
                                                           {QStringLiteral("body"), QStringLiteral("{\"status\":\"success\"}")}};
        QTest::newRow("ok, empty body") << QJsonObject {{QStringLiteral("status"), 200}};
    }
    void unusableRepliesChangeNothing()
    {
        QFETCH(QJsonObject, script);
        signIn(QStringLiteral("alice@example.com"));
        await(m_store->refresh());
        const QList<InAppMessage> held = m_store->messages();
        // Without held messages the comparison below would pass for nothing.
        QVERIFY(!held.isEmpty());
        scriptFeed(QStringLiteral("alice@example.com"), script);
        // Created after the first refresh, whose own change must not be counted.
        QSignalSpy changed(m_store.get(), &InAppMessages::messagesChanged);
        await(m_store->refresh());
        // Two requests prove that the second refresh really asked and did not stop early.
        QCOMPARE(feedRequests(), 2);
        QCOMPARE(m_store->messages(), held);
        QCOMPARE(changed.count(), 0);
    }

    void wrongPasswordIsRefusedAndChangesNothing()
    {
        signIn(QStringLiteral("alice@example.com"));
        await(m_store->refresh());
        const QList<InAppMessage> held = m_store->messages();
        // Overwrites the keychain entry only. The user stays signed in, so the second refresh goes
        // out with the wrong hash.
        KeyChainController::setPassword(QStringLiteral("not the password"), QStringLiteral("alice@example.com"));
        await(m_store->refresh());
        QCOMPARE(m_store->messages(), held);
    }

    void transportFailureChangesNothing()
    {
        signIn(QStringLiteral("alice@example.com"));
        m_service.overrideEndpoint(QStringLiteral("/messages/v1/"), testbed::EndpointOverride::closed());
        const QJsonObject body {
            {QStringLiteral("username"), QStringLiteral("alice@example.com")},
            {QStringLiteral("password"), *APIManager::hashedPassword(QStringLiteral("correct horse battery staple"))},
            {QStringLiteral("locale"), QStringLiteral("en")}};
        const InAppMessages::JSONReply reply = await(InAppMessages::postJSON(QStringLiteral("/messages/v1/"), body));
        // No status at all means that no answer came. This differs from an answer whose body could
        // not be read, which keeps its status.
        QCOMPARE(reply.status, std::nullopt);
        QCOMPARE(reply.body, std::nullopt);
        await(m_store->refresh());
        // Nothing was fetched before the failure, so the list is still empty here rather than
        // kept.
        QVERIFY(m_store->messages().isEmpty());
        QVERIFY(!m_store->isRefreshing());
    }

    // An empty feed the app cannot read whole (endless, or a bomb when unpacked) empties nothing:
    // the call reports the service's status with nothing to read.
    void unreadableFeedsChangeNothing_data()
    {
        QTest::addColumn<testbed::EndpointOverride>("reply");
        // The readable part is an empty feed, so a client that accepted a cut-off body would wipe
        // the held messages.
        testbed::EndpointOverride endless = testbed::EndpointOverride::reply(200, R"({"messages":[]})");
        endless.pad = 128 << 20;
        endless.chunked = true;
        QTest::newRow("endless") << endless;
        testbed::EndpointOverride bomb = testbed::EndpointOverride::reply(200, R"({"messages":[]})");
        bomb.pad = 64 << 20;
        bomb.pack = true;
        bomb.encoding = QStringLiteral("gzip");
        QTest::newRow("gzip bomb") << bomb;
    }
    void unreadableFeedsChangeNothing()
    {
        QFETCH(testbed::EndpointOverride, reply);
        signIn(QStringLiteral("alice@example.com"));
        await(m_store->refresh());
        const QList<InAppMessage> held = m_store->messages();
        QVERIFY(!held.isEmpty());
        // Put in place only after the first refresh, which needs the normal feed to fill the
        // store.
        m_service.overrideEndpoint(QStringLiteral("/messages/v1/"), reply);
        await(m_store->refresh());
        QCOMPARE(feedRequests(), 2);
        QCOMPARE(m_store->messages(), held);
        const QJsonObject body {
            {QStringLiteral("username"), QStringLiteral("alice@example.com")},
            {QStringLiteral("password"), *APIManager::hashedPassword(QStringLiteral("correct horse battery staple"))},
            {QStringLiteral("locale"), QStringLiteral("en")}};
        // Called after the count above, as it sends a third request.
        const InAppMessages::JSONReply answer = await(InAppMessages::postJSON(QStringLiteral("/messages/v1/"), body));
        QCOMPARE(answer.status, 200);
        // An empty body, not a missing one: the optional holds a value because the service did
        // answer.
        QCOMPARE(answer.body, QByteArray());
    }

    void emptyFeedEmptiesTheAccountsMessages()
    {
        signIn(QStringLiteral("alice@example.com"));
        await(m_store->refresh());
        scriptFeed(QStringLiteral("alice@example.com"),
                   {{QStringLiteral("status"), 200}, {QStringLiteral("body"), QStringLiteral("{\"messages\":[]}")}});
        await(m_store->refresh());
        QVERIFY(m_store->messages().isEmpty());
    }

    void replyAfterTheAccountChangedIsDropped_data()
    {
        QTest::addColumn<QString>("next"); // empty: signed out
        // An empty string stands for signing out, since the column's type has no "no user" value.
        QTest::newRow("signed out") << QString();
        QTest::newRow("another user") << QStringLiteral("twofa@example.com");
    }
    void replyAfterTheAccountChangedIsDropped()
    {
        QFETCH(QString, next);
        signIn(QStringLiteral("alice@example.com"));
        // The delay holds the reply back long enough for the account to change while the refresh
        // is still waiting.
        m_service.overrideEndpoint(QStringLiteral("/messages/v1/"), testbed::EndpointOverride::delayed(300));
        QCoro::Task<> refresh = m_store->refresh();
        if (next.isEmpty())
            EnvironmentController::setUsername(std::nullopt);
        else
            signIn(next);
        await(std::move(refresh));
        QVERIFY(!m_store->isRefreshing());
        QVERIFY(m_store->messages().isEmpty());
        if (!next.isEmpty()) {
            QVERIFY(m_store->cards().isEmpty());
            // The late feed must not be stored under the new user's key, and the check after this
            // block says the same for the account that asked.
            QVERIFY(!m_defaults->contains(InAppMessages::storageKey(next)));
        }
        QVERIFY(!m_defaults->contains(InAppMessages::storageKey(QStringLiteral("alice@example.com"))));
    }

    void newAddressChangeMessageAsksForTheAccountStatus()
    {
        signIn(QStringLiteral("alice@example.com"));
        scriptFeed(QStringLiteral("alice@example.com"), {{QStringLiteral("feed"), QStringLiteral("ip-changed.json")}});
        await(m_store->refresh());
        QCOMPARE(ids(m_store->cards()), QStringList {QStringLiteral("vodi-ip-changed-4101")});
        // The status request is not part of the awaited refresh, so the check polls until it
        // arrives.
        QTRY_COMPARE(m_service.requests(QStringLiteral("/status/v3/")).size(), 1);
        await(m_store->refresh()); // already held: no second status request
        // An absence cannot be polled for, so a stray second request gets 200 ms to turn up before
        // the count is taken.
        QTest::qWait(200);
        QCOMPARE(m_service.requests(QStringLiteral("/status/v3/")).size(), 1);
    }

    void pathThatMakesNoAddressSendsNothing()
    {
        // The space keeps the path from forming a valid address. The caller gets the same empty
        // pair as after a transport failure, and the service sees no request on any path.
        const InAppMessages::JSONReply reply = await(InAppMessages::postJSON(QStringLiteral("/bad path/"), {}));
        QCOMPARE(reply.status, std::nullopt);
        QCOMPARE(reply.body, std::nullopt);
        QVERIFY(m_service.requests().isEmpty());
    }

    void requestLanguage_data()
    {
        QTest::addColumn<QString>("localization");
        QTest::addColumn<QString>("language");
        // Portuguese goes out as "pt-BR" whatever its region, while other languages lose region
        // and script: "de_AT" becomes "de" and "zh-Hant" becomes "zh".
        QTest::newRow("portuguese of portugal") << "pt_PT" << "pt-BR";
        QTest::newRow("portuguese") << "pt" << "pt-BR";
        QTest::newRow("regional variant") << "de_AT" << "de";
        QTest::newRow("script variant") << "zh-Hant" << "zh";
        // With no language to go by, the request falls back to English; the "C" locale counts as
        // none.
        QTest::newRow("none") << "" << "en";
        QTest::newRow("C locale") << "C" << "en";
    }
    void requestLanguage()
    {
        QFETCH(QString, localization);
        QFETCH(QString, language);
        QCOMPARE(InAppMessages::requestLanguage(localization), language);
    }

    // The request language is the one the app runs in, whatever the desktop's locale says.
    void requestLanguageFollowsTheAppsLanguage_data()
    {
        QTest::addColumn<QString>("appLanguage");
        QTest::addColumn<QString>("desktop");
        QTest::addColumn<QString>("sent");
        QTest::newRow("portuguese app, german desktop") << "pt-PT" << "de_DE" << "pt-BR";
        QTest::newRow("english app, german desktop") << "en" << "de_DE" << "en";
        QTest::newRow("german app, english desktop") << "de" << "en_GB" << "de";
    }
    void requestLanguageFollowsTheAppsLanguage()
    {
        QFETCH(QString, appLanguage);
        QFETCH(QString, desktop);
        QFETCH(QString, sent);
        // Set before the refresh, and different from the app's language in these rows, so a
        // request that followed the desktop would show the wrong value.
        QLocale::setDefault(QLocale(desktop));
        l10n::setLanguage(appLanguage);
        signIn(QStringLiteral("alice@example.com"));
        await(m_store->refresh());
        // value(0) yields a default-built request when none was recorded, so the comparisons fail
        // cleanly where first() would assert.
        const auto request = m_service.requests(QStringLiteral("/messages/v1/")).value(0);
        QCOMPARE(request.header(QStringLiteral("Accept-Language")), sent);
        QCOMPARE(request.json().value(QStringLiteral("locale")).toString(), sent);
    }

    void shortVersionIsEmptyWithoutOne()
    {
        // Replaces the bundle data from init() for this test; cleanup() resets it.
        MainBundle::setInfo({QStringLiteral("com.quenlo.orvel.direct"), std::nullopt, std::nullopt});
        QCOMPARE(InAppMessages::shortVersion(), QString());
    }
};

// Runs on a QCoreApplication, which gives the event loop that the tasks need without a display.
// The .moc include is needed because the Q_OBJECT class is defined in a source file.
QTEST_GUILESS_MAIN(TestInAppFeed)
#include "tst_inappfeed.moc"
