#pragma once

#include <QByteArray>
#include <QString>

namespace platform {

// Every file the app keeps is written through here, so that a full disk, a killed process or a
// planted link never costs the old contents.
//
// The bytes go to a temporary file in the target's folder (mode 0600 whatever the umask, never
// opened through a link), every write is checked, the file is flushed to disk, and only then is it
// renamed over the target. A link at the target is replaced by the rename itself; its target is
// never touched. On any failure the temporary file is removed, the old file stays whole, and the
// call returns false with the reason. Missing folders are created 0700.
bool writeFileAtomically(const QString& path, const QByteArray& data, QString* error = nullptr);

// The same write with the flush left to the caller: the new contents are visible to other
// processes when this returns and survive a crash of the process, but not yet a power cut.
// The caller follows up with syncFile() (on a worker thread, where the wait does no harm).
bool writeFileAtomicallyUnflushed(const QString& path, const QByteArray& data, QString* error = nullptr);

// Flushes the file at path and its folder entry to disk; a link at path is not followed.
bool syncFile(const QString& path, QString* error = nullptr);

// Creates the folder and any missing parent, each new one 0700 whatever the umask. An existing
// folder that belongs to us is closed to others (0700); a link in its place is left as it is.
// False with the reason when path is not a usable folder.
bool makePrivateDirectory(const QString& path, QString* error = nullptr);

// Removes the temporary files that writes killed half-way left in folder: those of processes
// that are gone, and any older than an hour. Called when the app first uses one of its folders.
// Returns how many were removed.
int removeInterruptedWrites(const QString& folder);

} // namespace platform
