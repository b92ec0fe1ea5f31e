/*
 * Converts fallback reasons to their stored text and back through one word table, and lists the
 * reasons.
 */
#include "connection/PostQuantumFallbackReason.h"

namespace {
// Words pair with enumerators by position: noService, value 1, is "no_service".
constexpr std::array<const char*, 4> kWords {"timeout", "no_service", "error", "not_offered"};
}

template <>
std::optional<PostQuantumFallbackReason> fromRawValue<PostQuantumFallbackReason>(const QString& raw)
{
    return rawvalue::find<PostQuantumFallbackReason>(kWords, raw);
}

QString rawValue(PostQuantumFallbackReason reason)
{
    return rawvalue::word(kWords, reason);
}

QList<PostQuantumFallbackReason> allPostQuantumFallbackReasons()
{
    // Written out by hand, so a new reason must be added here as well as to kWords.
    return {PostQuantumFallbackReason::timeout, PostQuantumFallbackReason::noService, PostQuantumFallbackReason::error,
            PostQuantumFallbackReason::notOffered};
}
