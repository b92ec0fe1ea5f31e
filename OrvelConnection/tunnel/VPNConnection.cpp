#include "VPNConnection.h"

#include "api/APIManager.h"
#include "connection/VPNProtocolManagerError.h"
#include "core/Diagnostics.h"
#include "settings/EnvironmentController.h"
#include "settings/KeyChainController.h"
#include "tunnel/DeviceNetwork.h"
#include "tunnel/WireGuardProtocolsManager.h"

#include "platform/Clock.h"
#include "platform/Keychain.h"
#include "platform/MainThread.h"
#include "platform/NotificationCenter.h"

#include <QPointer>
#include <QStringDecoder>

#include <coroutine>

using platform::NETunnelProviderSession;
using platform::NEVPNStatus;
using Stage = VPNConnectFailure::Stage;

namespace {
QCoro::Task<SpareAnswer> accountSpareLookup(QString address)
{
    const std::optional<QString> username = EnvironmentController::username();
    if (!username || username->isEmpty())
        co_return SpareAnswer::unavailable();
    QCoro::Task<std::optional<QString>> read = platform::Keychain::askFor<std::optional<QString>>(
        [name = *username] { return KeyChainController::passwordText(name); });
    const std::optional<QString> password = co_await read;
    if (!password || password->isEmpty())
        co_return SpareAnswer::unavailable();
    co_return co_await APIManager::spareServer(address, *username, *password);
}

VPNConnectFailure failureRecord(Stage stage, const OrvelError& error)
{
    return VPNConnectFailure(stage, error.domain, error.code, error.is(VPNProtocolManagerError::serverUnreachable), false);
}

// Sends the one-byte runtime query and resumes with the reply; the session runs the handler exactly once.
struct ProviderMessageAwaiter {
    NETunnelProviderSession* session;
    QByteArray message;
    std::optional<QByteArray> reply;

    bool await_ready() const noexcept { return false; }
    bool await_suspend(std::coroutine_handle<> handle)
    {
        const auto error = session->sendProviderMessage(message, [this, handle](std::optional<QByteArray> data) {
            reply = std::move(data);
            handle.resume();
        });
        // A refused send resumes at once with no reply; its error is dropped.
        return !error.has_value();
    }
    std::optional<QByteArray> await_resume() { return std::move(reply); }
};
}

VPNConnection::VPNConnection(QObject* parent)
    : VPNConnection(std::make_unique<WireGuardProtocolsManager>(), parent)
{
}

VPNConnection::VPNConnection(std::unique_ptr<OrvelProtocolManager> manager, QObject* parent)
    : QObject(parent)
    , m_manager(std::move(manager))
    , m_spareLookup(accountSpareLookup)
{
    platform::NotificationCenter::defaultCenter().addObserver(
        QString::fromLatin1(platform::NEVPNStatusDidChangeNotification), this,
        [this](const platform::Notification& n) { vpnStatusDidChange(n); });
}

VPNConnection::~VPNConnection()
{
    platform::NotificationCenter::defaultCenter().removeObservers(this);
}

VPNConnectionStatus VPNConnection::mapStatus(NEVPNStatus status)
{
    switch (status) {
    case NEVPNStatus::Connecting:
    case NEVPNStatus::Reasserting:
        return VPNConnectionStatus::connecting;
    case NEVPNStatus::Connected:
        return VPNConnectionStatus::connected;
    default:
        return VPNConnectionStatus::disconnected;
    }
}

VPNConnectionStatus VPNConnection::status() const
{
    return mapStatus(m_manager->vpnManager()->connection()->status());
}

std::optional<QDateTime> VPNConnection::connectedDate() const
{
    return m_manager->vpnManager()->connection()->connectedDate();
}

VPNConnection::Handlers VPNConnection::takeHandlers()
{
    Handlers taken {std::move(m_connectionSuccessCompletionHandler), std::move(m_connectionFailureCompletionHandler)};
    m_connectionSuccessCompletionHandler = nullptr;
    m_connectionFailureCompletionHandler = nullptr;
    return taken;
}

