// The user's names for entries against the service stand-in: what is stored for which entry and
// typed text, which renames are pushed to the service, refusals that put the earlier name back,
// and overlapping renames of one entry, where the name typed last always wins.
#include <QtTest>

#include "catalogue/DedicatedIPNames.h"
#include "ultra/PersonalServerNames.h"
#include "ultra/UltraModel.h"

#include "support/AccountSandbox.h"
#include "support/UltraTestSupport.h"
#include "platform/Clock.h"
#include "platform/NotificationCenter.h"

using namespace ultratest;
using testbed::EndpointOverride;

Q_DECLARE_METATYPE(std::optional<QString>)

namespace {

// Which entry is renamed, and by whom.
enum class Kind { own, shared, dedicated, ownWithoutOwnership };

DedicatedIP dedicatedEntry()
{
    return DedicatedIP({.id = QStringLiteral("5101"), .title = QStringLiteral("Germany - Berlin"), .countryCode = QStringLiteral("DE"),
                        .hostname = QStringLiteral("de-ber-d7.orvel.test"), .ip = QStringLiteral("198.51.100.71")});
}

} // namespace

Q_DECLARE_METATYPE(Kind)

class TestUltraNames : public QObject {
    Q_OBJECT

    testbed::ServiceFixture m_service;
    std::unique_ptr<AccountSandbox> m_sandbox;
    std::unique_ptr<platform::ScopedFakeClock> m_clock;
    std::unique_ptr<UltraAccount> m_account;
    std::unique_ptr<LiveUltraService> m_client;
    std::unique_ptr<UltraModel> m_model;
    std::unique_ptr<PersonalServerNames> m_names;
    std::unique_ptr<QObject> m_observer;
    QStringList m_announced;

    DedicatedIP ownEntry() const { return fixtureMembership(kOwner, QStringLiteral("ultra")).membership.dedicatedEntry(); }
    std::optional<QString> stored(const QString& id) const { return DedicatedIPNames::name(id); }
    bool sentMarked(const QString& id) const
    {
        return DedicatedIPNames::defaults().dictionary(DedicatedIPNames::sentKey).value_or(QVariantMap()).contains(id);
    }
    QString serviceName() const
    {
        return m_service.account(kOwner).value("ultra").toObject().value("server").toObject().value("name").toString();
    }
    int pushes() const { return int(m_service.requests(kSettingsPath).size()); }
    QStringList pushedNames() const
    {
        QStringList out;
        for (const testbed::RecordedRequest& request : m_service.requests(kSettingsPath))
            out << request.json().value("server_name").toString();
        return out;
    }
    // Runs the event loop until no push is on its way; answers whether at least so many were sent
    // (the network layer may send a request again on a connection the service dropped).
    bool pushesDone(int expected)
    {
        return waitUntil([&] { return !m_names->isPushing(); }) && pushes() >= expected;
    }

private Q_SLOTS:
    void initTestCase() { QVERIFY2(m_service.isRunning(), qPrintable(m_service.startError())); }
    void init()
    {
        m_sandbox = std::make_unique<AccountSandbox>();
        m_clock = std::make_unique<platform::ScopedFakeClock>();
        m_service.reset();
        m_names = std::make_unique<PersonalServerNames>();
        m_announced.clear();
        m_observer = std::make_unique<QObject>();
        platform::NotificationCenter::defaultCenter().addObserver(
            PersonalServerNames::renamedNotification, m_observer.get(),
            [this](const platform::Notification& n) {
                // The id is the object, as the page reads it; nothing rides in the user info.
                QVERIFY(n.userInfo.isEmpty());
                m_announced << n.objectValue.toString();
            });
        useModel(kOwner, QStringLiteral("ultra"));
    }
    void cleanup()
    {
        TESTBED_VERIFY_SERVICE_CLEAN(m_service);
        m_observer.reset();
        m_names.reset();
        m_model.reset();
        m_client.reset();
        m_account.reset();
        m_clock.reset();
        m_sandbox.reset();
    }
    void useModel(const QString& username, const QString& key)
    {
        m_model.reset();
        AccountSandbox::signIn(username);
        m_account = fixtureAccount(username, key, true);
        m_client = std::make_unique<LiveUltraService>(LiveUltraService::storedCredentials,
                                                      [this]() -> UltraAccount& { return *m_account; });
        m_model = std::make_unique<UltraModel>([this]() -> UltraService& { return *m_client; },
                                               [this]() -> UltraAccount& { return *m_account; });
        settle();
    }

