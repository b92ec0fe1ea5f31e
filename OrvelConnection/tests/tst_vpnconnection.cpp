/*
 * Drives VPNConnection from connect to disconnect against a simulated tunnel provider and checks
 * what each attempt reports. A test picks the provider's behaviour with a Script, connects with
 * the closures of an Outcome, and pumps the event loop until the outcome or status it expects
 * appears. The endpoint lookup is answered by the test class itself from m_spare, so a test can
 * refuse, delay or count lookups. Provider, lookup answer and endpoint table have to be set before
 * the connect that should meet them. The order of the hosts asked for in m_bed->reachability shows
 * which endpoints were tried.
 */
#include "TunnelTestSupport.h"

#include "connection/VPNProtocolManagerError.h"
#include "tunnel/ConnectionAnalytics.h"
#include "tunnel/QuantumSafe.h"
#include "tunnel/VPNConnection.h"
#include "tunnel/WireGuardProtocolsManager.h"

#include "platform/NotificationCenter.h"
#include "platform/SignalAwaiter.h"
#include "support/FarKeychain.h"

#include <limits>

using namespace tunneltest;
using platform::NEVPNStatus;
using Stage = VPNConnectFailure::Stage;
using Script = testbed::ProviderFixture::Script;

// Lets faultsEndInOneFailure_data keep a whole Script in a table column.
Q_DECLARE_METATYPE(Script)

namespace {
// Counts what an attempt reported.
struct Outcome {
    int successes = 0;
    int failures = 0;
    // The closures capture this object, so an Outcome has to stay where it is for as long as its
    // attempt may report.
    VPNConnecting::Success success()
    {
        return [this] { ++successes; };
    }
    VPNConnecting::Failure failure()
    {
        return [this](std::optional<OrvelError> error) {
            // Counted before the check, because a failing QVERIFY returns from the lambda and the
            // failure would otherwise go uncounted.
            ++failures;
            QVERIFY(!error);
        };
    }
    // Zero means that nothing was reported yet. The tests wait for a value above zero and look at
    // the two counts afterwards, so a wrong kind of report ends the wait instead of running into
    // the time limit.
    int total() const { return successes + failures; }
};

std::shared_ptr<const Server> shared(const ServerDescriptor& s)
{
    return std::make_shared<ServerDescriptor>(s);
}

// With a count of 1 the fault hits one start and the next goes well, which the retry tests need.
// The default of -1 keeps the fault for each start.
Script fault(const QString& name, int count = -1)
{
    Script s;
    s.fault = name;
    s.faultCount = count;
    return s;
}
}

