#pragma once

#include <QIcon>
#include <QString>

// The artwork the app draws itself: the application icon ("AppIcon", with the green ring the
// window icon's status ring is found by) and the tray's shields.
class ShellImages {
public:
    ShellImages() = delete;

    // The image of that name from the app's resources; a null icon for an unknown name.
    static QIcon icon(const QString& name);
};
