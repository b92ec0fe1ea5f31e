#pragma once

#include "AnalyticsManager.h"

#include <QMap>
#include <QMutex>

#include <vector>

namespace analytics {

// A facade that records every call for later inspection (tests of the app's reporting).
class AnalyticsManagerSpy final : public AnalyticsManager {
public:
    struct Reported {
        AnalyticsEvent event;
        std::optional<AnalyticsParameters> parameters;
        // An absent map equals only an absent map.
        friend bool operator==(const Reported&, const Reported&) = default;
    };

    using AnalyticsEventReporter::reportEvent;
    void reportEvent(const AnalyticsEvent& event, const std::optional<AnalyticsParameters>& parameters) override;
    void reportUserProperty(const AnalyticsUserProperty& property, const AnalyticsValue& value) override;
    void unsetUserProperties(const QStringList& names) override;
    void setUserId(const std::optional<QString>& userId) override;
    void reset() override;

    // Every read copies under the lock.
    std::vector<Reported> events() const;
    // The last value per property.
    QMap<AnalyticsUserProperty, AnalyticsValue> userProperties() const;
    // Every name of every unset call, in call order.
    QStringList unsetUserProperties() const;
    // Outer absent: never set; inner absent: set to nothing (also by reset()).
    std::optional<std::optional<QString>> userId() const;
    int resetCount() const;

private:
    mutable QMutex m_lock;
    std::vector<Reported> m_events;
    QMap<AnalyticsUserProperty, AnalyticsValue> m_userProperties;
    QStringList m_unsetUserProperties;
    std::optional<std::optional<QString>> m_userId;
    int m_resetCount = 0;
};

} // namespace analytics
