#include "devices/TVDevice.h"

#include "devices/DeviceApprove.h"
#include "devices/DeviceSignInService.h"

#include <QRegularExpression>
#include <QTimeZone>

#include <cmath>

namespace {

// Seconds since 1970 with their fraction; none unless positive and within the calendar's range.
std::optional<QDateTime> fromSeconds(double seconds)
{
    // Ten thousand years: far beyond any real date, well inside what the calendar counts.
    constexpr double kLimit = 10000.0 * 366 * 24 * 3600;
    if (!std::isfinite(seconds) || seconds <= 0 || seconds > kLimit)
        return std::nullopt;
    return QDateTime::fromMSecsSinceEpoch(qint64(std::llround(seconds * 1000)), QTimeZone::utc());
}

std::optional<QDateTime> fromText(const QString& raw)
{
    static const QRegularExpression blanks(QStringLiteral("^[ \\t]+|[ \\t]+$"));
    const QString text = QString(raw).remove(blanks);
    if (text.isEmpty())
        return std::nullopt;

    static const QRegularExpression number(QStringLiteral("^[+-]?([0-9]+(\\.[0-9]*)?|\\.[0-9]+)([eE][+-]?[0-9]+)?$"));
    if (number.match(text).hasMatch())
        return fromSeconds(text.toDouble());

    // Internet date and time: a full date, "T", a full time with optional fraction, and a zone.
    static const QRegularExpression internet(
        QStringLiteral("^[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}(\\.[0-9]+)?(Z|[+-][0-9]{2}:[0-9]{2})$"));
    if (internet.match(text).hasMatch()) {
        const QDateTime parsed = QDateTime::fromString(text, Qt::ISODateWithMs);
        if (parsed.isValid())
            return parsed.toUTC();
    }

    // The fixed forms are read as UTC, field by field: never through local time, which skips hours.
    static const QRegularExpression fixed(
        QStringLiteral("^([0-9]{4}-[0-9]{2}-[0-9]{2})(?:[ T]([0-9]{2}:[0-9]{2}:[0-9]{2}))?$"));
    const QRegularExpressionMatch match = fixed.match(text);
    if (match.hasMatch()) {
        const QDate day = QDate::fromString(match.captured(1), QStringLiteral("yyyy-MM-dd"));
        const QTime time = match.hasCaptured(2) ? QTime::fromString(match.captured(2), QStringLiteral("HH:mm:ss")) : QTime(0, 0);
        if (day.isValid() && time.isValid())
            return QDateTime(day, time, QTimeZone::utc());
    }
    return std::nullopt;
}

} // namespace

QString TVDevice::platformName() const
{
    return DeviceShowInfo::displayName(platform);
}

std::optional<TVDevice> TVDevice::from(const QJsonObject& json)
{
    TVDevice device;
    const QJsonValue id = json.value(QStringLiteral("id"));
    if (id.isString()) {
        device.id = id.toString();
    } else if (const std::optional<qint64> number = LiveDeviceSignInService::integer(id)) {
        device.id = QString::number(*number);
    }
    if (device.id.isEmpty())
        return std::nullopt;
    device.name = json.value(QStringLiteral("name")).toString();
    if (device.name.isEmpty())
        device.name = QStringLiteral("TV");
    device.platform = json.value(QStringLiteral("platform")).toString();
    device.approvedBy = json.value(QStringLiteral("approved_by")).toString();
    device.created = date(json.value(QStringLiteral("created")));
    device.lastSeen = date(json.value(QStringLiteral("last_seen")));
    return device;
}

std::optional<QDateTime> TVDevice::date(const QJsonValue& value)
{
    if (value.isDouble())
        return fromSeconds(value.toDouble());
    if (value.isString())
        return fromText(value.toString());
    return std::nullopt;
}
