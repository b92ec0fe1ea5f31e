#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantMap>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QLocalSocket;

namespace platform {

namespace TunnelProviderWire {
class LineBuffer;
}

// Our stand-in for the system's network-extension service: tunnel profiles kept as files in the
// per-user "VPN preferences" folder, and a session per profile that drives the packet-tunnel
// provider over its local socket (see ProviderSocket).

// Status of a profile's connection; the numbers are the ones the connection library maps.
enum class NEVPNStatus : int {
    Invalid = 0,
    Disconnected = 1,
    Connecting = 2,
    Connected = 3,
    Reasserting = 4,
    Disconnecting = 5,
};

// An error as the system reports it: a domain, a code within it, and a text for the log.
struct NEError {
    QString domain;
    qint64 code = 0;
    QString message;
    bool operator==(const NEError& other) const { return domain == other.domain && code == other.code; }
};

// Configuration errors of the VPN preferences and of starting a tunnel.
namespace NEVPNError {
inline constexpr char domain[] = "NEVPNErrorDomain";
enum Code : qint64 {
    ConfigurationInvalid = 1,
    ConfigurationDisabled = 2,
    ConnectionFailed = 3,
    ConfigurationStale = 4,
    ConfigurationReadWriteFailed = 5,
    ConfigurationUnknown = 6,
};
NEError make(Code code, const QString& message);
}

// Why an established or starting tunnel went down (the last disconnect error).
namespace NEVPNConnectionError {
inline constexpr char domain[] = "NEVPNConnectionErrorDomain";
enum Code : qint64 {
    Overslept = 1,
    NoNetworkAvailable = 2,
    UnrecoverableNetworkChange = 3,
    ConfigurationFailed = 4,
    ServerAddressResolutionFailed = 5,
    ServerNotResponding = 6,
    ServerDead = 7,
    AuthenticationFailed = 8,
    ClientCertificateInvalid = 9,
    ClientCertificateNotYetValid = 10,
    ClientCertificateExpired = 11,
    PluginFailed = 12,
    ConfigurationNotFound = 13,
    PluginDisabled = 14,
    NegotiationFailed = 15,
    ServerDisconnected = 16,
    ServerCertificateInvalid = 17,
    ServerCertificateNotYetValid = 18,
    ServerCertificateExpired = 19,
};
NEError make(Code code, const QString& message);
}

// Errors a provider reports about its own start (the provider-side domain).
namespace NETunnelProviderError {
inline constexpr char domain[] = "NETunnelProviderErrorDomain";
enum Code : qint64 { NetworkSettingsInvalid = 1, Canceled = 2, Failed = 3 };
}

// Posted on the main thread with the session as object whenever a session's status changes;
// the user info carries the new status (an int of NEVPNStatus) under NEVPNStatusUserInfoKey.
inline constexpr char NEVPNStatusDidChangeNotification[] = "NEVPNStatusDidChange";
inline constexpr char NEVPNStatusUserInfoKey[] = "status";
// Posted after a profile was saved or removed (object: null).
inline constexpr char NEVPNConfigurationChangeNotification[] = "NEVPNConfigurationChange";

struct NEOnDemandRule {
    enum class Action { Connect, Ignore };
    Action action = Action::Ignore;
    bool operator==(const NEOnDemandRule& other) const { return action == other.action; }
};

// The tunnel part of a profile: which provider runs it and what it is handed.
struct NETunnelProviderProtocol {
    QString providerBundleIdentifier;
    QString serverAddress;
    QByteArray passwordReference; // a keychain reference, never a secret
    QVariantMap providerConfiguration; // strings, numbers, booleans, lists and dictionaries
    bool disconnectOnSleep = false;
};

// The connection of one profile. There is exactly one session object per profile identifier in a
// process, so observers can compare a notification's object with the session they hold.
// Lives on the main thread; everything it reports arrives there.
class NETunnelProviderSession : public QObject {
    Q_OBJECT
public:
    using ReplyHandler = std::function<void(std::optional<QByteArray>)>;

    QString profileIdentifier() const { return m_profileIdentifier; }
    NEVPNStatus status() const { return m_status; }
    // When the current tunnel came up; none unless connected.
    std::optional<QDateTime> connectedDate() const;
    // Posts the status notification for the current status, as a change does: for whoever takes
    // over a session and wants its observers to read where it stands.
    void postStatus();

    // Starts the saved profile's tunnel with the options. Refused at once (with the error) when the
    // profile is not saved, not enabled, names no valid provider, or the provider cannot be reached
    // safely; otherwise the status moves to connecting and the provider reports the rest.
    std::optional<NEError> startVPNTunnel(const QVariantMap& options = {});
    void stopVPNTunnel();

    // Sends a message to the running provider. The handler runs exactly once on the main thread: with
    // the reply (none when the provider sent none), or none when the provider goes away or does not
    // answer within the reply time-out. Refused when no tunnel is running.
    std::optional<NEError> sendProviderMessage(const QByteArray& message, ReplyHandler responseHandler);

