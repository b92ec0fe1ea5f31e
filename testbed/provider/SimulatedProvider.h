#pragma once

#include "connection/PostQuantumFallbackReason.h"
#include "platform/NetworkExtension.h"
#include "platform/TunnelProviderListener.h"

#include <QObject>
#include <QString>

#include <optional>

// What a test asks of the simulated provider.
struct ProviderScript {
    enum class Fault {
        none,
        failStart,        // the start ends disconnected with failError
        dropAfterConnect, // connected, then down after dropAfterMs with "server disconnected"
        silentStart,      // a start is taken and never answered
        silentMessages,   // provider messages are never answered
        malformedReplies, // provider messages are answered with lines that do not parse
        hugeCounters,     // traffic lines whose sums leave the 64-bit range
        dieMidConnect,    // the process exits while connecting
    };
    Fault fault = Fault::none;
    int faultCount = -1; // how many starts the fault applies to; -1: all
    int handshakeMs = 20;
    int dropAfterMs = 50;
    platform::NEError failError {QString::fromLatin1(platform::NEVPNConnectionError::domain),
                                 platform::NEVPNConnectionError::AuthenticationFailed,
                                 QStringLiteral("the server refused the handshake")};
    std::optional<PostQuantumFallbackReason> postQuantumFallback;

    static std::optional<Fault> faultNamed(const QString& name);
};

// A packet-tunnel provider without packets: it takes start options over the provider socket (or,
// for a start without options, reads them from the keychain item the profile refers to),
// checks them, walks connecting -> connected after a short handshake, answers the one-byte
// runtime query with handshake time and growing byte counters, and reports the post-quantum
// outcome in the shared settings suite. One tunnel at a time, like the system's VPN.
class SimulatedProvider : public QObject {
    Q_OBJECT
public:
    explicit SimulatedProvider(ProviderScript script, QObject* parent = nullptr);
    bool listen(const QString& bundleIdentifier, QString* error);
    QString socketPath() const { return m_listener.socketPath(); }

private:
    struct Tunnel {
        QString profile;
        quint64 client = 0;
        platform::NEVPNStatus status = platform::NEVPNStatus::Connecting;
        qint64 connectedAtMs = 0;
        double handshakeAt = 0;
        qint64 rx = 0;
        qint64 tx = 0;
        bool postQuantumOffered = false;
    };

    void onCommand(quint64 client, const platform::TunnelProviderWire::Command& command);
    void onClientGone(quint64 client);
    void start(quint64 client, const platform::TunnelProviderWire::Command& command);
    void stop(quint64 client);
    void attach(quint64 client, const QString& profile);
    void answer(quint64 client, const platform::TunnelProviderWire::Command& command);
    void connected(quint64 generation);
    void report(quint64 client, platform::NEVPNStatus status, std::optional<platform::NEError> error = {});
    void endTunnel(std::optional<platform::NEError> error);
    void recordPostQuantum(bool offered) const;
    bool faultApplies(ProviderScript::Fault fault) const;
    QByteArray runtimeConfiguration();
    static std::optional<QVariantMap> optionsFromProfile(const QVariantMap& configuration);

    ProviderScript m_script;
    platform::TunnelProviderListener m_listener;
    std::optional<Tunnel> m_tunnel;
    quint64 m_generation = 0;
    int m_starts = 0;
};