void VPNConnection::releasePin()
{
    // A failed attempt leaves no pinned target behind: the pin falls back to the table's own host.
    if (m_connectServer)
        ServerEndpoints::setPinned(m_connectServer->address(),
                                   ServerEndpoints::Target {ServerEndpoints::table().host(*m_connectServer), false});
}

// ---- on demand -----------------------------------------------------------------------------

bool VPNConnection::wantedOnDemand() const
{
    platform::UserDefaults& defaults = EnvironmentController::standardDefaults();
    if (defaults.contains(QLatin1String(isOnDemandKey)))
        return defaults.boolValue(QLatin1String(isOnDemandKey));
    return m_manager->vpnManager()->isOnDemandEnabled;
}

void VPNConnection::changeVpnOnDemand(std::function<void(bool)> completion)
{
    const bool value = !wantedOnDemand();
    EnvironmentController::standardDefaults().set(QLatin1String(isOnDemandKey), value);
    if (completion)
        completion(value);
    applyAutomaticReconnection();
}

std::optional<bool> VPNConnection::stateVpnOnDemand()
{
    platform::UserDefaults& defaults = EnvironmentController::standardDefaults();
    if (defaults.contains(QLatin1String(isOnDemandKey)))
        return defaults.boolValue(QLatin1String(isOnDemandKey));
    const auto manager = m_manager->vpnManager();
    if (manager->connection()->status() == NEVPNStatus::Invalid)
        return std::nullopt;
    defaults.set(QLatin1String(isOnDemandKey), manager->isOnDemandEnabled);
    return manager->isOnDemandEnabled;
}

void VPNConnection::applyAutomaticReconnection()
{
    if (!dynamic_cast<WireGuardProtocolsManager*>(m_manager.get()))
        return;
    const bool on = wantedOnDemand();
    const OrvelInternalStatus internal = m_manager->internalStatus();
    // Switching on waits for a connected tunnel; the status handler applies it then.
    if (on
        && (m_manager->vpnManager()->connection()->status() != NEVPNStatus::Connected
            || internal == OrvelInternalStatus::willDisconnect || internal == OrvelInternalStatus::didDisconnect))
        return;
    m_manager->setOnDemand(on);
}

// ---- status --------------------------------------------------------------------------------

void VPNConnection::vpnStatusDidChange(const platform::Notification& notification)
{
    const OrvelInternalStatus internal = m_manager->internalStatus();
    if (internal != OrvelInternalStatus::isPerformingConnection && internal != OrvelInternalStatus::errorOccured
        && internal != OrvelInternalStatus::didDisconnect)
        return;
    NETunnelProviderSession* connection = m_manager->vpnManager()->connection();
    if (!notification.object || notification.object != connection || connection->status() == NEVPNStatus::Disconnecting)
        return;
    EnvironmentController::setVPNConnectionStatus(mapStatus(connection->status()));

    switch (connection->status()) {
    case NEVPNStatus::Connecting:
    case NEVPNStatus::Reasserting:
        return;
    case NEVPNStatus::Connected: {
        applyAutomaticReconnection();
        const std::function<void()> completion = std::exchange(m_connectCompletionHandler, nullptr);
        if (completion)
            completion();
        // The handlers stay: a drop of this tunnel later is still the attempt's to retry or report.
        if (m_connectionSuccessCompletionHandler && !std::exchange(m_successReported, true)) {
            // A copy: the closure may start a new connect, which replaces the handler.
            const Success success = m_connectionSuccessCompletionHandler;
            success();
        }
        return;
    }
    default:
        break;
    }
    const std::function<void()> completion = std::exchange(m_connectCompletionHandler, nullptr);
    if (completion)
        completion();
    if (!m_connectionFailureCompletionHandler)
        return;
    if (retryWithFreshEndpoint(m_connectionFailureCompletionHandler))
        return;
    Handlers handlers = takeHandlers();
    reportTunnelFailure(connection, std::move(handlers.failure));
}

