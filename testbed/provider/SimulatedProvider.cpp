/*
 * Plays the tunnel side of a VPN for tests: the listener hands over client commands, onCommand
 * routes them, and report sends status events back. At most one tunnel exists, in m_tunnel, and
 * its client number is 0 while no app is attached. A start is checked, reported as connecting and
 * finished later by a timer. Delayed steps on a tunnel carry the generation they were made for and
 * do nothing once m_generation has moved on. The script's fault is asked for at fixed points and
 * changes what happens there.
 */
#include "SimulatedProvider.h"

#include "TunnelConfiguration.h"
#include "connection/TunnelProviderOverride.h"
#include "settings/EnvironmentController.h"

#include "platform/Keychain.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <QDateTime>
#include <QLoggingCategory>
#include <QTimer>

#include <unistd.h>

Q_LOGGING_CATEGORY(lcProvider, "orvel.provider")

using platform::NEError;
using platform::NEVPNStatus;
using Command = platform::TunnelProviderWire::Command;
using Event = platform::TunnelProviderWire::Event;

// An unknown name gives nullopt, which differs from "none", so a caller can tell a misspelt fault
// from no fault.
std::optional<ProviderScript::Fault> ProviderScript::faultNamed(const QString& name)
{
    static const QHash<QString, Fault> names {
        {QStringLiteral("none"), Fault::none},
        {QStringLiteral("fail-start"), Fault::failStart},
        {QStringLiteral("drop-after-connect"), Fault::dropAfterConnect},
        {QStringLiteral("silent-start"), Fault::silentStart},
        {QStringLiteral("silent-messages"), Fault::silentMessages},
        {QStringLiteral("malformed-replies"), Fault::malformedReplies},
        {QStringLiteral("huge-counters"), Fault::hugeCounters},
        {QStringLiteral("die-mid-connect"), Fault::dieMidConnect},
    };
    const auto it = names.find(name);
    return it == names.end() ? std::nullopt : std::optional<Fault>(*it);
}

SimulatedProvider::SimulatedProvider(ProviderScript script, QObject* parent)
    : QObject(parent)
    , m_script(std::move(script))
{
    // Set before listen() can be called, so no command arrives without a handler.
    m_listener.setCommandHandler([this](quint64 client, const Command& c) { onCommand(client, c); });
    m_listener.setClientGoneHandler([this](quint64 client) { onClientGone(client); });
}

bool SimulatedProvider::listen(const QString& bundleIdentifier, QString* error)
{
    return m_listener.listen(bundleIdentifier, error);
}

// With faultCount 2, starts 1 and 2 meet the fault and start 3 runs normally; a negative count has
// no end. Message faults use the same start count, so with faultCount 1 they stop applying at the
// second start, however many messages came before.
bool SimulatedProvider::faultApplies(ProviderScript::Fault fault) const
{
    // m_starts counts the current start already.
    return m_script.fault == fault && (m_script.faultCount < 0 || m_starts <= m_script.faultCount);
}

void SimulatedProvider::onCommand(quint64 client, const Command& command)
{
    switch (command.kind) {
    case Command::Kind::Attach:
        attach(client, command.profile);
        break;
    case Command::Kind::Start:
        start(client, command);
        break;
    case Command::Kind::Stop:
        stop(client);
        break;
    case Command::Kind::Message:
        answer(client, command);
        break;
    }
}

void SimulatedProvider::report(quint64 client, NEVPNStatus status, std::optional<NEError> error)
{
    Event e;
    e.status = status;
    e.error = std::move(error);
    // The stored time is sent, so an app that attaches later learns when the tunnel came up, not
    // when it asked.
    if (status == NEVPNStatus::Connected && m_tunnel)
        e.connectedAtMs = m_tunnel->connectedAtMs;
    m_listener.send(client, e);
}

// Joins a client to the running tunnel if the profile matches. The newest client replaces the
// former one and gets the later events. Otherwise the client is told Disconnected and another
// profile's tunnel is left alone.
void SimulatedProvider::attach(quint64 client, const QString& profile)
{
    if (m_tunnel && m_tunnel->profile == profile) {
        m_tunnel->client = client;
        report(client, m_tunnel->status);
        return;
    }
    report(client, NEVPNStatus::Disconnected);
}

