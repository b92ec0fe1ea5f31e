#pragma once

#include "AnalyticsManager.h"

#include "platform/UserDefaults.h"

#include <memory>

namespace analytics {

// Restores the identity at start-up and, once per installation, removes the user properties the
// app no longer reports.
class AnalyticsSessionRestorer {
public:
    AnalyticsSessionRestorer(std::shared_ptr<AnalyticsManager> analytics, platform::UserDefaults& defaults);

    // Sets the user id for a signed-in user (a name of blanks only counts as none and leaves the
    // id as it is). The first time on an installation it also unsets the retired properties and
    // reports "logged_in".
    void restore(const std::optional<QString>& username);

    static const QStringList& retiredUserProperties();
    static QString retiredUserPropertiesUnsetKey();

private:
    std::shared_ptr<AnalyticsManager> m_analytics;
    platform::UserDefaults& m_defaults;
};

} // namespace analytics
