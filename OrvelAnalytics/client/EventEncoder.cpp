#include "EventEncoder.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLocale>
#include <QRandomGenerator>
#include <QSysInfo>
#include <QUuid>

#include <cmath>

namespace analytics {

namespace {

void appendString(QByteArray& out, const QString& text)
{
    static const char hex[] = "0123456789abcdef";
    const QByteArray utf8 = text.toUtf8();
    out.append('"');
    for (const char c : utf8) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out.append('\\').append(c);
        } else if (byte < 0x20) {
            out.append("\\u00").append(hex[byte >> 4]).append(hex[byte & 0xf]);
        } else {
            out.append(c);
        }
    }
    out.append('"');
}

void appendKey(QByteArray& out, const char* key)
{
    out.append(",\"").append(key).append("\":");
}

void appendValue(QByteArray& out, const QVariant& value)
{
    switch (value.typeId()) {
    case QMetaType::QString:
        appendString(out, value.toString());
        return;
    case QMetaType::Bool:
        out.append(value.toBool() ? "true" : "false");
        return;
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
        out.append(QByteArray::number(value.toLongLong()));
        return;
    case QMetaType::Double:
    case QMetaType::Float: {
        const double d = value.toDouble();
        // JSON has no NaN or infinity.
        out.append(std::isfinite(d) ? QByteArray::number(d, 'g', QLocale::FloatingPointShortest) : QByteArray("null"));
        return;
    }
    default: {
        // Anything else (lists, maps, big unsigned numbers) through the JSON writer.
        const QByteArray wrapped = QJsonDocument(QJsonArray {QJsonValue::fromVariant(value)}).toJson(QJsonDocument::Compact);
        out.append(wrapped.mid(1, wrapped.size() - 2));
        return;
    }
    }
}

// Lets the service drop a batch that is sent again after a lost reply or a crash. Unique, not
// secret: the process's seeded generator spares a system call per event.
QString insertId()
{
    quint32 words[4];
    QRandomGenerator::global()->fillRange(words);
    const QUuid uuid(words[0], quint16(words[1]), quint16((words[1] >> 16 & 0x0fff) | 0x4000),
                     uchar((words[2] & 0x3f) | 0x80), uchar(words[2] >> 8), uchar(words[2] >> 16), uchar(words[2] >> 24),
                     uchar(words[3]), uchar(words[3] >> 8), uchar(words[3] >> 16), uchar(words[3] >> 24));
    return uuid.toString(QUuid::WithoutBraces);
}

} // namespace

EventEncoder::EventEncoder(const TrackingOptions& options)
{
    appendKey(m_deviceFields, "library");
    appendString(m_deviceFields, QStringLiteral("orvel-analytics/1"));
    if (options.platform) {
        appendKey(m_deviceFields, "platform");
        appendString(m_deviceFields, QStringLiteral("Linux"));
    }
    if (options.osName) {
        appendKey(m_deviceFields, "os_name");
        appendString(m_deviceFields, QSysInfo::productType());
    }
    if (options.osVersion) {
        appendKey(m_deviceFields, "os_version");
        appendString(m_deviceFields, QSysInfo::productVersion());
    }
    if (options.language) {
        appendKey(m_deviceFields, "language");
        appendString(m_deviceFields, QLocale::system().name());
    }
    if (options.ipAddress) {
        appendKey(m_deviceFields, "ip");
        appendString(m_deviceFields, QStringLiteral("$remote"));
    }
    const QString version = QCoreApplication::applicationVersion();
    if (!version.isEmpty()) {
        appendKey(m_deviceFields, "app_version");
        appendString(m_deviceFields, version);
    }
}

QByteArray EventEncoder::encode(const QString& eventType, const std::optional<QVariantMap>& eventProperties,
                                const std::optional<QJsonObject>& userProperties, const Context& context) const
{
    QByteArray out;
    out.reserve(384 + m_deviceFields.size());
    out.append("{\"event_type\":");
    appendString(out, eventType);
    appendKey(out, "time");
    out.append(QByteArray::number(context.timeMs));
    appendKey(out, "session_id");
    out.append(QByteArray::number(context.sessionId));
    appendKey(out, "insert_id");
    appendString(out, insertId());
    appendKey(out, "device_id");
    appendString(out, context.deviceId);
    if (context.userId) {
        appendKey(out, "user_id");
        appendString(out, *context.userId);
    }
    if (eventProperties) {
        appendKey(out, "event_properties");
        out.append('{');
        for (auto it = eventProperties->cbegin(); it != eventProperties->cend(); ++it) {
            if (it != eventProperties->cbegin())
                out.append(',');
            appendString(out, it.key());
            out.append(':');
            appendValue(out, it.value());
        }
        out.append('}');
    }
    if (userProperties) {
        appendKey(out, "user_properties");
        out.append(QJsonDocument(*userProperties).toJson(QJsonDocument::Compact));
    }
    out.append(m_deviceFields);
    out.append('}');
    return out;
}

QByteArray EventEncoder::batchBody(const QString& apiKey, const QList<QByteArray>& events, qsizetype count)
{
    count = std::min(count, events.size());
    qsizetype size = apiKey.size() + 32;
    for (qsizetype i = 0; i < count; ++i)
        size += events.at(i).size() + 1;
    QByteArray body;
    body.reserve(size);
    body.append("{\"api_key\":");
    appendString(body, apiKey);
    body.append(",\"events\":[");
    for (qsizetype i = 0; i < count; ++i) {
        if (i > 0)
            body.append(',');
        body.append(events.at(i));
    }
    body.append("]}");
    return body;
}

} // namespace analytics