// Each test gets a new Testbed and makes its own VPNConnection through connection(). The members
// after that control the endpoint lookup and are set back in init.
class TestVPNConnection : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init()
    {
        // The order matters: the bed has to exist before the sign-in, and the sign-in puts the
        // tunnel parameters in place that a connect reads.
        m_bed = std::make_unique<Testbed>();
        m_bed->signIn();
        EnvironmentController::setVPNConnectionType(VPNConnectionType::wireguard);
        m_lookups.clear();
        m_spare = SpareAnswer::unavailable();
        m_holdLookup = false;
    }
    void cleanup()
    {
        // The connection works on top of the bed, so it is destroyed first.
        m_connection.reset();
        m_bed.reset();
    }

    // Connect, query, disconnect against the simulated provider; each closure runs once.
    void connectsQueriesAndDisconnects()
    {
        QVERIFY2(m_bed->provider.start(), qPrintable(m_bed->provider.startError()));
        VPNConnection& c = connection();
        Outcome outcome;
        c.connect(shared(server(QStringLiteral("de1.example.net"))), outcome.success(), outcome.failure());
        // The connecting status is already set when connect returns, before the event loop has
        // run.
        QCOMPARE(EnvironmentController::vpnConnectionStatus(), VPNConnectionStatus::connecting);
        QVERIFY(m_bed->pumpUntil([&] { return outcome.total() > 0; }));
        QCOMPARE(outcome.successes, 1);
        QCOMPARE(c.status(), VPNConnectionStatus::connected);
        QCOMPARE(EnvironmentController::vpnConnectionStatus(), VPNConnectionStatus::connected);
        QVERIFY(c.connectedDate().has_value());
        QVERIFY(!c.lastFailure());
        QCOMPARE(m_bed->pathMonitor.starts, 1);
        QCOMPARE(m_bed->reachability.asked, QStringList {QStringLiteral("de1.example.net")});

        const TunnelHandshake handshake = await(c.lastHandshake());
        QCOMPARE(handshake.kind(), TunnelHandshake::Kind::at);
        // The handshake time comes from the provider, so the check allows for a minute of
        // difference and doesn't ask for an exact time.
        QVERIFY(qAbs(handshake.date()->secsTo(QDateTime::currentDateTimeUtc())) < 60);
        const auto first = await(c.traffic());
        const auto second = await(c.traffic());
        QVERIFY(first && second);
        // Both counters must have grown between two questions. Equal values would mean that an old
        // answer was given twice.
        QVERIFY(second->received > first->received && second->sent > first->sent);
        QCOMPARE(await(c.fetchServerAddress()).value(), std::optional<QString>(QStringLiteral("de1.example.net")));

        int completions = 0;
        c.disconnect([&] { ++completions; });
        QVERIFY(m_bed->pumpUntil([&] { return c.status() == VPNConnectionStatus::disconnected && completions > 0; }));
        // The condition is never true, so this just runs the event loop for 100 ms. A closure
        // called a second time would show up in the counts below.
        m_bed->pumpUntil([] { return false; }, 100);
        QCOMPARE(completions, 1);
        QCOMPARE(outcome.successes, 1);
        QCOMPARE(outcome.failures, 0);
        QCOMPARE(EnvironmentController::vpnConnectionStatus(), VPNConnectionStatus::disconnected);
        // Without a tunnel there is nobody to ask: traffic is empty and the handshake is
        // unavailable, and neither call may hang.
        QVERIFY(!await(c.traffic()));
        QCOMPARE(await(c.lastHandshake()).kind(), TunnelHandshake::Kind::unavailable);

        // Nothing the provider logged carries a key.
        const QByteArray log = m_bed->provider.output();
        // The seeds build the same test keys that the tunnel parameters use, so a key written to
        // the log would be found by its text.
        for (char seed : {'a', 'b', 'c', 'p'})
            QVERIFY2(!log.contains(key(seed).toLatin1()), "a secret reached the provider's log");
    }

    // The provider reports the post-quantum outcome in the shared suite; the analytics pair reads it.
    void providerReportsPostQuantumOutcome_data()
    {
        QTest::addColumn<bool>("option");
        QTest::addColumn<QString>("fallback");
        QTest::addColumn<QString>("pq");
        QTest::addColumn<QString>("reason");
        // The rows cover the three results: on, fallback with the cause given by the provider, and
        // off when the option is switched off. Only the fallback has a reason.
        QTest::newRow("on") << true << QString() << "on" << QString();
        QTest::newRow("fallback") << true << "timeout" << "fallback" << "timeout";
        QTest::newRow("switched off") << false << QString() << "off" << QString();
    }
    void providerReportsPostQuantumOutcome()
    {
        QFETCH(bool, option);
        QFETCH(QString, fallback);
        QFETCH(QString, pq);
        QFETCH(QString, reason);
        // The option is read for the attempt, so it must be set before connect.
        EnvironmentController::setPostQuantumOption(option);
        Script script;
        script.postQuantumFallback = fallback;
        QVERIFY(m_bed->provider.start(script));
        VPNConnection& c = connection();
        Outcome outcome;
        c.connect(shared(server(QStringLiteral("de1.example.net"))), outcome.success(), outcome.failure());
        QVERIFY(m_bed->pumpUntil([&] { return outcome.successes == 1; }));
        // The provider writes its result to the shared settings from outside this object.
        // Synchronizing first makes sure that the value read next is the current one.
        EnvironmentController::commonDefaults()->synchronize();
        const auto result = QuantumSafe::currentSuccess(VPNConnectionType::wireguard);
        QVERIFY(result);
        QCOMPARE(result->pq, pq);
        // A missing reason is compared as an empty text, because a table cell can't be left out.
        QCOMPARE(result->reason.value_or(QString()), reason);
    }

    // Every way a start can go wrong ends in one failure closure, a disconnected status and the
    // failure record the stage and error call for.
    void faultsEndInOneFailure_data()
    {
        QTest::addColumn<Script>("script");
        QTest::addColumn<bool>("providerRunning");
        QTest::addColumn<int>("stage");
        QTest::addColumn<QString>("domain");
        QTest::addColumn<qint64>("code");
        QTest::addColumn<QString>("reason");
        const QString conn = QStringLiteral("NEVPNConnectionErrorDomain");
        // Without a provider the start call itself fails, which gives the stage start. In the
        // other rows the start is accepted and the tunnel fails later, so their stage is tunnel.
        QTest::newRow("no provider") << Script() << false << int(Stage::start) << "NEVPNErrorDomain" << qint64(3)
                                     << "service_not_running";
        QTest::newRow("fails at start") << fault(QStringLiteral("fail-start")) << true << int(Stage::tunnel) << conn << qint64(8)
                                        << "handshake";
        QTest::newRow("dies mid-connect") << fault(QStringLiteral("die-mid-connect")) << true << int(Stage::tunnel) << conn
                                          << qint64(12) << "service_not_running";
        QTest::newRow("never answers") << fault(QStringLiteral("silent-start")) << true << int(Stage::tunnel) << conn
                                       << qint64(6) << "timeout";
    }
    void faultsEndInOneFailure()
    {
        QFETCH(Script, script);
        QFETCH(bool, providerRunning);
        QFETCH(int, stage);
        QFETCH(QString, domain);
        QFETCH(qint64, code);
        QFETCH(QString, reason);
        // The "no provider" row needs the provider to stay down, so it is not started there even
        // though the script is empty.
        if (providerRunning)
            QVERIFY2(m_bed->provider.start(script), qPrintable(m_bed->provider.startError()));
        VPNConnection& c = connection();
        Outcome outcome;
        // An address-only server has no other endpoint: no retry hides the failure.
        c.connect(shared(server(QStringLiteral("de1.example.net"))), outcome.success(), outcome.failure());
        // The longer patience is for the row where the provider never answers, since that attempt
        // ends by a time limit of its own.
        QVERIFY(m_bed->pumpUntil([&] { return outcome.total() > 0; }, testbed::kPatienceMs));
        m_bed->pumpUntil([] { return false; }, 200);
        QCOMPARE(outcome.failures, 1);
        QCOMPARE(outcome.successes, 0);
        QCOMPARE(c.status(), VPNConnectionStatus::disconnected);
        QCOMPARE(EnvironmentController::vpnConnectionStatus(), VPNConnectionStatus::disconnected);
        QVERIFY(c.lastFailure());
        QCOMPARE(int(c.lastFailure()->stage()), stage);
        QCOMPARE(c.lastFailure()->domain(), domain);
        QCOMPARE(c.lastFailure()->code(), code);
        QCOMPARE(analyticsReason(*c.lastFailure()), reason);
        // After a failed attempt the server's host is again its own address, so nothing of the
        // attempt stays pinned to it.
        QCOMPARE(ServerEndpoints::host(server(QStringLiteral("de1.example.net"))), QStringLiteral("de1.example.net"));
    }

    // A tunnel that drops after it came up is still its attempt's: the drop is retried once on a
    // fresh endpoint (whose start reports success again), or, with no other endpoint, reported
    // once as a tunnel failure. A tunnel that stays up never calls success twice.
    void dropAfterConnectedIsRetriedOrReported()
    {
        QVERIFY(m_bed->provider.start(fault(QStringLiteral("drop-after-connect"), 1)));
        VPNConnection& c = connection();
        const ServerDescriptor fallback = server(QStringLiteral("de1.example.net"), std::nullopt, SpareMode::fallback);
        // The retry looks the server up in this table. Its fallback mode is what allows another
        // endpoint to be asked for after a failure.
        ServerEndpoints::setTable(ServerEndpoints::Table({fallback}));
        m_spare = SpareAnswer::makeAddress(QStringLiteral("192.0.2.44"));
        Outcome retried;
        c.connect(shared(fallback), retried.success(), retried.failure());
        QVERIFY(m_bed->pumpUntil([&] { return retried.successes == 2; }));
        m_bed->pumpUntil([] { return false; }, 300);
        QCOMPARE(retried.successes, 2);
        QCOMPARE(retried.failures, 0);
        QCOMPARE(m_lookups, QStringList {QStringLiteral("de1.example.net")});
        // The order is the proof of the path taken: first the server's own address, then the spare
        // one from the single lookup.
        QCOMPARE(m_bed->reachability.asked, (QStringList {QStringLiteral("de1.example.net"), QStringLiteral("192.0.2.44")}));
        QCOMPARE(c.status(), VPNConnectionStatus::connected);
        // Taken down by the user: nothing to report.
        c.disconnect(nullptr);
        QVERIFY(m_bed->pumpUntil([&] { return c.status() == VPNConnectionStatus::disconnected; }));

        // An address-only server has no other endpoint: the drop is reported, once.
        QVERIFY(m_bed->provider.restart(fault(QStringLiteral("drop-after-connect"))));
        Outcome reported;
        c.connect(shared(server(QStringLiteral("fr1.example.net"))), reported.success(), reported.failure());
        QVERIFY(m_bed->pumpUntil([&] { return reported.failures > 0; }));
        m_bed->pumpUntil([] { return false; }, 300);
        // Success was reported when the tunnel came up, and the later drop adds one failure to the
        // same attempt. Both counts being 1 is therefore correct.
        QCOMPARE(reported.successes, 1);
        QCOMPARE(reported.failures, 1);
        // The closures of the earlier connect must not be called for the new tunnel, so their
        // total is still two.
        QCOMPARE(retried.total(), 2);
        QVERIFY(c.lastFailure());
        QCOMPARE(c.lastFailure()->stage(), Stage::tunnel);
        QCOMPARE(c.lastFailure()->domain(), QStringLiteral("NEVPNConnectionErrorDomain"));
        QCOMPARE(c.lastFailure()->code(), qint64(platform::NEVPNConnectionError::ServerDisconnected));
        QCOMPARE(c.status(), VPNConnectionStatus::disconnected);
        QCOMPARE(EnvironmentController::vpnConnectionStatus(), VPNConnectionStatus::disconnected);
    }

    // A value the service sent that the tunnel cannot use refuses the start with a clear error.
    void badServiceValuesAreRefusedByTheProvider_data()
    {
        QTest::addColumn<QByteArray>("parameters");
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("problem");
        QTest::newRow("dns") << parametersJson(QStringLiteral("10.2.0.1; rm -rf /")) << int(VPNConnectionType::wireguard)
                             << "DNS server";
        // The protocol type is part of the row because the decoy lines and the preshared key are
        // tested with wireguardObfs, while the DNS and port rows use plain wireguard.
        QTest::newRow("decoy") << parametersJson(QStringLiteral("10.2.0.1"), QStringLiteral(R"(,"i1":"<x 5>")"))
                               << int(VPNConnectionType::wireguardObfs) << "decoy line i1";
        QByteArray badPsk = parametersJson();
        // Bytes are exchanged in the finished JSON text, so the reply stays well formed and just
        // the one value is bad. If parametersJson stopped writing the key this way, nothing would
        // be replaced and the row would test a good reply.
        badPsk.replace(key('p').toLatin1(), "c2hvcnQ=");
        QTest::newRow("psk") << badPsk << int(VPNConnectionType::wireguardObfs) << "preshared key";
        QByteArray port = parametersJson();
        // Port 0 is a number like any other for the JSON reader but no usable port, so the refusal
        // has to come from a check of the value.
        port.replace("\"port\":443", "\"port\":0");
        QTest::newRow("port") << port << int(VPNConnectionType::wireguard) << "port";
    }
    void badServiceValuesAreRefusedByTheProvider()
    {
        QFETCH(QByteArray, parameters);
        QFETCH(int, type);
        QFETCH(QString, problem);
        // Signs in a second time, replacing the good parameters from init with those of the row.
        m_bed->signIn(parameters);
        EnvironmentController::setVPNConnectionType(VPNConnectionType(type));
        QVERIFY(m_bed->provider.start());
        VPNConnection& c = connection();
        Outcome outcome;
        c.connect(shared(server(QStringLiteral("de1.example.net"))), outcome.success(), outcome.failure());
        QVERIFY(m_bed->pumpUntil([&] { return outcome.total() > 0; }));
        QCOMPARE(outcome.failures, 1);
        QCOMPARE(c.lastFailure()->stage(), Stage::tunnel);
        QCOMPARE(c.lastFailure()->domain(), QStringLiteral("NETunnelProviderErrorDomain"));
        QCOMPARE(c.lastFailure()->code(), qint64(1));
        // The failure record has the same domain and code for all four rows. Which value was bad
        // can be told from the provider's log, so the text is looked for there.
        QVERIFY(m_bed->provider.output().contains(problem.toUtf8()));
    }

    void brokenRepliesGiveNoHandshakeOrTraffic_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<int>("handshake");
        QTest::addColumn<qint64>("received");
        // A value of -1 in the last column means that no traffic is expected at all. Real expected
        // counters in this table are not negative.
        QTest::newRow("malformed") << "malformed-replies" << int(TunnelHandshake::Kind::unavailable) << qint64(-1);
        QTest::newRow("silent") << "silent-messages" << int(TunnelHandshake::Kind::unavailable) << qint64(-1);
        QTest::newRow("huge counters") << "huge-counters" << int(TunnelHandshake::Kind::at)
                                       << std::numeric_limits<qint64>::max();
    }
    void brokenRepliesGiveNoHandshakeOrTraffic()
    {
        QFETCH(QString, fault);
        QFETCH(int, handshake);
        QFETCH(qint64, received);
        // The QFETCH above makes a local variable called fault, which hides the helper function,
        // so the helper is named with the leading "::".
        QVERIFY(m_bed->provider.start(::fault(fault)));
        VPNConnection& c = connection();
        Outcome outcome;
        c.connect(shared(server(QStringLiteral("de1.example.net"))), outcome.success(), outcome.failure());
        QVERIFY(m_bed->pumpUntil([&] { return outcome.successes == 1; }));

        std::optional<TunnelHandshake> gotHandshake;
        // The outer optional tells whether the question was answered, the inner one whether the
        // answer held any traffic. With a single optional, "still waiting" and "no traffic" would
        // look the same.
        std::optional<std::optional<TunnelTraffic>> gotTraffic;
        // The coroutine uses the local variables by reference, so query and running have to stay
        // alive until it is finished. The pump below waits for the last value it sets.
        auto query = [&]() -> QCoro::Task<> {
            gotHandshake = co_await c.lastHandshake();
            gotTraffic = co_await c.traffic();
        };
        auto running = query();
        QVERIFY(m_bed->pumpUntil([&] { return gotTraffic.has_value(); }));
        QCOMPARE(int(gotHandshake->kind()), handshake);
        if (received < 0) {
            QVERIFY(!*gotTraffic);
        } else {
            QCOMPARE((*gotTraffic)->received, received);
            QCOMPARE((*gotTraffic)->sent, std::numeric_limits<qint64>::min());
            // The counters sit at the two ends of the range, and their sum fits without overflow:
            // 9223372036854775807 - 9223372036854775808 = -1.
            QCOMPARE((*gotTraffic)->total(), qint64(-1));
        }
    }

    // A ".server" address with no other endpoint fails at once without asking the service.
    void serverNameWithoutEndpointIsUnavailable()
    {
        // No provider is started, since the attempt has to end before a tunnel is needed. The
        // address is in capitals, and the ".server" ending must be recognised all the same.
        VPNConnection& c = connection();
        Outcome outcome;
        c.connect(shared(server(QStringLiteral("DE-17.SERVER"))), outcome.success(), outcome.failure());
        QCOMPARE(outcome.total(), 0); // reported asynchronously
        QTRY_COMPARE(outcome.failures, 1);
        QCOMPARE(*c.lastFailure(), VPNConnectFailure(Stage::configure, QStringLiteral("Orvel.SpareLookup"), 0, false, true));
        QVERIFY(m_lookups.isEmpty());
    }

    void spareLookupDecidesTheEndpoint()
    {
        QVERIFY(m_bed->provider.start());
        VPNConnection& c = connection();
        const auto first = shared(server(QStringLiteral("de-9.server"), std::nullopt, SpareMode::first));
        // Mode first means that a spare endpoint is asked for before the first start, so the
        // attempt depends on the lookup from the beginning.
        ServerEndpoints::setTable(ServerEndpoints::Table({server(QStringLiteral("de-9.server"), std::nullopt, SpareMode::first)}));

        // The 429 of the lookup becomes the code of the failure record, and the analytics name
        // "daily_limit" is derived from it.
        m_spare = SpareAnswer::unavailable(429);
        Outcome refused;
        c.connect(first, refused.success(), refused.failure());
        QVERIFY(m_bed->pumpUntil([&] { return refused.total() > 0; }));
        QCOMPARE(refused.failures, 1);
        QCOMPARE(c.lastFailure()->code(), qint64(429));
        QCOMPARE(analyticsSpareLookup(*c.lastFailure()), std::optional<QString>(QStringLiteral("daily_limit")));

        m_spare = SpareAnswer::makeAddress(QStringLiteral("192.0.2.44"));
        Outcome spared;
        c.connect(first, spared.success(), spared.failure());
        QVERIFY(m_bed->pumpUntil([&] { return spared.total() > 0; }));
        QCOMPARE(spared.successes, 1);
        QCOMPARE(m_bed->reachability.asked.last(), QStringLiteral("192.0.2.44"));
        QCOMPARE(await(c.fetchServerAddress()).value(), std::optional<QString>(QStringLiteral("de-9.server")));
        // The selection is remembered with the host it was reached at.
        const auto selected = KeyChainController::getSelectedWGServerInfo();
        QVERIFY(selected.ok());
        QCOMPARE(selected.value().address(), QStringLiteral("de-9.server"));
        QCOMPARE(selected.value().connectIP(), std::optional<QString>(QStringLiteral("192.0.2.44")));
    }

    // A newer connect or a disconnect makes an older attempt's answers disappear: its closures never run.
    void staleAttemptsStaySilent()
    {
        QVERIFY(m_bed->provider.start());
        VPNConnection& c = connection();
        // Makes the lookup wait for releaseLookups, so the first attempt stands still in the
        // middle while a second one starts.
        m_holdLookup = true;
        m_spare = SpareAnswer::makeAddress(QStringLiteral("192.0.2.44"));
        Outcome looking;
        c.connect(shared(server(QStringLiteral("de-9.server"), std::nullopt, SpareMode::first)), looking.success(),
                  looking.failure());
        // The lookup has been asked already when connect returns. The first attempt is thus really
        // waiting for its answer, and the test doesn't pass because it never began.
        QCOMPARE(m_lookups.size(), 1);
        Outcome newer;
        c.connect(shared(server(QStringLiteral("fr1.example.net"))), newer.success(), newer.failure());
        Q_EMIT releaseLookups();
        QVERIFY(m_bed->pumpUntil([&] { return newer.total() > 0; }));
        m_bed->pumpUntil([] { return false; }, 200);
        QCOMPARE(newer.successes, 1);
        QCOMPARE(looking.total(), 0);
        QCOMPARE(m_bed->reachability.asked, QStringList {QStringLiteral("fr1.example.net")});

        // A connect overtaken by a disconnect while its start waits reports nothing and stays down.
        int completions = 0;
        c.disconnect([&] { ++completions; });
        QVERIFY(m_bed->pumpUntil([&] { return completions == 1; }));
        Outcome overtaken;
        c.connect(shared(server(QStringLiteral("de1.example.net"))), overtaken.success(), overtaken.failure());
        // Follows the connect with no event loop run in between, so the disconnect meets an
        // attempt whose start is still outstanding.
        c.disconnect(nullptr);
        m_bed->pumpUntil([] { return false; }, 500);
        QCOMPARE(overtaken.total(), 0);
        QCOMPARE(c.status(), VPNConnectionStatus::disconnected);
    }

    // A sign-out's disconnect while the connect waits for the keychain (an unlock prompt, a slow
    // service) ends the attempt there: no tunnel is started for it and nothing is reported.
    void disconnectWhileTheKeychainAnswersEndsTheAttempt()
    {
        QVERIFY(m_bed->provider.start());
        // Stands in front of the bed's own keychain and notes the threads that call it. It is a
        // local object, so the shared pointer has to be set back before this function ends.
        testbed::FarKeychain far(m_bed->keychain);
        platform::Keychain::setShared(&far);
        far.watch(std::chrono::milliseconds(150));
        VPNConnection& c = connection();
        Outcome outcome;
        c.connect(shared(server(QStringLiteral("de1.example.net"))), outcome.success(), outcome.failure());
        // 50 ms is less than the 150 ms set above, so the disconnect arrives while the connect is
        // still waiting.
        QTest::qWait(50);
        c.disconnect(nullptr);
        bool cameUp = false;
        // Returns false each time so that the whole 1500 ms are watched. cameUp keeps a status
        // change that lasted just a moment, which a check at the end would miss.
        m_bed->pumpUntil([&] {
            cameUp = cameUp || c.status() != VPNConnectionStatus::disconnected;
            return false;
        }, 1500);
        // Set back before the checks, because a failing QVERIFY leaves the function at once and
        // far would be gone while still registered.
        platform::Keychain::setShared(&m_bed->keychain);
        QVERIFY(!cameUp);
        QCOMPARE(outcome.total(), 0);
        QVERIFY(m_bed->reachability.asked.isEmpty());
        // Keychain calls may block for long, so none of them may come from the thread that runs
        // the event loop.
        QVERIFY(!far.callers().contains(QThread::currentThread()));
    }

    // A tunnel failure whose report is still on its way when a new connect starts is dropped: the
    // old attempt's closure stays silent and the new attempt keeps its pin and its record.
    void failureReportOvertakenByANewConnect()
    {
        QVERIFY(m_bed->provider.start(fault(QStringLiteral("fail-start"), 1)));
        VPNConnection& c = connection();
        Outcome old;
        Outcome newer;
        QObject observer;
        bool reconnected = false;
        platform::NotificationCenter::defaultCenter().addObserver(
            QString::fromLatin1(platform::NEVPNStatusDidChangeNotification), &observer, [&](const platform::Notification&) {
                // This picks the short time between the tunnel going down and the failure being
                // reported: the status is disconnected, the old closures are silent, and the
                // manager still counts the attempt as running.
                if (!reconnected && c.status() == VPNConnectionStatus::disconnected && old.total() == 0
                    && c.wireGuardProtocolsManager().internalStatus() == OrvelInternalStatus::isPerformingConnection) {
                    // Set before connect, since connect can change the status itself and bring
                    // this observer in again.
                    reconnected = true;
                    c.connect(shared(server(QStringLiteral("fr1.example.net"))), newer.success(), newer.failure());
                }
            });
        c.connect(shared(server(QStringLiteral("de1.example.net"))), old.success(), old.failure());
        QVERIFY(m_bed->pumpUntil([&] { return newer.total() > 0; }));
        m_bed->pumpUntil([] { return false; }, 200);
        QVERIFY(reconnected);
        QCOMPARE(old.total(), 0);
        QCOMPARE(newer.successes, 1);
        // The failure belonged to the overtaken attempt. It must not appear in the record of the
        // new one, which succeeded.
        QVERIFY(!c.lastFailure());
        QCOMPARE(ServerEndpoints::host(server(QStringLiteral("fr1.example.net"))), QStringLiteral("fr1.example.net"));
    }

    // A fallback server whose first start fails retries once on a spare endpoint; a second failure
    // within two minutes on the same server is reported without a retry.
    void endpointRetryRunsOncePerConnect()
    {
        QVERIFY(m_bed->provider.start(fault(QStringLiteral("fail-start"), 1)));
        VPNConnection& c = connection();
        // The same server is used for all three connects in this test, because the limit on
        // retries applies per server.
        const auto de1 = shared(server(QStringLiteral("de1.example.net"), std::nullopt, SpareMode::fallback));
        ServerEndpoints::setTable(ServerEndpoints::Table({server(QStringLiteral("de1.example.net"), std::nullopt, SpareMode::fallback)}));
        m_spare = SpareAnswer::makeAddress(QStringLiteral("192.0.2.44"));
        Outcome outcome;
        c.connect(de1, outcome.success(), outcome.failure());
        QVERIFY(m_bed->pumpUntil([&] { return outcome.total() > 0; }));
        QCOMPARE(outcome.successes, 1);
        // The first failure is not reported, as the attempt goes on with the spare endpoint. The
        // caller sees one success and no more.
        QCOMPARE(outcome.failures, 0);
        QCOMPARE(m_lookups, QStringList {QStringLiteral("de1.example.net")});
        QCOMPARE(m_bed->reachability.asked,
                 (QStringList {QStringLiteral("de1.example.net"), QStringLiteral("192.0.2.44")}));

        // Now each start fails. The test clock has not moved since the retry above, so the guard
        // is still in force and the failure goes straight to the caller.
        QVERIFY(m_bed->provider.restart(fault(QStringLiteral("fail-start"))));
        Outcome again;
        c.connect(de1, again.success(), again.failure());
        QVERIFY(m_bed->pumpUntil([&] { return again.total() > 0; }));
        QCOMPARE(again.failures, 1);
        QCOMPARE(m_lookups.size(), 1);
        QCOMPARE(c.lastFailure()->stage(), Stage::tunnel);

        // After the guard time a drop is retried again.
        m_bed->clock.clock.advance(std::chrono::seconds(VPNConnection::endpointRetryGuardSeconds));
        // The clock was moved by exactly the guard time, so a retry is allowed again from that
        // point on, not just after it. One failing start is enough to cause it.
        QVERIFY(m_bed->provider.restart(fault(QStringLiteral("fail-start"), 1)));
        Outcome later;
        c.connect(de1, later.success(), later.failure());
        QVERIFY(m_bed->pumpUntil([&] { return later.total() > 0; }));
        QCOMPARE(later.successes, 1);
        // One lookup from the first connect and one from this one. The connect in between asked
        // for none.
        QCOMPARE(m_lookups.size(), 2);
    }

    void preparedRetryIsUsedByTheNextConnectOnly()
    {
        QVERIFY(m_bed->provider.start());
        VPNConnection& c = connection();
        const auto de1 = shared(server(QStringLiteral("de1.example.net"), std::nullopt, SpareMode::fallback));
        ServerEndpoints::setTable(ServerEndpoints::Table({server(QStringLiteral("de1.example.net"), std::nullopt, SpareMode::fallback)}));
        Outcome outcome;
        c.connect(de1, outcome.success(), outcome.failure());
        QVERIFY(m_bed->pumpUntil([&] { return outcome.successes == 1; }));

        // A retry can be prepared just for the server that is connected, so asking for fr1 while
        // de1 is up gives false.
        QVERIFY(!await(c.prepareEndpointRetry(shared(server(QStringLiteral("fr1.example.net"))))));
        m_spare = SpareAnswer::makeAddress(QStringLiteral("192.0.2.55"));
        QVERIFY(await(c.prepareEndpointRetry(de1)));
        Outcome retried;
        c.connect(de1, retried.success(), retried.failure());
        QVERIFY(m_bed->pumpUntil([&] { return retried.successes == 1; }));
        QCOMPARE(m_bed->reachability.asked.last(), QStringLiteral("192.0.2.55"));
    }

    void onDemandFlag()
    {
        VPNConnection& c = connection();
        // A fresh installation: the profile is not saved, so the flag is not known yet and nothing is stored.
        await(static_cast<WireGuardProtocolsManager&>(c.wireGuardProtocolsManager()).waitForPreparation());
        // An empty optional means "not known yet", which differs from a stored false. Nothing may
        // be written to the settings before the user has made a choice.
        QVERIFY(!c.stateVpnOnDemand());
        QVERIFY(!EnvironmentController::standardDefaults().contains(QLatin1String(VPNConnection::isOnDemandKey)));
        std::optional<bool> told;
        c.changeVpnOnDemand([&](bool value) { told = value; });
        // Checked with no event loop run in between, so the closure is called before
        // changeVpnOnDemand returns. Starting from the unknown state the change leads to true.
        QCOMPARE(told, std::optional<bool>(true));
        QCOMPARE(c.stateVpnOnDemand(), std::optional<bool>(true));

        // Connected, the wanted flag is applied to the profile.
        QVERIFY(m_bed->provider.start());
        Outcome outcome;
        c.connect(shared(server(QStringLiteral("de1.example.net"))), outcome.success(), outcome.failure());
        // Success and the flag are waited for together, because the profile may be updated after
        // the attempt has reported its success.
        QVERIFY(m_bed->pumpUntil([&] { return outcome.successes == 1 && c.wireGuardProtocolsManager().vpnManager()->isOnDemandEnabled; }));
        // The second change turns the flag off again and shows that the closure may be left out.
        c.changeVpnOnDemand(nullptr);
        QVERIFY(m_bed->pumpUntil([&] { return !c.wireGuardProtocolsManager().vpnManager()->isOnDemandEnabled; }));
    }

