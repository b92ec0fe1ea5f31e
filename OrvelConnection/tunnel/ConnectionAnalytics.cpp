/*
 * Maps connection types, failures and error texts to fixed labels, with no shared state. A
 * failure's reason is narrowed in layers: its own predicates first, then its stage and error
 * domain, and only then the numeric code, because one number means different things in different
 * domains.
 */
#include "ConnectionAnalytics.h"

QString analyticsProtocolName(VPNConnectionType type)
{
    switch (type) {
    case VPNConnectionType::ikev2:
        return QStringLiteral("ikev2");
    case VPNConnectionType::ipsec:
        return QStringLiteral("ipsec");
    case VPNConnectionType::amneziaWG:
        return QStringLiteral("amneziawg");
    // Both leave the switch for the final return, which also answers a value outside the enum.
    case VPNConnectionType::wireguard:
    case VPNConnectionType::wireguardObfs:
        break;
    }
    return QStringLiteral("wireguard");
}

bool analyticsIsStealth(VPNConnectionType type)
{
    // Rests on the numbering of the raw values: a type numbered above 2 counts as stealth without
    // a change here.
    return rawValue(type) > 2;
}

std::optional<QString> analyticsSpareLookup(const VPNConnectFailure& failure)
{
    // The code is read only after this check, so a 404 in another kind of failure yields no label.
    if (!failure.isServerUnavailable())
        return std::nullopt;
    switch (failure.code()) {
    case 404:
        return QStringLiteral("none_now");
    case 429:
        return QStringLiteral("daily_limit");
    default:
        return QStringLiteral("no_answer");
    }
}

namespace {
// Callers must check the domain first: code 2 gives "no_network" here, but "unavailable" under
// NEVPNErrorDomain.
QString tunnelReason(qint64 code)
{
    switch (code) {
    case 2:
    case 3:
        return QStringLiteral("no_network");
    case 4:
    case 13:
        return QStringLiteral("save_error");
    case 5:
        return QStringLiteral("resolve");
    case 6:
        return QStringLiteral("timeout");
    case 7:
    case 16:
        return QStringLiteral("unavailable");
    case 8:
    case 9:
    case 10:
    case 11:
    case 15:
    case 17:
    case 18:
    case 19:
        return QStringLiteral("handshake");
    case 12:
    case 14:
        return QStringLiteral("service_not_running");
    default:
        return QStringLiteral("unknown");
    }
}
}

QString analyticsReason(const VPNConnectFailure& failure)
{
    using Stage = VPNConnectFailure::Stage;
    // The first match wins, so a server-unavailable failure at the save stage reports
    // "server_unavailable", not "save_error".
    if (failure.isServerUnreachable())
        return QStringLiteral("no_network");
    if (failure.isServerUnavailable())
        return QStringLiteral("server_unavailable");
    if (failure.stage() == Stage::save)
        return QStringLiteral("save_error");
    // A start failure from another domain skips this block and ends as "unknown".
    if (failure.stage() == Stage::start && failure.domain() == QLatin1String("NEVPNErrorDomain")) {
        if (failure.code() == 2)
            return QStringLiteral("unavailable");
        if (failure.code() == 3)
            return QStringLiteral("service_not_running");
        return QStringLiteral("unknown");
    }
    if (failure.stage() == Stage::tunnel && failure.domain() == QLatin1String("NEVPNConnectionErrorDomain"))
        return tunnelReason(failure.code());
    return QStringLiteral("unknown");
}

PostQuantumFallbackReason postQuantumFallbackReasonForNetworkMessage(const QString& message)
{
    const QString lower = message.toLower();
    auto has = [&lower](const char* word) { return lower.contains(QLatin1String(word)); };
    // Timeouts are tested first: "Connection refused: timed out" gives timeout, not noService.
    if (has("timeout") || has("timed out") || has("deadline exceeded"))
        return PostQuantumFallbackReason::timeout;
    if (has("refused") || has("no key service") || has("unreachable"))
        return PostQuantumFallbackReason::noService;
    return PostQuantumFallbackReason::error;
}
