/*
 * Gives the start-up switches their initial values: no identifier, no suite, no parameters in the
 * profile.
 */
#include "connection/TunnelProviderOverride.h"

std::optional<QString> TunnelProviderOverride::bundleIdentifier;
std::optional<QString> TunnelProviderOverride::defaultsSuiteName;
bool TunnelProviderOverride::storesParametersInProfile = false;
const QString TunnelProviderOverride::profileParametersKey = QStringLiteral("tunnelParameters");
