#include "MenuExtras.h"

#include "api/APIManager.h"
#include "settings/EnvironmentController.h"
#include "settings/KeyChainController.h"
#include "tunnel/VPNConnecting.h"

#include "platform/Clock.h"
#include "platform/Keychain.h"
#include "platform/NetworkExtension.h"
#include "platform/NotificationCenter.h"

#include <QGuiApplication>
#include <QPointer>

namespace {

std::optional<PlanInfo> planFrom(const Response<APIManager::AccountStatus>& response)
{
    if (!response.isSuccess())
        return std::nullopt;
    const APIManager::AccountStatus& status = response.value();
    if (status.isTrial)
        return PlanInfo {true, std::nullopt, PlanInfo::expirationDate(status.expiration)};
    return PlanInfo {false, PlanInfo::cycleFrom(status.subscription), PlanInfo::expirationDate(status.expiration)};
}

} // namespace

MenuExtras::MenuExtras(VPNConnecting& connector, bool isStub, std::shared_ptr<analytics::AnalyticsManager> analytics,
                       QObject* parent)
    : QObject(parent)
    , m_connector(connector)
    , m_isStub(isStub)
    , m_analytics(std::move(analytics))
    , m_isActive([] { return QGuiApplication::applicationState() == Qt::ApplicationActive; })
{
    platform::NotificationCenter::defaultCenter().addObserver(
        QLatin1String(platform::NEVPNStatusDidChangeNotification), this,
        [this](const platform::Notification&) { updateTrafficWatch(); }, nullptr,
        platform::NotificationCenter::Delivery::Queued);
    if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        connect(app, &QGuiApplication::applicationStateChanged, this, &MenuExtras::activityChanged);
    // A tunnel that is already up at start is watched at once.
    updateTrafficWatch();
}

void MenuExtras::activityChanged()
{
    if (!m_watching || !m_parked || !m_isActive())
        return;
    m_parked = false;
    schedulePass(m_watchGeneration, std::chrono::milliseconds(0));
}

void MenuExtras::updateTrafficWatch()
{
    if (m_connector.status() == VPNConnectionStatus::connected) {
        if (m_watching)
            return;
        m_watching = true;
        m_parked = false;
        schedulePass(++m_watchGeneration, std::chrono::milliseconds(0));
        return;
    }
    if (m_watching) {
        m_watching = false;
        ++m_watchGeneration;
    }
    if (m_download.isEmpty() && m_upload.isEmpty() && !m_session)
        return;
    m_download = {};
    m_upload = {};
    m_session.reset();
    Q_EMIT trafficChanged();
}

void MenuExtras::schedulePass(quint64 generation, std::chrono::milliseconds delay)
{
    // The clock drops the pass when the model is gone; nothing holds the model across the wait.
    platform::Clock::shared().schedule(delay, this, [this, generation] {
        if (generation == m_watchGeneration)
            samplePass(generation);
    });
}

QCoro::Task<> MenuExtras::samplePass(quint64 generation)
{
    // In the background nothing is sampled, so the watch waits for the application to become
    // active again instead of waking the process every interval to do nothing.
    if (!m_isActive()) {
        m_parked = true;
        co_return;
    }
    QPointer<MenuExtras> self(this);
    const std::optional<TunnelTraffic> traffic = co_await m_connector.traffic();
    // A disconnect (or the model's end) while the query was out drops its answer.
    if (!self || self->m_watchGeneration != generation)
        co_return;
    if (traffic) {
        const double now = referenceSeconds(platform::Clock::shared().now());
        self->m_download.append(traffic->received, now);
        self->m_upload.append(traffic->sent, now);
        self->m_session = traffic;
        Q_EMIT self->trafficChanged();
    }
    self->schedulePass(generation, sampleInterval);
}

void MenuExtras::requestPlan()
{
    if (m_planRequested || m_isStub)
        return;
    const std::optional<QString> username = EnvironmentController::username();
    if (!username)
        return;
    m_planRequested = true;
    askForPlan(*username);
}

// A member coroutine rather than a lambda: a coroutine lambda's captures live in the closure,
// which is gone once the call has first suspended.
QCoro::Task<> MenuExtras::askForPlan(QString username)
{
    QPointer<MenuExtras> self(this);
    const quint64 generation = m_planGeneration;
    QCoro::Task<std::optional<QString>> read = platform::Keychain::askFor<std::optional<QString>>(
        [username] { return KeyChainController::passwordText(username); });
    const std::optional<QString> stored = co_await read;
    if (!self || generation != m_planGeneration)
        co_return;
    if (!stored) {
        m_planRequested = false;
        co_return;
    }
    const QString password = *stored;
    const Response<APIManager::AccountStatus> response = co_await APIManager::status(username, password);
    // Dropped when the model is gone or the user signed out meanwhile.
    if (!self || self->m_planGeneration != generation)
        co_return;
    const std::optional<PlanInfo> plan = planFrom(response);
    if (!plan) {
        // Nothing learnt: the next showing of the menu asks again; an earlier plan stays.
        self->m_planRequested = false;
        co_return;
    }
    self->m_plan = plan;
    Q_EMIT self->planChanged();
}

void MenuExtras::resetPlan()
{
    ++m_planGeneration;
    m_planRequested = false;
    if (!m_plan)
        return;
    m_plan.reset();
    Q_EMIT planChanged();
}
