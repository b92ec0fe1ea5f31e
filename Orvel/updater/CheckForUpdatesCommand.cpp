/*
 * Builds the menu action and wires it both ways: the updater's signal sets its enabled state, and
 * triggering it calls the updater.
 */
#include "CheckForUpdatesCommand.h"

#include "DirectUpdater.h"

#include "resources/L10n.h"

#include <QAction>

QAction* CheckForUpdatesCommand::makeAction(DirectUpdater& updater, QObject* parent)
{
    auto* action = new QAction(L10n(QStringLiteral("menuCheckForUpdates"), l10n::direct), parent);
    action->setObjectName(QStringLiteral("menuCheckForUpdates"));
    // The signal tells only of later changes, so the present state is copied first.
    action->setEnabled(updater.canCheckForUpdates());
    QObject::connect(&updater, &DirectUpdater::canCheckForUpdatesChanged, action, &QAction::setEnabled);
    QObject::connect(action, &QAction::triggered, &updater, &DirectUpdater::checkForUpdates);
    return action;
}
