#include "ultra/Ultra.h"

#include "catalogue/ServerDescriptor.h"

#include <QLocale>
#include <QVariant>

#include <cmath>

namespace {

// 2^63 as a double: the first value beyond the signed 64-bit range.
constexpr double kInt64Limit = 9223372036854775808.0;

} // namespace

QString Ultra::numberText(const QJsonValue& number)
{
    const QVariant variant = number.toVariant();
    if (variant.typeId() == QMetaType::LongLong)
        return QString::number(variant.toLongLong());
    const double value = number.toDouble();
    if (std::isfinite(value) && std::trunc(value) == value && std::fabs(value) < kInt64Limit)
        return QString::number(qint64(value));
    return QString::number(value, 'g', QLocale::FloatingPointShortest);
}

std::optional<QString> Ultra::text(const QJsonValue& value)
{
    if (value.isString()) {
        const QString trimmed = ServerDescriptor::trimmedBlanks(value.toString());
        return trimmed.isEmpty() ? std::nullopt : std::optional<QString>(trimmed);
    }
    if (value.isBool())
        return value.toBool() ? QStringLiteral("1") : QStringLiteral("0");
    if (value.isDouble())
        return numberText(value);
    return std::nullopt;
}

std::optional<qint64> Ultra::integer(const QJsonValue& value)
{
    return json::wholeNumber(value);
}

std::optional<bool> Ultra::boolean(const QJsonValue& value)
{
    if (value.isBool())
        return value.toBool();
    if (value.isDouble()) {
        const double number = value.toDouble();
        if (number == 0)
            return false;
        if (number == 1)
            return true;
    }
    return std::nullopt;
}

std::optional<double> Ultra::number(const QJsonValue& value)
{
    if (value.isBool())
        return value.toBool() ? 1.0 : 0.0;
    if (value.isDouble())
        return value.toDouble();
    return std::nullopt;
}

QList<QJsonObject> Ultra::objects(const QJsonValue& value)
{
    QList<QJsonObject> out;
    if (!value.isArray())
        return out;
    const QJsonArray array = value.toArray();
    out.reserve(array.size());
    for (const QJsonValue& element : array) {
        if (!element.isObject())
            return {};
        out.append(element.toObject());
    }
    return out;
}

std::optional<QList<UltraKey>> Ultra::keys(const QJsonValue& value)
{
    if (!value.isArray())
        return std::nullopt;
    return json::decode<QList<UltraKey>>(value).toOptional();
}
