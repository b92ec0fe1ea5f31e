#pragma once

#include "AnalyticsBackend.h"
#include "AnalyticsManager.h"

#include <memory>
#include <vector>

namespace analytics {

// Forwards every call to each backend in list order, on the caller's thread. Immutable after
// construction; backends guard their own state.
class AnalyticsManagerImpl final : public AnalyticsManager {
public:
    explicit AnalyticsManagerImpl(std::vector<std::shared_ptr<AnalyticsBackend>> backends);

    const std::vector<std::shared_ptr<AnalyticsBackend>>& backends() const { return m_backends; }

    using AnalyticsEventReporter::reportEvent;
    void reportEvent(const AnalyticsEvent& event, const std::optional<AnalyticsParameters>& parameters) override;
    void reportUserProperty(const AnalyticsUserProperty& property, const AnalyticsValue& value) override;
    void unsetUserProperties(const QStringList& names) override;
    void setUserId(const std::optional<QString>& userId) override;
    void reset() override;

private:
    const std::vector<std::shared_ptr<AnalyticsBackend>> m_backends;
};

} // namespace analytics
