#include "AnalyticsCollector.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace testbed {

AnalyticsCollector::AnalyticsCollector()
    : m_peer(QStringLiteral("collector/orvel-testbed-collector"))
{
    if (isRunning())
        m_endpointEnv.emplace("ORVEL_ANALYTICS_ENDPOINT", endpoint().toString().toUtf8());
}

QUrl AnalyticsCollector::endpoint() const
{
    return QUrl(QStringLiteral("http://127.0.0.1:%1/batch").arg(m_peer.port()));
}

QList<QJsonObject> AnalyticsCollector::batches() const
{
    QList<QJsonObject> result;
    for (const QJsonValue& batch : QJsonDocument::fromJson(m_peer.exchange("GET", QStringLiteral("/control/batches"))).array())
        result.append(batch.toObject());
    return result;
}

QList<QJsonObject> AnalyticsCollector::events() const
{
    QList<QJsonObject> result;
    for (const QJsonObject& batch : batches()) {
        for (const QJsonValue& event : batch.value(QLatin1String("events")).toArray())
            result.append(event.toObject());
    }
    return result;
}

int AnalyticsCollector::attempts() const
{
    const QJsonObject reply = QJsonDocument::fromJson(m_peer.exchange("GET", QStringLiteral("/control/attempts"))).object();
    return reply.value(QLatin1String("attempts")).toInt();
}

void AnalyticsCollector::failNext(int count, int status)
{
    const QJsonObject body {{QStringLiteral("count"), count}, {QStringLiteral("status"), status}};
    m_peer.exchange("POST", QStringLiteral("/control/fail"), QJsonDocument(body).toJson(QJsonDocument::Compact));
}

void AnalyticsCollector::reset()
{
    m_peer.exchange("POST", QStringLiteral("/control/reset"));
}

} // namespace testbed
