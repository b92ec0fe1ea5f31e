// The personal-server view model against the service stand-in: mirroring the account, when the
// page loads by itself, the refusal-to-text table, every action, switches and the owner name that
// show what the service holds after a failed save, server-name outcomes, and pages that arrive
// after the membership went away.
#include <QtTest>

#include "ultra/UltraModel.h"

#include "support/AccountSandbox.h"
#include "support/UltraTestSupport.h"

#include <QSignalSpy>

using namespace ultratest;
using testbed::EndpointOverride;
using Outcome = UltraModel::ServerNameOutcome;

Q_DECLARE_METATYPE(EndpointOverride)
Q_DECLARE_METATYPE(std::optional<QString>)
Q_DECLARE_METATYPE(Outcome)

class TestUltraModel : public QObject {
    Q_OBJECT

    testbed::ServiceFixture m_service;
    std::unique_ptr<AccountSandbox> m_sandbox;
    std::unique_ptr<UltraAccount> m_account;
    std::unique_ptr<LiveUltraService> m_client;

    // A model of the user's own role over the fixture's membership, signed in as that user.
    std::unique_ptr<UltraModel> model(const QString& username, const QString& key, bool withCrypto)
    {
        AccountSandbox::signIn(username);
        m_account = fixtureAccount(username, key, withCrypto);
        m_client = std::make_unique<LiveUltraService>(LiveUltraService::storedCredentials,
                                                      [this]() -> UltraAccount& { return *m_account; });
        return std::make_unique<UltraModel>([this]() -> UltraService& { return *m_client; },
                                            [this]() -> UltraAccount& { return *m_account; });
    }
    // An owner model whose page is loaded.
    std::unique_ptr<UltraModel> loadedOwner()
    {
        auto owner = model(kOwner, QStringLiteral("ultra"), true);
        await(owner->refresh());
        return owner;
    }
    int requests(const QString& path) const { return int(m_service.requests(path).size()); }
    QJsonObject lastBody(const QString& path) const { return m_service.requests(path).constLast().json(); }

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
        m_client.reset();
        m_account.reset();
        m_sandbox.reset();
    }

    // The page loads by itself only when a membership arrives without usable keys, and then once.
    void loadsByItselfOnlyWithoutKeys_data()
    {
        QTest::addColumn<bool>("withCrypto");
        QTest::addColumn<int>("loads");
        QTest::newRow("keys with identities") << true << 0;
        QTest::newRow("no identities") << false << 1;
    }
    void loadsByItselfOnlyWithoutKeys()
    {
        QFETCH(bool, withCrypto);
        QFETCH(int, loads);
        auto owner = model(kOwner, QStringLiteral("ultra"), withCrypto);
        QVERIFY(owner->isOwner() && !owner->isMember());
        QCOMPARE(owner->keys()->crypto.isEmpty(), !withCrypto);
        QVERIFY(waitUntil([&] { return requests(kServerPath) == loads && !owner->isLoading(); }));
        settle();
        QCOMPARE(requests(kServerPath), loads);
        QCOMPARE(owner->page().has_value(), loads == 1);
        if (loads == 1) // the reply's identities reached the account and the model
            QVERIFY(!owner->keys()->crypto.isEmpty());
    }

    void membershipGoneClearsThePage()
    {
        auto owner = loadedOwner();
        QVERIFY(owner->page());
        m_account->clear();
        QVERIFY(waitUntil([&] { return !owner->membership(); }));
        QVERIFY(!owner->page());
        QCOMPARE(requests(kServerPath), 1);

        QSignalSpy loading(owner.get(), &UltraModel::isLoadingChanged);
        await(owner->refresh());
        QCOMPARE(loading.count(), 0);
        QCOMPARE(requests(kServerPath), 1);
    }

    // A page of the server the user just left never shows after it.
    void pageArrivingAfterTheMembershipWentIsDropped()
    {
        auto owner = model(kOwner, QStringLiteral("ultra"), true);
        settle();
        m_service.overrideEndpoint(kServerPath, EndpointOverride::delayed(300));
        QCoro::Task<> loading = owner->refresh();
        QVERIFY(owner->isLoading());
        m_account->clear();
        QVERIFY(waitUntil([&] { return !owner->isLoading(); }));
        QVERIFY(!owner->page());
    }

    void overlappingLoadsKeepTheLoadingFlagUntilTheLast()
    {
        auto owner = model(kOwner, QStringLiteral("ultra"), true);
        settle();
        m_service.overrideEndpoint(kServerPath, slow(400, 1));
        QCoro::Task<> slow = owner->refresh();
        QVERIFY(waitUntil([&] { return requests(kServerPath) == 1; }));
        await(owner->refresh());
        QVERIFY(owner->page());
        QVERIFY(owner->isLoading());
        QVERIFY(waitUntil([&] { return !owner->isLoading(); }));
    }

    void pageAndUsers()
    {
        auto owner = loadedOwner();
        const UltraServerPage page = *owner->page();
        QCOMPARE(page.users.size(), 3);
        QCOMPARE(page.ownerName, std::optional<QString>(QStringLiteral("Olivia")));
        QCOMPARE(owner->you()->id, QStringLiteral("usr-1"));

        // The user's own entry first; the rest in page order.
        auto member = model(kMember, QStringLiteral("ultra_shared"), true);
        await(member->refresh());
        QVERIFY(member->isMember());
        QStringList ids;
        for (const UltraUser& user : member->sortedUsers())
            ids << user.id;
        QCOMPARE(ids, (QStringList {"usr-2", "usr-1", "usr-3"}));
        QCOMPARE(member->you()->id, QStringLiteral("usr-2"));
    }

    // Any action's result becomes the published text; a success reloads the page first.
    void outcomeTexts_data()
    {
        QTest::addColumn<EndpointOverride>("reply");
        QTest::addColumn<std::optional<QString>>("message");
        QTest::addColumn<int>("reloads");
        QTest::newRow("success") << EndpointOverride {} << std::optional<QString>() << 1;
        QTest::newRow("refusal with a text") << refusal("60", "This invitation no longer exists")
                                             << std::optional<QString>("This invitation no longer exists") << 0;
        QTest::newRow("refusal without text") << refusal("60") << std::optional(UltraText::somethingWrong()) << 0;
        QTest::newRow("credentials refused") << refusal("1", "Wrong password") << std::optional(UltraText::somethingWrong()) << 0;
        QTest::newRow("no connection") << EndpointOverride::closed() << std::optional(UltraText::noConnection()) << 0;
        QTest::newRow("server error") << EndpointOverride::reply(500, {}) << std::optional(UltraText::somethingWrong()) << 0;
    }
    void outcomeTexts()
    {
        QFETCH(EndpointOverride, reply);
        QFETCH(std::optional<QString>, message);
        QFETCH(int, reloads);
        auto owner = loadedOwner();
        owner->setMessage(QStringLiteral("older failure"));
        const QString path = QStringLiteral("/ultra/invite/resend/v1/");
        if (reply.status || reply.closeConnection)
            m_service.overrideEndpoint(path, reply);
        await(owner->resend(owner->page()->invites.first()));
        QCOMPARE(owner->message(), message);
        QCOMPARE(requests(kServerPath), 1 + reloads);
    }

    void ownerActionsReachTheService()
    {
        auto owner = loadedOwner();
        const UltraServerPage page = *owner->page();

        await(owner->cancel(page.invites.at(0)));
        QCOMPARE(lastBody(QStringLiteral("/ultra/invite/cancel/v1/")).value("invite").toString(), QStringLiteral("inv-1"));
        QCOMPARE(owner->page()->invites.size(), 2);

        await(owner->close(page.users.at(1).ports.at(0)));
        QVERIFY(owner->page()->users.at(1).ports.isEmpty());

        await(owner->remove(page.users.at(2)));
        QCOMPARE(owner->page()->users.size(), 2);
        QCOMPARE(owner->message(), std::optional<QString>());

        // An invitation with an empty name sends none; its outcome goes to the caller.
        QCOMPARE(await(owner->invite(QStringLiteral("new@example.com"), QString())), std::optional<QString>());
        QVERIFY(!lastBody(QStringLiteral("/ultra/invite/create/v1/")).contains("name"));
        QCOMPARE(await(owner->invite(QStringLiteral("named@example.com"), QStringLiteral("Nina"))), std::optional<QString>());
        QCOMPARE(lastBody(QStringLiteral("/ultra/invite/create/v1/")).value("name").toString(), QStringLiteral("Nina"));
        QCOMPARE(owner->page()->invites.size(), 4);
        owner->setMessage(std::nullopt);
        QCOMPARE(await(owner->invite(QStringLiteral("new@example.com"), QString())),
                 std::optional<QString>("This person is already invited"));
        QCOMPARE(owner->message(), std::optional<QString>());

        // The owner cannot leave their own server.
        QCOMPARE(await(owner->leave()), std::optional<QString>("The owner cannot leave their own server"));
    }

    void memberLeaves()
    {
        auto member = model(kMember, QStringLiteral("ultra_shared"), true);
        QCOMPARE(await(member->leave()), std::optional<QString>());
        QVERIFY(!m_service.account(kMember).contains("ultra_shared"));
    }

    // A switch moves at once; when the service does not take the change, the switch shows the
    // service's value again and the failure is published.
    void switches_data()
    {
        QTest::addColumn<bool>("threat");
        QTest::addColumn<EndpointOverride>("reply");
        QTest::addColumn<std::optional<QString>>("message");
        QTest::newRow("p2p taken") << false << EndpointOverride {} << std::optional<QString>();
        QTest::newRow("p2p without connection") << false << EndpointOverride::closed() << std::optional(UltraText::noConnection());
        QTest::newRow("threat protection refused") << true << refusal("60", "Only the owner can change this server")
                                                   << std::optional<QString>("Only the owner can change this server");
    }
    void switches()
    {
        QFETCH(bool, threat);
        QFETCH(EndpointOverride, reply);
        QFETCH(std::optional<QString>, message);
        auto owner = loadedOwner();
        const bool before = threat ? owner->page()->threatProtection : owner->page()->p2p;
        EndpointOverride slow = reply;
        slow.delayMs = 200;
        m_service.overrideEndpoint(kSettingsPath, slow);
        QCoro::Task<> change = threat ? owner->setThreatProtection(!before) : owner->setP2P(!before);
        QCOMPARE(threat ? owner->page()->threatProtection : owner->page()->p2p, !before);
        await(std::move(change));
        const bool taken = !message.has_value();
        QCOMPARE(threat ? owner->page()->threatProtection : owner->page()->p2p, taken ? !before : before);
        QCOMPARE(owner->message(), message);
        const QJsonObject sent = lastBody(kSettingsPath);
        QCOMPARE(sent.value(threat ? "threat_protection" : "p2p"), QJsonValue(!before));
        for (const char* other : {"p2p", "threat_protection", "owner_name", "server_name"}) {
            if (QLatin1String(other) != QLatin1String(threat ? "threat_protection" : "p2p"))
                QVERIFY2(!sent.contains(QLatin1String(other)), other);
        }
    }

    // An earlier change of a switch that fails never undoes a later one the service took.
    void failedSwitchLeavesALaterChange()
    {
        auto owner = loadedOwner();
        QVERIFY(!owner->page()->p2p);
        EndpointOverride unreadable = EndpointOverride::reply(200, {});
        unreadable.delayMs = 300;
        unreadable.times = 1;
        m_service.overrideEndpoint(kSettingsPath, unreadable);
        QCoro::Task<> first = owner->setP2P(true);
        QVERIFY(waitUntil([&] { return requests(kSettingsPath) == 1; }));
        await(owner->setP2P(true));
        QVERIFY(owner->page()->p2p);
        await(std::move(first));
        QVERIFY(owner->page()->p2p);
        QCOMPARE(owner->message(), std::optional(UltraText::somethingWrong()));
    }

    void ownerName_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<EndpointOverride>("reply");
        QTest::addColumn<QString>("sent");
        QTest::addColumn<std::optional<QString>>("result");
        QTest::addColumn<std::optional<QString>>("shown");
        QTest::newRow("blanks around") << " \tOlivia B \t" << EndpointOverride {} << "Olivia B" << std::optional<QString>()
                                       << std::optional<QString>("Olivia B");
        QTest::newRow("line breaks stay") << "Olivia\n" << EndpointOverride {} << "Olivia\n" << std::optional<QString>()
                                          << std::optional<QString>("Olivia\n");
        QTest::newRow("name rule") << "Bad<name>" << refusal("57", "ignored") << "Bad<name>" << std::optional(UltraText::nameRule())
                                   << std::optional<QString>("Olivia");
        QTest::newRow("no connection keeps the service's name")
            << "Olivia B" << EndpointOverride::closed() << "Olivia B" << std::optional(UltraText::noConnection())
            << std::optional<QString>("Olivia");
        QTest::newRow("other refusal") << "Olivia B" << refusal("60", "Not now") << "Olivia B" << std::optional<QString>("Not now")
                                       << std::optional<QString>("Olivia");
    }
    void ownerName()
    {
        QFETCH(QString, typed);
        QFETCH(EndpointOverride, reply);
        QFETCH(QString, sent);
        QFETCH(std::optional<QString>, result);
        QFETCH(std::optional<QString>, shown);
        auto owner = loadedOwner();
        if (reply.status || reply.closeConnection)
            m_service.overrideEndpoint(kSettingsPath, reply);
        QCOMPARE(await(owner->setOwnerName(typed)), result);
        QCOMPARE(lastBody(kSettingsPath).value("owner_name").toString(), sent);
        QCOMPARE(owner->page()->ownerName, shown);
        QCOMPARE(owner->message(), std::optional<QString>());
    }

    void blankOwnerNameIsSentEmpty()
    {
        auto owner = loadedOwner();
        m_service.overrideEndpoint(kServerPath, EndpointOverride::closed()); // the reload fails: the local change shows
        QCOMPARE(await(owner->setOwnerName(QStringLiteral("  \t "))), std::optional<QString>());
        QVERIFY(lastBody(kSettingsPath).value("owner_name").isString());
        QCOMPARE(lastBody(kSettingsPath).value("owner_name").toString(), QString());
        QCOMPARE(owner->page()->ownerName, std::optional<QString>());
    }

    void serverNameOutcomes_data()
    {
        QTest::addColumn<EndpointOverride>("reply");
        QTest::addColumn<Outcome>("outcome");
        QTest::newRow("taken") << EndpointOverride {} << Outcome::sent();
        QTest::newRow("name rule") << refusal("57", "ignored") << Outcome::refused(UltraText::nameRule());
        QTest::newRow("not sent on") << refusal("59", "Later") << Outcome::unsent();
        QTest::newRow("other refusal") << refusal("60", "Only the owner") << Outcome::refused(QStringLiteral("Only the owner"));
        QTest::newRow("refusal without text") << refusal("60") << Outcome::refused(UltraText::somethingWrong());
        QTest::newRow("no connection") << EndpointOverride::closed() << Outcome::unsent();
        QTest::newRow("unreadable") << EndpointOverride::reply(200, "oops") << Outcome::unsent();
    }
    void serverNameOutcomes()
    {
        QFETCH(EndpointOverride, reply);
        QFETCH(Outcome, outcome);
        auto owner = loadedOwner();
        const UltraServerPage page = *owner->page();
        if (reply.status || reply.closeConnection)
            m_service.overrideEndpoint(kSettingsPath, reply);
        QCOMPARE(await(owner->setServerName(QStringLiteral(" Home "))), outcome);
        QCOMPARE(lastBody(kSettingsPath).value("server_name").toString(), QStringLiteral(" Home "));
        QCOMPARE(*owner->page(), page);
        QCOMPARE(owner->message(), std::optional<QString>());
        QCOMPARE(requests(kServerPath), 1);
    }
};

QTEST_GUILESS_MAIN(TestUltraModel)
#include "tst_ultramodel.moc"