    // The error that ended the last tunnel, if any; the completion runs on the main thread.
    void fetchLastDisconnectError(std::function<void(std::optional<NEError>)> completion);

    // Time limits of the system side, on platform::Clock.
    static constexpr int startTimeoutMs = 20000;
    static constexpr int replyTimeoutMs = 5000;
    // A profile whose on-demand rules say connect brings a tunnel that went down on its own back up
    // after this delay, once per drop, starting without options.
    static constexpr int onDemandRestartDelayMs = 2000;

    ~NETunnelProviderSession() override;

Q_SIGNALS:
    // The provider answered an attach (or the wait for it ended).
    void attachAnswered();

private:
    friend class NETunnelProviderManager;
    friend class NEPreferences;
    explicit NETunnelProviderSession(const QString& profileIdentifier);

    struct Pending {
        quint64 id;
        ReplyHandler handler;
        QPointer<QObject> deadline; // owns the reply's timeout wait
    };

    void setStatus(NEVPNStatus status);
    void onReadyRead();
    void onSocketGone();
    void handleLine(const QByteArray& line);
    void finishWithError(const NEError& error);
    void closeSocket();
    void failPendingReplies();
    ReplyHandler takePending(std::vector<Pending>::iterator it);
    QObject* freshTransitionWait();
    bool openSocket(const QString& bundleIdentifier, NEError* error);
    void send(const QByteArray& line);
    // Asks a running provider for the status of this profile's tunnel (a restarted app).
    QCoro::Task<> attach(QString bundleIdentifier);
    void profileRemoved();
    void considerOnDemandRestart();
    void profileSaved();

    const QString m_profileIdentifier;
    NEVPNStatus m_status = NEVPNStatus::Invalid;
    std::optional<QDateTime> m_connectedDate;
    std::optional<NEError> m_lastDisconnectError;
    QPointer<QLocalSocket> m_socket;
    std::unique_ptr<TunnelProviderWire::LineBuffer> m_buffer;
    std::vector<Pending> m_pending;
    quint64 m_nextMessageId = 1;
    quint64 m_startGeneration = 0;
    // Owns the wait for a start or stop to finish; dropped when the status moves on, so a settled
    // tunnel has no timeout left to wake the process.
    QPointer<QObject> m_transitionWait;
    bool m_stopRequested = false;
    bool m_wasConnected = false;
};

// A tunnel provider profile (manager). Several may exist side by side; each is one file.
class NETunnelProviderManager {
public:
    // A new profile, unknown to the preferences until saved.
    NETunnelProviderManager();

    template <typename T> struct Result {
        std::optional<T> value;
        std::optional<NEError> error;
    };

    // Every profile in the preferences. Profiles whose file does not read are left out (and logged).
    static QCoro::Task<Result<std::vector<std::shared_ptr<NETunnelProviderManager>>>> loadAllFromPreferences();

    // Re-reads this profile's saved state; a profile never saved loads as it is.
    QCoro::Task<std::optional<NEError>> loadFromPreferences();
    // Writes the profile (0600). Needs a protocol configuration with a valid provider identifier.
    QCoro::Task<std::optional<NEError>> saveToPreferences();
    // Removes the profile's file and stops its tunnel.
    QCoro::Task<std::optional<NEError>> removeFromPreferences();

    QString identifier() const { return m_identifier; }
    NETunnelProviderSession* connection() const;

    std::optional<NETunnelProviderProtocol> protocolConfiguration;
    QString localizedDescription;
    bool isEnabled = false;
    bool isOnDemandEnabled = false;
    // None (no rules set) differs from an empty list.
    std::optional<QList<NEOnDemandRule>> onDemandRules;

private:
    friend class NEPreferences;
    explicit NETunnelProviderManager(const QString& identifier);
    QString m_identifier;
};

// The "VPN preferences" folder and its profile files.
class NEPreferences {
public:
    // $XDG_CONFIG_HOME/orvel/VPN preferences (0700).
    static QString directory();
    static QString filePath(const QString& identifier);

    // The profile file format. decode gives none (with the reason) for anything malformed.
    static QByteArray encode(const NETunnelProviderManager& manager);
    static std::optional<NETunnelProviderManager> decode(const QByteArray& bytes, QString* error = nullptr);

    // Drops every session of this process, as if the app had restarted (tests).
    static void resetSessionsForTesting();

private:
    friend class NETunnelProviderManager;
    friend class NETunnelProviderSession;
    static NETunnelProviderSession* session(const QString& identifier);
    static std::optional<NEError> write(const NETunnelProviderManager& manager);
    enum class ReadOutcome { Ok, Missing, Corrupt };
    static ReadOutcome read(const QString& identifier, NETunnelProviderManager* out, QString* error);
};

} // namespace platform