void SimulatedProvider::start(quint64 client, const Command& command)
{
    // Counted first, so refused and unanswered starts use up the fault count too.
    ++m_starts;
    // Another profile's tunnel gives way; the same client restarting goes straight to connecting.
    if (m_tunnel && m_tunnel->client != client && m_tunnel->client != 0)
        report(m_tunnel->client, NEVPNStatus::Disconnected);
    // The old tunnel goes before the new options are checked, so a refused start leaves no tunnel
    // at all.
    m_tunnel.reset();
    // Cancels the old tunnel's timers: a handshake timer made for generation 4 finds 5 here and
    // returns.
    const quint64 generation = ++m_generation;

    if (faultApplies(ProviderScript::Fault::silentStart)) {
        qCInfo(lcProvider) << "start taken, never answered (scripted)";
        return;
    }
    // A start without options (on demand) takes them from the keychain item the profile refers to.
    QVariantMap options = command.options;
    if (options.isEmpty()) {
        const auto stored = optionsFromProfile(command.configuration);
        if (!stored) {
            qCWarning(lcProvider) << "start refused: no start options, and the profile's tunnel parameters cannot be read";
            report(client, NEVPNStatus::Disconnected,
                   NEError {QString::fromLatin1(platform::NETunnelProviderError::domain),
                            platform::NETunnelProviderError::NetworkSettingsInvalid,
                            QStringLiteral("no tunnel parameters for this start")});
            return;
        }
        options = *stored;
    }
    // Options from the command and from the keychain pass the same checks. A refusal's text goes
    // to both the log and the client.
    const auto parsed = TunnelConfiguration::fromStart(options, command.configuration);
    if (const auto* refusal = std::get_if<TunnelConfiguration::Refusal>(&parsed)) {
        qCWarning(lcProvider).noquote() << "start refused:" << refusal->description;
        report(client, NEVPNStatus::Disconnected,
               NEError {QString::fromLatin1(platform::NETunnelProviderError::domain),
                        platform::NETunnelProviderError::NetworkSettingsInvalid, refusal->description});
        return;
    }
    const TunnelConfiguration& configuration = std::get<TunnelConfiguration>(parsed);
    qCInfo(lcProvider).noquote() << "tunnel configured:" << configuration.summary();

    // The values follow the field order of Tunnel; the four zeros are connectedAtMs, handshakeAt,
    // rx and tx.
    m_tunnel = Tunnel {command.profile, client, NEVPNStatus::Connecting, 0, 0, 0, 0, configuration.postQuantumOffered};
    report(client, NEVPNStatus::Connecting);

    if (faultApplies(ProviderScript::Fault::dieMidConnect)) {
        qCWarning(lcProvider) << "exiting mid-connect (scripted)";
        // The delay returns to the event loop after Connecting is reported. _exit skips
        // destructors and exit handlers, so the process vanishes much as in a crash.
        QTimer::singleShot(10, [] { ::_exit(3); });
        return;
    }
    if (faultApplies(ProviderScript::Fault::failStart)) {
        // Fails when the handshake would have finished, so the client sees connecting first.
        // Passing this as context drops the timer if the provider is destroyed.
        QTimer::singleShot(m_script.handshakeMs, this, [this, generation] {
            if (generation == m_generation && m_tunnel)
                endTunnel(m_script.failError);
        });
        return;
    }
    QTimer::singleShot(m_script.handshakeMs, this, [this, generation] { connected(generation); });
}

// Follows providerConfiguration, the profile parameters and keychainReference in turn. A missing
// level becomes an empty map, so a gap anywhere ends as an empty reference and nullopt.
std::optional<QVariantMap> SimulatedProvider::optionsFromProfile(const QVariantMap& configuration)
{
    const QVariantMap parameters = configuration.value(QStringLiteral("providerConfiguration"))
                                       .toMap()
                                       .value(TunnelProviderOverride::profileParametersKey)
                                       .toMap();
    const QByteArray reference = parameters.value(QStringLiteral("keychainReference")).toString().toLatin1();
    if (reference.isEmpty() || !platform::KeychainStore::resolve(reference))
        return std::nullopt;
    platform::KeychainItem item;
    if (platform::Keychain::shared().copy({std::nullopt, std::nullopt, reference}, &item) != platform::KeychainStatus::success)
        return std::nullopt;
    const QJsonDocument document = QJsonDocument::fromJson(item.data);
    if (!document.isObject())
        return std::nullopt;
    // Gives the same kind of map a start command carries, so start() can use either.
    return document.object().toVariantMap();
}

