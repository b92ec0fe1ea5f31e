#pragma once

#include "extension/ActivationError.h"
#include "platform/SystemExtension.h"

#include <QMetaType>
#include <QString>

#include <qcoro/qcorotask.h>

#include <coroutine>
#include <memory>
#include <optional>
#include <vector>

// The one process-wide activator of the packet-tunnel extension: asks the system to activate it,
// follows the request, publishes where activation stands and lets any number of callers wait for
// the outcome. Used on the main thread only.
class SystemExtensionActivator final : public platform::SystemExtensionRequestDelegate {
    Q_OBJECT
    Q_PROPERTY(SystemExtensionActivator::State state READ state NOTIFY stateChanged)
public:
    class State {
    public:
        enum class Kind { Failed, Idle, Activating, NeedsApproval, Active };

        static State failed(const QString& text) { return State(Kind::Failed, text); }
        static State idle() { return State(Kind::Idle); }
        static State activating() { return State(Kind::Activating); }
        static State needsApproval() { return State(Kind::NeedsApproval); }
        static State active() { return State(Kind::Active); }

        State() = default;
        Kind kind() const { return m_kind; }
        // The failure's description; empty unless Failed.
        QString failureText() const { return m_text; }
        bool operator==(const State&) const = default;

    private:
        State(Kind kind, QString text = {})
            : m_kind(kind)
            , m_text(std::move(text))
        {
        }
        Kind m_kind = Kind::Idle;
        QString m_text;
    };

    // The bundle identifier of the extension; the same one the connection library drives.
    static constexpr char extensionIdentifier[] = "com.quenlo.orvel.direct.tunnel";
    // Standard user defaults, Bool: set the first time an activation completes; never cleared.
    static constexpr char activatedOnceKey[] = "directExtensionActivatedOnce";

    // The single instance, over the shared system-extension service; created on first use.
    static SystemExtensionActivator& shared();

    // Tests make their own over another service.
    explicit SystemExtensionActivator(platform::SystemExtensionManager& manager, QObject* parent = nullptr);
    ~SystemExtensionActivator() override;

    State state() const { return m_state; }

    // Completes with none once the extension is active, or with the error that ended the request.
    // While active it returns at once without asking the system, unless the provider has ended
    // since; then it activates again. Callers waiting at the same time
    // share one request and get its outcome in the order they arrived.
    QCoro::Task<std::optional<ActivationError>> activate();

    // Gives up waiting: state idle, every waiter gets Cancelled. The submitted request is not
    // withdrawn; its late answer still moves the state (and sets the flag on success).
    void cancel();

    // At start-up: activates again in the background when an activation completed once before.
    void reactivateIfNeeded();

    // Shows the user where to allow the extension: on Linux, the folder of the provider executable
    // in the file manager, since approval means making that file runnable. Nothing happens when no
    // executable is known.
    void openApprovalSettings() const;

Q_SIGNALS:
    void stateChanged(const SystemExtensionActivator::State& state);

protected:
    ReplacementAction actionForReplacingExtension(const platform::SystemExtensionRequest& request,
                                                  const platform::SystemExtensionProperties& existing,
                                                  const platform::SystemExtensionProperties& replacement) override;
    void requestNeedsUserApproval(const platform::SystemExtensionRequest& request) override;
    void requestDidFinish(const platform::SystemExtensionRequest& request,
                          platform::SystemExtensionResult result) override;
    void requestDidFail(const platform::SystemExtensionRequest& request, const platform::NEError& error) override;

private:
    struct Waiter {
        std::coroutine_handle<> handle;
        std::optional<std::optional<ActivationError>> outcome;
    };

    void setState(const State& state);
    void submitRequest();
    void finishWith(const platform::SystemExtensionRequest& request, std::optional<ActivationError> error);
    void resumeAll(const std::optional<ActivationError>& outcome);

    platform::SystemExtensionManager& m_manager;
    State m_state;
    std::vector<std::shared_ptr<Waiter>> m_waiters;
    bool m_isRequestInFlight = false;
    // The serial of the request the waiters wait for; answers of an abandoned one only move the state.
    quint64 m_currentRequest = 0;
};

Q_DECLARE_METATYPE(SystemExtensionActivator::State)
