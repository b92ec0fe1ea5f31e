#pragma once

#include "BreachPalette.h"
#include "BreachReport.h"
#include "BreachScannerPageState.h"

#include <QList>
#include <QString>

#include <functional>

class MacTheme;
class QWidget;

// The findings of the report the breach page shows: the sections card (the entry to all
// breaches and the two collapsible sections, what was exposed and what to do), the rows of the
// list of all breaches, and the rules that choose the chips and the row subtitles.
class BreachSections {
public:
    BreachSections() = delete;

    static constexpr int kMaxExposed = 6;

    // The service's summary in its order when it has one; else every breach's data classes
    // counted, most first and by name on a tie. At most six.
    static QList<BreachReport::DataClassCount> exposedDataClasses(const BreachReport& report);
    // The sensitive classes first, "Email addresses" left out: one or two names, "… and n more"
    // beyond; empty when nothing is left.
    static QString breachSubtitle(const BreachReport::Breach& breach);
    // The new-breach dot's colour.
    static QColor newDotColor(const BreachPalette& palette);

    // How far a section is open, 0 to 1, while it opens or closes; the open section and one above
    // 0 show their content that far (RevealBox "breachScanner.<section>.reveal") and its chevron that far
    // turned ("breachScanner.<section>.chevron"). Without one, the open section is open.
    using Openness = std::function<double(BreachScannerPageState::Section)>;

    // The card's content; the page wraps it in a card without padding.
    static QWidget* sectionsCard(const BreachReport& report, BreachScannerPageState& state, MacTheme& theme,
                                 const BreachPalette& palette, const Openness& openness = {});
    // The names of a section's moving parts in the card.
    static QString revealName(BreachScannerPageState::Section section);
    static QString chevronName(BreachScannerPageState::Section section);
    // One row per breach, opening its detail; the last row has no divider.
    static QWidget* breachList(const BreachReport& report, BreachScannerPageState& state, MacTheme& theme,
                               const BreachPalette& palette);
    // A data class as a chip of the page: its localized name, sensitive or not, with its count.
    static QWidget* dataClassChip(const QString& name, std::optional<qint64> count, const BreachPalette& palette);
    // A breach's addresses on one line, cut in the middle.
    static QWidget* breachAddressesLine(const BreachReport::Breach& breach, const BreachPalette& palette);
};
