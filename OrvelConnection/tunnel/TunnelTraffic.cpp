#include "TunnelTraffic.h"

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

namespace {
// An optional '+' or '-' followed by at least one digit and nothing else, within 64 bits.
std::optional<qint64> signedInteger(QStringView text)
{
    qsizetype i = 0;
    bool negative = false;
    if (!text.isEmpty() && (text[0] == QLatin1Char('+') || text[0] == QLatin1Char('-'))) {
        negative = text[0] == QLatin1Char('-');
        i = 1;
    }
    if (i >= text.size())
        return std::nullopt;
    qint64 value = 0;
    for (; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (c < u'0' || c > u'9')
            return std::nullopt;
        const int digit = c - u'0';
        // Accumulate towards the sign so the most negative value fits.
        if (__builtin_mul_overflow(value, 10, &value)
            || (negative ? __builtin_sub_overflow(value, digit, &value) : __builtin_add_overflow(value, digit, &value)))
            return std::nullopt;
    }
    return value;
}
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
        const auto value = signedInteger(QStringView(line).mid(rx ? rxKey.size() : txKey.size()));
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
