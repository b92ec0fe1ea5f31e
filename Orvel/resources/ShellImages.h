#pragma once

#include <SvgArtwork.h>

#include <QIcon>
#include <QString>

// The artwork the app draws itself: the application icon ("AppIcon", with the green ring the
// window icon's status ring is found by), the tray's shields and the connection shield's layers.
class ShellImages {
public:
    ShellImages() = delete;

    // The image of that name from the app's resources; a null icon for an unknown name.
    static QIcon icon(const QString& name);
    // The same picture as vector artwork, for views that draw it themselves; null when unknown.
    static design::SvgArtwork artwork(const QString& name);
    // The same, read once per name and kept for the process (GUI thread), for views that draw it
    // on every frame.
    static const design::SvgArtwork& sharedArtwork(const QString& name);
};
