#pragma once

#include "AnalyticsClient.h"
#include "AnalyticsClientConfiguration.h"
#include "EventEncoder.h"
#include "EventQueueFile.h"

#include <QList>
#include <QMutex>
#include <QObject>
#include <QPointer>

#include <memory>

class QNetworkAccessManager;
class QNetworkReply;

namespace platform {
class Clock;
struct ReadReply;
}

namespace analytics {

// The product-analytics client: queues events, keeps the queue on disk, and uploads it in
// batches as JSON to the service, retrying failed uploads with growing pauses.
//
// Nothing queued is dropped: an event leaves the queue only when the service has accepted the
// batch that carried it, and the queue file outlives a failed upload, a quit and a crash (a
// batch sent again after a crash carries the same insert ids, so the service can drop repeats).
// Events left by an earlier run are uploaded right after start-up.
//
// Any thread may report; timing and uploads run on the thread that owns the client.
class QueuedAnalyticsClient final : public QObject, public AnalyticsClient {
    Q_OBJECT

public:
    explicit QueuedAnalyticsClient(AnalyticsClientConfiguration configuration, QObject* parent = nullptr);
    ~QueuedAnalyticsClient() override;

    void identify(const Identify& identify) override;
    void track(const ClientEvent& event) override;
    void setUserId(const std::optional<QString>& userId) override;
    void reset() override;

    qsizetype queuedCount() const;
    QString deviceId() const;
    std::optional<QString> userId() const;

Q_SIGNALS:
    // After every upload attempt, with the number of events it carried.
    void uploadFinished(bool accepted, int eventCount);

private:
    void enqueue(const QString& eventType, const std::optional<QVariantMap>& eventProperties,
                 const std::optional<QJsonObject>& userProperties);
    void loadIdentityLocked();
    void saveIdentityLocked();
    void requestFlush(std::chrono::milliseconds delay);
    void armFlush(std::chrono::milliseconds delay);
    void scheduleUpload(std::chrono::milliseconds delay);
    void startUpload();
    void uploadFinishedWith(const platform::ReadReply& reply, int count);
    std::chrono::milliseconds retryDelay(int failures) const;

    const AnalyticsClientConfiguration m_configuration;
    platform::Clock& m_clock;
    const EventEncoder m_encoder;
    const QString m_storageDirectory;
    const bool m_canUpload;

    // Guards the queue, its file and the identity; reports may come from any thread.
    mutable QMutex m_mutex;
    std::unique_ptr<EventQueueFile> m_file;
    QList<QByteArray> m_queue;
    QString m_deviceId;
    std::optional<QString> m_userId;
    qint64 m_sessionId = -1;
    qint64 m_lastEventMs = -1;

    // Owned by the client's thread.
    QPointer<QNetworkAccessManager> m_network; // gone once the application quits
    QPointer<QNetworkReply> m_reply;
    qint64 m_armedDueMs = -1;
    quint64 m_timerGeneration = 0;
    bool m_waitingToRetry = false;
    int m_failures = 0;
    int m_batchSize;
};

} // namespace analytics
