#pragma once

#include "AnalyticsClientConfiguration.h"

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QVariantMap>

#include <optional>

namespace analytics {

// Turns events into the JSON the analytics service takes: one compact object per event, and
// upload batches of such objects. An absent property map leaves the key out; an empty one is
// sent as an empty object. Events are written straight into bytes: this runs on the reporting
// thread for every event.
class EventEncoder {
public:
    struct Context {
        qint64 timeMs = 0;
        qint64 sessionId = -1;
        QString deviceId;
        std::optional<QString> userId;
    };

    explicit EventEncoder(const TrackingOptions& options);

    QByteArray encode(const QString& eventType, const std::optional<QVariantMap>& eventProperties,
                      const std::optional<QJsonObject>& userProperties, const Context& context) const;

    // {"api_key": ..., "events": [the first `count` events]}.
    static QByteArray batchBody(const QString& apiKey, const QList<QByteArray>& events, qsizetype count);

private:
    // The fields that are the same for every event, as `,"key":value` pairs.
    QByteArray m_deviceFields;
};

} // namespace analytics
