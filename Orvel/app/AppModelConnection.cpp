// Connection control: toggle, connect, switch, disconnect, the connector's results, the status
// mapping with session bookkeeping, the reactions to the dedicated-IP store, the public address.

#include "app/AppModel.h"

#include "catalogue/ServerManager.h"
#include "settings/EnvironmentController.h"
#include "settings/KeyChainController.h"
#include "tunnel/ConnectionAnalytics.h"
#include "tunnel/QuantumSafe.h"
#include "tunnel/VPNConnecting.h"

#include "platform/Clock.h"
#include "platform/Keychain.h"
#include "platform/NotificationCenter.h"

#include <QApplication>
#include <QLocale>

using namespace analytics;

namespace {

// Drives one tunnel through connect, switch and disconnect, and reports each session and failure
// to analytics. A press runs through requestConnect() to connect(), which hands the server to the
// connector; the result comes back through later() into connectSucceeded() or connectFailed().
// Status notifications take a second path, through syncState(), and both paths write the same
// state and session fields. A switch first takes the tunnel down, waits in runSwitch(), then calls
// connect() again. The attempt, switch and address counters are raised by newer work, so older
// coroutines and callbacks find their number outdated and stop.
QDateTime now()
{
    return platform::Clock::shared().now();
}

// Runs fn on the model's thread in a later turn, unless the model is gone by then.
void later(const QPointer<AppModel>& model, std::function<void(AppModel&)> fn)
{
    AppModel* target = model.data();
    if (!target)
        return;
    // Queued even when the caller is already on the model's thread, so a result the connector
    // reports before its connect call returns is handled only after connect() has finished.
    QMetaObject::invokeMethod(
        target,
        [model, fn = std::move(fn)] {
            if (model)
                fn(*model);
        },
        Qt::QueuedConnection);
}

AnalyticsProtocol storedProtocol(VPNConnectionType type)
{
    return fromTaxonomyValue<AnalyticsProtocol>(analyticsProtocolName(type));
}

} // namespace

void AppModel::statusDidChange(const platform::Notification& notification)
{
    const QVariant status = notification.userInfo.value(QString::fromLatin1(platform::NEVPNStatusUserInfoKey));
    // A notification without a status keeps the last known value. The raw status is stored even
    // during a switch, when syncState() returns at once, because runSwitch() reads it to see
    // whether the tunnel is still going down.
    if (status.isValid())
        m_tunnelStatus = static_cast<platform::NEVPNStatus>(status.toInt());
    syncState();
}

void AppModel::syncState()
{
    // The old tunnel going down during a switch must not show as disconnected or end a session;
    // runSwitch() clears the flag when it is done waiting.
    if (m_switching)
        return;
    const VPNConnectionStatus status = m_connector->status();
    trackReconnect(status);
    switch (status) {
    case VPNConnectionStatus::disconnected:
        // Still being started: a second press now cancels it, and its own failure ends it.
        if (m_connectStarting && m_state == ConnectionState::connecting)
            break;
        // Tested before setState() below overwrites the old state. After disconnect() the state is
        // already disconnected, so the tunnel's later report does not count as a system drop.
        if (m_state == ConnectionState::connected)
            endSession(DisconnectReason::system);
        setState(ConnectionState::disconnected);
        break;
    case VPNConnectionStatus::connecting:
        m_connectStarting = false;
        setState(ConnectionState::connecting);
        break;
    case VPNConnectionStatus::connected:
        m_connectStarting = false;
        setState(ConnectionState::connected);
        // Opens a session for a tunnel that came up without connectSucceeded() having run. When a
        // session is already open, as after a reconnect, its start time and reconnect count stay.
        if (!m_connectedAt) {
            m_connectedAt = now();
            m_reconnects = 0;
        }
        break;
    }
}

// Looked at before the state follows the status, so a connected -> connecting -> connected
// passage of an open session counts once.
void AppModel::trackReconnect(VPNConnectionStatus status)
{
    if (!m_connectedAt)
        return;
    if (status == VPNConnectionStatus::connecting && m_state == ConnectionState::connected) {
        // The flag is needed because the state has moved to connecting by the time the tunnel is
        // back. Connected, connecting, connecting, connected raises the count from 0 to 1.
        m_isReconnecting = true;
    } else if (status == VPNConnectionStatus::connected && m_isReconnecting) {
        m_isReconnecting = false;
        ++m_reconnects;
    }
}

