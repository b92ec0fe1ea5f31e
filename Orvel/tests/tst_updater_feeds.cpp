/*
 * Exercises how the update feed is picked, from the list in the network preferences to the stored
 * choice. A typical test puts a list into the preferences answer or straight into the defaults,
 * runs DirectFeeds on those defaults, then compares what was stored with the HEAD requests the
 * local web server saw. Both servers live for the whole run, while the home folder, defaults and
 * routes are set up again before each test, so a test can rely on exact request counts. The last
 * test swaps in a demo service and carries on to a full update check.
 */
#include <QtTest>

#include "updater/DirectFeeds.h"
#include "updater/DirectUpdater.h"

#include "updater/LocalWebServer.h"

#include "platform/UserDefaults.h"
#include "support/ScopedEnv.h"
#include "support/ServiceFixture.h"
#include "support/TestHome.h"

#include <QJsonArray>
#include <QSslCertificate>
#include <QSslConfiguration>

#include <memory>

namespace {

const QString kPrefs = QStringLiteral("/networkprefs/");

QStringList texts(const QList<QUrl>& urls)
{
    QStringList out;
    for (const QUrl& url : urls)
        out << url.toString();
    return out;
}

} // namespace

// The choice of the update feed: the candidate filter and the probing refresh, with the network
// preferences from the service stand-in and the feeds on a local https server.
class TestUpdaterFeeds : public QObject {
    Q_OBJECT

    testbed::ServiceFixture m_service;
    std::unique_ptr<LocalWebServer> m_web;
    // Declared before m_defaults, whose file lies inside this folder, so that implicit destruction
    // also drops the defaults first.
    std::unique_ptr<testbed::TestHome> m_home;
    std::unique_ptr<platform::UserDefaults> m_defaults;

    void serveCandidates(const QStringList& feeds)
    {
        m_service.overrideEndpoint(kPrefs, testbed::EndpointOverride::json(
                                               200, {{QStringLiteral("mac_appcast"), QJsonArray::fromStringList(feeds)}}));
    }
    QString feed(const QString& path) const { return m_web->url(path).toString(); }
    // A missing key reads as an empty string, so a comparison with an expected feed fails normally
    // instead of reading an empty optional.
    QString chosen() const { return m_defaults->string(DirectFeeds::chosenKey).value_or(QString()); }
    void refresh() { QCoro::waitFor(DirectFeeds::refreshChosenFeed(*m_defaults)); }
    // A missing key and a stored empty array both come back as an empty list; this helper can't
    // tell them apart.
    QStringList storedList() const
    {
        return QVariant(m_defaults->array(DirectFeeds::listKey).value_or(QVariantList())).toStringList();
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY2(m_service.isRunning(), qPrintable(m_service.startError()));
        m_web = std::make_unique<LocalWebServer>(true);
        QVERIFY2(m_web->isListening(), qPrintable(m_web->error()));
    }
    void init()
    {
        // The home must exist before the defaults, which take their file path from it.
        m_home = std::make_unique<testbed::TestHome>();
        m_defaults = std::make_unique<platform::UserDefaults>(QStringLiteral("standard"),
                                                              m_home->path() + QStringLiteral("/standard.json"), false);
        m_service.reset();
        m_web->clear();
        m_web->setRoute("/ok.xml", {200, "<rss/>", {}});
        m_web->setRoute("/other.xml", {200, "<rss/>", {}});
        // Answers 302 with /ok.xml as its target. /missing.xml and /gone.xml get no route on
        // purpose: the tests use them as feeds that don't answer.
        m_web->setRoute("/redirect.xml", {302, {}, m_web->url(QStringLiteral("/ok.xml")).toEncoded()});
    }
    void cleanup()
    {
        TESTBED_VERIFY_SERVICE_CLEAN(m_service);
        m_defaults.reset();
        m_home.reset();
    }

