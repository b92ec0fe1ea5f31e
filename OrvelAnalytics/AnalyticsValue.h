#pragma once

#include <QChar>
#include <QMap>
#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <concepts>
#include <optional>
#include <variant>

namespace analytics {

// One typed parameter or property value. The kind is part of the value: an integer 1 equals
// neither the floating 1.0 nor the boolean true.
class AnalyticsValue {
public:
    enum class Case { string, boolean, integer, floating };

    // An empty string: Qt containers and meta types need a default value.
    AnalyticsValue() = default;
    // Plain values convert implicitly to the matching case; an integer never becomes a double.
    AnalyticsValue(const QString& value) : m_value(value) {}
    AnalyticsValue(QString&& value) : m_value(std::move(value)) {}
    AnalyticsValue(const char* value) : m_value(QString::fromUtf8(value)) {}
    AnalyticsValue(QChar value) : m_value(QString(value)) {}
    AnalyticsValue(char value) : m_value(QString(QChar::fromLatin1(value))) {}
    AnalyticsValue(bool value) : m_value(value) {}
    template <std::integral T>
        requires(!std::same_as<T, bool> && !std::same_as<T, char>)
    AnalyticsValue(T value) : m_value(static_cast<qint64>(value)) {}
    template <std::floating_point T>
    AnalyticsValue(T value) : m_value(static_cast<double>(value)) {}

    Case kind() const { return static_cast<Case>(m_value.index()); }

    // The payload of the given case, or nothing for another case.
    std::optional<QString> stringValue() const;
    std::optional<bool> boolValue() const;
    std::optional<qint64> intValue() const;
    std::optional<double> doubleValue() const;

    // The payload as a dynamically typed value (QString, bool, qint64 or double).
    QVariant anyValue() const;

    // Same case and equal payloads; doubles compare numerically (NaN equals nothing).
    friend bool operator==(const AnalyticsValue& a, const AnalyticsValue& b) { return a.m_value == b.m_value; }

    template <typename Visitor>
    decltype(auto) visit(Visitor&& visitor) const { return std::visit(std::forward<Visitor>(visitor), m_value); }

private:
    std::variant<QString, bool, qint64, double> m_value;
};

// Event parameters. An absent map (std::nullopt) and an empty map are different reports:
// the first is sent without a property map at all. Beware that `{}` passed for a
// std::optional<AnalyticsParameters> means absent; write AnalyticsParameters{} for an empty map.
using AnalyticsParameters = QMap<QString, AnalyticsValue>;

// The same keys with every value as its anyValue(): what the backend hands to the client.
QVariantMap anyValues(const AnalyticsParameters& parameters);

} // namespace analytics
