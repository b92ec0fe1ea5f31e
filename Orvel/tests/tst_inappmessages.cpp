#include <QtTest>

#include "AnalyticsManagerMock.h"
#include "AnalyticsManagerSpy.h"
#include "AppAnalytics.h"
#include "messages/InAppMessages.h"
#include "platform/Clock.h"
#include "platform/UserDefaults.h"
#include "support/TestHome.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <memory>

using namespace std::chrono_literals;

namespace {

InAppMessage message(const QString& id, InAppMessage::Kind kind, InAppMessage::Show show,
                     QStringList placement = {})
{
    InAppMessage m;
    m.id = id;
    m.kind = kind;
    m.show = show;
    m.title = QStringLiteral("Title of ") + id;
    if (placement.isEmpty()) {
        placement << (kind == InAppMessage::Kind::celebration ? QStringLiteral("launch")
                      : kind == InAppMessage::Kind::card      ? QStringLiteral("countries_top")
                                                              : QStringLiteral("menu"));
    }
    m.placement = placement;
    return m;
}

QStringList ids(const QList<InAppMessage>& list)
{
    QStringList out;
    for (const InAppMessage& m : list)
        out << m.id;
    return out;
}

using K = InAppMessage::Kind;
using S = InAppMessage::Show;

// One run of the app: a fresh defaults object over the same file and a fresh store.
struct Run {
    Run(const QString& path, std::optional<QString>* account)
        : defaults(std::make_unique<platform::UserDefaults>(QStringLiteral("standard"), path, false))
        , store(std::make_unique<InAppMessages>(*defaults, [account] { return *account; }))
    {
    }
    std::unique_ptr<platform::UserDefaults> defaults;
    std::unique_ptr<InAppMessages> store;
};

} // namespace

class TestInAppMessages : public QObject {
    Q_OBJECT

    testbed::TestHome m_home;
    platform::ScopedFakeClock m_clock;
    std::optional<QString> m_account;

    QString path() const { return m_home.path() + QStringLiteral("/standard.json"); }

private Q_SLOTS:
    void init()
    {
        QFile::remove(path());
        m_account = QStringLiteral("Alice@Example.com");
    }

    void storageKeyIsTheHashOfTheLowerCasedName()
    {
        // SHA-256 of "alice@example.com".
        QCOMPARE(InAppMessages::storageKey(QStringLiteral("Alice@Example.com")),
                 QStringLiteral("inAppMessages.ff8d9819fc0e12bf0d24892e45987e249a28dce836a85cad60e28eaaa8c6d976"));
        QCOMPARE(InAppMessages::storageKey(QStringLiteral("ALICE@example.COM")),
                 InAppMessages::storageKey(QStringLiteral("alice@example.com")));
    }

