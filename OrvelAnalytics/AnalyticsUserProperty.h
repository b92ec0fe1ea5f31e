/*
 * Wraps a property name in its own type so that it cannot be mixed up with an ordinary string. The
 * comparisons and the hash all work on the wrapped string, which lets the type serve as a key.
 */
#pragma once

#include <QHashFunctions>
#include <QString>

namespace analytics {

// A user-property name exactly as it is sent ("logged_in"); usable as a map or set key.
struct AnalyticsUserProperty {
    QString rawValue;

    // Explicit, so a bare QString does not turn into a property unnoticed.
    explicit AnalyticsUserProperty(QString name) : rawValue(std::move(name)) {}

    friend bool operator==(const AnalyticsUserProperty&, const AnalyticsUserProperty&) = default;
    friend bool operator<(const AnalyticsUserProperty& a, const AnalyticsUserProperty& b) { return a.rawValue < b.rawValue; }
    // Must use the same data as operator==, since equal keys have to hash alike.
    friend size_t qHash(const AnalyticsUserProperty& property, size_t seed = 0) { return qHash(property.rawValue, seed); }

    // Only declared here because the class is still incomplete at this point; the definitions
    // supply the strings.
    static const AnalyticsUserProperty platform;
    static const AnalyticsUserProperty channel;
    static const AnalyticsUserProperty formFactor;
    static const AnalyticsUserProperty loggedIn;
    static const AnalyticsUserProperty onboardingVariant;
    static const AnalyticsUserProperty onboardingVariantMac;
    static const AnalyticsUserProperty protocolName; // sends "protocol"
    static const AnalyticsUserProperty stealth;
    static const AnalyticsUserProperty protocolSource;
    static const AnalyticsUserProperty protocolArm;
    static const AnalyticsUserProperty alwaysOn;
    static const AnalyticsUserProperty favoritesCount;
    static const AnalyticsUserProperty theme;
    static const AnalyticsUserProperty themeShown;
    static const AnalyticsUserProperty quantumSafe;
};

} // namespace analytics
