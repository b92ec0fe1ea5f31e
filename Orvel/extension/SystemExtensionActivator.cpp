#include "SystemExtensionActivator.h"

#include "platform/UserDefaults.h"

#include <QDesktopServices>
#include <QFileInfo>
#include <QPointer>
#include <QUrl>

namespace {
// Suspends an activate() caller until its waiter gets an outcome (or not at all when it has one).
struct WaiterAwaiter {
    std::coroutine_handle<>* slot;
    bool ready;
    bool await_ready() const noexcept { return ready; }
    void await_suspend(std::coroutine_handle<> handle) noexcept { *slot = handle; }
    void await_resume() const noexcept { }
};
}

SystemExtensionActivator& SystemExtensionActivator::shared()
{
    static SystemExtensionActivator* const instance
        = new SystemExtensionActivator(platform::SystemExtensionManager::shared(), QCoreApplication::instance());
    return *instance;
}

SystemExtensionActivator::SystemExtensionActivator(platform::SystemExtensionManager& manager, QObject* parent)
    : platform::SystemExtensionRequestDelegate(parent)
    , m_manager(manager)
{
    qRegisterMetaType<SystemExtensionActivator::State>();
}

SystemExtensionActivator::~SystemExtensionActivator()
{
    // Nobody is left to answer them: waiters end as cancelled rather than hang for ever.
    resumeAll(ActivationError::cancelled());
}

QCoro::Task<std::optional<ActivationError>> SystemExtensionActivator::activate()
{
    if (m_state.kind() == State::Kind::Active) {
        if (m_manager.isRunning(QString::fromLatin1(extensionIdentifier)))
            co_return std::nullopt;
        // The provider ended since it was activated (it is a process of the user, not of the
        // system): activate it again rather than fail every connect until the next launch.
        setState(State::idle());
    }
    auto waiter = std::make_shared<Waiter>();
    m_waiters.push_back(waiter);
    submitRequest();
    co_await WaiterAwaiter {&waiter->handle, waiter->outcome.has_value()};
    co_return *waiter->outcome;
}

void SystemExtensionActivator::submitRequest()
{
    if (m_isRequestInFlight)
        return;
    m_isRequestInFlight = true;
    setState(State::activating());
    const auto request
        = platform::SystemExtensionRequest::activationRequest(QString::fromLatin1(extensionIdentifier), this);
    m_currentRequest = request->serial();
    m_manager.submitRequest(request);
}

void SystemExtensionActivator::cancel()
{
    m_isRequestInFlight = false;
    setState(State::idle());
    resumeAll(ActivationError::cancelled());
}

void SystemExtensionActivator::reactivateIfNeeded()
{
    if (!platform::UserDefaults::standard().boolean(QLatin1String(activatedOnceKey)).value_or(false))
        return;
    // Start-up does not wait for it; the outcome shows in state.
    [](QPointer<SystemExtensionActivator> self) -> QCoro::Task<> {
        if (self)
            co_await self->activate();
    }(this);
}

void SystemExtensionActivator::openApprovalSettings() const
{
    const QString executable
        = platform::SystemExtensionManager::resolveExecutable(QString::fromLatin1(extensionIdentifier));
    if (executable.isEmpty())
        return;
    QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(executable).absolutePath()));
}

SystemExtensionActivator::ReplacementAction
SystemExtensionActivator::actionForReplacingExtension(const platform::SystemExtensionRequest&,
                                                      const platform::SystemExtensionProperties&,
                                                      const platform::SystemExtensionProperties&)
{
    // The provider inside this installation always wins over one of another build.
    return ReplacementAction::Replace;
}

void SystemExtensionActivator::requestNeedsUserApproval(const platform::SystemExtensionRequest& request)
{
    if (request.serial() != m_currentRequest)
        return;
    setState(State::needsApproval());
}

void SystemExtensionActivator::requestDidFinish(const platform::SystemExtensionRequest& request,
                                                platform::SystemExtensionResult result)
{
    switch (result) {
    case platform::SystemExtensionResult::Completed:
        finishWith(request, std::nullopt);
        return;
    case platform::SystemExtensionResult::WillCompleteAfterReboot:
        finishWith(request, ActivationError::needsRestart());
        return;
    }
    finishWith(request, ActivationError::other());
}

void SystemExtensionActivator::requestDidFail(const platform::SystemExtensionRequest& request,
                                              const platform::NEError& error)
{
    finishWith(request, ActivationError::fromSystemError(error));
}

void SystemExtensionActivator::finishWith(const platform::SystemExtensionRequest& request,
                                          std::optional<ActivationError> error)
{
    if (!error)
        platform::UserDefaults::standard().set(QLatin1String(activatedOnceKey), true);
    // An answer to a request given up by cancel() while a newer one runs moves nothing else:
    // the newer request's waiters wait for their own answer.
    if (request.serial() != m_currentRequest && m_isRequestInFlight)
        return;
    m_isRequestInFlight = false;
    setState(error ? State::failed(error->description().value_or(QString())) : State::active());
    resumeAll(error);
}

void SystemExtensionActivator::resumeAll(const std::optional<ActivationError>& outcome)
{
    std::vector<std::shared_ptr<Waiter>> waiters;
    waiters.swap(m_waiters);
    for (const auto& waiter : waiters) {
        waiter->outcome.emplace(outcome);
        if (waiter->handle)
            waiter->handle.resume();
    }
}

void SystemExtensionActivator::setState(const State& state)
{
    if (m_state == state)
        return;
    m_state = state;
    Q_EMIT stateChanged(m_state);
}
