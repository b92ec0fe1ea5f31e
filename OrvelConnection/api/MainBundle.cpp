/*
 * Holds one process-wide Info, seeded from build-time macros and guarded by a mutex, so that calls
 * from different threads read or replace it whole.
 */
#include "api/MainBundle.h"

#include <QMutex>

namespace {

MainBundle::Info builtIn()
{
    return {QStringLiteral(ORVEL_BUNDLE_IDENTIFIER), QStringLiteral(ORVEL_SHORT_VERSION),
            QStringLiteral(ORVEL_BUILD_NUMBER)};
}

QMutex& mutex()
{
    static QMutex instance;
    return instance;
}

MainBundle::Info& current()
{
    static MainBundle::Info info = builtIn();
    return info;
}

} // namespace

MainBundle::Info MainBundle::info()
{
    QMutexLocker lock(&mutex());
    return current();
}

void MainBundle::setInfo(const Info& info)
{
    QMutexLocker lock(&mutex());
    current() = info;
}

void MainBundle::reset()
{
    // Takes no lock itself: setInfo() locks, and this QMutex is not recursive.
    setInfo(builtIn());
}