void AppModel::endSession(DisconnectReason reason)
{
    if (!m_connectedAt)
        return;
    // Whole seconds, cut off: 61,900 ms gives 61. A clock set back during the session gives 0, not
    // a negative length.
    const qint64 seconds = std::max<qint64>(0, m_connectedAt->msecsTo(now()) / 1000);
    std::optional<AnalyticsPQ> pq;
    if (const auto outcome = QuantumSafe::currentSuccess(EnvironmentController::vpnConnectionType()))
        pq = analytics::fromRawValue<AnalyticsPQ>(QStringView(outcome->pq));
    m_analytics->disconnected(reason, seconds, m_reconnects, pq);
    // Clearing the start time closes the session, so a second call for the same session returns
    // early and reports nothing.
    m_connectedAt.reset();
    m_reconnects = 0;
    m_isReconnecting = false;
}

void AppModel::requestConnect(ConnectSource source)
{
    // Asked by the user: a locked keyring may ask them to unlock it again.
    platform::SecretServiceKeychain::allowUnlockPrompt();
    m_analytics->connectButtonPressed(source);
    // The time starts both the connect duration and the double-click window. connect() does not
    // touch it, so a connect that ends a switch still measures from the moment the switch was
    // asked for.
    m_connectRequestedAt = now();
    m_endpointRetried = false;
    connect();
}

void AppModel::toggleConnection(ConnectSource source)
{
    if (m_state != ConnectionState::disconnected) {
        if (isSecondClick(source))
            return;
        disconnect(DisconnectReason::user);
        return;
    }
    requestConnect(source);
}

// The second click of a double click on a connect button lands while the connect its first click
// started is still starting: it is part of that press, not a request to cancel it.
bool AppModel::isSecondClick(ConnectSource source) const
{
    if (source != ConnectSource::button && source != ConnectSource::tray)
        return false;
    // With an interval of 400 ms, a click 250 ms after the request is ignored, while one at 400 ms
    // or later disconnects. Once the state has left connecting, a click counts at any time.
    return m_state == ConnectionState::connecting && m_connectRequestedAt
           && m_connectRequestedAt->msecsTo(now()) < QApplication::doubleClickInterval();
}

void AppModel::connect()
{
    if (!m_selectedServer) {
        // The remembered server is in the stored list, which is still being read: connect to it then.
        m_connectsWhenServersArrive = serversPending();
        return;
    }
    m_connectsWhenServersArrive = false;
    // The number, the starting flag, the state and the watchdog are all set before the connector
    // is called, so a status report during that call already finds the connect under way.
    const quint64 attempt = ++m_connectAttempt;
    m_connectStarting = true;
    setState(ConnectionState::connecting);
    startWatchdog(attempt);

    // The callbacks carry this copy, so the result is recorded and reported for the server that
    // was tried, even if the selection changes meanwhile.
    const ServerDescriptor server = *m_selectedServer;
    const QPointer<AppModel> self(this);
    m_connector->connect(
        std::make_shared<const ServerDescriptor>(server),
        [self, attempt, server] { later(self, [=](AppModel& model) { model.connectSucceeded(attempt, server); }); },
        [self, attempt, server](std::optional<OrvelError> error) {
            later(self, [=](AppModel& model) { model.connectFailed(attempt, server, error); });
        });
}

void AppModel::connectSucceeded(quint64 attempt, const ServerDescriptor& server)
{
    // If attempt 5 succeeds but the user disconnects before the queued call runs, the counter is
    // at 6 and the result is dropped.
    if (attempt != m_connectAttempt)
        return;
    m_connectStarting = false;
    setState(ConnectionState::connected);
    recordRecent(server);
    // Restarts the session clock, replacing a start time that syncState() may have set when the
    // tunnel's status arrived first.
    reportConnectionSuccess(server);
    platform::NotificationCenter::defaultCenter().post(ServerManager::tunnelConnectedByAppNotification);
    refreshIPInfo();
    startHandshakeCheck(attempt);
}