void VPNConnection::reportTunnelFailure(NETunnelProviderSession* connection, Failure failure)
{
    // The report arrives later; a connect or disconnect made meanwhile makes it stale.
    const quint64 attempt = m_connectAttempt;
    QPointer<VPNConnection> self(this);
    auto finish = [self, attempt, failure](std::optional<platform::NEError> error) {
        if (!self || self->m_connectAttempt != attempt)
            return;
        if (error)
            self->m_lastFailure = failureRecord(Stage::tunnel, OrvelError {error->domain, error->code, error->message});
        self->releasePin();
        if (failure)
            failure(std::nullopt);
    };
    if (!connection) {
        platform::asyncOnMainThread([finish] { finish(std::nullopt); });
        return;
    }
    connection->fetchLastDisconnectError(
        [finish](std::optional<platform::NEError> error) { platform::onMainThread([finish, error] { finish(error); }); });
}

// ---- connect -------------------------------------------------------------------------------

void VPNConnection::connect(std::shared_ptr<const Server> server, Success success, Failure failure)
{
    DeviceNetwork::start();

    if (auto pending = std::exchange(m_pendingRetry, std::nullopt)) {
        if (pending->first == server->address()) {
            connectToTarget(server, pending->second, true, std::move(success), std::move(failure));
            return;
        }
    }

    const ServerEndpoints::Table table = ServerEndpoints::table();
    if (table.spare(*server) != SpareMode::first) {
        const QString host = table.host(*server);
        if (host != server->address())
            connectToTarget(server, {host, false}, false, std::move(success), std::move(failure));
        else if (ServerEndpoints::isServerID(server->address()))
            failUnavailable(std::nullopt, std::move(failure));
        else
            connectToTarget(server, {server->address(), false}, false, std::move(success), std::move(failure));
        return;
    }

    takeHandlers();
    const quint64 attempt = ++m_connectAttempt;
    lookUpSpare(server, table, attempt, std::move(success), std::move(failure));
}

QCoro::Task<> VPNConnection::lookUpSpare(std::shared_ptr<const Server> server, ServerEndpoints::Table table,
                                         quint64 attempt, Success success, Failure failure)
{
    QPointer<VPNConnection> self(this);
    const QString host = table.host(*server);
    const SpareLookup lookup = m_spareLookup;
    const SpareAnswer answer = co_await lookup(server->address());
    if (!self || m_connectAttempt != attempt)
        co_return;
    if (answer.kind == SpareAnswer::Kind::address) {
        connectToTarget(server, {answer.address, true}, false, std::move(success), std::move(failure));
        co_return;
    }
    if (host != server->address() || !ServerEndpoints::isServerID(server->address()))
        connectToTarget(server, {host, false}, false, std::move(success), std::move(failure));
    else
        failUnavailable(answer, std::move(failure));
}

void VPNConnection::connectToTarget(std::shared_ptr<const Server> server, ServerEndpoints::Target target,
                                    bool endpointRetry, Success success, Failure failure)
{
    m_connectServer = server;
    m_isEndpointRetry = endpointRetry;
    m_lastTarget = target;
    ServerEndpoints::setPinned(server->address(), target);
    ServerEndpoints::rememberConnect(target.host, server->address(), EnvironmentController::standardDefaults());

    m_connectionSuccessCompletionHandler = std::move(success);
    m_connectionFailureCompletionHandler = std::move(failure);
    m_successReported = false;
    m_lastFailure.reset();
    m_lastRepair.reset();
    const quint64 attempt = ++m_connectAttempt;
    startAttempt(server, attempt);
}

QCoro::Task<> VPNConnection::startAttempt(std::shared_ptr<const Server> server, quint64 attempt)
{
    QPointer<VPNConnection> self(this);
    EnvironmentController::setVPNConnectionStatus(VPNConnectionStatus::connecting);
    const std::optional<VPNConnectStageError> error = co_await configureSaveAndStart(server, attempt);
    if (!error || !self)
        co_return;
    debugLine(QStringLiteral("error connecting = ") + error->underlying.localizedDescription());
    if (m_connectAttempt != attempt)
        co_return;
    m_lastFailure = failureRecord(error->stage, error->underlying);
    EnvironmentController::setVPNConnectionStatus(VPNConnectionStatus::disconnected);
    releasePin();
    const Handlers handlers = takeHandlers();
    if (handlers.failure)
        platform::asyncOnMainThread([failure = handlers.failure] { failure(std::nullopt); });
}

