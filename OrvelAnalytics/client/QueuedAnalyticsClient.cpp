#include "QueuedAnalyticsClient.h"

#include "AnalyticsLog.h"
#include "PrivateFile.h"

#include "platform/BoundedReply.h"
#include "platform/Clock.h"
#include "platform/NetworkAccess.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QStandardPaths>
#include <QThread>
#include <QUuid>

namespace analytics {

using namespace std::chrono_literals;

namespace {
const QString kDeviceId = QStringLiteral("device_id");
const QString kUserId = QStringLiteral("user_id");

QString storageFor(const AnalyticsClientConfiguration& configuration)
{
    if (!configuration.storageDirectory.isEmpty())
        return configuration.storageDirectory;
    const QString data = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    if (data.isEmpty())
        return {};
    return data + QStringLiteral("/analytics/") + configuration.instanceName;
}

QString newDeviceId()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}
}

QueuedAnalyticsClient::QueuedAnalyticsClient(AnalyticsClientConfiguration configuration, QObject* parent)
    : QObject(parent)
    , m_configuration(std::move(configuration))
    , m_clock(m_configuration.clock ? *m_configuration.clock : platform::Clock::shared())
    , m_encoder(m_configuration.trackingOptions)
    , m_storageDirectory(storageFor(m_configuration))
    , m_canUpload(AnalyticsClientConfiguration::isAcceptableServerUrl(m_configuration.serverUrl)
                  && !m_configuration.apiKey.isEmpty())
    , m_network(platform::makeNetworkAccess(this))
    , m_batchSize(std::max(1, m_configuration.flushQueueSize))
{
    if (!m_canUpload) {
        qCWarning(lcAnalyticsClient) << "Analytics events are kept but not uploaded: no API key, or the endpoint"
                                     << m_configuration.serverUrl.toDisplayString() << "is not acceptable";
    }
    qsizetype leftovers = 0;
    {
        QMutexLocker lock(&m_mutex);
        if (!m_storageDirectory.isEmpty() && PrivateFile::makeDirectory(m_storageDirectory)) {
            m_file = std::make_unique<EventQueueFile>(m_storageDirectory + QStringLiteral("/queue.jsonl"));
            m_queue = m_file->open();
        } else {
            qCWarning(lcAnalyticsClient) << "No folder for the analytics queue: events are kept in memory only";
        }
        loadIdentityLocked();
        leftovers = m_queue.size();
    }
    // What an earlier run could not send goes first.
    if (leftovers > 0)
        requestFlush(0ms);
}

QueuedAnalyticsClient::~QueuedAnalyticsClient()
{
    // The events in flight stay in the queue file and go with the next run.
    if (m_reply) {
        m_reply->disconnect();
        m_reply->abort();
    }
}

void QueuedAnalyticsClient::identify(const Identify& identify)
{
    if (identify.isEmpty())
        return;
    QJsonObject set;
    QJsonObject unset;
    for (const Identify::Operation& operation : identify.operations()) {
        if (operation.kind == Identify::Operation::Kind::set)
            set.insert(operation.property, QJsonValue::fromVariant(operation.value));
        else
            unset.insert(operation.property, QStringLiteral("-"));
    }
    QJsonObject userProperties;
    if (!set.isEmpty())
        userProperties.insert(QStringLiteral("$set"), set);
    if (!unset.isEmpty())
        userProperties.insert(QStringLiteral("$unset"), unset);

    enqueue(QStringLiteral("$identify"), std::nullopt, userProperties);
}

void QueuedAnalyticsClient::track(const ClientEvent& event)
{
    enqueue(event.eventType, event.eventProperties, std::nullopt);
}

void QueuedAnalyticsClient::enqueue(const QString& eventType, const std::optional<QVariantMap>& eventProperties,
                                    const std::optional<QJsonObject>& userProperties)
{
    QMutexLocker lock(&m_mutex);
    const qint64 now = m_clock.now().toMSecsSinceEpoch();
    if (m_sessionId < 0 || now - m_lastEventMs > m_configuration.minTimeBetweenSessions.count())
        m_sessionId = now;
    m_lastEventMs = now;

    const QByteArray event =
        m_encoder.encode(eventType, eventProperties, userProperties, {now, m_sessionId, m_deviceId, m_userId});
    m_queue.append(event);
    if (m_file && !m_file->append(event))
        m_file->rewrite(m_queue);
    const bool full = m_queue.size() >= m_configuration.flushQueueSize;
    lock.unlock();
    requestFlush(full ? 0ms : m_configuration.flushInterval);
}

void QueuedAnalyticsClient::setUserId(const std::optional<QString>& userId)
{
    QMutexLocker lock(&m_mutex);
    m_userId = userId;
    saveIdentityLocked();
}

void QueuedAnalyticsClient::reset()
{
    QMutexLocker lock(&m_mutex);
    m_userId.reset();
    m_deviceId = newDeviceId();
    m_sessionId = -1;
    saveIdentityLocked();
}

qsizetype QueuedAnalyticsClient::queuedCount() const
{
    QMutexLocker lock(&m_mutex);
    return m_queue.size();
}

QString QueuedAnalyticsClient::deviceId() const
{
    QMutexLocker lock(&m_mutex);
    return m_deviceId;
}

