#pragma once

#include "connection/PostQuantumFallbackReason.h"
#include "connection/VPNConnectFailure.h"
#include "connection/VPNConnectionType.h"

#include <QString>

#include <optional>

// The short fixed texts with which connections are reported to analytics.

// "ikev2", "ipsec", "wireguard" (also for wireguardObfs), "amneziawg".
QString analyticsProtocolName(VPNConnectionType type);
// wireguardObfs and amneziaWG count as stealth.
bool analyticsIsStealth(VPNConnectionType type);

// For a failure of the spare lookup: "none_now" (404), "daily_limit" (429), else "no_answer";
// none for any other failure.
std::optional<QString> analyticsSpareLookup(const VPNConnectFailure& failure);
// A short reason: "no_network", "server_unavailable", "save_error", or one derived from the
// platform's VPN error codes ("unavailable", "service_not_running", "resolve", "timeout",
// "handshake"), else "unknown".
QString analyticsReason(const VPNConnectFailure& failure);

// The fallback reason a post-quantum key-exchange error message stands for: timeout,
// noService (refused, no key service, unreachable) or error.
PostQuantumFallbackReason postQuantumFallbackReasonForNetworkMessage(const QString& message);
