#pragma once

#include "platform/NetworkExtension.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>

#include <memory>
#include <optional>

namespace platform {

// Our stand-in for the system's extension-activation service. An extension is the packet-tunnel
// provider of a bundle identifier (see ProviderSocket); it is active when it answers on its socket.
// A provider that answers is active as it is, even one started outside the app; only another
// build that may run replaces it, when the request's delegate says so. Otherwise activating means:
// find the executable, make sure the user may run it as it is, start it and wait until it answers.

// Errors of activation requests. Reported with NEError, the platform's record of a system error.
namespace SystemExtensionError {
inline constexpr char domain[] = "OSSystemExtensionErrorDomain";
enum Code : qint64 {
    Unknown = 1,
    // The application does not run from the place it was installed to (not produced on Linux).
    UnsupportedParentBundleLocation = 3,
    // Nothing answers, no executable is registered for the identifier and none lies beside the application.
    ExtensionNotFound = 4,
    // The executable started but never answered on its socket, or could not be started.
    ValidationFailed = 9,
    // The delegate chose to keep a running provider of another build.
    RequestCanceled = 11,
};
NEError make(Code code, const QString& message);
}

// How a finished request ended.
enum class SystemExtensionResult : int {
    Completed = 0,
    WillCompleteAfterReboot = 1,
};

// What the service knows of one version of an extension: its executable and that file's digest.
struct SystemExtensionProperties {
    QString bundleIdentifier;
    QString executablePath;
    QString marker; // see SystemExtensionManager::designatedRequirement
};

class SystemExtensionRequest;

// Receives the answers to a request, always on the main thread and never inside submitRequest.
// Answers to a request whose delegate is gone are dropped.
class SystemExtensionRequestDelegate : public QObject {
public:
    enum class ReplacementAction { Cancel, Replace };

    using QObject::QObject;

    // A provider of the same identifier already runs from another executable than the one resolved now.
    virtual ReplacementAction actionForReplacingExtension(const SystemExtensionRequest& request,
                                                          const SystemExtensionProperties& existing,
                                                          const SystemExtensionProperties& replacement)
        = 0;
    // The executable may not be run as it is; the request waits until the user makes it runnable.
    virtual void requestNeedsUserApproval(const SystemExtensionRequest& request) = 0;
    virtual void requestDidFinish(const SystemExtensionRequest& request, SystemExtensionResult result) = 0;
    virtual void requestDidFail(const SystemExtensionRequest& request, const NEError& error) = 0;
};

// One activation request; its serial number tells the answers of different requests apart.
class SystemExtensionRequest {
public:
    static std::shared_ptr<SystemExtensionRequest> activationRequest(const QString& identifier,
                                                                     SystemExtensionRequestDelegate* delegate);

    QString identifier() const { return m_identifier; }
    quint64 serial() const { return m_serial; }
    SystemExtensionRequestDelegate* delegate() const { return m_delegate.data(); }

    SystemExtensionRequest(QString identifier, SystemExtensionRequestDelegate* delegate, quint64 serial);

private:
    QString m_identifier;
    QPointer<SystemExtensionRequestDelegate> m_delegate;
    quint64 m_serial;
};

// The service that runs requests. The app uses the shared one; tests may install another.
class SystemExtensionManager {
public:
    virtual ~SystemExtensionManager() = default;
    virtual void submitRequest(std::shared_ptr<SystemExtensionRequest> request) = 0;
    // Whether an extension activated before still runs. Unlike the system's extensions, a provider
    // is an ordinary process of the user that may end; the default assumes it runs.
    virtual bool isRunning(const QString& identifier) const;

    // The process-wide service: a ProviderExtensionManager unless a test installed another (not owned).
    static SystemExtensionManager& shared();
    static void setShared(SystemExtensionManager* manager);

    // Settings (standard user defaults): the dictionary "SystemExtensionExecutables" maps a bundle
    // identifier to the absolute path of its provider executable.
    static constexpr char executablesKey[] = "SystemExtensionExecutables";
    static void registerExecutable(const QString& bundleIdentifier, const QString& path);

    // The provider executable of an identifier: the registered one (empty when it is gone), else
    // <app dir>/plugins/<id>, else <app dir>/system-extensions/<id>; empty when none exists.
    static QString resolveExecutable(const QString& bundleIdentifier);

    // The marker that tells this build's tunnel profiles from others: "sha256:" and the hex digest
    // of the resolved executable; the fallback when there is none or it cannot be read. Reading a
    // provider takes milliseconds: call these off the GUI thread where the file may be new.
    static QString designatedRequirement(const QString& bundleIdentifier);
    static QString markerOfFile(const QString& path);
    // Settings (standard user defaults): the dictionary "SystemExtensionDigests" keeps each file's
    // digest with its device, inode, size and modification time; the file is read again only
    // when one of them changed.
    static constexpr char digestsKey[] = "SystemExtensionDigests";
    static constexpr char fallbackRequirement[] = "orvel";

    // Why the user's approval is needed to run this file, or none when it may be run: it must be a
    // regular file that belongs to the user (or to root), that only its owner may change, and
    // that the user may execute.
    static std::optional<QString> approvalNeeded(const QString& path);
};

// The real service: starts the provider executable (detached, so the tunnel outlives the app like
// a system extension) and waits for its socket. Timing runs on platform::Clock.
class ProviderExtensionManager final : public QObject, public SystemExtensionManager {
public:
    explicit ProviderExtensionManager(QObject* parent = nullptr);
    ~ProviderExtensionManager() override;

    void submitRequest(std::shared_ptr<SystemExtensionRequest> request) override;
    // Whether the provider answers on its socket.
    bool isRunning(const QString& identifier) const override;

    // Process ids of the providers this manager started, by identifier (tests end them).
    QHash<QString, qint64> startedProcesses() const { return m_started; }

    static constexpr int approvalPollMs = 1000;
    static constexpr int answerPollMs = 100;
    static constexpr int startTimeoutMs = 10000;

private:
    struct Run;
    void step(std::shared_ptr<Run> run);
    void launch(std::shared_ptr<Run> run, const QString& executable);
    void awaitAnswer(std::shared_ptr<Run> run);
    void finish(std::shared_ptr<Run> run, SystemExtensionResult result);
    void fail(std::shared_ptr<Run> run, const NEError& error);

    QHash<QString, qint64> m_started;
};

} // namespace platform
