#pragma once

#include <QDateTime>
#include <QString>

#include <optional>

// The failure of a breach-scanner operation.
struct BreachScannerError {
    enum class Kind { tooSoon, busy, refused, noConnection, notSignedIn, unknown, hasPlan, unavailable };

    Kind kind = Kind::unknown;
    std::optional<QDateTime> until;   // tooSoon: when the next check is allowed, when the service said
    double retryAfter = 0;            // busy
    QString code;                     // refused: the service's reason code
    std::optional<QDateTime> retryAt; // refused

    static BreachScannerError tooSoon(std::optional<QDateTime> until)
    {
        BreachScannerError e = of(Kind::tooSoon);
        e.until = std::move(until);
        return e;
    }
    static BreachScannerError refused(QString code, std::optional<QDateTime> retryAt)
    {
        BreachScannerError e = of(Kind::refused);
        e.code = std::move(code);
        e.retryAt = std::move(retryAt);
        return e;
    }
    static BreachScannerError of(Kind kind)
    {
        BreachScannerError e;
        e.kind = kind;
        return e;
    }

    friend bool operator==(const BreachScannerError&, const BreachScannerError&) = default;
};
