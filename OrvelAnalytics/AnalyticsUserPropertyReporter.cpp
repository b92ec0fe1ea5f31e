/*
 * Turns typed setter calls into reportUserProperty calls by picking the property and converting
 * the argument to an AnalyticsValue. Nothing is kept or compared here, so setting the same value
 * twice reports it twice.
 */
#include "AnalyticsUserPropertyReporter.h"

namespace analytics {

void AnalyticsUserPropertyReporter::setLoggedIn(bool loggedIn)
{
    // The bool selects the boolean case, so the value is true or false and not a string.
    reportUserProperty(AnalyticsUserProperty::loggedIn, loggedIn);
}

void AnalyticsUserPropertyReporter::setOnboardingVariant(const QString& variant)
{
    // An empty variant is reported as an empty string; it does not unset the property.
    reportUserProperty(AnalyticsUserProperty::onboardingVariant, variant);
}

void AnalyticsUserPropertyReporter::setOnboardingVariantMac(const QString& variant)
{
    reportUserProperty(AnalyticsUserProperty::onboardingVariantMac, variant);
}

void AnalyticsUserPropertyReporter::setProtocol(AnalyticsProtocol protocol, bool stealth)
{
    // For ikev2 with stealth on, this reports "ikev2" and then true. They are two separate calls,
    // so another thread's report can fall between them.
    reportUserProperty(AnalyticsUserProperty::protocolName, rawValue(protocol));
    reportUserProperty(AnalyticsUserProperty::stealth, stealth);
}

void AnalyticsUserPropertyReporter::setProtocolSource(const QString& source)
{
    reportUserProperty(AnalyticsUserProperty::protocolSource, source);
}

void AnalyticsUserPropertyReporter::setProtocolArm(const QString& arm)
{
    reportUserProperty(AnalyticsUserProperty::protocolArm, arm);
}

void AnalyticsUserPropertyReporter::setAlwaysOn(bool on)
{
    reportUserProperty(AnalyticsUserProperty::alwaysOn, on);
}

void AnalyticsUserPropertyReporter::setQuantumSafe(bool on)
{
    reportUserProperty(AnalyticsUserProperty::quantumSafe, on);
}

void AnalyticsUserPropertyReporter::setFavoritesCount(qint64 count)
{
    reportUserProperty(AnalyticsUserProperty::favoritesCount, count);
}

void AnalyticsUserPropertyReporter::setTheme(AnalyticsTheme theme, AnalyticsTheme shown)
{
    reportUserProperty(AnalyticsUserProperty::theme, rawValue(theme));
    reportUserProperty(AnalyticsUserProperty::themeShown, rawValue(shown));
}

} // namespace analytics