std::optional<QString> QueuedAnalyticsClient::userId() const
{
    QMutexLocker lock(&m_mutex);
    return m_userId;
}

void QueuedAnalyticsClient::loadIdentityLocked()
{
    if (!m_storageDirectory.isEmpty()) {
        QFile file(m_storageDirectory + QStringLiteral("/identity.json"));
        if (file.open(QIODevice::ReadOnly)) {
            const QJsonObject identity = QJsonDocument::fromJson(file.readAll()).object();
            const QString deviceId = identity.value(kDeviceId).toString();
            if (!deviceId.isEmpty()) {
                m_deviceId = deviceId;
                if (identity.value(kUserId).isString())
                    m_userId = identity.value(kUserId).toString();
                return;
            }
            qCWarning(lcAnalyticsClient) << "Analytics identity file is unreadable; starting a new device id";
        }
    }
    m_deviceId = newDeviceId();
    saveIdentityLocked();
}

void QueuedAnalyticsClient::saveIdentityLocked()
{
    if (m_storageDirectory.isEmpty())
        return;
    QJsonObject identity {{kDeviceId, m_deviceId}};
    if (m_userId)
        identity.insert(kUserId, *m_userId);
    PrivateFile::write(m_storageDirectory + QStringLiteral("/identity.json"),
                       QJsonDocument(identity).toJson(QJsonDocument::Compact));
}

void QueuedAnalyticsClient::requestFlush(std::chrono::milliseconds delay)
{
    if (QThread::currentThread() == thread()) {
        armFlush(delay);
        return;
    }
    QMetaObject::invokeMethod(this, [this, delay] { armFlush(delay); }, Qt::QueuedConnection);
}

void QueuedAnalyticsClient::armFlush(std::chrono::milliseconds delay)
{
    // A running upload drains the queue; a pending retry keeps its pause.
    if (m_reply || m_waitingToRetry)
        return;
    const qint64 due = m_clock.monotonicMs() + delay.count();
    if (m_armedDueMs >= 0 && m_armedDueMs <= due)
        return;
    m_armedDueMs = due;
    scheduleUpload(delay);
}

void QueuedAnalyticsClient::scheduleUpload(std::chrono::milliseconds delay)
{
    // A newer schedule or a started upload makes this one stale.
    const quint64 generation = ++m_timerGeneration;
    m_clock.schedule(delay, this, [this, generation] {
        if (generation == m_timerGeneration)
            startUpload();
    });
}

void QueuedAnalyticsClient::startUpload()
{
    if (m_reply)
        return;
    ++m_timerGeneration;
    m_armedDueMs = -1;
    m_waitingToRetry = false;
    if (!m_canUpload || !m_network)
        return;

    QByteArray body;
    int count = 0;
    {
        QMutexLocker lock(&m_mutex);
        if (m_queue.isEmpty())
            return;
        count = static_cast<int>(std::min<qsizetype>(m_queue.size(), m_batchSize));
        body = EventEncoder::batchBody(m_configuration.apiKey, m_queue, count);
    }
    QNetworkRequest request(m_configuration.serverUrl);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    request.setTransferTimeout(30000);
    // The answer is not read, but it is bounded all the same: Qt would keep all of it.
    QPointer<QueuedAnalyticsClient> self(this);
    m_reply = platform::BoundedReply::send(*m_network, request, "POST", body, {},
                                           [self, count](const platform::ReadReply& reply) {
                                               if (self)
                                                   self->uploadFinishedWith(reply, count);
                                           });
}

void QueuedAnalyticsClient::uploadFinishedWith(const platform::ReadReply& reply, int count)
{
    m_reply = nullptr;
    const int status = reply.status.value_or(0);

    if (!reply.failed() && status >= 200 && status < 300) {
        qsizetype remaining = 0;
        {
            QMutexLocker lock(&m_mutex);
            // Only uploads take events off the front, one at a time, so these are the events sent.
            m_queue.remove(0, std::min<qsizetype>(count, m_queue.size()));
            if (m_file)
                m_file->rewrite(m_queue);
            remaining = m_queue.size();
        }
        m_failures = 0;
        Q_EMIT uploadFinished(true, count);
        if (remaining > 0)
            startUpload();
        return;
    }

    Q_EMIT uploadFinished(false, count);
    if (status == 413 && count > 1) {
        // Too large for the service: the same events go again in smaller batches.
        m_batchSize = std::max(1, count / 2);
        startUpload();
        return;
    }
    qCWarning(lcAnalyticsClient) << "Analytics upload of" << count << "events failed:"
                                 << (status && !reply.failed() ? QString::number(status) : reply.errorText);
    ++m_failures;
    std::chrono::milliseconds delay = m_configuration.flushInterval;
    if (m_failures <= m_configuration.flushMaxRetries)
        delay = retryDelay(m_failures);
    else
        m_failures = 0;
    m_waitingToRetry = true;
    scheduleUpload(delay);
}

std::chrono::milliseconds QueuedAnalyticsClient::retryDelay(int failures) const
{
    const std::chrono::milliseconds delay = 1000ms * (qint64(1) << std::min(failures - 1, 20));
    return std::min(delay, std::max(1000ms, m_configuration.flushInterval));
}

} // namespace analytics
