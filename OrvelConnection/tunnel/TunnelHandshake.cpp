#include "TunnelHandshake.h"

#include <QRegularExpression>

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

namespace {
// A decimal number with optional sign, fraction and exponent; nothing else (no spaces, no inf or nan).
std::optional<double> decimalNumber(QStringView text)
{
    static const QRegularExpression pattern(QStringLiteral("^[+-]?([0-9]+(\\.[0-9]*)?|\\.[0-9]+)([eE][+-]?[0-9]+)?$"));
    if (!pattern.match(text.toString()).hasMatch())
        return std::nullopt;
    bool ok = false;
    const double value = text.toDouble(&ok);
    if (!ok || !std::isfinite(value))
        return std::nullopt;
    return value;
}
}

TunnelHandshake TunnelHandshake::fromRuntimeConfiguration(const QString& text)
{
    static const QString key = QStringLiteral("last_handshake_time_sec=");
    std::optional<double> largest;
    for (const QString& line : runtimeConfigurationLines(text)) {
        if (!line.startsWith(key))
            continue;
        const auto value = decimalNumber(QStringView(line).mid(key.size()));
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
