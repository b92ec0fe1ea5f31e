#pragma once

#include "Identify.h"

#include <QString>
#include <QVariantMap>

#include <optional>

namespace analytics {

// One event for the product-analytics client: a type and, unless absent, a property map.
struct ClientEvent {
    QString eventType;
    std::optional<QVariantMap> eventProperties;
};

// The operations of a product-analytics client that the backend drives. A client queues and
// uploads in the background; no operation waits for the network.
class AnalyticsClient {
public:
    virtual ~AnalyticsClient() = default;

    // Applies a batch of user-property changes to the current user and device.
    virtual void identify(const Identify& identify) = 0;
    virtual void track(const ClientEvent& event) = 0;
    // Absent clears the user id.
    virtual void setUserId(const std::optional<QString>& userId) = 0;
    // Starts a new identity without a user id (a new device id too).
    virtual void reset() = 0;
};

} // namespace analytics
