#pragma once

#include "api/APIRefusal.h"

#include <optional>
#include <utility>
#include <variant>

// The value of a call that answers nothing but its success (account deletion).
using NoValue = std::monostate;

// The outcome of an API call. Failures are values: a refusal the service explains, one of the
// classic account failures, no connection, or anything else (unknown).
template <typename T>
class Response {
public:
    enum class Case {
        success,
        refused,
        wrongUsernameOrPassword, // error code 1
        invalidUsername,         // error code 2
        authenticationError,     // HTTP 401 (account deletion)
        noConnection,            // no HTTP reply at all
        unknown,                 // an unusable reply, an unexpected status or code
    };

    static Response success(T value) { return Response(Case::success, std::move(value), std::nullopt); }
    static Response refused(APIRefusal refusal) { return Response(Case::refused, std::nullopt, std::move(refusal)); }
    static Response wrongUsernameOrPassword() { return Response(Case::wrongUsernameOrPassword); }
    static Response invalidUsername() { return Response(Case::invalidUsername); }
    static Response authenticationError() { return Response(Case::authenticationError); }
    static Response noConnection() { return Response(Case::noConnection); }
    static Response unknown() { return Response(Case::unknown); }

    Case kind() const { return m_case; }
    bool isSuccess() const { return m_case == Case::success; }
    // Only valid for success.
    const T& value() const { return *m_value; }
    // Only valid for refused.
    const APIRefusal& refusal() const { return *m_refusal; }

    // The same failure for another value type; only valid when not a success.
    template <typename U>
    Response<U> failureAs() const
    {
        return m_case == Case::refused ? Response<U>::refused(*m_refusal) : Response<U>::failure(m_case);
    }
    // A failure case without a value or refusal.
    static Response failure(Case c) { return Response(c); }

    bool operator==(const Response&) const = default;

private:
    explicit Response(Case c, std::optional<T> value = std::nullopt, std::optional<APIRefusal> refusal = std::nullopt)
        : m_case(c)
        , m_value(std::move(value))
        , m_refusal(std::move(refusal))
    {
    }

    template <typename>
    friend class Response;

    Case m_case;
    std::optional<T> m_value;
    std::optional<APIRefusal> m_refusal;
};
