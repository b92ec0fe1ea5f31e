/*
 * Builds the record of a failed connect and its one-line text, and converts the stage to and from
 * its word.
 */
#include "connection/VPNConnectFailure.h"

namespace {
// Kept in the order of Stage: start has value 2, so its word must stay third.
constexpr std::array<const char*, 4> kStageWords {"configure", "save", "start", "tunnel"};
}

VPNConnectFailure::VPNConnectFailure(Stage stage, QString domain, qint64 code, bool isServerUnreachable,
                                     bool isServerUnavailable)
    : m_stage(stage)
    , m_domain(std::move(domain))
    , m_code(code)
    , m_isServerUnreachable(isServerUnreachable)
    , m_isServerUnavailable(isServerUnavailable)
{
}

QString VPNConnectFailure::analyticsValue() const
{
    // The stage is written as its word, not its number: save, domain "X" and code 5 give
    // "save:X:5".
    return rawValue(m_stage) + QLatin1Char(':') + m_domain + QLatin1Char(':') + QString::number(m_code);
}

template <>
std::optional<VPNConnectFailure::Stage> fromRawValue<VPNConnectFailure::Stage>(const QString& raw)
{
    return rawvalue::find<VPNConnectFailure::Stage>(kStageWords, raw);
}

QString rawValue(VPNConnectFailure::Stage stage)
{
    return rawvalue::word(kStageWords, stage);
}