    // Which message shows where: placement by kind, date bounds (inclusive), what's new never.
    void visibility_data()
    {
        QTest::addColumn<QList<InAppMessage>>("feed");
        QTest::addColumn<QStringList>("celebration");
        QTest::addColumn<QStringList>("cards");
        QTest::addColumn<QStringList>("menu");

        const QDateTime now = platform::Clock::shared().now();
        InAppMessage future = message(QStringLiteral("future"), K::card, S::always);
        future.starts = now.addMSecs(1);
        InAppMessage startsNow = message(QStringLiteral("startsNow"), K::card, S::always);
        startsNow.starts = now;
        InAppMessage endsNow = message(QStringLiteral("endsNow"), K::card, S::always);
        endsNow.ends = now;
        InAppMessage ended = message(QStringLiteral("ended"), K::card, S::always);
        ended.ends = now.addMSecs(-1);

        QTest::newRow("one of each kind")
            << QList<InAppMessage> {message(QStringLiteral("c"), K::celebration, S::once),
                                    message(QStringLiteral("k"), K::card, S::once),
                                    message(QStringLiteral("m"), K::menu, S::once),
                                    message(QStringLiteral("w"), K::whatsNew, S::always,
                                            {QStringLiteral("launch"), QStringLiteral("menu")})}
            << QStringList {QStringLiteral("c")} << QStringList {QStringLiteral("k")}
            << QStringList {QStringLiteral("m")};
        QTest::newRow("placement of another kind")
            << QList<InAppMessage> {message(QStringLiteral("c"), K::celebration, S::once, {QStringLiteral("menu")}),
                                    message(QStringLiteral("k"), K::card, S::once, {QStringLiteral("launch")}),
                                    message(QStringLiteral("m"), K::menu, S::once,
                                            {QStringLiteral("countries_top"), QStringLiteral("Menu")})}
            << QStringList() << QStringList() << QStringList();
        QTest::newRow("several placements, shown in its own place")
            << QList<InAppMessage> {message(QStringLiteral("k"), K::card, S::once,
                                            {QStringLiteral("menu"), QStringLiteral("countries_top")})}
            << QStringList() << QStringList {QStringLiteral("k")} << QStringList();
        QTest::newRow("date bounds") << QList<InAppMessage> {future, startsNow, endsNow, ended} << QStringList()
                                     << QStringList {QStringLiteral("startsNow"), QStringLiteral("endsNow")}
                                     << QStringList();
        QTest::newRow("first celebration, cards in feed order")
            << QList<InAppMessage> {message(QStringLiteral("k2"), K::card, S::always),
                                    message(QStringLiteral("c1"), K::celebration, S::always),
                                    message(QStringLiteral("k1"), K::card, S::always),
                                    message(QStringLiteral("c2"), K::celebration, S::always)}
            << QStringList {QStringLiteral("c1")} << QStringList {QStringLiteral("k2"), QStringLiteral("k1")}
            << QStringList();
    }
    void visibility()
    {
        QFETCH(QList<InAppMessage>, feed);
        QFETCH(QStringList, celebration);
        QFETCH(QStringList, cards);
        QFETCH(QStringList, menu);
        Run run(path(), &m_account);
        run.store->apply(feed);
        const auto c = run.store->celebration();
        QCOMPARE(c ? QStringList {c->id} : QStringList(), celebration);
        QCOMPARE(ids(run.store->cards()), cards);
        QCOMPARE(ids(run.store->menuMessages()), menu);
    }

    void futureMessageAppearsAtItsStart()
    {
        Run run(path(), &m_account);
        InAppMessage m = message(QStringLiteral("later"), K::menu, S::always);
        m.starts = platform::Clock::shared().now().addSecs(60);
        m.ends = m.starts->addSecs(60);
        run.store->apply({m});
        QVERIFY(run.store->menuMessages().isEmpty());
        m_clock.clock.advance(60s);
        QCOMPARE(run.store->menuMessages().size(), 1);
        m_clock.clock.advance(60s);
        QCOMPARE(run.store->menuMessages().size(), 1);
        m_clock.clock.advance(1ms);
        QVERIFY(run.store->menuMessages().isEmpty());
    }

    // The life of each show rule through showing, closing and relaunching.
    void lifecycleAcrossRelaunch_data()
    {
        QTest::addColumn<int>("show");
        QTest::addColumn<bool>("close");
        QTest::addColumn<bool>("visibleAfterShowing");
        QTest::addColumn<bool>("visibleAfterClose");
        QTest::addColumn<bool>("visibleAfterRelaunch");
        QTest::newRow("once, left open") << int(S::once) << false << true << true << false;
        QTest::newRow("once, closed") << int(S::once) << true << true << false << false;
        QTest::newRow("until_closed, left open") << int(S::untilClosed) << false << true << true << true;
        QTest::newRow("until_closed, closed") << int(S::untilClosed) << true << true << false << false;
        QTest::newRow("always, left open") << int(S::always) << false << true << true << true;
        QTest::newRow("always, closed") << int(S::always) << true << true << false << true;
    }
    void lifecycleAcrossRelaunch()
    {
        QFETCH(int, show);
        QFETCH(bool, close);
        QFETCH(bool, visibleAfterShowing);
        QFETCH(bool, visibleAfterClose);
        QFETCH(bool, visibleAfterRelaunch);
        const InAppMessage m = message(QStringLiteral("card"), K::card, S(show));
        {
            Run run(path(), &m_account);
            run.store->apply({m});
            QCOMPARE(run.store->cards().size(), 1);
            run.store->markShown(m);
            run.store->markShown(m);
            QCOMPARE(run.store->cards().size(), visibleAfterShowing ? 1 : 0);
            if (close)
                run.store->close(m, false);
            QCOMPARE(run.store->cards().size(), visibleAfterClose ? 1 : 0);
        }
        Run relaunched(path(), &m_account);
        QCOMPARE(relaunched.store->messages(), QList<InAppMessage> {m});
        QCOMPARE(relaunched.store->cards().size(), visibleAfterRelaunch ? 1 : 0);
        QVERIFY(!m.isClosable() == (S(show) == S::always));
    }