    void storedAndPushed_data()
    {
        QTest::addColumn<Kind>("kind");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<std::optional<QString>>("stored");
        QTest::addColumn<std::optional<QString>>("pushed");
        const QString ownDefault = ownEntry().defaultName();
        const QString marker = DedicatedIPNames::useDefault;
        using S = std::optional<QString>;
        QTest::newRow("own, trimmed") << Kind::own << " Home \n" << S("Home") << S("Home");
        QTest::newRow("own, cut to 30") << Kind::own << QString(40, 'x') << S(QString(30, 'x')) << S(QString(30, 'x'));
        QTest::newRow("own, the service's name") << Kind::own << "Olivia's server" << S("Olivia's server") << S("Olivia's server");
        QTest::newRow("own, blanks only") << Kind::own << " \n\t " << S(marker) << S("");
        QTest::newRow("own, the default name") << Kind::own << ownDefault << S(marker) << S(ownDefault);
        QTest::newRow("shared, the service's name") << Kind::shared << "Olivia's server" << S() << S();
        QTest::newRow("shared, a name") << Kind::shared << "Theirs" << S("Theirs") << S();
        QTest::newRow("dedicated, a name") << Kind::dedicated << "Work" << S("Work") << S();
        QTest::newRow("dedicated, the default name") << Kind::dedicated << dedicatedEntry().defaultName() << S() << S();
        QTest::newRow("dedicated, blanks") << Kind::dedicated << "  " << S() << S();
        QTest::newRow("own, but the model is no owner") << Kind::ownWithoutOwnership << "Home" << S("Home") << S();
    }
    void storedAndPushed()
    {
        QFETCH(Kind, kind);
        QFETCH(QString, typed);
        QFETCH(std::optional<QString>, stored);
        QFETCH(std::optional<QString>, pushed);
        DedicatedIP entry = kind == Kind::dedicated ? dedicatedEntry() : ownEntry();
        if (kind == Kind::shared)
            entry = fixtureMembership(kMember, QStringLiteral("ultra_shared")).membership.dedicatedEntry();
        if (kind == Kind::ownWithoutOwnership)
            useModel(kMember, QStringLiteral("ultra_shared"));
        DedicatedIPNames::set(QStringLiteral("before"), entry.id());

        m_names->rename(entry, typed, *m_model);
        QCOMPARE(this->stored(entry.id()), stored);
        QCOMPARE(m_names->revision(), 1);
        QCOMPARE(m_announced, QStringList {entry.id()});
        QVERIFY(pushesDone(pushed ? 1 : 0));
        settle();
        QCOMPARE(pushedNames(), pushed ? QStringList {*pushed} : QStringList());
        QCOMPARE(this->stored(entry.id()), stored);
        QCOMPARE(sentMarked(entry.id()), pushed.has_value());
        QCOMPARE(m_names->refusal(), std::optional<QString>());
        if (pushed)
            QCOMPARE(serviceName(), *pushed);
    }

    void refusedPushPutsTheEarlierNameBack_data()
    {
        QTest::addColumn<std::optional<QString>>("before");
        QTest::addColumn<EndpointOverride>("reply");
        QTest::addColumn<QString>("refusal");
        QTest::newRow("name rule, earlier name") << std::optional<QString>("Old") << refusal("57", "ignored") << UltraText::nameRule();
        QTest::newRow("other refusal, no earlier name") << std::optional<QString>() << refusal("60", "Only the owner")
                                                       << QStringLiteral("Only the owner");
    }
    void refusedPushPutsTheEarlierNameBack()
    {
        QFETCH(std::optional<QString>, before);
        QFETCH(EndpointOverride, reply);
        QFETCH(QString, refusal);
        const DedicatedIP entry = ownEntry();
        DedicatedIPNames::set(before, entry.id());
        m_service.overrideEndpoint(kSettingsPath, reply);
        m_names->rename(entry, QStringLiteral("New"), *m_model);
        QCOMPARE(stored(entry.id()), std::optional<QString>("New"));
        QVERIFY(pushesDone(1));
        QVERIFY(waitUntil([&] { return m_names->refusal().has_value(); }));
        QCOMPARE(stored(entry.id()), before);
        QCOMPARE(m_names->refusal(), std::optional(refusal));
        QCOMPARE(m_names->revision(), 2);
        QCOMPARE(m_announced, (QStringList {entry.id(), entry.id()}));
        QVERIFY(!sentMarked(entry.id()));
    }

