#pragma once

#include "Taxonomy.h"

#include <QMutex>
#include <QSet>
#include <QString>

namespace analytics {

// Lets the quantum-safe prompt event through once per prompt source and process run.
class QuantumSafePromptRecord {
public:
    static QuantumSafePromptRecord& shared();

    // True the first time a source is seen since the start of the run (or the last reset).
    bool firstTime(AnalyticsQuantumSafeSource source);
    void reset();

private:
    QMutex m_lock;
    QSet<QString> m_sent;
};

} // namespace analytics
