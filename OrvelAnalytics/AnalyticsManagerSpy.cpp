/*
 * Records calls under one mutex and hands out copies, so a result that a test holds does not
 * change when more calls arrive. Separate reads are separate snapshots.
 */
#include "AnalyticsManagerSpy.h"

namespace analytics {

void AnalyticsManagerSpy::reportEvent(const AnalyticsEvent& event, const std::optional<AnalyticsParameters>& parameters)
{
    QMutexLocker lock(&m_lock);
    m_events.push_back({event, parameters});
}

void AnalyticsManagerSpy::reportUserProperty(const AnalyticsUserProperty& property, const AnalyticsValue& value)
{
    QMutexLocker lock(&m_lock);
    m_userProperties.insert(property, value);
}

void AnalyticsManagerSpy::unsetUserProperties(const QStringList& names)
{
    QMutexLocker lock(&m_lock);
    // The names are only logged: a value recorded earlier for one of them stays in
    // userProperties().
    m_unsetUserProperties.append(names);
}

void AnalyticsManagerSpy::setUserId(const std::optional<QString>& userId)
{
    QMutexLocker lock(&m_lock);
    // Fills the outer optional even when userId is absent, so a clearing call differs from no
    // call.
    m_userId.emplace(userId);
}

void AnalyticsManagerSpy::reset()
{
    QMutexLocker lock(&m_lock);
    ++m_resetCount;
    // Assigning std::nullopt directly would empty the outer optional and read as never set.
    // Recorded events and properties survive a reset.
    m_userId.emplace(std::nullopt);
}

std::vector<AnalyticsManagerSpy::Reported> AnalyticsManagerSpy::events() const
{
    QMutexLocker lock(&m_lock);
    return m_events;
}

QMap<AnalyticsUserProperty, AnalyticsValue> AnalyticsManagerSpy::userProperties() const
{
    QMutexLocker lock(&m_lock);
    return m_userProperties;
}

QStringList AnalyticsManagerSpy::unsetUserProperties() const
{
    QMutexLocker lock(&m_lock);
    return m_unsetUserProperties;
}

std::optional<std::optional<QString>> AnalyticsManagerSpy::userId() const
{
    QMutexLocker lock(&m_lock);
    return m_userId;
}

int AnalyticsManagerSpy::resetCount() const
{
    QMutexLocker lock(&m_lock);
    return m_resetCount;
}

} // namespace analytics
