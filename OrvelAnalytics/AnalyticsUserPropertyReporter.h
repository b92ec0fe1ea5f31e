#pragma once

#include "AnalyticsUserProperty.h"
#include "AnalyticsValue.h"
#include "Taxonomy.h"

#include <QStringList>

namespace analytics {

// Reports user properties. The typed setters end in reportUserProperty.
class AnalyticsUserPropertyReporter {
public:
    virtual ~AnalyticsUserPropertyReporter() = default;

    // Slot 1.
    virtual void reportUserProperty(const AnalyticsUserProperty& property, const AnalyticsValue& value) = 0;
    // Slot 2: plain names, so that properties no longer in the taxonomy can be removed.
    virtual void unsetUserProperties(const QStringList& names) = 0;

    void setLoggedIn(bool loggedIn);
    void setOnboardingVariant(const QString& variant);
    void setOnboardingVariantMac(const QString& variant);
    // Two reports: "protocol", then "stealth".
    void setProtocol(AnalyticsProtocol protocol, bool stealth);
    void setProtocolSource(const QString& source);
    void setProtocolArm(const QString& arm);
    void setAlwaysOn(bool on);
    void setQuantumSafe(bool on);
    void setFavoritesCount(qint64 count);
    // Two reports: "theme", then "theme_shown".
    void setTheme(AnalyticsTheme theme, AnalyticsTheme shown);
};

} // namespace analytics
