#pragma once

class DirectUpdater;
class QAction;
class QObject;

// The menu's check-for-updates entry: runs DirectUpdater::checkForUpdates() and is enabled only
// while the updater can start a check.
class CheckForUpdatesCommand {
public:
    CheckForUpdatesCommand() = delete;

    static QAction* makeAction(DirectUpdater& updater, QObject* parent);
};
