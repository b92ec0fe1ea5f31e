#pragma once

#include <QString>
#include <QTemporaryDir>

namespace testbed {

// A small, real file system (tmpfs) for the test function that makes one, to see what writes do
// when the disk is full.
//
// Mounting needs a mount namespace of its own, so the test function runs twice: the test's own
// run starts the same test executable for just this function (and data row) under
// `unshare -m` (as root) or `unshare -rm` (a user namespace otherwise), and reports that run's
// result; in that inner run the file system is mounted, and it goes away with the process even
// when the test crashes. A test function begins with ORVEL_ON_SMALL_FILESYSTEM(disk, bytes); the
// rest of it runs in the inner run, with the file system mounted at disk.path().
class SmallFilesystem {
public:
    explicit SmallFilesystem(qint64 bytes);
    ~SmallFilesystem();
    SmallFilesystem(const SmallFilesystem&) = delete;
    SmallFilesystem& operator=(const SmallFilesystem&) = delete;

    bool isOuterRun() const { return m_outer; }
    bool innerRunStarted() const { return m_started; }
    bool innerRunSkipped() const { return m_skipped; }
    bool innerRunPassed() const { return m_passed; }
    QString innerRunOutput() const { return m_output; }

    bool isMounted() const { return m_mounted; }
    QString path() const { return m_dir.path(); }
    QString error() const { return m_error; }

    // Fills the file system with a filler file, then frees `leave` bytes of it again.
    // False when it could not be filled.
    bool fill(qint64 leave = 0);
    // Removes the filler.
    void release();

private:
    void runInner();
    void mount(qint64 bytes);

    QTemporaryDir m_dir;
    bool m_outer = true;
    bool m_started = false;
    bool m_skipped = false;
    bool m_passed = false;
    bool m_mounted = false;
    QString m_output;
    QString m_error;
};

} // namespace testbed

// Declares `disk` and runs the rest of the calling test function on it (see above); skips where
// no namespace or mount can be had.
#define ORVEL_ON_SMALL_FILESYSTEM(disk, bytes)                                                    \
    testbed::SmallFilesystem disk(bytes);                                                         \
    if (disk.isOuterRun()) {                                                                      \
        if (!disk.innerRunStarted() || disk.innerRunSkipped())                                    \
            QSKIP(qPrintable(disk.error()));                                                      \
        QVERIFY2(disk.innerRunPassed(), qPrintable(disk.innerRunOutput()));                       \
        return;                                                                                   \
    }                                                                                             \
    if (!disk.isMounted())                                                                        \
        QSKIP(qPrintable(disk.error()))
