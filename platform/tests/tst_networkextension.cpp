/*
 * Runs profile storage, tunnel sessions and the provider socket together, in most tests with a
 * scripted provider inside the test process. A saved profile yields a session; starting it sends a
 * command over a local socket, the provider answers with status events, and the session turns them
 * into status changes and notifications. Session and listener timeouts run on a fake clock and
 * pass when a test advances it, while socket traffic still needs the real event loop and is
 * awaited with QTRY macros. Sessions and the expected peer uid are process-wide, so cleanup()
 * resets them between tests.
 */
#include <QtTest>

#include "platform/Clock.h"
#include "platform/HostReachability.h"
#include "platform/LocalSocketServer.h"
#include "platform/NetworkExtension.h"
#include "platform/NotificationCenter.h"
#include "platform/ProviderSocket.h"
#include "platform/TunnelProviderListener.h"
#include "platform/TunnelProviderWire.h"
#include "support/LocalSocketFlood.h"
#include "support/ProviderFixture.h"
#include "support/ScopedEnv.h"
#include "support/SmallFilesystem.h"
#include "support/TestHome.h"

#include <qcoro/qcorotask.h>

#include <QLocalSocket>
#include <QProcess>

#include <sys/stat.h>
#include <unistd.h>

using namespace platform;
using namespace std::chrono_literals;

namespace {
const QString kBundle = QStringLiteral("com.example.orvel.tunnel");

// Blocks until the coroutine has finished, running the event loop meanwhile. Other queued events,
// such as socket traffic, may therefore be handled inside the call.
template <typename T> T await(QCoro::Task<T>&& task)
{
    return QCoro::waitFor(std::move(task));
}

mode_t modeOf(const QString& path)
{
    struct stat st {};
    ::stat(QFile::encodeName(path).constData(), &st);
    // The mask drops the file type bits, so a folder compares as plain 0700. The struct starts
    // zeroed, so a failed stat gives 0, which matches neither mode the tests expect.
    return st.st_mode & 0777;
}

// Each call makes a new profile with its own identifier, but all share kBundle and so the same
// provider. A failed save is only logged and the manager is returned all the same, so it shows up
// in the caller's later checks.
std::shared_ptr<NETunnelProviderManager> savedProfile(bool enabled = true)
{
    auto manager = std::make_shared<NETunnelProviderManager>();
    // Filled by position: provider bundle identifier, server address, password reference, provider
    // configuration and a final flag. The server address is checked again in later tests.
    manager->protocolConfiguration = NETunnelProviderProtocol {kBundle, QStringLiteral("de1.example.net"), {}, {}, false};
    manager->isEnabled = enabled;
    const auto error = await(manager->saveToPreferences());
    if (error)
        qWarning() << error->message;
    return manager;
}

// A provider inside the test process that does what each test scripts.
struct ScriptedProvider {
    TunnelProviderListener listener;
    // Every command in order of arrival, with the number of the client that sent it, which is
    // needed to answer. Adding an entry may move the others, so a reference into the list doesn't
    // outlive the next command.
    std::vector<std::pair<quint64, TunnelProviderWire::Command>> commands;
    // Runs after the command has been recorded. Left empty, commands are noted but not answered,
    // which is how a silent provider is played; a test may also swap it halfway through.
    std::function<void(quint64, const TunnelProviderWire::Command&)> react;

    bool listen()
    {
        QString error;
        // The handler keeps a pointer to this object, so the provider must stay where it is once
        // listen() has been called.
        listener.setCommandHandler([this](quint64 client, const TunnelProviderWire::Command& c) {
            commands.emplace_back(client, c);
            if (react)
                react(client, c);
        });
        return listener.listen(kBundle, &error);
    }
    void status(quint64 client, NEVPNStatus s, std::optional<NEError> error = {})
    {
        TunnelProviderWire::Event e;
        e.status = s;
        e.error = error;
        // A fixed time in milliseconds since the epoch, which sessionDrivesTheProvider expects
        // back as the connected date. Other statuses carry no time.
        if (s == NEVPNStatus::Connected)
            e.connectedAtMs = 1'700'000'000'000;
        listener.send(client, e);
    }
    // Answers start with connecting then connected, stop with disconnected, messages with "pong".
    void behaveWell()
    {
        // Also holds a pointer to this object. A test that assigns react afterwards replaces all
        // of these answers, not just one of them.
        react = [this](quint64 client, const TunnelProviderWire::Command& c) {
            using K = TunnelProviderWire::Command::Kind;
            if (c.kind == K::Start) {
                status(client, NEVPNStatus::Connecting);
                status(client, NEVPNStatus::Connected);
            } else if (c.kind == K::Stop) {
                status(client, NEVPNStatus::Disconnected);
            } else if (c.kind == K::Message) {
                TunnelProviderWire::Event reply;
                reply.kind = TunnelProviderWire::Event::Kind::Reply;
                // The answer carries the id of the message it belongs to.
                reply.id = c.id;
                // Hex keeps unprintable bytes visible: a message of one zero byte comes back as
                // "pong:00".
                reply.data = QByteArray("pong:") + c.data.toHex();
                listener.send(client, reply);
            }
        };
    }
};

// Records the statuses posted for one session.
struct StatusLog {
    QObject context;
    QList<NEVPNStatus> seen;
    explicit StatusLog(NETunnelProviderSession* session)
    {
        // The observer keeps pointers to this log and to the session, so the log has to be made in
        // place and before the start whose first status it should catch.
        NotificationCenter::defaultCenter().addObserver(
            QString::fromLatin1(NEVPNStatusDidChangeNotification), &context,
            [this, session](const Notification& n) {
                // The default center is shared by all sessions, so posts about others are left
                // out. The status is read from the session on delivery, which also checks that the
                // session is already up to date when observers hear of it.
                if (n.object == session)
                    seen << session->status();
            });
    }
};
}

