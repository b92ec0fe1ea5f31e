#pragma once

#include "core/OrvelError.h"

#include <optional>
#include <utility>
#include <variant>

// The outcome of an operation that can fail: a value or an error. Reads of the keychain and
// the record decoders answer one of these where the error matters to the caller.
template <typename T, typename E = OrvelError>
class Result {
public:
    Result(T value)
        : m_state(std::in_place_index<0>, std::move(value))
    {
    }
    Result(E error)
        : m_state(std::in_place_index<1>, std::move(error))
    {
    }

    bool ok() const { return m_state.index() == 0; }
    explicit operator bool() const { return ok(); }

    // Only valid when ok().
    const T& value() const& { return std::get<0>(m_state); }
    T&& value() && { return std::get<0>(std::move(m_state)); }
    // Only valid when not ok().
    const E& error() const { return std::get<1>(m_state); }

    std::optional<T> toOptional() const& { return ok() ? std::optional<T>(value()) : std::nullopt; }
    std::optional<T> toOptional() && { return ok() ? std::optional<T>(std::move(*this).value()) : std::nullopt; }

    // The same outcome with the error turned into another type.
    template <typename F>
    auto mapError(F&& f) && -> Result<T, decltype(f(std::declval<const E&>()))>
    {
        if (ok())
            return std::move(*this).value();
        return f(error());
    }

private:
    std::variant<T, E> m_state;
};
