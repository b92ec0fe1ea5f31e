#pragma once

#include "PlanInfo.h"
#include "TrafficHistory.h"

#include "tunnel/TunnelTraffic.h"

#include <QObject>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

class VPNConnecting;

namespace analytics {
class AnalyticsManager;
}

// What the menu panel shows beside the application model: the tunnel's live traffic (two
// counter histories and the counters of the running session) and the account's plan.
//
// Traffic: while the connector reports connected, the counters are read every 2 s on the shared
// platform::Clock, only while the application is active, and appended with the current time;
// any other status stops the watch and empties the histories at once. Every VPN status
// notification re-evaluates this. The connector must outlive the model; the application model
// passes its gated connector, tests a scripted one. The application model's analytics facade is
// held for the model's lifetime.
//
// Plan: asked once per sign-in through the account status; resetPlan() (sign-out) forgets it,
// and a status reply that arrives after that is dropped, so one account's plan never shows for
// the next.
//
// GUI thread only.
class MenuExtras : public QObject {
    Q_OBJECT

public:
    static constexpr std::chrono::milliseconds sampleInterval {2000};

    MenuExtras(VPNConnecting& connector, bool isStub, std::shared_ptr<analytics::AnalyticsManager> analytics,
               QObject* parent = nullptr);

    const TrafficHistory& download() const { return m_download; }
    const TrafficHistory& upload() const { return m_upload; }
    std::optional<TunnelTraffic> session() const { return m_session; }
    std::optional<PlanInfo> plan() const { return m_plan; }
    bool planRequested() const { return m_planRequested; }
    bool isWatching() const { return m_watching; }
    const std::shared_ptr<analytics::AnalyticsManager>& analytics() const { return m_analytics; }

    // Starts or stops the traffic watch to match the connector's status.
    void updateTrafficWatch();
    // Asks the account status for the plan, unless it was asked already, in stub mode, or
    // without a stored user name and keychain password.
    void requestPlan();
    // Sign-out: no plan, and the next account asks again.
    void resetPlan();

    // Whether the application is the active one; by default the GUI application's state.
    void setActiveCheck(std::function<bool()> isActive) { m_isActive = std::move(isActive); }
    // The application became active or inactive (the GUI application's state changes call it): a
    // watch that stopped sampling in the background samples again at once.
    void activityChanged();

Q_SIGNALS:
    void trafficChanged(); // download, upload or session
    void planChanged();

private:
    void schedulePass(quint64 generation, std::chrono::milliseconds delay);
    QCoro::Task<> samplePass(quint64 generation);
    QCoro::Task<> askForPlan(QString username);

    TrafficHistory m_download;
    TrafficHistory m_upload;
    std::optional<TunnelTraffic> m_session;
    std::optional<PlanInfo> m_plan;
    VPNConnecting& m_connector;
    const bool m_isStub;
    const std::shared_ptr<analytics::AnalyticsManager> m_analytics;
    std::function<bool()> m_isActive;
    bool m_watching = false;
    bool m_parked = false; // the watch found the application inactive and waits for activityChanged()
    quint64 m_watchGeneration = 0; // a pass of an older watch ends at its next check
    bool m_planRequested = false;
    quint64 m_planGeneration = 0; // bumped at sign-out; an older status reply is dropped
};
