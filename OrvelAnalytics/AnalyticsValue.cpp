/*
 * Reads the typed payload back out of a value, either by asking for one case or as a QVariant.
 */
#include "AnalyticsValue.h"

namespace analytics {

namespace {
template <typename T, typename Variant>
std::optional<T> payload(const Variant& value)
{
    // get_if gives null when another case is held, so asking for the wrong kind never throws or
    // converts: intValue() on true gives nothing, not 1.
    if (const T* p = std::get_if<T>(&value))
        return *p;
    return std::nullopt;
}
}

std::optional<QString> AnalyticsValue::stringValue() const { return payload<QString>(m_value); }
std::optional<bool> AnalyticsValue::boolValue() const { return payload<bool>(m_value); }
std::optional<qint64> AnalyticsValue::intValue() const { return payload<qint64>(m_value); }
std::optional<double> AnalyticsValue::doubleValue() const { return payload<double>(m_value); }

QVariant AnalyticsValue::anyValue() const
{
    return std::visit([](const auto& v) { return QVariant::fromValue(v); }, m_value);
}

QVariantMap anyValues(const AnalyticsParameters& parameters)
{
    QVariantMap result;
    for (auto it = parameters.cbegin(); it != parameters.cend(); ++it)
        result.insert(it.key(), it.value().anyValue());
    return result;
}

} // namespace analytics
