#pragma once

#include <QString>

#include <optional>

// The install step on Linux. The app can replace itself only when it runs from a single file that
// belongs to the user (an AppImage: the runtime names it in $APPIMAGE); installed from a package,
// its files belong to the system and the user gets the download page instead.
class UpdateInstaller {
public:
    UpdateInstaller() = delete;

    // The file a verified update may replace: $APPIMAGE when it is an absolute path to a regular
    // file owned by this user, writable, in a folder the user can write (for the atomic swap).
    static std::optional<QString> replaceableAppFile();

    // Puts the verified download in place of `target` in one rename, executable like the old file.
    // Returns the reason on failure; the old file is then left untouched.
    static std::optional<QString> replace(const QString& target, const QString& download);
};
