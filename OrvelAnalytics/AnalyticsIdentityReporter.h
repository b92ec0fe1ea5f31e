#pragma once

#include <QString>

#include <optional>

namespace analytics {

// Reports the identity of the signed-in user.
class AnalyticsIdentityReporter {
public:
    virtual ~AnalyticsIdentityReporter() = default;

    // Slot 1: absent clears the user id.
    virtual void setUserId(const std::optional<QString>& userId) = 0;
    // Slot 2: starts a new identity without a user id.
    virtual void reset() = 0;
};

} // namespace analytics
