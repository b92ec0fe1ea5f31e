#include "CheckForUpdatesFooterButton.h"

#include "resources/L10n.h"
#include "updater/DirectUpdater.h"

CheckForUpdatesFooterButton::CheckForUpdatesFooterButton(DirectUpdater& updater, MacTheme& theme, QWidget* parent)
    : ui::GlassCapsuleButton(theme, L10n(QStringLiteral("menuCheckForUpdates"), l10n::direct), [u = &updater] { u->checkForUpdates(); },
                             parent)
{
    setObjectName(QStringLiteral("menuCheckForUpdates"));
    setEnabled(updater.canCheckForUpdates());
    connect(&updater, &DirectUpdater::canCheckForUpdatesChanged, this, &QWidget::setEnabled);
}
