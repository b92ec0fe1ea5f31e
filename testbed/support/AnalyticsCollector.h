#pragma once

#include "PeerProcess.h"
#include "ScopedEnv.h"

#include <QJsonObject>
#include <QList>
#include <QUrl>

#include <optional>

namespace testbed {

// Starts the analytics collector (orvel-testbed-collector) on a free loopback port for the life of
// the object and points the analytics client at it: ORVEL_ANALYTICS_ENDPOINT is set in this
// process's environment and restored afterwards. The control calls block briefly and run no event
// loop, so they work beside a fake clock.
class AnalyticsCollector {
public:
    AnalyticsCollector();
    AnalyticsCollector(const AnalyticsCollector&) = delete;
    AnalyticsCollector& operator=(const AnalyticsCollector&) = delete;

    bool isRunning() const { return m_peer.isRunning(); }
    QString startError() const { return m_peer.startError(); }
    // The upload address.
    QUrl endpoint() const;

    // Accepted upload bodies, oldest first.
    QList<QJsonObject> batches() const;
    // The events of every accepted batch, in upload order.
    QList<QJsonObject> events() const;
    // Every upload the collector answered, accepted or not.
    int attempts() const;
    // Answers the next `count` uploads with `status` and records nothing of them.
    void failNext(int count, int status = 500);
    void reset();

private:
    PeerProcess m_peer;
    std::optional<ScopedEnv> m_endpointEnv;
};

} // namespace testbed
