/*
 * Fans calls out to the backends: each override walks the same list and repeats the call with the
 * caller's arguments. With an empty list the calls do nothing.
 */
#include "AnalyticsManagerImpl.h"

namespace analytics {

AnalyticsManagerImpl::AnalyticsManagerImpl(std::vector<std::shared_ptr<AnalyticsBackend>> backends)
    : m_backends(std::move(backends))
{
}

// An absent map is passed on as absent, so a backend can still tell it from an empty one. A slow
// backend delays those after it and the caller.
void AnalyticsManagerImpl::reportEvent(const AnalyticsEvent& event, const std::optional<AnalyticsParameters>& parameters)
{
    for (const auto& backend : m_backends)
        backend->reportEvent(event, parameters);
}

void AnalyticsManagerImpl::reportUserProperty(const AnalyticsUserProperty& property, const AnalyticsValue& value)
{
    for (const auto& backend : m_backends)
        backend->reportUserProperty(property, value);
}

void AnalyticsManagerImpl::unsetUserProperties(const QStringList& names)
{
    for (const auto& backend : m_backends)
        backend->unsetUserProperties(names);
}

void AnalyticsManagerImpl::setUserId(const std::optional<QString>& userId)
{
    for (const auto& backend : m_backends)
        backend->setUserId(userId);
}

void AnalyticsManagerImpl::reset()
{
    for (const auto& backend : m_backends)
        backend->reset();
}

} // namespace analytics
