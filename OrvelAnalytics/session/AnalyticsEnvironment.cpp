#include "AnalyticsEnvironment.h"

#include <QCoreApplication>

namespace analytics {

QStringList AnalyticsEnvironment::testMarkerVariables()
{
    // Set by ctest for every test of the project.
    return {QStringLiteral("ORVEL_TESTBED_DIR")};
}

bool AnalyticsEnvironment::sendsEvents()
{
    for (const QString& name : testMarkerVariables()) {
        if (qEnvironmentVariableIsSet(name.toLatin1().constData()))
            return false;
    }
    if (QCoreApplication::instance() && QCoreApplication::arguments().contains(QStringLiteral("-uiTesting")))
        return false;
    return true;
}

} // namespace analytics