QCoro::Task<std::optional<VPNConnectStageError>> VPNConnection::configureSaveAndStart(std::shared_ptr<const Server> server,
                                                                                     quint64 attempt)
{
    QPointer<VPNConnection> self(this);
    // A disconnect (a sign-out among them) while a stage waits, on the keychain say, ends the
    // attempt there: no tunnel is started for it.
    const auto overtaken = [&] {
        return !self || m_connectAttempt != attempt
            ? std::optional(VPNConnectStageError {Stage::start, OrvelError {QStringLiteral("Orvel.Cancelled"), 1,
                                                                            QStringLiteral("a disconnect overtook the start")}})
            : std::nullopt;
    };
    // The manager lives as long as this controller; the caller's guard covers the controller.
    OrvelProtocolManager* manager = m_manager.get();
    if (auto error = co_await manager->configureVPNConnection(server, EnvironmentController::vpnConnectionType(),
                                                              wantedOnDemand()))
        co_return VPNConnectStageError {Stage::configure, *error};
    if (auto stale = overtaken())
        co_return stale;
    manager->vpnManager()->isEnabled = true;
    if (auto error = co_await manager->saveConfigToPreferences())
        co_return VPNConnectStageError {Stage::save, *error};
    if (auto stale = overtaken())
        co_return stale;
    if (auto error = co_await manager->performVPNConnection(server))
        co_return VPNConnectStageError {Stage::start, *error};
    co_return std::nullopt;
}

void VPNConnection::failUnavailable(std::optional<SpareAnswer> answer, Failure failure)
{
    ++m_connectAttempt;
    takeHandlers();
    m_lastRepair.reset();
    const qint64 code = answer && answer->status ? *answer->status : 0;
    m_lastFailure = VPNConnectFailure(Stage::configure, QStringLiteral("Orvel.SpareLookup"), code, false, true);
    EnvironmentController::setVPNConnectionStatus(VPNConnectionStatus::disconnected);
    if (failure)
        platform::asyncOnMainThread([failure] { failure(std::nullopt); });
}

void VPNConnection::disconnect(std::function<void()> completion)
{
    takeHandlers();
    ++m_connectAttempt;
    m_connectCompletionHandler = std::move(completion);
    m_manager->disconnect();
}

QCoro::Task<Result<std::optional<QString>>> VPNConnection::fetchServerAddress()
{
    QPointer<VPNConnection> self(this);
    if (const auto error = co_await m_manager->loadFromPreferences())
        co_return *error;
    if (!self)
        co_return std::optional<QString>();
    const auto protocol = m_manager->vpnManager()->protocolConfiguration;
    if (!protocol || protocol->serverAddress.isEmpty())
        co_return std::optional<QString>();
    co_return std::optional<QString>(ServerEndpoints::address(protocol->serverAddress, EnvironmentController::standardDefaults()));
}

// ---- endpoint retry ------------------------------------------------------------------------

