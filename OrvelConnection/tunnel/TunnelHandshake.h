#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <optional>

// The tunnel provider answers the one-byte runtime query with lines of key=value text.
// Splits it at every line break (LF, VT, FF, CR, CR LF, NEL, LS, PS) and drops empty pieces;
// lines are not trimmed.
QStringList runtimeConfigurationLines(const QString& text);

// The last handshake of the tunnel: a time, none yet, or unavailable.
class TunnelHandshake {
public:
    enum class Kind { at, unavailable, none };

    static TunnelHandshake at(double secondsSinceEpoch) { return TunnelHandshake(Kind::at, secondsSinceEpoch); }
    static TunnelHandshake unavailable() { return TunnelHandshake(Kind::unavailable, 0); }
    static TunnelHandshake none() { return TunnelHandshake(Kind::none, 0); }

    // From the provider's runtime configuration: the largest "last_handshake_time_sec=" value
    // that parses as a decimal number; above 0 gives at, otherwise none; no such value: unavailable.
    static TunnelHandshake fromRuntimeConfiguration(const QString& text);

    Kind kind() const { return m_kind; }
    // Seconds since 1970-01-01 UTC with fractions (0 unless at).
    double secondsSinceEpoch() const { return m_seconds; }
    // The time of an at handshake (millisecond precision, clamped to the dates QDateTime can hold).
    std::optional<QDateTime> date() const;

    bool operator==(const TunnelHandshake& other) const
    {
        return m_kind == other.m_kind && (m_kind != Kind::at || m_seconds == other.m_seconds);
    }

private:
    TunnelHandshake(Kind kind, double seconds)
        : m_kind(kind)
        , m_seconds(seconds)
    {
    }
    Kind m_kind;
    double m_seconds;
};
