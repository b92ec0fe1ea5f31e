#pragma once

#include "BreachPalette.h"
#include "BreachReport.h"

class BreachScannerPageState;
class MacTheme;
class QWidget;

// The breach page's settings and the view of a failed first load. The switches show what the
// report says: flipping one asks the service and the switch moves only once the new report
// comes back (a failed change leaves it where it was, and the page says why).
class BreachSettingsCard {
public:
    BreachSettingsCard() = delete;

    static constexpr qreal kDisabledOpacity = 0.45;

    // The alerts switch shows on only while automatic checks are on too.
    static bool alertsShown(bool enabled, const BreachReport& report) { return enabled && report.watch.emailAlerts; }

    // Automatic checks and e-mail alerts; the page wraps them in a card without padding.
    static QWidget* settingsCard(bool enabled, const BreachReport& report, BreachScannerPageState& state, MacTheme& theme,
                                 const BreachPalette& palette);
    // Why nothing shows (no connection, or any other failure) and a retry.
    static QWidget* loadFailedView(BreachScannerPageState& state, MacTheme& theme, const BreachPalette& palette);
};
