#pragma once

#include <QString>

namespace analytics {

// The pseudonymous user id reported for an account.
class AnalyticsUserId {
public:
    // SHA-256 of the trimmed, lower-cased user name as 64 lower-case hex digits; the same for
    // the same name in any case and with surrounding blanks.
    static QString make(const QString& username);
};

} // namespace analytics
