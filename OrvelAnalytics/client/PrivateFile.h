#pragma once

#include <QByteArray>
#include <QString>

namespace analytics {

// Files of the analytics client are readable by the user alone.
class PrivateFile {
public:
    // Replaces the file atomically; mode 0600. Logs and returns false on failure.
    static bool write(const QString& path, const QByteArray& contents);
    // Creates the folder (and its parents) and makes it 0700.
    static bool makeDirectory(const QString& path);
};

} // namespace analytics
