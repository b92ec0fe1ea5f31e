#pragma once

#include "api/APIRefusal.h"

#include <optional>
#include <utility>
#include <variant>

// The outcome of every television and device call: the value, the service's refusal (code,
// description, and a challenge when it asks for a second factor), unavailable (HTTP 404: the
// service does not offer the call), no reply at all, or anything else.
template <typename T>
class DeviceResponse {
public:
    enum class Case { success, refused, unavailable, noConnection, unknown };

    static DeviceResponse success(T value) { return DeviceResponse(std::move(value)); }
    static DeviceResponse refused(APIRefusal refusal) { return DeviceResponse(std::move(refusal)); }
    static DeviceResponse unavailable() { return DeviceResponse(Case::unavailable); }
    static DeviceResponse noConnection() { return DeviceResponse(Case::noConnection); }
    static DeviceResponse unknown() { return DeviceResponse(Case::unknown); }

    Case kind() const
    {
        if (std::holds_alternative<T>(m_outcome))
            return Case::success;
        if (std::holds_alternative<APIRefusal>(m_outcome))
            return Case::refused;
        return std::get<Case>(m_outcome);
    }
    bool isSuccess() const { return std::holds_alternative<T>(m_outcome); }
    // Only valid for success.
    const T& value() const { return std::get<T>(m_outcome); }
    // The refusal, for refused only.
    const APIRefusal* refusal() const { return std::get_if<APIRefusal>(&m_outcome); }
    // The refusal's code; empty unless refused.
    QString refusalCode() const { return refusal() ? refusal()->code : QString(); }

    // The same failure for another value; only valid when not a success.
    template <typename U>
    DeviceResponse<U> failureAs() const
    {
        if (const APIRefusal* r = refusal())
            return DeviceResponse<U>::refused(*r);
        switch (kind()) {
        case Case::unavailable: return DeviceResponse<U>::unavailable();
        case Case::noConnection: return DeviceResponse<U>::noConnection();
        default: return DeviceResponse<U>::unknown();
        }
    }

    bool operator==(const DeviceResponse&) const = default;

private:
    explicit DeviceResponse(T value)
        : m_outcome(std::in_place_index<0>, std::move(value))
    {
    }
    explicit DeviceResponse(APIRefusal refusal)
        : m_outcome(std::in_place_index<1>, std::move(refusal))
    {
    }
    explicit DeviceResponse(Case failure)
        : m_outcome(std::in_place_index<2>, failure)
    {
    }

    std::variant<T, APIRefusal, Case> m_outcome;
};