    void accountsKeepTheirOwnState()
    {
        const InAppMessage a = message(QStringLiteral("for-a"), K::card, S::untilClosed);
        const InAppMessage shared = message(QStringLiteral("shared"), K::menu, S::untilClosed);
        const InAppMessage b = message(QStringLiteral("for-b"), K::card, S::untilClosed);
        Run run(path(), &m_account);
        run.store->apply({a, shared});
        run.store->close(shared, false);

        m_account = QStringLiteral("bob");
        QVERIFY(run.store->cards().isEmpty()); // nothing of A's
        run.store->apply({b, shared});
        QCOMPARE(ids(run.store->menuMessages()), QStringList {QStringLiteral("shared")}); // A's dismissal stays A's
        QVERIFY(!run.store->dismissed().contains(QStringLiteral("shared")));
        run.store->close(b, false);
        // A message of the account that is no longer loaded changes nothing for this one.
        run.store->close(a, false);
        QVERIFY(!run.store->dismissed().contains(QStringLiteral("for-a")));

        m_account = QStringLiteral("Alice@Example.com");
        QCOMPARE(ids(run.store->cards()), QStringList {QStringLiteral("for-a")});
        QVERIFY(run.store->menuMessages().isEmpty());
        QCOMPARE(run.store->dismissed(), QSet<QString> {QStringLiteral("shared")});

        m_account = QStringLiteral("bob");
        QVERIFY(run.store->cards().isEmpty());
        QCOMPARE(ids(run.store->menuMessages()), QStringList {QStringLiteral("shared")});
    }

    void signedOutShowsNothingAndSavesNothing()
    {
        Run run(path(), &m_account);
        const InAppMessage m = message(QStringLiteral("k"), K::card, S::untilClosed);
        run.store->apply({m});
        m_account.reset();
        QVERIFY(run.store->cards().isEmpty());
        run.store->close(m, false);
        QVERIFY(run.store->dismissed().isEmpty());
        m_account = QStringLiteral("alice@example.com"); // another spelling: an account change, same record
        QCOMPARE(ids(run.store->cards()), QStringList {QStringLiteral("k")});
    }

    void closingAnAlwaysMessageHidesItUntilTheAccountChanges()
    {
        Run run(path(), &m_account);
        const InAppMessage m = message(QStringLiteral("k"), K::card, S::always);
        run.store->apply({m});
        run.store->close(m, false);
        QVERIFY(run.store->cards().isEmpty());
        QVERIFY(run.store->dismissed().isEmpty());
        m_account = QStringLiteral("bob");
        run.store->syncAccount();
        m_account = QStringLiteral("Alice@Example.com");
        QCOMPARE(run.store->cards().size(), 1);
    }

    void dismissalsAreBounded()
    {
        QList<InAppMessage> feed;
        QJsonArray stored;
        QJsonArray dismissed;
        for (int i = 0; i <= InAppMessages::maxDismissed; ++i) {
            feed << message(QStringLiteral("m%1").arg(i), K::menu, S::untilClosed);
            stored.append(feed.last().toStored());
            if (i < InAppMessages::maxDismissed)
                dismissed.append(feed.last().id);
        }
        {
            platform::UserDefaults defaults(QStringLiteral("standard"), path(), false);
            defaults.set(InAppMessages::storageKey(*m_account),
                         QJsonDocument(QJsonObject {{QStringLiteral("messages"), stored},
                                                    {QStringLiteral("dismissed"), dismissed}})
                             .toJson());
        }
        {
            Run run(path(), &m_account);
            QCOMPARE(ids(run.store->menuMessages()), QStringList {QStringLiteral("m500")});
            run.store->close(feed.last(), false); // the 501st pushes out the oldest
            QCOMPARE(run.store->dismissed().size(), InAppMessages::maxDismissed);
            QCOMPARE(ids(run.store->menuMessages()), QStringList {QStringLiteral("m0")});
        }
        Run relaunched(path(), &m_account);
        QCOMPARE(relaunched.store->dismissed().size(), InAppMessages::maxDismissed);
        QCOMPARE(ids(relaunched.store->menuMessages()), QStringList {QStringLiteral("m0")});
        relaunched.store->close(feed.first(), false);
        QVERIFY(!relaunched.store->dismissed().contains(QStringLiteral("m1")));
        QCOMPARE(ids(relaunched.store->menuMessages()), QStringList {QStringLiteral("m1")});
    }

