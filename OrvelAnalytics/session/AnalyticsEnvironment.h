#pragma once

#include <QStringList>

namespace analytics {

// Whether this process may send analytics at all.
class AnalyticsEnvironment {
public:
    // False under the test runner (the environment names a test marker variable) and for a UI
    // test launch (the exact argument "-uiTesting"); true otherwise. Evaluated at each read.
    static bool sendsEvents();

    // The environment variables whose presence, with any value, marks a test run.
    static QStringList testMarkerVariables();
};

} // namespace analytics
