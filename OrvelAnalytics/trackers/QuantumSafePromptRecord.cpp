/*
 * Keeps the raw value of each source already let through in an in-memory set guarded by a mutex; a
 * reset empties it, so sources count as new again.
 */
#include "QuantumSafePromptRecord.h"

namespace analytics {

QuantumSafePromptRecord& QuantumSafePromptRecord::shared()
{
    static QuantumSafePromptRecord record;
    return record;
}

bool QuantumSafePromptRecord::firstTime(AnalyticsQuantumSafeSource source)
{
    QMutexLocker lock(&m_lock);
    const QString raw = rawValue(source);
    if (m_sent.contains(raw))
        return false;
    m_sent.insert(raw);
    return true;
}

void QuantumSafePromptRecord::reset()
{
    QMutexLocker lock(&m_lock);
    m_sent.clear();
}

} // namespace analytics
