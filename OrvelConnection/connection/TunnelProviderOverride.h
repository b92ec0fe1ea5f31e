#pragma once

#include <QString>

#include <optional>

// Start-up switches with which the application fits the library to its own tunnel provider and
// application group. Set first thing at start-up, before the settings store or the connection
// controller is used; values computed from them at first use (the settings suite) keep what they saw.
// Plain process-wide values without a lock: written once before any reader runs.
struct TunnelProviderOverride {
    // The tunnel profile's provider bundle identifier; none means the library's default.
    static std::optional<QString> bundleIdentifier;
    // The application-group defaults suite; none means the settings store's built-in suite.
    static std::optional<QString> defaultsSuiteName;
    // Whether the tunnel options also travel inside the profile's provider configuration.
    static bool storesParametersInProfile;
    // The provider-configuration key of those options.
    static const QString profileParametersKey;
};
