#pragma once

#include <QString>

#include <optional>

// The byte counters of the tunnel, as the provider reports them.
struct TunnelTraffic {
    qint64 received = 0;
    qint64 sent = 0;

    TunnelTraffic() = default;
    TunnelTraffic(qint64 received, qint64 sent)
        : received(received)
        , sent(sent)
    {
    }

    // received + sent, held at the 64-bit limits instead of overflowing.
    qint64 total() const;

    // From the provider's runtime configuration: the sums of every "rx_bytes=" and "tx_bytes="
    // value that is a signed decimal 64-bit integer (optional sign, digits only). The sums are
    // held at the 64-bit limits. None when no value of either key counted.
    static std::optional<TunnelTraffic> fromRuntimeConfiguration(const QString& text);

    // Adds with the result held at the 64-bit limits.
    static qint64 saturatingAdd(qint64 a, qint64 b);

    bool operator==(const TunnelTraffic&) const = default;
};
