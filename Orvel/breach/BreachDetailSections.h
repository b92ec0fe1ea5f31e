#pragma once

#include "BreachPalette.h"
#include "BreachReport.h"

#include <QList>
#include <QString>
#include <utility>

class BreachCard;

// The four cards in the middle of the breach detail: the facts, the exposed data classes as
// chips, the breach's own description as plain text, and the advice of the tip rules.
class BreachDetailSections {
public:
    BreachDetailSections() = delete;

    static constexpr qreal kChipSize = 14;
    static constexpr int kChipSpacing = 6;

    // facts: (label, value) rows; a value may hold several lines.
    static BreachCard* factsCard(const QList<std::pair<QString, QString>>& facts, const BreachPalette& palette);
    static BreachCard* exposedDataCard(const BreachReport::Breach& breach, const BreachPalette& palette);
    // The description exactly as received: markup in it is shown as written, links are not links.
    static BreachCard* whatHappenedCard(const BreachReport::Breach& breach, const BreachPalette& palette);
    static BreachCard* whatToDoCard(const BreachReport::Breach& breach, const BreachPalette& palette);

    // A data class's chip text: its entry in the menu table, else the name as sent.
    static QString dataClassChipText(const QString& name);
};
