#include "EventEncoder.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLocale>
#include <QSysInfo>
#include <QUuid>

namespace analytics {

EventEncoder::EventEncoder(const TrackingOptions& options)
{
    m_deviceFields.insert(QStringLiteral("library"), QStringLiteral("orvel-analytics/1"));
    if (options.platform)
        m_deviceFields.insert(QStringLiteral("platform"), QStringLiteral("Linux"));
    if (options.osName)
        m_deviceFields.insert(QStringLiteral("os_name"), QSysInfo::productType());
    if (options.osVersion)
        m_deviceFields.insert(QStringLiteral("os_version"), QSysInfo::productVersion());
    if (options.language)
        m_deviceFields.insert(QStringLiteral("language"), QLocale::system().name());
    if (options.ipAddress)
        m_deviceFields.insert(QStringLiteral("ip"), QStringLiteral("$remote"));
    const QString version = QCoreApplication::applicationVersion();
    if (!version.isEmpty())
        m_deviceFields.insert(QStringLiteral("app_version"), version);
}

QByteArray EventEncoder::encode(const QString& eventType, const std::optional<QVariantMap>& eventProperties,
                                const std::optional<QJsonObject>& userProperties, const Context& context) const
{
    QJsonObject event = m_deviceFields;
    event.insert(QStringLiteral("event_type"), eventType);
    event.insert(QStringLiteral("time"), context.timeMs);
    event.insert(QStringLiteral("session_id"), context.sessionId);
    // Lets the service drop a batch that is sent again after a lost reply or a crash.
    event.insert(QStringLiteral("insert_id"), QUuid::createUuid().toString(QUuid::WithoutBraces));
    event.insert(QStringLiteral("device_id"), context.deviceId);
    if (context.userId)
        event.insert(QStringLiteral("user_id"), *context.userId);
    if (eventProperties)
        event.insert(QStringLiteral("event_properties"), QJsonObject::fromVariantMap(*eventProperties));
    if (userProperties)
        event.insert(QStringLiteral("user_properties"), *userProperties);
    return QJsonDocument(event).toJson(QJsonDocument::Compact);
}

QByteArray EventEncoder::batchBody(const QString& apiKey, const QList<QByteArray>& events, qsizetype count)
{
    count = std::min(count, events.size());
    // The key goes through the JSON writer so that it is escaped like any other string.
    QByteArray key = QJsonDocument(QJsonArray {apiKey}).toJson(QJsonDocument::Compact);
    key = key.mid(1, key.size() - 2);

    qsizetype size = key.size() + 32;
    for (qsizetype i = 0; i < count; ++i)
        size += events.at(i).size() + 1;
    QByteArray body;
    body.reserve(size);
    body.append("{\"api_key\":").append(key).append(",\"events\":[");
    for (qsizetype i = 0; i < count; ++i) {
        if (i > 0)
            body.append(',');
        body.append(events.at(i));
    }
    body.append("]}");
    return body;
}

} // namespace analytics
