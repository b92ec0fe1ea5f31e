// The connect watchdog and the handshake check that guard each connect.

#include "app/AppModel.h"

#include "tunnel/DeviceNetwork.h"
#include "tunnel/VPNConnecting.h"

#include "platform/Clock.h"

using namespace analytics;

namespace {

QCoro::Task<> wait(int ms)
{
    return platform::Clock::shared().sleep(std::chrono::milliseconds(ms));
}

} // namespace

void AppModel::startWatchdog(quint64 attempt)
{
    cancelWatchdog();
    runWatchdog(attempt, m_watchdogGeneration);
}

// At most 30 one-second ticks in which the tunnel itself reports connecting, and at most 90 ticks
// in the connecting state overall; time spent waiting for the user's approval of the tunnel
// extension, or for the keychain (an unlock prompt the user has to answer), counts nowhere.
QCoro::Task<> AppModel::runWatchdog(quint64 attempt, quint64 generation)
{
    const QPointer<AppModel> self(this);
    int connectingTicks = 0;
    int ticks = 0;
    while (true) {
        co_await wait(watchdogTickMs);
        if (!self)
            co_return;
        while (generation == m_watchdogGeneration
               && (m_waitsForKeychain || (m_services.extensionAwaitsApproval && m_services.extensionAwaitsApproval()))) {
            co_await wait(watchdogTickMs);
            if (!self)
                co_return;
        }
        if (generation != m_watchdogGeneration || attempt != m_connectAttempt || m_state == ConnectionState::connected)
            co_return;
        if (m_state == ConnectionState::connecting && m_connector->status() == VPNConnectionStatus::connecting
            && ++connectingTicks >= watchdogConnectingTicks) {
            failConnect(attempt, errorTimeoutKey);
            co_return;
        }
        if (++ticks >= watchdogMaxTicks)
            break;
    }
    if (m_state == ConnectionState::connecting)
        failConnect(attempt, errorTimeoutKey);
}

void AppModel::failConnect(quint64 attempt, const QString& messageKey)
{
    if (attempt != m_connectAttempt)
        return;
    if (m_selectedServer) {
        reportConnectionFail(*m_selectedServer, std::nullopt,
                             m_state == ConnectionState::connected ? ConnectionFailReason::handshake
                                                                   : ConnectionFailReason::timeout);
    }
    disconnect(DisconnectReason::error);
    setConnectionError(localized(messageKey));
}

void AppModel::startHandshakeCheck(quint64 attempt)
{
    cancelHandshakeCheck();
    runHandshakeCheck(attempt, m_handshakeGeneration);
}

// Asks every 3 s, at most 40 times; misses count only while the device is online, and the fifth
// online miss acts on the last answer: no handshake yet gives handshakeMissing(), an extension
// that could not tell ends the check quietly.
QCoro::Task<> AppModel::runHandshakeCheck(quint64 attempt, quint64 generation)
{
    const QPointer<AppModel> self(this);
    int misses = 0;
    int queries = 0;
    while (true) {
        co_await wait(handshakeIntervalMs);
        if (!self || generation != m_handshakeGeneration)
            co_return;
        const TunnelHandshake answer = co_await m_connector->lastHandshake();
        if (!self || generation != m_handshakeGeneration || attempt != m_connectAttempt
            || m_state != ConnectionState::connected)
            co_return;
        if (answer.kind() == TunnelHandshake::Kind::at)
            co_return;
        if (DeviceNetwork::isOnline && DeviceNetwork::isOnline()) {
            if (misses > handshakeToleratedMisses - 1) {
                if (answer.kind() == TunnelHandshake::Kind::none)
                    handshakeMissing(attempt);
                co_return;
            }
            ++misses;
        }
        if (++queries >= handshakeMaxQueries)
            co_return;
    }
}

void AppModel::handshakeMissing(quint64 attempt)
{
    if (attempt != m_connectAttempt || m_state != ConnectionState::connected)
        return;
    if (!m_endpointRetried && m_selectedServer) {
        m_endpointRetried = true;
        runEndpointRetry(*m_selectedServer, attempt);
        return;
    }
    failConnect(attempt, errorNoHandshakeKey);
}

QCoro::Task<> AppModel::runEndpointRetry(ServerDescriptor server, quint64 attempt)
{
    const QPointer<AppModel> self(this);
    const bool prepared = co_await m_connector->prepareEndpointRetry(std::make_shared<const ServerDescriptor>(server));
    if (!self || attempt != m_connectAttempt || m_state != ConnectionState::connected)
        co_return;
    if (!prepared) {
        failConnect(attempt, errorNoHandshakeKey);
        co_return;
    }
    reportConnectionFail(server, std::nullopt, ConnectionFailReason::handshake);
    endSession(DisconnectReason::error);
    m_connectRequestedAt = platform::Clock::shared().now();
    switchServer();
}
