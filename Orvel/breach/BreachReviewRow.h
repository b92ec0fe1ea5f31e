#pragma once

#include "BreachPalette.h"
#include "BreachReport.h"

class BreachScannerPageState;
class MacTheme;
class QWidget;

// The breach waiting for review, in full: letter tile, title, month and size of the breach, the
// watched addresses it touched, the exposed data as chips, one piece of advice, and the two
// actions, mark reviewed and details.
class BreachReviewRow {
public:
    BreachReviewRow() = delete;

    // "May 2019 · 137M accounts".
    static QString subtitle(const BreachReport::Breach& breach);

    static QWidget* make(const BreachReport::Breach& breach, BreachScannerPageState& state, MacTheme& theme,
                         const BreachPalette& palette);
};
