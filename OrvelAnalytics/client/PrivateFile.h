#pragma once

#include <QByteArray>
#include <QString>

namespace analytics {

// Files of the analytics client are readable by the user alone.
class PrivateFile {
public:
    // Replaces the file atomically (platform/AtomicFile: mode 0600, never through a link, the old
    // file whole on failure). Logs and returns false on failure.
    static bool write(const QString& path, const QByteArray& contents);
    // Creates the folder (and its parents) 0700, and removes what writes killed half-way left in it.
    static bool makeDirectory(const QString& path);
};

} // namespace analytics