    // Qt Test calls a data function before init(), so rows can't use m_defaults or m_home here.
    void candidateFilter_data()
    {
        QTest::addColumn<QStringList>("stored");
        QTest::addColumn<QStringList>("expected");
        const QString a = QStringLiteral("https://a.example/feed.xml");
        QTest::newRow("spaces and tabs trimmed") << QStringList {QStringLiteral(" \t") + a + QStringLiteral("\t ")} << QStringList {a};
        QTest::newRow("plain http dropped") << QStringList {QStringLiteral("http://b.example/feed.xml"), a} << QStringList {a};
        QTest::newRow("user part dropped") << QStringList {QStringLiteral("https://user@b.example/feed.xml"), a} << QStringList {a};
        QTest::newRow("no host dropped") << QStringList {QStringLiteral("https:///feed.xml"), a} << QStringList {a};
        // QUrl lowercases the scheme while parsing, so this row holds only if the filter looks at
        // the raw text; a test of QUrl::scheme() alone would let it through.
        QTest::newRow("capital scheme dropped") << QStringList {QStringLiteral("HTTPS://b.example/feed.xml"), a} << QStringList {a};
        // QString::trimmed() would strip the line feed too and make this entry valid, so the
        // filter may trim spaces and tabs but not all white space.
        QTest::newRow("line break not trimmed") << QStringList {QStringLiteral("https://b.example/feed.xml\n"), a} << QStringList {a};
        QTest::newRow("file scheme dropped") << QStringList {QStringLiteral("file:///etc/passwd"), a} << QStringList {a};
        // All five are valid, so only the cap of four can shorten the list: f1 to f4 stay, in
        // order, and f5 goes.
        QStringList five;
        for (int i = 1; i <= 5; ++i)
            five << QStringLiteral("https://f%1.example/feed.xml").arg(i);
        QTest::newRow("first four of five") << five << five.mid(0, 4);
        QTest::newRow("none valid: built-in feeds") << QStringList {QStringLiteral("http://b.example/feed.xml")}
                                                   << texts(DirectFeeds::builtInFeeds());
        QTest::newRow("empty: built-in feeds") << QStringList {} << texts(DirectFeeds::builtInFeeds());
    }
    void candidateFilter()
    {
        QFETCH(QStringList, stored);
        QFETCH(QStringList, expected);
        m_defaults->set(DirectFeeds::listKey, QVariant(stored).toList());
        QCOMPARE(texts(DirectFeeds::candidateFeeds(*m_defaults)), expected);
    }

    void builtInFeedsAreHttpsOnly()
    {
        // Taken before any override is set, so an https ORVEL_UPDATE_FEED_URL in the environment
        // of the test run would make the next comparison fail.
        const QStringList plain = texts(DirectFeeds::builtInFeeds());
        QCOMPARE(plain, QStringList {QStringLiteral("https://download.orvel.app/app/mac/appcast.xml")});
        {
            testbed::ScopedEnv own("ORVEL_UPDATE_FEED_URL", "http://127.0.0.1:1/feed.xml");
            QCOMPARE(texts(DirectFeeds::builtInFeeds()), plain);
        }
        // An https override goes in front of the built-in feed and doesn't replace it, whereas the
        // plain http one above is ignored.
        testbed::ScopedEnv own("ORVEL_UPDATE_FEED_URL", "https://own.example/feed.xml");
        QCOMPARE(texts(DirectFeeds::builtInFeeds()), QStringList {QStringLiteral("https://own.example/feed.xml")} + plain);
    }

    void storedChoiceMustBeHttps()
    {
        // Written straight to the defaults, past any check made when choosing, to show that
        // chosenFeed() tests the scheme again on reading.
        m_defaults->set(DirectFeeds::chosenKey, QStringLiteral("http://127.0.0.1/feed.xml"));
        QVERIFY(!DirectFeeds::chosenFeed(*m_defaults));
        m_defaults->set(DirectFeeds::chosenKey, feed(QStringLiteral("/ok.xml")));
        QCOMPARE(DirectFeeds::chosenFeed(*m_defaults).value_or(QUrl()), m_web->url(QStringLiteral("/ok.xml")));
    }

    void refreshChoosesFirstAnswering()
    {
        const QStringList candidates {feed(QStringLiteral("/missing.xml")), QStringLiteral("http://127.0.0.1:1/x.xml"),
                                      feed(QStringLiteral("/redirect.xml")), feed(QStringLiteral("/other.xml"))};
        serveCandidates(candidates);
        refresh();
        QCOMPARE(storedList(), candidates); // stored as received
        // 404 skipped, http never probed, a redirect to an answering feed counts, then probing stops.
        QCOMPARE(m_web->paths("HEAD"), (QList<QByteArray> {"/missing.xml", "/redirect.xml", "/ok.xml"}));
        // The redirecting address itself is kept, not the /ok.xml it led to.
        QCOMPARE(chosen(), feed(QStringLiteral("/redirect.xml")));
        QCOMPARE(m_service.requests(kPrefs).size(), 1);
    }

    void emptyListFallsBackToBuiltIns()
    {
        // The override heads the built-in feeds and answers, so probing ends there and never
        // reaches the public download host.
        testbed::ScopedEnv own("ORVEL_UPDATE_FEED_URL", feed(QStringLiteral("/ok.xml")).toUtf8());
        // A leftover that would answer: had the empty list from the service not replaced it,
        // /other.xml would be probed and chosen.
        m_defaults->set(DirectFeeds::listKey, QVariantList {feed(QStringLiteral("/other.xml"))});
        serveCandidates({});
        refresh();
        QCOMPARE(storedList(), QStringList());
        QCOMPARE(m_web->paths("HEAD"), (QList<QByteArray> {"/ok.xml"}));
        QCOMPARE(chosen(), feed(QStringLiteral("/ok.xml")));
    }