    void pushNotTakenKeepsTheNewName_data()
    {
        QTest::addColumn<EndpointOverride>("reply");
        QTest::newRow("59") << refusal("59", "Later");
        QTest::newRow("no connection") << EndpointOverride::closed();
    }
    void pushNotTakenKeepsTheNewName()
    {
        QFETCH(EndpointOverride, reply);
        const DedicatedIP entry = ownEntry();
        m_service.overrideEndpoint(kSettingsPath, reply);
        m_names->rename(entry, QStringLiteral("New"), *m_model);
        QVERIFY(pushesDone(1));
        settle();
        QCOMPARE(stored(entry.id()), std::optional<QString>("New"));
        QVERIFY(!sentMarked(entry.id()));
        QCOMPARE(m_names->refusal(), std::optional<QString>());
        QCOMPARE(m_names->revision(), 1);
    }

    // Renames typed while a push is on its way go out after it, only the newest: the service and
    // this machine both end with the name typed last.
    void overlappingRenamesKeepTheLast()
    {
        const DedicatedIP entry = ownEntry();
        m_service.overrideEndpoint(kSettingsPath, slow(300, 1));
        m_names->rename(entry, QStringLiteral("A"), *m_model);
        m_names->rename(entry, QStringLiteral("B"), *m_model);
        m_names->rename(entry, QStringLiteral("C"), *m_model);
        QVERIFY(pushesDone(2));
        settle();
        QCOMPARE(pushedNames(), (QStringList {"A", "C"}));
        QCOMPARE(serviceName(), QStringLiteral("C"));
        QCOMPARE(stored(entry.id()), std::optional<QString>("C"));
        QVERIFY(sentMarked(entry.id()));
    }

    // The earlier push is refused after a later rename was typed: the later name stays.
    void refusedEarlierPushKeepsTheLaterName()
    {
        const DedicatedIP entry = ownEntry();
        DedicatedIPNames::set(QStringLiteral("Old"), entry.id());
        EndpointOverride slowRefusal = refusal("57");
        slowRefusal.delayMs = 300;
        slowRefusal.times = 1;
        m_service.overrideEndpoint(kSettingsPath, slowRefusal);
        m_names->rename(entry, QStringLiteral("Bad<>"), *m_model);
        m_names->rename(entry, QStringLiteral("Good"), *m_model);
        QVERIFY(pushesDone(2));
        settle();
        QCOMPARE(stored(entry.id()), std::optional<QString>("Good"));
        QCOMPARE(serviceName(), QStringLiteral("Good"));
        QCOMPARE(m_names->refusal(), std::optional<QString>());
    }

    // A later push refused after an earlier one was taken brings back the name the service holds.
    void refusedLaterPushBringsBackTheTakenName()
    {
        const DedicatedIP entry = ownEntry();
        DedicatedIPNames::set(QStringLiteral("Old"), entry.id());
        m_service.overrideEndpoint(kSettingsPath, slow(300, 1));
        m_names->rename(entry, QStringLiteral("Taken"), *m_model);
        QVERIFY(waitUntil([&] { return pushes() == 1; }));
        m_service.overrideEndpoint(kSettingsPath, refusal("57"));
        m_names->rename(entry, QStringLiteral("Bad<>"), *m_model);
        QVERIFY(pushesDone(2));
        QVERIFY(waitUntil([&] { return m_names->refusal().has_value(); }));
        QCOMPARE(serviceName(), QStringLiteral("Taken"));
        QCOMPARE(stored(entry.id()), std::optional<QString>("Taken"));
        QCOMPARE(m_names->refusal(), std::optional(UltraText::nameRule()));
    }

    // A refusal never overwrites a name stored by other means while the push travelled.
    void refusalLeavesANameChangedMeanwhile()
    {
        const DedicatedIP entry = ownEntry();
        EndpointOverride slowRefusal = refusal("57");
        slowRefusal.delayMs = 300;
        m_service.overrideEndpoint(kSettingsPath, slowRefusal);
        m_names->rename(entry, QStringLiteral("Bad<>"), *m_model);
        QVERIFY(waitUntil([&] { return pushes() == 1; }));
        DedicatedIPNames::set(QStringLiteral("Elsewhere"), entry.id());
        QVERIFY(waitUntil([&] { return m_names->refusal().has_value(); }));
        QCOMPARE(stored(entry.id()), std::optional<QString>("Elsewhere"));
    }
};

QTEST_GUILESS_MAIN(TestUltraNames)
#include "tst_ultranames.moc"
