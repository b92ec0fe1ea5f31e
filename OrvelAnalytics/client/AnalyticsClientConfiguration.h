#pragma once

#include <QString>
#include <QUrl>

#include <chrono>

namespace platform {
class Clock;
}

namespace analytics {

// Which device fields the client attaches to every event.
struct TrackingOptions {
    bool ipAddress = true; // asks the service to record the sender's address
    bool language = true;
    bool osName = true;
    bool osVersion = true;
    bool platform = true;
};

// Settings of the product-analytics client. The API key never appears in a log line.
struct AnalyticsClientConfiguration {
    QString apiKey;
    // A flush starts when this many events are queued, else this long after the first queued one.
    int flushQueueSize = 30;
    std::chrono::milliseconds flushInterval {30000};
    // Failed uploads are retried this many times with growing pauses, then again after a flush interval.
    int flushMaxRetries = 6;
    // Events further apart than this start a new session.
    std::chrono::milliseconds minTimeBetweenSessions {300000};
    // Names the storage folder, so two clients of one process keep separate queues.
    QString instanceName = QStringLiteral("default");
    TrackingOptions trackingOptions;
    QUrl serverUrl = defaultServerUrl();
    // Where the queue and the identity are kept; empty: <app data>/analytics/<instance name>.
    QString storageDirectory;
    // The clock for flush timing and back-off; null: the shared clock.
    platform::Clock* clock = nullptr;

    // The upload address: ORVEL_ANALYTICS_ENDPOINT from the environment when it is acceptable,
    // else the build setting.
    static QUrl defaultServerUrl();
    // https anywhere; plain http only to a loopback host (the test collector).
    static bool isAcceptableServerUrl(const QUrl& url);
};

} // namespace analytics
