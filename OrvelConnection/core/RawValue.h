#pragma once

#include <QString>

#include <array>
#include <cstddef>
#include <optional>

// Enumerations whose cases stand for fixed integers or texts (stored settings, JSON words).
// Each such enumeration specialises fromRawValue for its raw type and overloads rawValue().
// fromRawValue answers none for a raw value that names no case.
template <typename E>
std::optional<E> fromRawValue(qint64 raw);

template <typename E>
std::optional<E> fromRawValue(const QString& raw);

namespace rawvalue {

// For text enumerations whose cases run 0, 1, 2, ... : words[i] is the raw text of case i.
template <typename E, std::size_t N>
QString word(const std::array<const char*, N>& words, E value)
{
    return QLatin1String(words[static_cast<std::size_t>(value)]);
}

// The case whose word equals raw exactly (letter case counts).
template <typename E, std::size_t N>
std::optional<E> find(const std::array<const char*, N>& words, const QString& raw)
{
    for (std::size_t i = 0; i < N; ++i) {
        if (raw == QLatin1String(words[i]))
            return static_cast<E>(i);
    }
    return std::nullopt;
}

// The case for an integer of the range first..last (cases with consecutive raw values).
template <typename E>
std::optional<E> inRange(qint64 raw, E first, E last)
{
    if (raw < static_cast<qint64>(first) || raw > static_cast<qint64>(last))
        return std::nullopt;
    return static_cast<E>(raw);
}

} // namespace rawvalue
