// The model over the application's life: the start-up restore, auto-connect after launch, the
// work on each activation and the bounded disconnect when quitting.

#include "app/AppModel.h"

#include "catalogue/ServerManager.h"
#include "settings/EnvironmentController.h"
#include "trackers/AppOpenTracker.h"
#include "tunnel/VPNConnecting.h"

#include "platform/Clock.h"
#include "platform/Keychain.h"
#include "platform/SignalAwaiter.h"

namespace {

QCoro::Task<> wait(int ms)
{
    return platform::Clock::shared().sleep(std::chrono::milliseconds(ms));
}

bool isStatusCheckDue(const std::optional<QDateTime>& last, const QDateTime& now)
{
    return !last || last->msecsTo(now) >= qint64(AppModel::statusCheckSpacingSeconds) * 1000;
}

} // namespace

void AppModel::startRestoreTask()
{
    m_restoring = true;
    runRestore();
}

QCoro::Task<> AppModel::runRestore()
{
    const QPointer<AppModel> self(this);
    const Result<std::optional<QString>> address = co_await m_connector->fetchServerAddress();
    if (!self)
        co_return;
    if (address.ok() && address.value() && m_connector->status() != VPNConnectionStatus::disconnected) {
        for (const ServerRow& row : std::as_const(m_servers)) {
            if (row.server.address() == *address.value()) {
                setSelectedServer(row.server);
                syncState();
                break;
            }
        }
    }
    refreshIPInfo();
    m_restoring = false;
    Q_EMIT restoreFinished();
}

QCoro::Task<> AppModel::waitForRestore()
{
    if (!m_restoring)
        co_return;
    platform::SignalAwaiter restored(this, &AppModel::restoreFinished);
    co_await restored;
}

void AppModel::autoConnectAfterLaunch()
{
    if (m_autoConnect && m_isLoggedIn)
        runAutoConnect();
}

// No connect-button report and no request stamp: the connect reports a duration of 0.
QCoro::Task<> AppModel::runAutoConnect()
{
    const QPointer<AppModel> self(this);
    co_await wait(autoConnectDelayMs);
    if (self && m_autoConnect && m_isLoggedIn && m_state == ConnectionState::disconnected
        && (m_selectedServer || serversPending()))
        connect();
}

void AppModel::applicationDidBecomeActive()
{
    runBecameActive();
}

// The keychain is asked on its own side (it must be asked every time: the password may have been
// removed from outside); the GUI thread goes on meanwhile and the steps follow in order.
QCoro::Task<> AppModel::runBecameActive()
{
    const QPointer<AppModel> self(this);
    if (m_isLoggedIn) {
        // A password only the last run's memory held did not survive it, whatever the keychain says.
        bool lost = std::exchange(m_passwordLeftWithLastRun, false);
        if (!lost) {
            QCoro::Task<bool> asked = platform::Keychain::askFor<bool>(&EnvironmentController::isSessionLost);
            lost = co_await asked;
            if (!self)
                co_return;
        }
        if (lost && m_isLoggedIn) {
            // A password only the last run's memory held is gone by nature: the user is asked
            // to sign in again as that account, and told why.
            const std::optional<QString> name = EnvironmentController::username();
            const bool keptOnly = name && defaults().string(keptForSessionOnlyKey) == name;
            signOut(false);
            if (keptOnly)
                defaults().set(signInAgainKey, *name);
        }
    }
    m_appOpenTracker->appDidOpen(std::nullopt);
    if (m_serverListRefresher)
        runListRefresh();
    if (m_isLoggedIn)
        checkAccountStatusIfDue();
}

QCoro::Task<> AppModel::runListRefresh()
{
    ServerListRefreshing* refresher = m_serverListRefresher;
    co_await refresher->refreshServerList(false);
}

void AppModel::checkAccountStatusIfDue()
{
    const QDateTime now = platform::Clock::shared().now();
    if (isStatusCheckDue(m_lastStatusCheck, now))
        runStatusCheck(now);
}

QCoro::Task<> AppModel::runStatusCheck(QDateTime now)
{
    const QPointer<AppModel> self(this);
    QCoro::Task<std::optional<ServerListCredentials>> read =
        platform::Keychain::askFor<std::optional<ServerListCredentials>>(&ServerManager::storedCredentials);
    const std::optional<ServerListCredentials> credentials = co_await read;
    // One that began meanwhile may have gone ahead already.
    if (!self || !credentials || !isStatusCheckDue(m_lastStatusCheck, now))
        co_return;
    m_lastStatusCheck = now;
    m_services.accountStatus(credentials->username, credentials->password);
}

bool AppModel::quitNeedsDisconnect(bool isRelaunching) const
{
    if (isRelaunching)
        return false;
    return m_state != ConnectionState::disconnected || m_connector->status() != VPNConnectionStatus::disconnected
        || m_alwaysOn;
}

QCoro::Task<> AppModel::disconnectForQuit()
{
    if (!quitNeedsDisconnect())
        co_return;
    disconnect(analytics::DisconnectReason::appQuit);
    const QPointer<AppModel> self(this);
    co_await wait(quitFirstWaitMs);
    for (int waits = 0; self && waits < quitFurtherWaits; ++waits) {
        if (m_connector->status() == VPNConnectionStatus::disconnected
            && m_tunnelStatus != platform::NEVPNStatus::Disconnecting)
            break;
        co_await wait(quitWaitMs);
    }
    co_await wait(quitFinalPauseMs);
}