    void failedFetchKeepsStoredList()
    {
        const QVariantList stored {feed(QStringLiteral("/other.xml"))};
        m_defaults->set(DirectFeeds::listKey, stored);
        // Unlike a valid empty list, an error answer leaves the stored list alone, and probing
        // still goes ahead with it.
        m_service.overrideEndpoint(kPrefs, testbed::EndpointOverride::reply(500, "{}"));
        refresh();
        QCOMPARE(m_defaults->array(DirectFeeds::listKey).value_or(QVariantList()), stored);
        QCOMPARE(chosen(), feed(QStringLiteral("/other.xml")));
    }

    // No candidate answering leaves the stored choice as it was, listed or not.
    void totalFailureKeepsThePreviousChoice_data()
    {
        QTest::addColumn<bool>("listed");
        QTest::newRow("still listed") << true;
        QTest::newRow("no longer listed") << false;
    }
    void totalFailureKeepsThePreviousChoice()
    {
        QFETCH(bool, listed);
        const QString previous = feed(QStringLiteral("/gone.xml"));
        m_defaults->set(DirectFeeds::chosenKey, previous);
        QStringList candidates {feed(QStringLiteral("/missing.xml"))};
        if (listed)
            candidates << previous;
        serveCandidates(candidates);
        refresh();
        // Two probes when listed, one when not: a previous choice missing from the list isn't
        // tried on its own.
        QCOMPARE(m_web->paths("HEAD").size(), candidates.size());
        QCOMPARE(chosen(), previous);
    }

    void overlappingRefreshesRunOnce()
    {
        serveCandidates({feed(QStringLiteral("/ok.xml"))});
        // QCoro tasks start running when called, so this refresh is already under way when the
        // second is requested.
        QCoro::Task<> first = DirectFeeds::refreshChosenFeed(*m_defaults);
        QCoro::Task<> second = DirectFeeds::refreshChosenFeed(*m_defaults);
        QCoro::waitFor(std::move(second));
        // The second waited for the first, which has finished its work.
        QCOMPARE(chosen(), feed(QStringLiteral("/ok.xml")));
        QCoro::waitFor(std::move(first));
        QCOMPARE(m_service.requests(kPrefs).size(), 1);
        QCOMPARE(m_web->paths("HEAD").size(), 1);
        // Once done, the next refresh runs on its own again.
        refresh();
        // The count would stay at one if the finished refresh were still taken for a running one.
        QCOMPARE(m_service.requests(kPrefs).size(), 2);
    }

    // The demo's service names its own update feed, https on loopback with a certificate that
    // this process trusts there only: the feed is chosen (no other host is asked), and a check
    // finds the running version the newest.
    void demoFeedIsTheTestbeds()
    {
        testbed::ServiceFixture demo(testbed::ServiceFixture::Mode::demo);
        QVERIFY2(demo.isRunning(), qPrintable(demo.startError()));
        refresh();
        // From here on this local hides the feed() helper.
        const QUrl feed(chosen());
        QCOMPARE(feed.scheme(), QStringLiteral("https"));
        QCOMPARE(feed.host(), QStringLiteral("127.0.0.1"));
        QCOMPARE(feed.path(), QStringLiteral("/app/linux/appcast.xml"));
        QCOMPARE(storedList(), QStringList {chosen()});
        DirectUpdater updater(*m_defaults);
        QCoro::waitFor(updater.check(true));
        QCOMPARE(updater.state(), DirectUpdater::State::upToDate);

        const QList<QSslCertificate> testbedCa = QSslCertificate::fromPath(qEnvironmentVariable("ORVEL_TESTBED_CA"));
        // fromPath() gives an empty list when it finds no certificate, so this check must precede
        // the first() call in the lambda.
        QCOMPARE(testbedCa.size(), 1);
        const auto trusts = [&](const char* url) {
            const QNetworkRequest request = DirectFeeds::feedRequest(QUrl(QLatin1String(url)), DirectFeeds::probeTimeout);
            return request.sslConfiguration().caCertificates().contains(testbedCa.first());
        };
        // Port 1 isn't where the demo feed is served, so trust depends on the host and not on the
        // port.
        QVERIFY(trusts("https://127.0.0.1:1/app/linux/appcast.xml"));
        QVERIFY(!trusts("https://download.orvel.app/app/mac/appcast.xml"));
        // Begins with the loopback address but is another host; matching by prefix would wrongly
        // extend the trust to it.
        QVERIFY(!trusts("https://127.0.0.1.example/appcast.xml"));
        // cleanup() checks m_service only, so the demo fixture needs its own check before it goes
        // out of scope.
        TESTBED_VERIFY_SERVICE_CLEAN(demo);
    }
};

// Creates a QCoreApplication, enough for the event loop that the waits need, with no display
// required.
QTEST_GUILESS_MAIN(TestUpdaterFeeds)
#include "tst_updater_feeds.moc"