class TestNetworkExtension : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init()
    {
        m_home = std::make_unique<testbed::TestHome>();
        m_clock = std::make_unique<ScopedFakeClock>();
    }
    void cleanup()
    {
        // The order matters: sessions may still have timers on the fake clock, so they go before
        // the clock does, and the home folder goes last.
        NEPreferences::resetSessionsForTesting();
        // Done here rather than at the end of the test that sets it, because a failed check leaves
        // a test early and the changed uid would then make later tests fail too.
        ProviderSocket::setExpectedPeerUidForTesting(std::nullopt);
        m_clock.reset();
        m_home.reset();
    }

    void bundleIdentifierBecomesAPathOnlyWhenValid_data()
    {
        QTest::addColumn<QString>("identifier");
        QTest::addColumn<bool>("valid");
        QTest::newRow("dotted") << QStringLiteral("com.quenlo.orvel.direct.tunnel") << true;
        QTest::newRow("dash") << QStringLiteral("a-b.c") << true;
        QTest::newRow("empty") << QString() << false;
        QTest::newRow("parent") << QStringLiteral("../evil") << false;
        QTest::newRow("slash") << QStringLiteral("com/evil") << false;
        QTest::newRow("empty label") << QStringLiteral("com..evil") << false;
        QTest::newRow("trailing dot") << QStringLiteral("com.evil.") << false;
        QTest::newRow("space") << QStringLiteral("com evil") << false;
        // QStringLiteral takes its length from the literal, so the string goes on after the NUL.
        // Code that stopped at the NUL would see just "com".
        QTest::newRow("nul") << QStringLiteral("com\u0000evil") << false;
        QTest::newRow("too long") << QString(256, QLatin1Char('a')) << false;
    }
    void bundleIdentifierBecomesAPathOnlyWhenValid()
    {
        QFETCH(QString, identifier);
        QFETCH(bool, valid);
        QCOMPARE(ProviderSocket::isValidBundleIdentifier(identifier), valid);
        // An identifier that is refused gives an empty path, so one column decides this check, the
        // one above and the save below.
        QCOMPARE(ProviderSocket::path(identifier).isEmpty(), !valid);

        // A profile naming such a provider is refused at save.
        NETunnelProviderManager manager;
        manager.protocolConfiguration = NETunnelProviderProtocol {identifier, {}, {}, {}, false};
        const auto error = await(manager.saveToPreferences());
        // Saving returns an optional error: no value means success.
        QCOMPARE(!error.has_value(), valid);
        if (error)
            QCOMPARE(*error, NEVPNError::make(NEVPNError::ConfigurationInvalid, {}));
    }

    // Several profiles live side by side as private files; they load back with every field.
    void profilesAreSavedLoadedAndRemoved()
    {
        auto first = std::make_shared<NETunnelProviderManager>();
        // The explicit length covers the bytes r, e, f and 0x01. With a byte that is no printable
        // text and a bool inside a nested map, the comparisons below fail if storage loses binary
        // data or value types.
        first->protocolConfiguration = NETunnelProviderProtocol {
            kBundle, QStringLiteral("10.0.0.1"), QByteArray("ref\x01", 4),
            QVariantMap {{QStringLiteral("OrvelExtensionRequirement"), QStringLiteral("abcde")},
                         {QStringLiteral("nested"), QVariantMap {{QStringLiteral("flag"), true}}}},
            false};
        first->isEnabled = true;
        first->isOnDemandEnabled = true;
        first->onDemandRules = QList<NEOnDemandRule> {{NEOnDemandRule::Action::Connect}};
        QVERIFY(!await(first->saveToPreferences()));
        auto second = std::make_shared<NETunnelProviderManager>();
        second->protocolConfiguration = NETunnelProviderProtocol {QStringLiteral("org.other.tunnel"), {}, {}, {}, true};
        QVERIFY(!await(second->saveToPreferences()));

        QCOMPARE(modeOf(NEPreferences::directory()), mode_t(0700));
        QCOMPARE(modeOf(NEPreferences::filePath(first->identifier())), mode_t(0600));

        const auto all = await(NETunnelProviderManager::loadAllFromPreferences());
        QVERIFY(!all.error);
        QCOMPARE(int(all.value->size()), 2);
        // Looked up by identifier, because the test relies on no order among the loaded profiles.
        const auto it = std::find_if(all.value->begin(), all.value->end(),
                                     [&](const auto& m) { return m->identifier() == first->identifier(); });
        QVERIFY(it != all.value->end());
        const NETunnelProviderManager& loaded = **it;
        QCOMPARE(loaded.protocolConfiguration->serverAddress, QStringLiteral("10.0.0.1"));
        QCOMPARE(loaded.protocolConfiguration->passwordReference, QByteArray("ref\x01", 4));
        QCOMPARE(loaded.protocolConfiguration->providerConfiguration, first->protocolConfiguration->providerConfiguration);
        QVERIFY(loaded.isEnabled && loaded.isOnDemandEnabled);
        QCOMPARE(loaded.onDemandRules, first->onDemandRules);
        // Both objects stand for one profile: one session.
        QCOMPARE(loaded.connection(), first->connection());
        QCOMPARE(first->connection()->status(), NEVPNStatus::Disconnected);

        // The removed profile's manager and session stay usable: its file is gone, its status is
        // Invalid rather than Disconnected, and the other profile still loads.
        QVERIFY(!await(second->removeFromPreferences()));
        QVERIFY(!QFile::exists(NEPreferences::filePath(second->identifier())));
        QCOMPARE(second->connection()->status(), NEVPNStatus::Invalid);
        QCOMPARE(int(await(NETunnelProviderManager::loadAllFromPreferences()).value->size()), 1);
        // A second removal finds nothing to remove and must report an error instead of passing
        // silently.
        QVERIFY(await(second->removeFromPreferences()).has_value());
    }

    void malformedProfileFilesAreRefused_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        // A well-formed identifier shared by several rows, so that none of those is refused on
        // account of its identifier.
        const QByteArray id = "\"identifier\":\"0b7d2a5e-8d3f-4c1e-9a55-2f8f1c7d9e01\"";
        QTest::newRow("not json") << QByteArray("{nope");
        QTest::newRow("array") << QByteArray("[]");
        QTest::newRow("wrong format") << QByteArray("{\"format\":2," + id + ",\"localizedDescription\":\"\",\"enabled\":true,\"onDemandEnabled\":false}");
        QTest::newRow("identifier path") << QByteArray("{\"format\":1,\"identifier\":\"../../x\",\"localizedDescription\":\"\",\"enabled\":true,\"onDemandEnabled\":false}");
        // A 1 must not be taken for true: the type has to match, not just the meaning.
        QTest::newRow("enabled as number") << QByteArray("{\"format\":1," + id + ",\"localizedDescription\":\"\",\"enabled\":1,\"onDemandEnabled\":false}");
        QTest::newRow("unknown rule") << QByteArray("{\"format\":1," + id + ",\"localizedDescription\":\"\",\"enabled\":true,\"onDemandEnabled\":false,\"onDemandRules\":[\"evaluate\"]}");
        QTest::newRow("protocol mistyped") << QByteArray("{\"format\":1," + id + ",\"localizedDescription\":\"\",\"enabled\":true,\"onDemandEnabled\":false,\"protocol\":{\"providerBundleIdentifier\":5}}");
        // Qt's default base64 decoding skips characters outside the alphabet, so "!!" would
        // quietly become an empty reference. The row demands a refusal instead.
        QTest::newRow("reference not base64") << QByteArray("{\"format\":1," + id + ",\"localizedDescription\":\"\",\"enabled\":true,\"onDemandEnabled\":false,\"protocol\":{\"providerBundleIdentifier\":\"a.b\",\"serverAddress\":\"\",\"passwordReference\":\"!!\",\"providerConfiguration\":{},\"disconnectOnSleep\":false}}");
    }
    void malformedProfileFilesAreRefused()
    {
        QFETCH(QByteArray, bytes);
        QString why;
        QVERIFY(!NEPreferences::decode(bytes, &why));
        // A refusal without a reason counts as a failure too.
        QVERIFY(!why.isEmpty());
    }

    // On a full disk a save fails with the read-write error and the profile on disk stays whole.
    void fullDiskKeepsTheSavedProfile()
    {
        ORVEL_ON_SMALL_FILESYSTEM(disk, 256 * 1024);
        // Moves the profile folder to the small disk. It has to be set before the first save, or
        // the profile would land in the test home, where there is room.
        const testbed::ScopedEnv config("XDG_CONFIG_HOME", QFile::encodeName(disk.path()));
        auto manager = savedProfile();
        QVERIFY(QFile::exists(NEPreferences::filePath(manager->identifier())));
        // Filled only now, because the first save needs space to succeed.
        QVERIFY(disk.fill());
        // Adds 64 KiB to a small profile, so the new content can't fit into the space the old file
        // already takes up.
        manager->protocolConfiguration->providerConfiguration.insert(QStringLiteral("large"), QString(64 * 1024, QLatin1Char('x')));
        const auto error = await(manager->saveToPreferences());
        QVERIFY(error);
        QCOMPARE(error->code, qint64(NEVPNError::ConfigurationReadWriteFailed));
        // The system's own reason must reach the message, not just the general error code.
        QVERIFY2(error->message.contains(QLatin1String("No space left")), qPrintable(error->message));
        const auto all = await(NETunnelProviderManager::loadAllFromPreferences());
        QCOMPARE(int(all.value->size()), 1);
        const auto& onDisk = all.value->front();
        QCOMPARE(onDisk->identifier(), manager->identifier());
        // The large entry exists only in memory. Its absence here, with the old address still in
        // place, shows that the failed save neither replaced nor cut the earlier file.
        QVERIFY(!onDisk->protocolConfiguration->providerConfiguration.contains(QStringLiteral("large")));
        QCOMPARE(onDisk->protocolConfiguration->serverAddress, QStringLiteral("de1.example.net"));
    }

    // A corrupt file is skipped by load-all and reported by the profile's own load.
    void corruptFileIsSkippedAndReported()
    {
        auto good = savedProfile();
        auto bad = savedProfile();
        QFile file(NEPreferences::filePath(bad->identifier()));
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // JSON that breaks off after its first value. The file keeps its name, so it is still
        // found as this profile's and fails on its content.
        file.write("{\"format\":1");
        file.close();
        const auto all = await(NETunnelProviderManager::loadAllFromPreferences());
        QCOMPARE(int(all.value->size()), 1);
        QCOMPARE(all.value->front()->identifier(), good->identifier());
        const auto error = await(bad->loadFromPreferences());
        QVERIFY(error);
        QCOMPARE(error->domain, QStringLiteral("NEVPNErrorDomain"));
        QCOMPARE(error->code, qint64(NEVPNError::ConfigurationReadWriteFailed));
        // Once the load has failed, a start gives the same read-write error rather than calling
        // the configuration invalid.
        QCOMPARE(bad->connection()->startVPNTunnel()->code, qint64(NEVPNError::ConfigurationReadWriteFailed));
    }

    void startIsRefusedWithTheConfigurationError()
    {
        NETunnelProviderManager unsaved;
        QCOMPARE(*unsaved.connection()->startVPNTunnel(), NEVPNError::make(NEVPNError::ConfigurationInvalid, {}));
        auto disabled = savedProfile(false);
        // No provider listens here either, yet the answer is "disabled" and not "connection
        // failed": the profile is judged before the provider is contacted.
        QCOMPARE(*disabled->connection()->startVPNTunnel(), NEVPNError::make(NEVPNError::ConfigurationDisabled, {}));
        // Enabled, but no provider listens.
        auto enabled = savedProfile(true);
        const auto error = enabled->connection()->startVPNTunnel();
        QCOMPARE(*error, NEVPNError::make(NEVPNError::ConnectionFailed, {}));
        QCOMPARE(enabled->connection()->status(), NEVPNStatus::Disconnected);
        // With no running session the message is refused by the return value.
        QVERIFY(enabled->connection()->sendProviderMessage("x", [](auto) {}).has_value());
    }

    // Start, status notifications with the session as object, a message round trip, stop.
    void sessionDrivesTheProvider()
    {
        ScriptedProvider provider;
        provider.behaveWell();
        // The provider has to listen before the start, since startVPNTunnel() contacts it during
        // the call and fails at once if nobody is there.
        QVERIFY(provider.listen());
        auto manager = savedProfile();
        NETunnelProviderSession* session = manager->connection();
        StatusLog log(session);

        const QVariantMap options {{QStringLiteral("connectionTypeRawValue"), QStringLiteral("wgStandard")}};
        QVERIFY(!session->startVPNTunnel(options));
        // Compared without waiting: the session goes to Connecting inside the start call, before
        // the provider's answer can be read.
        QCOMPARE(session->status(), NEVPNStatus::Connecting);
        QTRY_COMPARE(session->status(), NEVPNStatus::Connected);
        // The provider reports Connecting as well, but the session is already in that state, so
        // observers hear of it once.
        QCOMPARE(log.seen, (QList<NEVPNStatus> {NEVPNStatus::Connecting, NEVPNStatus::Connected}));
        QCOMPARE(session->connectedDate(), QDateTime::fromMSecsSinceEpoch(1'700'000'000'000, Qt::UTC));

        // Refers into the command list, so it is used up before the message below adds another
        // entry.
        const auto& start = provider.commands.front().second;
        QCOMPARE(start.kind, TunnelProviderWire::Command::Kind::Start);
        QCOMPARE(start.profile, manager->identifier());
        QCOMPARE(start.options, options);
        QCOMPARE(start.configuration.value(QStringLiteral("serverAddress")).toString(), QStringLiteral("de1.example.net"));

        int calls = 0;
        std::optional<QByteArray> reply;
        // One real zero byte, built with an explicit size. The provider returns it in hex, hence
        // "pong:00".
        QVERIFY(!session->sendProviderMessage(QByteArray(1, '\0'), [&](std::optional<QByteArray> r) {
            ++calls;
            reply = r;
        }));
        QTRY_COMPARE(calls, 1);
        QCOMPARE(*reply, QByteArray("pong:00"));
        // A settled tunnel keeps no start or reply timeout that would wake the process later.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCOMPARE(m_clock->clock.pendingCount(), 0);

        session->stopVPNTunnel();
        // As with the start, the new state is set within the call; Disconnected follows when the
        // provider has answered.
        QCOMPARE(session->status(), NEVPNStatus::Disconnecting);
        QTRY_COMPARE(session->status(), NEVPNStatus::Disconnected);
        // Objects given to deleteLater() go away only when their event is delivered. Sending those
        // events by hand keeps leftovers of finished work out of the timer count.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCOMPARE(m_clock->clock.pendingCount(), 0);
        QVERIFY(!session->connectedDate());
        // Starts out holding an error, so the wait below can end only when the callback has
        // delivered an empty one. Starting empty, it would pass without the callback.
        std::optional<NEError> last {NEError {}};
        session->fetchLastDisconnectError([&](std::optional<NEError> e) { last = e; });
        QTRY_VERIFY(!last);
    }

    // The provider goes away mid-connect: disconnected once, the error recorded, waiting replies released.
    void providerDeathEndsTheTunnelOnce()
    {
        ScriptedProvider provider;
        QVERIFY(provider.listen());
        // A start is answered with Connecting and no more, and a message makes the provider hang
        // up. The connection is thus lost while the tunnel is still coming up and a reply is still
        // owed.
        provider.react = [&](quint64 client, const TunnelProviderWire::Command& c) {
            if (c.kind == TunnelProviderWire::Command::Kind::Start)
                provider.status(client, NEVPNStatus::Connecting);
            if (c.kind == TunnelProviderWire::Command::Kind::Message)
                provider.listener.dropClient(client);
        };
        auto manager = savedProfile();
        NETunnelProviderSession* session = manager->connection();
        StatusLog log(session);
        QVERIFY(!session->startVPNTunnel());
        QTRY_COMPARE(provider.commands.size(), size_t(1));
        int calls = 0;
        // The callback must run even though no reply will come, and then without a value. A failed
        // check in here leaves just the callback, but Qt Test still records it.
        QVERIFY(!session->sendProviderMessage("\0", [&](std::optional<QByteArray> r) {
            ++calls;
            QVERIFY(!r);
        }));
        QTRY_COMPARE(session->status(), NEVPNStatus::Disconnected);
        QCOMPARE(calls, 1);
        QCOMPARE(log.seen, (QList<NEVPNStatus> {NEVPNStatus::Connecting, NEVPNStatus::Disconnected}));
        std::optional<NEError> last;
        session->fetchLastDisconnectError([&](std::optional<NEError> e) { last = e; });
        QTRY_VERIFY(last);
        // The provider sent no error of its own, so the session has to supply this one.
        QCOMPARE(*last, NEVPNConnectionError::make(NEVPNConnectionError::PluginFailed, {}));
        // Moves past the time the reply would have been given up. A timer that outlived the lost
        // connection would call the callback a second time.
        m_clock->clock.advance(std::chrono::milliseconds(NETunnelProviderSession::replyTimeoutMs));
        QCOMPARE(calls, 1);
    }

    // A provider that never brings the tunnel up, or never answers a message, is timed out once.
    void silentProviderIsTimedOut()
    {
        ScriptedProvider provider;
        // With react left empty, the provider accepts the connection and records commands but
        // sends nothing back.
        QVERIFY(provider.listen());
        auto manager = savedProfile();
        NETunnelProviderSession* session = manager->connection();
        StatusLog log(session);
        QVERIFY(!session->startVPNTunnel());
        int calls = 0;
        QVERIFY(!session->sendProviderMessage("\0", [&](std::optional<QByteArray> r) {
            ++calls;
            QVERIFY(!r);
        }));
        // The reply timeout is the shorter one: it ends the message with an empty reply while the
        // tunnel goes on connecting. Both timeouts act inside advance(), so the results are
        // compared without waiting.
        m_clock->clock.advance(std::chrono::milliseconds(NETunnelProviderSession::replyTimeoutMs));
        QCOMPARE(calls, 1);
        QCOMPARE(session->status(), NEVPNStatus::Connecting);
        // Comes on top of the time already passed, so the start timeout is certainly over.
        m_clock->clock.advance(std::chrono::milliseconds(NETunnelProviderSession::startTimeoutMs));
        QCOMPARE(session->status(), NEVPNStatus::Disconnected);
        QCOMPARE(log.seen, (QList<NEVPNStatus> {NEVPNStatus::Connecting, NEVPNStatus::Disconnected}));
        std::optional<NEError> last;
        session->fetchLastDisconnectError([&](std::optional<NEError> e) { last = e; });
        QTRY_VERIFY(last);
        QCOMPARE(last->code, qint64(NEVPNConnectionError::ServerNotResponding));
        // The provider was told to stop (on a busy machine, maybe not yet when first asked).
        QTRY_VERIFY(!provider.commands.empty()
                    && provider.commands.back().second.kind == TunnelProviderWire::Command::Kind::Stop);
        // The end of the tunnel also releases waiting replies, and this one has already been
        // released by its own timeout.
        QCOMPARE(calls, 1);
    }

    void malformedProviderLineEndsTheTunnel()
    {
        ScriptedProvider provider;
        QVERIFY(provider.listen());
        provider.react = [&](quint64 client, const TunnelProviderWire::Command& c) {
            if (c.kind != TunnelProviderWire::Command::Kind::Start)
                return;
            provider.status(client, NEVPNStatus::Connecting);
            // Reach below the listener to write garbage.
            auto* raw = provider.listener.findChildren<QLocalSocket*>().value(0);
            // The session is the one client, so the first child socket leads to it. value(0) gives
            // null on an empty list, which this check catches.
            QVERIFY(raw);
            // A whole line of valid JSON, unlike a broken-off one; its status is a string and not
            // a number.
            raw->write("{\"event\":\"status\",\"status\":\"3\"}\n");
        };
        auto manager = savedProfile();
        NETunnelProviderSession* session = manager->connection();
        QVERIFY(!session->startVPNTunnel());
        QTRY_COMPARE(session->status(), NEVPNStatus::Disconnected);
        std::optional<NEError> last;
        session->fetchLastDisconnectError([&](std::optional<NEError> e) { last = e; });
        QTRY_VERIFY(last);
        QCOMPARE(last->code, qint64(NEVPNConnectionError::PluginFailed));
    }

    // A tunnel that was up and drops on its own comes back, without options, when the profile's
    // rules say connect; a user's stop or a profile without on-demand stays down.
    void onDemandBringsADroppedTunnelBack_data()
    {
        QTest::addColumn<bool>("onDemand");
        QTest::addColumn<bool>("userStop");
        // Counts all starts the provider sees, the test's own included: 2 means one restart, 1
        // means none.
        QTest::addColumn<int>("starts");
        QTest::newRow("drop with on-demand") << true << false << 2;
        QTest::newRow("drop without on-demand") << false << false << 1;
        QTest::newRow("user stop") << true << true << 1;
    }
    void onDemandBringsADroppedTunnelBack()
    {
        QFETCH(bool, onDemand);
        QFETCH(bool, userStop);
        QFETCH(int, starts);
        ScriptedProvider provider;
        provider.behaveWell();
        QVERIFY(provider.listen());
        auto manager = savedProfile();
        manager->isOnDemandEnabled = onDemand;
        // The connect rule is set in every row, so the on-demand flag and the way the tunnel ends
        // are what decides.
        manager->onDemandRules = QList<NEOnDemandRule> {{NEOnDemandRule::Action::Connect}};
        QVERIFY(!await(manager->saveToPreferences()));
        NETunnelProviderSession* session = manager->connection();
        // The option is there to tell the two starts apart: a restart that repeated the first call
        // would carry it too.
        QVERIFY(!session->startVPNTunnel({{QStringLiteral("k"), 1}}));
        QTRY_COMPARE(session->status(), NEVPNStatus::Connected);

        if (userStop) {
            session->stopVPNTunnel();
        } else {
            // The first command came from the session's own connection, so its client number is
            // the one to address. No stop was asked for, which makes this a drop.
            provider.status(provider.commands.front().first, NEVPNStatus::Disconnected,
                            NEVPNConnectionError::make(NEVPNConnectionError::ServerDisconnected, {}));
        }
        QTRY_COMPARE(session->status(), NEVPNStatus::Disconnected);
        // The restart waits on the fake clock, so the tunnel stays down until the delay is passed
        // by hand.
        m_clock->clock.advance(std::chrono::milliseconds(NETunnelProviderSession::onDemandRestartDelayMs));
        if (starts == 2)
            QTRY_COMPARE(session->status(), NEVPNStatus::Connected);
        auto startCount = [&] {
            // Only starts are counted, because the list also holds the stop in the "user stop"
            // row.
            return std::count_if(provider.commands.begin(), provider.commands.end(), [](const auto& c) {
                return c.second.kind == TunnelProviderWire::Command::Kind::Start;
            });
        };
        QCOMPARE(int(startCount()), starts);
        if (starts == 2) // the restart carries no options: the provider reads the profile's
            QVERIFY(provider.commands.back().second.options.isEmpty());
    }

    // A restarted app learns from the running provider that its tunnel is up.
    void loadAllAttachesToARunningTunnel()
    {
        ScriptedProvider provider;
        provider.behaveWell();
        QVERIFY(provider.listen());
        auto up = savedProfile();
        auto idle = savedProfile();
        QVERIFY(!up->connection()->startVPNTunnel());
        QTRY_COMPARE(up->connection()->status(), NEVPNStatus::Connected);

        // Plays the app's restart: the sessions are forgotten, while the profile files and the
        // listening provider remain.
        NEPreferences::resetSessionsForTesting();
        const QString upId = up->identifier();
        // From here on just attach commands are answered, so a Connected status can't come from a
        // new start.
        provider.react = [&](quint64 client, const TunnelProviderWire::Command& c) {
            if (c.kind == TunnelProviderWire::Command::Kind::Attach)
                provider.status(client, c.profile == upId ? NEVPNStatus::Connected : NEVPNStatus::Disconnected);
        };
        const auto all = await(NETunnelProviderManager::loadAllFromPreferences());
        QCOMPARE(int(all.value->size()), 2);
        for (const auto& m : *all.value) {
            // Compared without waiting, so load-all has to have the provider's answers by the time
            // it returns.
            QCOMPARE(m->connection()->status(),
                     m->identifier() == upId ? NEVPNStatus::Connected : NEVPNStatus::Disconnected);
        }
    }

    // Clients that never finish a line (all the places their process may hold, each holding half a
    // line, one of them adding to it) are dropped at the line timeout, and the app gets through
    // again; a session that sent its command and waits for status is never dropped.
    void halfLinesFreeTheirPlacesInTime()
    {
        ScriptedProvider provider;
        provider.behaveWell();
        QVERIFY(provider.listen());
        auto waiting = savedProfile();
        QVERIFY(!waiting->connection()->startVPNTunnel());
        QTRY_COMPARE(waiting->connection()->status(), NEVPNStatus::Connected);

        std::vector<std::unique_ptr<QLocalSocket>> halves;
        // The sessions and these sockets belong to one process and share its places. The waiting
        // session holds one already, so the loop adds placesPerProcess - 1 sockets.
        while (provider.listener.clientCount() < TunnelProviderListener::placesPerProcess) {
            const int before = provider.listener.clientCount();
            auto socket = std::make_unique<QLocalSocket>();
            socket->connectToServer(provider.listener.socketPath());
            QVERIFY(socket->waitForConnected(testbed::kPatienceMs));
            // No newline follows, so for the listener the line remains unfinished.
            socket->write("{\"cmd\":\"attach\"");
            socket->flush();
            QTRY_COMPARE(provider.listener.clientCount(), before + 1);
            QCoreApplication::processEvents(); // read: it has spoken, so no newcomer pushes it out
            halves.push_back(std::move(socket));
        }
        auto turnedAway = savedProfile();
        // The start itself reports no error, because the connection is made first. That no place
        // was left shows afterwards, when the session falls back to Disconnected.
        QVERIFY(!turnedAway->connection()->startVPNTunnel());
        QTRY_COMPARE(turnedAway->connection()->status(), NEVPNStatus::Disconnected);

        // Stops 1 ms short of the limit and then adds a byte. If more input restarted the count,
        // that socket would outlive the next millisecond, but it has to go with the others.
        m_clock->clock.advance(TunnelProviderListener::lineTimeout - 1ms);
        halves.front()->write(",");
        halves.front()->flush();
        // Real time for the listener to read the comma; the fake clock stands still meanwhile.
        QTest::qWait(20);
        QCOMPARE(provider.listener.clientCount(), TunnelProviderListener::placesPerProcess);
        m_clock->clock.advance(1ms);
        // The one client left is the waiting session.
        QTRY_COMPARE(provider.listener.clientCount(), 1);
        for (const auto& half : halves)
            QTRY_COMPARE(half->state(), QLocalSocket::UnconnectedState);

        auto app = savedProfile();
        QVERIFY(!app->connection()->startVPNTunnel());
        QTRY_COMPARE(app->connection()->status(), NEVPNStatus::Connected);
        // Ten times the limit, yet both sessions stay: they have finished their lines, so no line
        // timeout is running for them.
        m_clock->clock.advance(10 * TunnelProviderListener::lineTimeout);
        QTest::qWait(20);
        QCOMPARE(provider.listener.clientCount(), 2);
        QCOMPARE(waiting->connection()->status(), NEVPNStatus::Connected);
        QCOMPARE(app->connection()->status(), NEVPNStatus::Connected);
    }

    // Another process filling the socket with clients that each send one whole command and then
    // wait holds only the places one process may; the app's session still gets in, and so does a
    // second one.
    void clientsThatSpeakAndWaitLeaveTheAppAPlace()
    {
        ScriptedProvider provider;
        provider.behaveWell();
        QVERIFY(provider.listen());
        TunnelProviderWire::Command attach;
        attach.kind = TunnelProviderWire::Command::Kind::Attach;
        attach.profile = QStringLiteral("flood");
        // Each flood client is answered (or closed) before the next comes.
        provider.react = [&provider, wellBehaved = provider.react](quint64 client, const TunnelProviderWire::Command& c) {
            // The earlier handler was copied into wellBehaved before react was replaced. Calling
            // provider.react from here would call this same function again without end.
            if (c.profile == QLatin1String("flood"))
                provider.status(client, NEVPNStatus::Disconnected);
            else
                wellBehaved(client, c);
        };
        // Six more clients than the listener has places in all, so the flood presses on both the
        // total and the limit for one process.
        testbed::LocalSocketFlood flood(provider.listener.socketPath(), TunnelProviderListener::places + 6,
                                        TunnelProviderWire::encode(attach));
        QTRY_VERIFY_WITH_TIMEOUT(flood.connected() >= 0, 60000);
        // All of them count as connected, although the listener keeps fewer: connecting succeeds
        // before the listener decides whom to keep.
        QCOMPARE(flood.connected(), TunnelProviderListener::places + 6);

        auto app = savedProfile();
        QVERIFY(!app->connection()->startVPNTunnel());
        QTRY_COMPARE(app->connection()->status(), NEVPNStatus::Connected);
        // The flood is held to placesPerProcess, and the extra client is the app's session.
        QCOMPARE(provider.listener.clientCount(), TunnelProviderListener::placesPerProcess + 1);
    }

    // Both ends refuse a peer of another uid.
    void peerOfAnotherUserIsRefused()
    {
        ScriptedProvider provider;
        provider.behaveWell();
        QVERIFY(provider.listen());
        auto manager = savedProfile();
        // Applies to both ends, since session and listener run in one process. One more than the
        // real uid is certain to differ from it.
        ProviderSocket::setExpectedPeerUidForTesting(::geteuid() + 1);

        // Client side: the provider's uid is not the expected one.
        const auto error = manager->connection()->startVPNTunnel();
        QVERIFY(error);
        // The same code as when no provider listens; only the message tells the two cases apart.
        QCOMPARE(error->code, qint64(NEVPNError::ConnectionFailed));
        QVERIFY(error->message.contains(QStringLiteral("another user")));

        // Provider side: a client that is not the expected uid is dropped unheard.
        QLocalSocket raw;
        // A plain socket doesn't check who is at the other end, so it connects and writes, and the
        // refusal can come only from the provider.
        raw.connectToServer(provider.listener.socketPath());
        QVERIFY(raw.waitForConnected(testbed::kPatienceMs));
        raw.write(TunnelProviderWire::encode(TunnelProviderWire::Command {}));
        // The session's own attempt above was refused by the provider too.
        QTRY_COMPARE(provider.listener.refusedPeers(), 2);
        // The command written above was never handed on: the peer is turned away before its input
        // counts.
        QVERIFY(provider.commands.empty());
    }

    void unsafeSocketFolderIsRefused()
    {
        ScriptedProvider provider;
        QVERIFY(provider.listen());
        auto manager = savedProfile();
        const QString folder = ProviderSocket::folder();
        // Mode 0705: others may list and enter the folder. The listener is already running, so the
        // refusal comes from the session's check when it connects.
        QVERIFY(QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadOther
                                                  | QFile::ExeOther));
        auto error = manager->connection()->startVPNTunnel();
        QVERIFY(error && error->message.contains(QStringLiteral("open to other users")));
        // Back to 0700, so the next refusal can be due only to the socket's owner.
        QVERIFY(QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));

        if (::geteuid() != 0)
            QSKIP("changing the socket's owner needs root");
        // The folder is in order again; now the socket file itself belongs to another uid, which
        // must be refused separately.
        QCOMPARE(::chown(QFile::encodeName(provider.listener.socketPath()).constData(), 65534, 65534), 0);
        error = manager->connection()->startVPNTunnel();
        QVERIFY(error && error->message.contains(QStringLiteral("another user")));
    }

    // Two providers started at the same moment: one listens, the other says so and ends; the
    // socket and its lock go with the one that listened.
    void providersStartedTogetherShareNoSocket()
    {
        // Which process wins depends on timing, so the race is run several times.
        for (int round = 0; round < 5; ++round) {
            QProcess providers[2];
            // start() doesn't wait for the process to come up, so both providers begin at nearly
            // the same moment.
            for (QProcess& provider : providers)
                provider.start(testbed::ProviderFixture::executable(), {QStringLiteral("--bundle-id"), kBundle});
            // "ready" on standard output, or the reason on standard error and an end.
            QByteArray ready[2];
            auto settled = [&](int i) {
                // Output may arrive in pieces, so it is gathered over repeated polls until the
                // word is complete.
                ready[i] += providers[i].readAllStandardOutput();
                return ready[i].startsWith("ready ") || providers[i].state() == QProcess::NotRunning;
            };
            QTRY_VERIFY(settled(0) && settled(1));
            // Comparing two bools with != holds when exactly one is true: both ready fails, and so
            // does neither.
            QVERIFY(ready[0].startsWith("ready ") != ready[1].startsWith("ready "));
            const int winner = ready[0].startsWith("ready ") ? 0 : 1;
            QProcess& loser = providers[1 - winner];
            QCOMPARE(loser.exitCode(), 1);
            QVERIFY(loser.readAllStandardError().contains("already listens"));

            QString error;
            // Returns a plain descriptor, negative on failure, which the caller has to close.
            const int fd = ProviderSocket::connectToProvider(kBundle, &error);
            QVERIFY2(fd >= 0, qPrintable(error));
            ::close(fd);
            providers[winner].terminate();
            QVERIFY(providers[winner].waitForFinished(testbed::kPatienceMs));
            // terminate() sends SIGTERM. A normal exit means the provider caught it and left on
            // its own, which is what lets it remove its socket and lock; death by the signal would
            // count as a crash.
            QCOMPARE(providers[winner].exitStatus(), QProcess::NormalExit);
            QVERIFY(!QFile::exists(ProviderSocket::path(kBundle)));
            QVERIFY(!QFile::exists(LocalSocketServer::lockPathFor(ProviderSocket::path(kBundle))));
        }
    }

    // sun_path holds 108 bytes with its NUL, and Qt refuses one that fills it: 106 works end to
    // end, 107 is refused up front with a clear reason.
    void socketPathsUpToTheLimitWork()
    {
        const QString tail = QStringLiteral("/orvel/") + kBundle + QStringLiteral(".sock");
        const QString base = m_home->runtimeDir() + QStringLiteral("/");
        for (const qsizetype length : {ProviderSocket::maxPathLength, ProviderSocket::maxPathLength + 1}) {
            // Pads the folder name so that the socket path gets exactly the wanted length. The
            // tail has 36 characters, so with a base of 40 and a length of 106 it takes 30
            // letters: 40 + 30 + 36 = 106.
            const QString runtime = base + QString(length - tail.size() - base.size(), QLatin1Char('r'));
            QVERIFY(QDir().mkdir(runtime));
            // mkdir follows the umask, so the folder is closed to others explicitly.
            QVERIFY(QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
            // Lasts for one round and is declared before the provider, so the variable still holds
            // while the provider is torn down.
            const testbed::ScopedEnv variable("XDG_RUNTIME_DIR", QFile::encodeName(runtime));
            QString error;
            const QString path = ProviderSocket::path(kBundle, &error);
            if (length > ProviderSocket::maxPathLength) {
                QVERIFY(path.isEmpty());
                QVERIFY(error.contains(QStringLiteral("too long")));
                // The listener must refuse the long path too, instead of binding to a shortened
                // one.
                ScriptedProvider provider;
                QVERIFY(!provider.listen());
                continue;
            }
            // Counted in encoded bytes, because the limit applies to bytes and not to characters.
            QCOMPARE(QFile::encodeName(path).size(), length);
            ScriptedProvider provider;
            provider.behaveWell();
            QVERIFY(provider.listen());
            QLocalSocket client;
            client.connectToServer(path);
            QVERIFY(client.waitForConnected(testbed::kPatienceMs));
            auto manager = savedProfile();
            QVERIFY(!manager->connection()->startVPNTunnel());
            QTRY_COMPARE(manager->connection()->status(), NEVPNStatus::Connected);
        }
    }

    // A provider's error text is logged cut short and on one line, however long it is.
    void longProviderErrorsAreLoggedCut()
    {
        ScriptedProvider provider;
        QVERIFY(provider.listen());
        // 21 characters including a line break, followed by 100000 more, so 100021 in all.
        const QString text = QStringLiteral("line one\nforged line ") + QString(100000, QLatin1Char('x'));
        provider.react = [&](quint64 client, const TunnelProviderWire::Command& c) {
            if (c.kind == TunnelProviderWire::Command::Kind::Start)
                provider.status(client, NEVPNStatus::Disconnected, NEError {QStringLiteral("Provider"), 7, text});
        };
        // Static because Qt takes a plain function pointer as message handler, so the lambda can't
        // capture a local list.
        static QStringList logged;
        logged.clear();
        const QtMessageHandler previous = qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& message) {
            logged.append(message);
        });
        auto manager = savedProfile();
        QVERIFY(!manager->connection()->startVPNTunnel());
        QTRY_COMPARE(manager->connection()->status(), NEVPNStatus::Disconnected);
        qInstallMessageHandler(previous);

        const QStringList ended = logged.filter(QStringLiteral("tunnel ended"));
        QCOMPARE(ended.size(), 1);
        // A loose upper bound: far below the 100021 characters sent, with room for the log's own
        // words.
        QVERIFY(ended.first().size() < 500);
        // The line break has become a space, so the text can't pass for a log line of its own.
        QVERIFY(ended.first().contains(QStringLiteral("line one forged line xxx")));
        // The full length is named, so a reader of the log can tell that the text was cut.
        QVERIFY(ended.first().contains(QString::number(text.size())));
        // The error itself reaches the app whole.
        std::optional<NEError> last;
        manager->connection()->fetchLastDisconnectError([&](std::optional<NEError> e) { last = e; });
        QTRY_VERIFY(last);
        QCOMPARE(last->message, text);
    }

    void hostReachabilityRefusesUnusableNames_data()
    {
        QTest::addColumn<QString>("host");
        QTest::addColumn<bool>("reachable");
        // An address reserved for documentation, where no host is expected to answer. "Reachable"
        // here means that the name can be used, not that a connection was made.
        QTest::newRow("ip") << QStringLiteral("192.0.2.7") << true;
        QTest::newRow("localhost") << QStringLiteral("localhost") << true;
        QTest::newRow("empty") << QString() << false;
        QTest::newRow("space") << QStringLiteral("de 1.example") << false;
        // A DNS label may have at most 63 characters; this one has 64.
        QTest::newRow("label too long") << (QString(64, QLatin1Char('a')) + QStringLiteral(".com")) << false;
        QTest::newRow("shell") << QStringLiteral("a;rm -rf") << false;
    }
    void hostReachabilityRefusesUnusableNames()
    {
        QFETCH(QString, host);
        QFETCH(bool, reachable);
        ResolvingHostReachability r;
        QCOMPARE(await(r.isReachable(host)), reachable);
    }

private:
    // Made in init() and released in cleanup(), so every test and every data row gets a fresh home
    // and clock.
    std::unique_ptr<testbed::TestHome> m_home;
    std::unique_ptr<ScopedFakeClock> m_clock;
};

// Sets up a QCoreApplication: sockets, processes and posted events need one, but no display.
QTEST_GUILESS_MAIN(TestNetworkExtension)
#include "tst_networkextension.moc"
