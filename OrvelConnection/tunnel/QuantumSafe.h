#pragma once

#include "connection/PostQuantumFallbackReason.h"
#include "connection/VPNConnectionType.h"

#include <QString>

#include <optional>

// Post-quantum values reported with connections: the pq text "on", "off" or "fallback", and for
// a fallback its reason.
namespace QuantumSafe {

struct Outcome {
    QString pq;
    std::optional<QString> reason;
    bool operator==(const Outcome&) const = default;
};

// The post-quantum exchange is built into this client.
constexpr bool isBuilt = true;

// The WireGuard types offer the exchange; IKEv2 and IPsec do not.
bool hasExchange(VPNConnectionType type);

// None unless the type has the exchange and it is built; then ("off") when switched off, ("on")
// when the exchange took effect, else ("fallback", the reason, or "not_offered").
std::optional<Outcome> success(VPNConnectionType type, bool switchOn, std::optional<bool> outcome,
                               std::optional<PostQuantumFallbackReason> reason, bool isBuilt);
// None unless the type has the exchange and it is built; then "on" or "off" by the switch.
std::optional<QString> fail(VPNConnectionType type, bool switchOn, bool isBuilt);

// The same with the user's option and the tunnel's reported outcome from the settings store.
std::optional<Outcome> currentSuccess(VPNConnectionType type);
std::optional<QString> currentEnded(VPNConnectionType type);
std::optional<QString> currentFail(VPNConnectionType type);

// The user property: the switch when built, else none.
std::optional<bool> userProperty(bool switchOn, bool isBuilt);

} // namespace QuantumSafe