void AppModel::connectFailed(quint64 attempt, const ServerDescriptor& server, const std::optional<OrvelError>& error)
{
    if (attempt != m_connectAttempt)
        return;
    m_connectStarting = false;
    cancelWatchdog();
    setState(ConnectionState::disconnected);
    // Must come before the next connect request, since it reads the request time for the duration
    // and then clears it.
    reportConnectionFail(server, error, std::nullopt);
    const std::optional<VPNConnectFailure> failure = m_connector->lastFailure();
    // A keyring that stayed locked (the unlock declined or unanswered) says so, not its status code.
    const OrvelError unreadable = libraryError(KeychainError::fetchDataFailed);
    // With an error, its kind must match and its description must be exactly the status number as
    // text. Without one, the connector's last failure must match by domain and code, and the
    // unlock must have been declined.
    const bool keyringLocked = error
        ? error->is(KeychainError::fetchDataFailed)
            && error->description == QString::number(platform::KeychainStatus::interactionNotAllowed)
        : failure && failure->domain() == unreadable.domain && failure->code() == unreadable.code
            && platform::SecretServiceKeychain::unlockDeclined();
    // The first match wins: locked keyring, then the error's own text, then an unavailable server,
    // then the generic message.
    if (keyringLocked)
        setConnectionError(localized(errorKeyringLockedKey));
    else if (error)
        setConnectionError(error->localizedDescription());
    else if (failure && failure->isServerUnavailable())
        setConnectionError(localized(errorLocationGoneKey));
    else
        setConnectionError(localized(errorGenericKey));
}

qint64 AppModel::connectDurationMs() const
{
    if (!m_connectRequestedAt)
        return 0;
    return std::max<qint64>(0, m_connectRequestedAt->msecsTo(now()));
}

void AppModel::reportConnectionSuccess(const ServerDescriptor& server)
{
    const VPNConnectionType type = EnvironmentController::vpnConnectionType();
    const AnalyticsProtocol protocol = storedProtocol(type);
    const bool stealth = analyticsIsStealth(type);
    std::optional<AnalyticsPQ> pq;
    std::optional<AnalyticsPQReason> pqReason;
    if (const auto outcome = QuantumSafe::currentSuccess(type)) {
        pq = analytics::fromRawValue<AnalyticsPQ>(QStringView(outcome->pq));
        if (outcome->reason)
            pqReason = analytics::fromRawValue<AnalyticsPQReason>(QStringView(*outcome->reason));
    }
    // The duration is computed here, so the request time may be cleared only afterwards; without a
    // request time it is 0.
    m_analytics->connectionSuccess(protocol, stealth, server.address(), connectDurationMs(), std::nullopt, pq, pqReason);
    m_analytics->setProtocol(protocol, stealth);
    m_connectRequestedAt.reset();
    m_connectedAt = now();
    m_reconnects = 0;
    m_isReconnecting = false;
}

void AppModel::reportConnectionFail(const ServerDescriptor& server, const std::optional<OrvelError>& error,
                                    std::optional<ConnectionFailReason> reason)
{
    const VPNConnectionType type = EnvironmentController::vpnConnectionType();
    const std::optional<VPNConnectFailure> failure = m_connector->lastFailure();
    // A reason given by the caller wins over the one derived from the connector's last failure.
    if (!reason)
        reason = failure ? fromTaxonomyValue<ConnectionFailReason>(analyticsReason(*failure)) : ConnectionFailReason::unknown;

    QStringList parts;
    if (failure)
        parts << failure->analyticsValue();
    if (error)
        parts << error->localizedDescription();

    std::optional<AnalyticsPQ> pq;
    // A failed connect reports the user's setting, where a success reports the outcome. Other
    // connection types leave the value empty.
    if (type == VPNConnectionType::wireguard || type == VPNConnectionType::wireguardObfs
        || type == VPNConnectionType::amneziaWG)
        pq = EnvironmentController::postQuantumOption() ? AnalyticsPQ::on : AnalyticsPQ::off;

    std::optional<AnalyticsSpareLookup> spare;
    if (failure && failure->isServerUnavailable()) {
        // Filled in only for an unavailable server: code 429 gives dailyLimit, 404 gives noneNow,
        // and another code such as 500 gives noAnswer.
        spare = failure->code() == 429 ? AnalyticsSpareLookup::dailyLimit
            : failure->code() == 404   ? AnalyticsSpareLookup::noneNow
                                       : AnalyticsSpareLookup::noAnswer;
    }
    m_analytics->connectionFail(storedProtocol(type), analyticsIsStealth(type), server.address(), *reason,
                                connectDurationMs(), parts.join(QLatin1Char(' ')), pq, spare);
    m_connectRequestedAt.reset();
}

void AppModel::cancelSwitch()
{
    // A runSwitch() still asleep sees the new number when it wakes and returns without connecting.
    ++m_switchGeneration;
    m_switching = false;
}

void AppModel::switchServer()
{
    cancelSwitch();
    // Outdates the running connect, so its late result cannot change the state during the switch.
    // The open session is not ended here; switchAfterStoreChange() does that before it calls this.
    ++m_connectAttempt;
    m_connectStarting = false;
    cancelWatchdog();
    cancelHandshakeCheck();
    setState(ConnectionState::connecting);
    m_connector->disconnect([] {});
    m_switching = true;
    runSwitch(m_switchGeneration);
}

