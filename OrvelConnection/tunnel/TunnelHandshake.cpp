#include "TunnelHandshake.h"

#include "platform/StrictReader.h"

#include <algorithm>
#include <cmath>

QStringList runtimeConfigurationLines(const QString& text)
{
    QStringList lines;
    QString current;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text.at(i).unicode();
        const bool lineBreak = (c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029;
        if (!lineBreak) {
            current.append(text.at(i));
            continue;
        }
        if (!current.isEmpty())
            lines.append(current);
        current.clear();
    }
    if (!current.isEmpty())
        lines.append(current);
    return lines;
}

TunnelHandshake TunnelHandshake::fromRuntimeConfiguration(const QString& text)
{
    static const QString key = QStringLiteral("last_handshake_time_sec=");
    std::optional<double> largest;
    for (const QString& line : runtimeConfigurationLines(text)) {
        if (!line.startsWith(key))
            continue;
        using namespace platform::StrictReader;
        const std::optional<double> value = decimal(QStringView(line).mid(key.size()), Sign::plusOrMinus);
        if (value)
            largest = std::max(largest.value_or(*value), *value);
    }
    if (!largest)
        return unavailable();
    return *largest > 0 ? at(*largest) : none();
}

std::optional<QDateTime> TunnelHandshake::date() const
{
    if (m_kind != Kind::at)
        return std::nullopt;
    // QDateTime holds about ±292 million years; further values are clamped rather than overflowed.
    constexpr double limitMs = 9.0e18;
    const double ms = std::clamp(std::round(m_seconds * 1000.0), -limitMs, limitMs);
    return QDateTime::fromMSecsSinceEpoch(qint64(ms), Qt::UTC);
}
