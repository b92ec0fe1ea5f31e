/*
 * Puts the activation wait in front of a wrapped connector. A connect takes a number, moves to a
 * later turn of the event loop, waits there for the activator and then reaches the wrapped
 * connector or its failure closure. The number is compared again after the wait, which is how a
 * later connect or disconnect stops an earlier one. The remaining calls go to the wrapped
 * connector without looking at the activator.
 */
#include "SystemExtensionGatedConnector.h"

#include <QMetaObject>

// The wrapped connector is owned and must not be null, since the forwarding methods use it
// unchecked. The activator is only observed.
SystemExtensionGatedConnector::SystemExtensionGatedConnector(std::unique_ptr<VPNConnecting> wrapped,
                                                             SystemExtensionActivator& activator, QObject* parent)
    : QObject(parent)
    , m_wrapped(std::move(wrapped))
    , m_activator(&activator)
{
}

SystemExtensionGatedConnector::~SystemExtensionGatedConnector() = default;

VPNConnectionStatus SystemExtensionGatedConnector::status() const
{
    return m_wrapped->status();
}

void SystemExtensionGatedConnector::connect(std::shared_ptr<const Server> server, Success success, Failure failure)
{
    // The generation is taken now, not when the wait starts, so a disconnect made right after this
    // call (before the event loop turns) still supersedes it.
    const quint64 generation = ++m_generation;
    QMetaObject::invokeMethod(
        this,
        [this, generation, server = std::move(server), success = std::move(success),
         failure = std::move(failure)]() mutable {
            gatedConnect(generation, std::move(server), std::move(success), std::move(failure));
        },
        Qt::QueuedConnection);
}

QCoro::Task<> SystemExtensionGatedConnector::gatedConnect(quint64 generation, std::shared_ptr<const Server> server,
                                                          Success success, Failure failure)
{
    // The object can be destroyed while the coroutine waits. This pointer lives in the coroutine's
    // own frame, so it can still be asked afterwards.
    QPointer<SystemExtensionGatedConnector> self(this);
    if (!m_activator)
        co_return;
    const std::optional<ActivationError> error = co_await m_activator->activate();
    // The pointer is tested first because reading the counter needs a living object. For example,
    // a connect holding 1 wakes after a disconnect made the counter 2, and ends here.
    if (!self || m_generation != generation)
        co_return;
    if (!error) {
        m_wrapped->connect(std::move(server), std::move(success), std::move(failure));
        co_return;
    }
    if (failure)
        failure(error->toOrvelError());
}

void SystemExtensionGatedConnector::disconnect(std::function<void()> completion)
{
    // Counted before forwarding: if the completion runs inside the call and connects again, that
    // connect takes a later number and is not superseded by this disconnect.
    ++m_generation;
    m_wrapped->disconnect(std::move(completion));
}

void SystemExtensionGatedConnector::changeVpnOnDemand(std::function<void(bool)> completion)
{
    m_wrapped->changeVpnOnDemand(std::move(completion));
}

std::optional<bool> SystemExtensionGatedConnector::stateVpnOnDemand()
{
    return m_wrapped->stateVpnOnDemand();
}

QCoro::Task<Result<std::optional<QString>>> SystemExtensionGatedConnector::fetchServerAddress()
{
    co_return co_await m_wrapped->fetchServerAddress();
}

QCoro::Task<bool> SystemExtensionGatedConnector::prepareEndpointRetry(std::shared_ptr<const Server> server)
{
    co_return co_await m_wrapped->prepareEndpointRetry(std::move(server));
}

QCoro::Task<TunnelHandshake> SystemExtensionGatedConnector::lastHandshake()
{
    co_return co_await m_wrapped->lastHandshake();
}

QCoro::Task<std::optional<TunnelTraffic>> SystemExtensionGatedConnector::traffic()
{
    co_return co_await m_wrapped->traffic();
}

std::optional<QDateTime> SystemExtensionGatedConnector::connectedDate() const
{
    return m_wrapped->connectedDate();
}

std::optional<VPNConnectFailure> SystemExtensionGatedConnector::lastFailure() const
{
    return m_wrapped->lastFailure();
}

std::optional<ProfileRepairStep> SystemExtensionGatedConnector::lastRepair() const
{
    return m_wrapped->lastRepair();
}

bool SystemExtensionGatedConnector::asksToAddProfile() const
{
    return m_wrapped->asksToAddProfile();
}
