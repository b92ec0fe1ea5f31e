/*
 * Binds each shared property constant to the exact string that is sent. The constants are built
 * during static initialisation, whose order across source files is not fixed, so initialisers of
 * globals elsewhere must not rely on them.
 */
#include "AnalyticsUserProperty.h"

namespace analytics {

// Equality, order and hash look at the string alone, so two constants with the same string would
// be one key in a map.
const AnalyticsUserProperty AnalyticsUserProperty::platform(QStringLiteral("platform"));
const AnalyticsUserProperty AnalyticsUserProperty::channel(QStringLiteral("channel"));
const AnalyticsUserProperty AnalyticsUserProperty::formFactor(QStringLiteral("form_factor"));
const AnalyticsUserProperty AnalyticsUserProperty::loggedIn(QStringLiteral("logged_in"));
const AnalyticsUserProperty AnalyticsUserProperty::onboardingVariant(QStringLiteral("onboarding_variant"));
// A property of its own: setting it leaves "onboarding_variant" as it was, and the reverse.
const AnalyticsUserProperty AnalyticsUserProperty::onboardingVariantMac(QStringLiteral("onboarding_variant_mac"));
const AnalyticsUserProperty AnalyticsUserProperty::protocolName(QStringLiteral("protocol"));
const AnalyticsUserProperty AnalyticsUserProperty::stealth(QStringLiteral("stealth"));
const AnalyticsUserProperty AnalyticsUserProperty::protocolSource(QStringLiteral("protocol_source"));
const AnalyticsUserProperty AnalyticsUserProperty::protocolArm(QStringLiteral("protocol_arm"));
const AnalyticsUserProperty AnalyticsUserProperty::alwaysOn(QStringLiteral("always_on"));
const AnalyticsUserProperty AnalyticsUserProperty::favoritesCount(QStringLiteral("favorites_count"));
const AnalyticsUserProperty AnalyticsUserProperty::theme(QStringLiteral("theme"));
const AnalyticsUserProperty AnalyticsUserProperty::themeShown(QStringLiteral("theme_shown"));
const AnalyticsUserProperty AnalyticsUserProperty::quantumSafe(QStringLiteral("quantum_safe"));

} // namespace analytics