Q_SIGNALS:
    // Lets all lookups waiting in connection() go on. It must be emitted while they are waiting,
    // as a signal sent earlier is not remembered.
    void releaseLookups();

private:
    // Each call destroys the connection made before, so a test calls this once and keeps the
    // reference.
    VPNConnection& connection()
    {
        m_connection = std::make_unique<VPNConnection>();
        // The address is taken by value because the coroutine may pause, and a reference could be
        // gone by the time it goes on.
        m_connection->setSpareLookup([this](QString address) -> QCoro::Task<SpareAnswer> {
            // Noted before the wait, so a test can see that a lookup was asked for even while its
            // answer is held back.
            m_lookups << address;
            if (m_holdLookup) {
                platform::SignalAwaiter released(this, &TestVPNConnection::releaseLookups);
                co_await released;
            }
            // A copy: QCoro 0.8 moves from a non-const lvalue given to co_return.
            co_return SpareAnswer(m_spare);
        });
        return *m_connection;
    }

    // Declared before m_connection, so the bed is destroyed after it as well when the class itself
    // goes away.
    std::unique_ptr<Testbed> m_bed;
    std::unique_ptr<VPNConnection> m_connection;
    QStringList m_lookups;
    // Read when a lookup answers and not when it is asked, so a held lookup returns the value set
    // by the time it is released.
    SpareAnswer m_spare = SpareAnswer::unavailable();
    bool m_holdLookup = false;
};

QTEST_GUILESS_MAIN(TestVPNConnection)
#include "tst_vpnconnection.moc"
