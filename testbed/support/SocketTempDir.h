#pragma once

#include <QTemporaryDir>

namespace testbed {

// A temporary folder for local sockets. A socket path holds at most 106 bytes, so the folder sits
// in the temporary folder only when that is short enough to leave room for socket names below it
// (64 bytes, subfolders included); under a long TMPDIR it goes to /tmp instead.
class SocketTempDir : public QTemporaryDir {
public:
    SocketTempDir();

    static QString base();
};

} // namespace testbed