QCoro::Task<> AppModel::runSwitch(quint64 generation)
{
    const QPointer<AppModel> self(this);
    int ticks = 0;
    while (true) {
        co_await platform::Clock::shared().sleep(std::chrono::milliseconds(switchTickMs));
        // The pointer is tested first because the model may have been destroyed during the sleep,
        // and the next test reads a member.
        if (!self || generation != m_switchGeneration)
            co_return;
        ++ticks;
        // Both views must agree, as the connector can say disconnected while the raw status is
        // still Disconnecting. A raw status never received does not hold the switch up.
        const bool down = m_connector->status() == VPNConnectionStatus::disconnected
            && m_tunnelStatus != platform::NEVPNStatus::Disconnecting;
        // After 25 ticks of 200 ms, about 5 s, the switch goes on even if the tunnel has not
        // reported down.
        if (down || ticks >= switchMaxTicks)
            break;
    }
    // Cleared before the calls below, as syncState() does nothing while it is set.
    m_switching = false;
    if (!m_selectedServer) {
        // Nothing to connect to any more (the selection went away during the switch): show
        // the tunnel as it is instead of a connect that never comes.
        setState(ConnectionState::disconnected);
        syncState();
        co_return;
    }
    connect();
}

void AppModel::disconnect(DisconnectReason reason)
{
    m_connectsWhenServersArrive = false;
    // Runs first, while the session's start time and reconnect count are intact, so the session is
    // reported with the caller's reason.
    endSession(reason);
    cancelSwitch();
    ++m_connectAttempt;
    m_connectStarting = false;
    cancelWatchdog();
    cancelHandshakeCheck();
    setState(ConnectionState::disconnected);
    // Asked again once the tunnel is down: the answer asked right away may still see the tunnel.
    const QPointer<AppModel> self(this);
    m_connector->disconnect([self] { later(self, [](AppModel& model) { model.refreshIPInfo(); }); });
    refreshIPInfo();
}

void AppModel::switchAfterStoreChange()
{
    endSession(DisconnectReason::user);
    m_analytics->connectButtonPressed(ConnectSource::serverPick);
    m_connectRequestedAt = now();
    m_endpointRetried = false;
    switchServer();
}

void AppModel::selectedDedicatedIPGone(const DedicatedIP& entry)
{
    if (!m_selectedServer || entry.hostname().compare(m_selectedServer->address(), Qt::CaseInsensitive) != 0)
        return;
    OptionalServer replacement;
    // The replacement is the default server among the rows, else the catalogue's default, else the
    // first row. With none of these the selection becomes empty and no switch starts.
    for (const ServerRow& row : std::as_const(m_servers)) {
        if (row.server.isDefault()) {
            replacement = row.server;
            break;
        }
    }
    if (!replacement)
        replacement = m_serverManager.defaultServer();
    if (!replacement && !m_servers.isEmpty())
        replacement = m_servers.first().server;
    // Selected before the switch, because connect() reads the selection once the old tunnel is
    // down.
    setSelectedServer(replacement);
    if (replacement && m_state != ConnectionState::disconnected)
        switchAfterStoreChange();
}

void AppModel::selectedDedicatedIPMoved(const DedicatedIP& entry)
{
    setSelectedServer(entry.descriptor());
    if (m_state != ConnectionState::disconnected)
        switchAfterStoreChange();
}

void AppModel::refreshIPInfo()
{
    setIsLoadingIP(true);
    const QLocale::Language language = QLocale().language();
    QString code = language == QLocale::C || language == QLocale::AnyLanguage ? QString() : QLocale::languageToCode(language);
    // The C locale, an unspecified language and a language without a code all fall back to
    // English.
    if (code.isEmpty())
        code = QStringLiteral("en");
    runIPLookup(code, ++m_ipGeneration);
}

QCoro::Task<> AppModel::runIPLookup(QString locale, quint64 generation)
{
    const QPointer<AppModel> self(this);
    // The coroutine keeps its own copy of the function, so the callable outlives the wait even if
    // the model does not.
    const auto geolocate = m_services.geolocate;
    const Response<GeolocationData> reply = co_await geolocate(locale);
    // Only the newest request's reply counts; it also ends the loading state.
    if (!self || generation != m_ipGeneration)
        co_return;
    setIsLoadingIP(false);
    // A failed reply ends the loading state but leaves the previously shown address in place.
    if (reply.isSuccess()) {
        const GeolocationData& data = reply.value();
        setIPInfo(IPInfo {data.ip, data.location, data.isp, data.status});
    }
}