QCoro::Task<std::optional<ServerEndpoints::Target>> VPNConnection::retryTarget(std::shared_ptr<const Server> server)
{
    if (m_isEndpointRetry || !m_lastTarget || !m_connectServer || m_connectServer->address() != server->address())
        co_return std::nullopt;
    const ServerEndpoints::Target tried = *m_lastTarget;
    const ServerEndpoints::Table table = ServerEndpoints::table();
    const ServerEndpoints::RetryStep step = ServerEndpoints::retryStep(*server, tried, table);
    if (step == ServerEndpoints::RetryStep::none)
        co_return std::nullopt;
    m_lastEndpointRetry = std::make_pair(server->address(), platform::Clock::shared().now());
    if (step == ServerEndpoints::RetryStep::connectIP)
        co_return ServerEndpoints::Target {table.host(*server), false};

    QPointer<VPNConnection> self(this);
    if (step == ServerEndpoints::RetryStep::spare) {
        const SpareLookup lookup = m_spareLookup;
        const SpareAnswer answer = co_await lookup(server->address());
        if (!self)
            co_return std::nullopt;
        if (answer.kind == SpareAnswer::Kind::address && answer.address != tried.host)
            co_return ServerEndpoints::Target {answer.address, true};
    }
    // The address step, and a spare lookup that gave nothing new: reload the list and look again.
    const ServerEndpoints::RefreshOperation refresh = ServerEndpoints::refresh();
    if (!ServerEndpoints::table().knows(server->address()) || !refresh)
        co_return std::nullopt;
    co_await refresh();
    const QString host = ServerEndpoints::table().host(*server);
    if (host != tried.host)
        co_return ServerEndpoints::Target {host, false};
    co_return std::nullopt;
}

bool VPNConnection::retryWithFreshEndpoint(Failure failure)
{
    if (m_isEndpointRetry || !m_connectServer || !m_connectionSuccessCompletionHandler || !m_lastTarget)
        return false;
    const ServerEndpoints::Table table = ServerEndpoints::table();
    if (ServerEndpoints::retryStep(*m_connectServer, *m_lastTarget, table) == ServerEndpoints::RetryStep::none)
        return false;
    if (m_lastEndpointRetry && m_lastEndpointRetry->first == m_connectServer->address()
        && m_lastEndpointRetry->second.msecsTo(platform::Clock::shared().now()) < endpointRetryGuardSeconds * 1000)
        return false;
    const quint64 attempt = m_connectAttempt;
    Handlers handlers = takeHandlers();
    runEndpointRetry(m_connectServer, attempt, std::move(handlers.success), std::move(failure),
                     m_manager->vpnManager()->connection());
    return true;
}

QCoro::Task<> VPNConnection::runEndpointRetry(std::shared_ptr<const Server> server, quint64 attempt, Success success,
                                              Failure failure, QPointer<NETunnelProviderSession> connection)
{
    QPointer<VPNConnection> self(this);
    const std::optional<ServerEndpoints::Target> target = co_await retryTarget(server);
    if (!self || m_connectAttempt != attempt)
        co_return;
    if (target)
        connectToTarget(server, *target, true, std::move(success), std::move(failure));
    else
        reportTunnelFailure(connection, std::move(failure));
}

QCoro::Task<bool> VPNConnection::prepareEndpointRetry(std::shared_ptr<const Server> server)
{
    QPointer<VPNConnection> self(this);
    const std::optional<ServerEndpoints::Target> target = co_await retryTarget(server);
    if (!self || !target)
        co_return false;
    m_pendingRetry = std::make_pair(server->address(), *target);
    co_return true;
}

// ---- handshake and traffic -----------------------------------------------------------------

QCoro::Task<std::optional<QString>> VPNConnection::runtimeConfiguration()
{
    NETunnelProviderSession* connection = m_manager->vpnManager()->connection();
    if (connection->status() != NEVPNStatus::Connected)
        co_return std::nullopt;
    // A named awaiter: GCC 12 mishandles temporaries with destructors inside a co_await expression.
    ProviderMessageAwaiter query {connection, QByteArray(1, '\0'), {}};
    const std::optional<QByteArray> reply = co_await query;
    if (!reply)
        co_return std::nullopt;
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder(*reply);
    if (decoder.hasError())
        co_return std::nullopt;
    co_return text;
}

QCoro::Task<TunnelHandshake> VPNConnection::lastHandshake()
{
    const std::optional<QString> text = co_await runtimeConfiguration();
    co_return text ? TunnelHandshake::fromRuntimeConfiguration(*text) : TunnelHandshake::unavailable();
}

QCoro::Task<std::optional<TunnelTraffic>> VPNConnection::traffic()
{
    const std::optional<QString> text = co_await runtimeConfiguration();
    co_return text ? TunnelTraffic::fromRuntimeConfiguration(*text) : std::nullopt;
}
