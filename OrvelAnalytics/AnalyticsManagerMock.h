#pragma once

#include "AnalyticsManager.h"

namespace analytics {

// The do-nothing facade: held before configuration and whenever sending is off. Nothing is
// queued, written or sent. The session restorer recognises it by its type.
class AnalyticsManagerMock final : public AnalyticsManager {
public:
    using AnalyticsEventReporter::reportEvent;
    void reportEvent(const AnalyticsEvent& event, const std::optional<AnalyticsParameters>& parameters) override;
    void reportUserProperty(const AnalyticsUserProperty& property, const AnalyticsValue& value) override;
    void unsetUserProperties(const QStringList& names) override;
    void setUserId(const std::optional<QString>& userId) override;
    void reset() override;
};

} // namespace analytics