void SimulatedProvider::connected(quint64 generation)
{
    // A stop or a newer start during the handshake makes this call stale.
    if (generation != m_generation || !m_tunnel)
        return;
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    m_tunnel->status = NEVPNStatus::Connected;
    m_tunnel->connectedAtMs = now;
    // The same instant in seconds: 1700000000500 ms becomes 1700000000.5.
    m_tunnel->handshakeAt = double(now) / 1000.0;
    // Recorded before Connected is reported, and also when the client has left during the
    // handshake, since the tunnel still comes up.
    recordPostQuantum(m_tunnel->postQuantumOffered);
    if (m_tunnel->client)
        report(m_tunnel->client, NEVPNStatus::Connected);
    if (faultApplies(ProviderScript::Fault::dropAfterConnect)) {
        QTimer::singleShot(m_script.dropAfterMs, this, [this, generation] {
            if (generation == m_generation && m_tunnel)
                endTunnel(NEError {QString::fromLatin1(platform::NEVPNConnectionError::domain),
                                   platform::NEVPNConnectionError::ServerDisconnected,
                                   QStringLiteral("the server closed the tunnel")});
        });
    }
}

// The first matching case wins: option off, not offered, scripted fallback, success. The option is
// read when the tunnel connects, not when it starts.
void SimulatedProvider::recordPostQuantum(bool offered) const
{
    if (!EnvironmentController::postQuantumOption()) {
        // Clears both values, so an earlier tunnel's outcome does not linger.
        EnvironmentController::setPostQuantum(std::nullopt, std::nullopt);
        return;
    }
    if (!offered) {
        EnvironmentController::setPostQuantum(false, PostQuantumFallbackReason::notOffered);
        return;
    }
    if (m_script.postQuantumFallback) {
        EnvironmentController::setPostQuantum(false, m_script.postQuantumFallback);
        return;
    }
    EnvironmentController::setPostQuantum(true, std::nullopt);
}

void SimulatedProvider::endTunnel(std::optional<NEError> error)
{
    // Read before the reset, which destroys the tunnel that holds it.
    const quint64 client = m_tunnel ? m_tunnel->client : 0;
    m_tunnel.reset();
    // Stops a pending drop timer from acting on a later tunnel.
    ++m_generation;
    if (client)
        report(client, NEVPNStatus::Disconnected, std::move(error));
}

void SimulatedProvider::stop(quint64 client)
{
    // A client that does not hold the tunnel cannot end it; it is only told that it is
    // disconnected itself.
    if (!m_tunnel || m_tunnel->client != client) {
        report(client, NEVPNStatus::Disconnected);
        return;
    }
    report(client, NEVPNStatus::Disconnecting);
    endTunnel(std::nullopt);
}

void SimulatedProvider::onClientGone(quint64 client)
{
    // The tunnel outlives the app that started it; a later attach picks it up again.
    if (m_tunnel && m_tunnel->client == client)
        m_tunnel->client = 0;
}

QByteArray SimulatedProvider::runtimeConfiguration()
{
    if (faultApplies(ProviderScript::Fault::malformedReplies))
        return QByteArrayLiteral("last_handshake_time_sec=soon\nrx_bytes=1_000\ntx_bytes= 5\n rx_bytes=7\n");
    // Each line fits 64 bits but the sums do not: two rx values of 9223372036854775807 exceed the
    // signed maximum, and the tx pair falls one below the minimum.
    if (faultApplies(ProviderScript::Fault::hugeCounters))
        return QByteArrayLiteral("last_handshake_time_sec=1\nrx_bytes=9223372036854775807\n"
                                 "rx_bytes=9223372036854775807\ntx_bytes=-9223372036854775808\n"
                                 "tx_bytes=-1\n");
    const bool up = m_tunnel && m_tunnel->status == NEVPNStatus::Connected;
    if (up) {
        // Counters grow per query, not with time, so tests can predict them: the third query on a
        // tunnel reports rx 98304 and tx 24576.
        m_tunnel->rx += 32768;
        m_tunnel->tx += 8192;
    }
    const double handshake = up ? m_tunnel->handshakeAt : 0;
    // The time is split into whole seconds and the rest in nanoseconds: 1700000000.5 gives
    // 1700000000 and 500000000. Without a connected tunnel all four numbers are 0.
    return QStringLiteral("public_key=\nlast_handshake_time_sec=%1\nlast_handshake_time_nsec=%2\nrx_bytes=%3\ntx_bytes=%4\n")
        .arg(qint64(handshake))
        .arg(qint64((handshake - qint64(handshake)) * 1e9))
        .arg(up ? m_tunnel->rx : 0)
        .arg(up ? m_tunnel->tx : 0)
        .toUtf8();
}

void SimulatedProvider::answer(quint64 client, const Command& command)
{
    if (faultApplies(ProviderScript::Fault::silentMessages))
        return;
    Event reply;
    reply.kind = Event::Kind::Reply;
    // The request's id is returned so the client can pair the reply with its question.
    reply.id = command.id;
    // Only the one-byte runtime query is understood; anything else gets no data.
    if (command.data == QByteArray(1, '\0'))
        reply.data = runtimeConfiguration();
    m_listener.send(client, reply);
}
