#include "TunnelTraffic.h"

#include "platform/StrictReader.h"
#include "tunnel/TunnelHandshake.h"

#include <limits>

qint64 TunnelTraffic::saturatingAdd(qint64 a, qint64 b)
{
    qint64 result = 0;
    if (!__builtin_add_overflow(a, b, &result))
        return result;
    return b > 0 ? std::numeric_limits<qint64>::max() : std::numeric_limits<qint64>::min();
}

qint64 TunnelTraffic::total() const
{
    return saturatingAdd(received, sent);
}

std::optional<TunnelTraffic> TunnelTraffic::fromRuntimeConfiguration(const QString& text)
{
    static const QString rxKey = QStringLiteral("rx_bytes=");
    static const QString txKey = QStringLiteral("tx_bytes=");
    TunnelTraffic traffic;
    bool counted = false;
    for (const QString& line : runtimeConfigurationLines(text)) {
        const bool rx = line.startsWith(rxKey);
        if (!rx && !line.startsWith(txKey))
            continue;
        using namespace platform::StrictReader;
        const std::optional<qint64> value = integer(QStringView(line).mid(rx ? rxKey.size() : txKey.size()), Sign::plusOrMinus);
        if (!value)
            continue;
        qint64& sum = rx ? traffic.received : traffic.sent;
        sum = saturatingAdd(sum, *value);
        counted = true;
    }
    if (!counted)
        return std::nullopt;
    return traffic;
}
