#pragma once

#include "ui/GlassCapsuleButton.h"

class DirectUpdater;

// The menu footer's check-for-updates button: asks the updater to look for a new version, and
// is enabled only while the updater can start a check (it follows the updater as it changes).
class CheckForUpdatesFooterButton : public ui::GlassCapsuleButton {
    Q_OBJECT
public:
    CheckForUpdatesFooterButton(DirectUpdater& updater, MacTheme& theme, QWidget* parent = nullptr);
};