    void newAddressChangeMessageAsksForTheStatusOnce()
    {
        int calls = 0;
        const InAppMessage first = message(QStringLiteral("vodi-ip-changed-1"), K::card, S::once);
        const InAppMessage second = message(QStringLiteral("vodi-ip-changed-2"), K::card, S::once);
        {
            Run run(path(), &m_account);
            run.store->setOnIPChanged([&calls] { ++calls; });
            run.store->apply({first, second});
            QCOMPARE(calls, 1);
            run.store->apply({first, second}); // the same list changes nothing
            QCOMPARE(calls, 1);
        }
        Run relaunched(path(), &m_account);
        relaunched.store->setOnIPChanged([&calls] { ++calls; });
        relaunched.store->apply({second, first, message(QStringLiteral("other"), K::menu, S::once)});
        QCOMPARE(calls, 1); // both were held already, loaded from the defaults
    }

    void applyingTheHeldListPublishesAndSavesNothing()
    {
        Run run(path(), &m_account);
        const QList<InAppMessage> feed {message(QStringLiteral("k"), K::card, S::once)};
        run.store->apply(feed);
        QSignalSpy changed(run.store.get(), &InAppMessages::messagesChanged);
        QFile::remove(path());
        run.store->apply(feed);
        QCOMPARE(changed.count(), 0);
        QVERIFY(!QFile::exists(path()));
        run.store->apply({});
        QCOMPARE(changed.count(), 1);
        QVERIFY(run.store->messages().isEmpty());
    }

    void birthdayMessagesAreReportedOncePerRun()
    {
        auto spy = std::make_shared<analytics::AnalyticsManagerSpy>();
        analytics::AppAnalytics::setShared(spy);
        const auto names = [&spy] {
            QStringList out;
            for (const auto& reported : spy->events())
                out << reported.event.rawValue + QLatin1Char(' ')
                    + reported.parameters->value(QStringLiteral("early")).anyValue().toString();
            return out;
        };
        Run run(path(), &m_account);
        const InAppMessage party = message(QStringLiteral("bday16-party"), K::celebration, S::always);
        const InAppMessage other = message(QStringLiteral("news"), K::celebration, S::always);
        run.store->apply({party, other});
        run.store->markShown(party);
        run.store->markShown(party);
        run.store->markShown(other);
        run.store->close(party, true);
        run.store->close(other, false);
        QCOMPARE(names(), (QStringList {QStringLiteral("bday16_shown "), QStringLiteral("bday16_closed true")}));
        QCOMPARE(spy->events().front().parameters->value(QStringLiteral("build")), analytics::AnalyticsValue("direct"));
        // Another account in the same run: the showing was reported already.
        m_account = QStringLiteral("bob");
        run.store->apply({party});
        run.store->markShown(party);
        QCOMPARE(spy->events().size(), size_t(2));
        analytics::AppAnalytics::setShared(std::make_shared<analytics::AnalyticsManagerMock>());
    }

    void unreadableStoredStateStartsEmpty_data()
    {
        QTest::addColumn<QByteArray>("data");
        QTest::newRow("not json") << QByteArray("garbage");
        QTest::newRow("no dismissed key") << QByteArray("{\"messages\":[]}");
        QTest::newRow("unknown kind")
            << QByteArray("{\"dismissed\":[],\"messages\":[{\"id\":\"x\",\"kind\":\"banner\",\"placement\":[],"
                          "\"show\":\"once\",\"title\":\"t\",\"body\":\"\",\"confetti\":false}]}");
    }
    void unreadableStoredStateStartsEmpty()
    {
        QFETCH(QByteArray, data);
        {
            platform::UserDefaults defaults(QStringLiteral("standard"), path(), false);
            defaults.set(InAppMessages::storageKey(*m_account), data);
        }
        const InAppMessage m = message(QStringLiteral("k"), K::card, S::untilClosed);
        {
            Run run(path(), &m_account);
            QVERIFY(run.store->messages().isEmpty());
            QVERIFY(run.store->dismissed().isEmpty());
            run.store->apply({m});
            run.store->close(m, false);
        }
        Run relaunched(path(), &m_account); // the next save replaced it
        QCOMPARE(relaunched.store->messages(), QList<InAppMessage> {m});
        QCOMPARE(relaunched.store->dismissed(), QSet<QString> {QStringLiteral("k")});
    }
};

QTEST_GUILESS_MAIN(TestInAppMessages)
#include "tst_inappmessages.moc"
