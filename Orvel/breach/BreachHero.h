#pragma once

#include "BreachPalette.h"
#include "BreachReport.h"

#include <QColor>
#include <QDateTime>
#include <QString>

#include <optional>

// The values of the breach page's first block: what the ring, its number and label, the status
// word and the closing meta line show for a report in its state, and the texts of the schedule
// and check-times lines. Pure: the same report, state and focus give the same hero.
struct BreachHero {
    QString number;
    QString label;
    QColor ring;
    qreal fraction = 0; // of the full circle, from the top clockwise
    QColor ink;         // of the number
    QString word;
    QColor wordColor;
    QString meta;       // empty: no line

    friend bool operator==(const BreachHero&, const BreachHero&) = default;

    // The number shown while nothing is known yet (a single horizontal ellipsis).
    static const QString& ellipsis();

    // focused: the report is scoped to one open address.
    static BreachHero make(const BreachReport& report, BreachReport::State state, bool focused, const BreachPalette& palette);
    // "Last check …" and "Next check …" joined by " · "; empty when neither date reads.
    static QString checkTimesText(const BreachReport& report);
    // The line under the action: the schedule of checks, or when the next check is possible.
    static QString scheduleText(const BreachReport& report, BreachReport::State state, bool focused,
                                const std::optional<QDateTime>& nextCheck);
    // The line under the status word: the address, or for an account watching several the count
    // of exposed addresses; empty for none.
    static QString addressLine(const BreachReport& report);
    // Whether the check-now button may be pressed.
    static bool canCheck(BreachReport::State state, const std::optional<QDateTime>& nextCheck, bool isSaving);
};
