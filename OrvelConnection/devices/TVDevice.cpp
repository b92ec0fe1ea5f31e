#include "devices/TVDevice.h"

#include "devices/DeviceApprove.h"
#include "devices/DeviceSignInService.h"
#include "platform/StrictReader.h"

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
    static const QRegularExpression blanks(QStringLiteral("^[ \\t]+|[ \\t]+\\z"));
    const QString text = QString(raw).remove(blanks);
    if (text.isEmpty())
        return std::nullopt;

    using namespace platform::StrictReader;
    if (const std::optional<double> seconds = decimal(text, Sign::plusOrMinus))
        return fromSeconds(*seconds);
    // The internet date and time with or without a fraction, then the fixed forms, read as UTC.
    for (const DateTimeForm form : {DateTimeForm {.fraction = true}, DateTimeForm {.separator = u' ', .zone = false},
                                    DateTimeForm {.zone = false}}) {
        if (const std::optional<QDateTime> date = dateTime(text, form))
            return date;
    }
    if (const std::optional<QDate> day = fullDate(text))
        return QDateTime(*day, QTime(0, 0), Qt::UTC);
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
