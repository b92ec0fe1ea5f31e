#include "QuantumSafe.h"

#include "settings/EnvironmentController.h"

namespace QuantumSafe {

bool hasExchange(VPNConnectionType type)
{
    return rawValue(type) >= 2;
}

std::optional<Outcome> success(VPNConnectionType type, bool switchOn, std::optional<bool> outcome,
                               std::optional<PostQuantumFallbackReason> reason, bool built)
{
    if (!hasExchange(type) || !built)
        return std::nullopt;
    if (!switchOn)
        return Outcome {QStringLiteral("off"), std::nullopt};
    if (outcome == true)
        return Outcome {QStringLiteral("on"), std::nullopt};
    return Outcome {QStringLiteral("fallback"), reason ? rawValue(*reason) : QStringLiteral("not_offered")};
}

std::optional<QString> fail(VPNConnectionType type, bool switchOn, bool built)
{
    if (!hasExchange(type) || !built)
        return std::nullopt;
    return switchOn ? QStringLiteral("on") : QStringLiteral("off");
}

std::optional<Outcome> currentSuccess(VPNConnectionType type)
{
    return success(type, EnvironmentController::postQuantumOption(), EnvironmentController::postQuantum(),
                   EnvironmentController::postQuantumFallbackReason(), isBuilt);
}

std::optional<QString> currentEnded(VPNConnectionType type)
{
    const auto outcome = currentSuccess(type);
    return outcome ? std::optional<QString>(outcome->pq) : std::nullopt;
}

std::optional<QString> currentFail(VPNConnectionType type)
{
    return fail(type, EnvironmentController::postQuantumOption(), isBuilt);
}

std::optional<bool> userProperty(bool switchOn, bool built)
{
    return built ? std::optional<bool>(switchOn) : std::nullopt;
}

} // namespace QuantumSafe
