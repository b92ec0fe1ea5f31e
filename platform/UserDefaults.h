#pragma once

#include <QDateTime>
#include <QHash>
#include <QMutex>
#include <QString>
#include <QVariant>

#include <chrono>
#include <map>
#include <memory>
#include <optional>

namespace platform {

class CoalescingWorker;

// A typed key-value store persisted as JSON with type tags, one file per store.
//
// Values keep their kind: text, integer, double, boolean, data, date, array and dictionary are
// distinct, so a text "2" is never read as the integer 2. A store is either the process's
// standard store or a named suite; a suite is shared with other processes of the same user (the
// tunnel provider), so its file is guarded by a lock (flock on a file beside it) and re-read when
// another process wrote it.
//
// The calling thread never waits for the disk to flush, nor for a suite's lock. Storing an
// unchanged value writes nothing and takes no lock. A change to the standard store is written on a
// worker thread a moment later (writeDelay, on the app's clock when the change comes from the
// app's thread), together with every other change made meanwhile; a change to a suite is in the
// file when set() returns, so the other process reads it from then on, and is flushed to disk on
// the worker right after. While the other process holds the suite's lock the change stays pending
// instead (this store reads it back) and the worker writes it as soon as the lock is free: a suite
// is never written without its lock. Every store is flushed when it is destroyed and when the application quits,
// so a crash loses at most the last moment of changes, and the file is always replaced whole
// (platform/AtomicFile): files are 0600, folders 0700.
class UserDefaults {
public:
    enum class Kind { None, String, Integer, Double, Bool, Data, Date, Array, Dictionary };

    // The process's standard store.
    static UserDefaults& standard();
    // A named suite; nullptr when it cannot be opened (an unusable name or folder).
    static std::shared_ptr<UserDefaults> suite(const QString& name);

    // Folder of the stores. Tests and the tunnel provider may point it elsewhere before first use.
    static QString directory();
    // Drops the cached stores so the next access reloads from the (possibly changed) folder.
    static void resetForTesting();

    QString name() const { return m_name; }
    QString filePath() const { return m_path; }

    // Raw access: an invalid QVariant means absent. Accepted kinds on write: QString, any integer
    // type (kept as qint64), double, bool, QByteArray, QDateTime, QVariantList and QVariantMap
    // (nested values follow the same rules). Anything else is refused and logged.
    QVariant object(const QString& key) const;
    Kind kind(const QString& key) const;
    bool contains(const QString& key) const;
    void set(const QString& key, const QVariant& value);
    void remove(const QString& key);
    QStringList keys() const;

    // Typed reads: a value of another kind reads as absent.
    std::optional<QString> string(const QString& key) const;
    std::optional<qint64> integer(const QString& key) const;
    std::optional<double> number(const QString& key) const; // a double or an integer
    std::optional<bool> boolean(const QString& key) const;
    std::optional<QByteArray> data(const QString& key) const;
    std::optional<QDateTime> date(const QString& key) const;
    std::optional<QVariantList> array(const QString& key) const;
    std::optional<QVariantMap> dictionary(const QString& key) const;

    // The loose boolean reading of a preferences store: a boolean as it is, a number that is not
    // zero, the texts "true"/"yes" (any case) or a non-zero number text; false otherwise.
    bool boolValue(const QString& key) const;
    // Loose integer reading: an integer, a double truncated, a boolean as 0/1, a number text; 0 otherwise.
    qint64 integerValue(const QString& key) const;

    // Re-reads a suite's file so changes of other processes become visible. Never waits for the disk.
    void synchronize();

    // Waits until every change made so far is written and flushed to disk. False when a write
    // failed (a full disk, a folder gone), or a suite's lock stayed with another process for
    // lockWait: the file then still holds what it held before, and the store keeps the changes to
    // try again (with the next change or flush; while the lock is held, also every lockRetry). A
    // suite's kept changes stay on top of what the other process writes meanwhile.
    bool flush();

    // Posted (object: the store) when a write fails after the last one succeeded, on the thread
    // that wrote: the worker's for a store, the changer's for a suite.
    static inline const QString writeFailedNotification = QStringLiteral("orvelDefaultsWriteFailed");

    // How long a change to a store (not a suite) waits for others to join its write.
    static constexpr std::chrono::milliseconds writeDelay {100};
    // How long the worker keeps trying a suite's lock that another process holds, and how long it
    // rests before it tries again.
    static constexpr std::chrono::milliseconds lockWait {2000};
    static constexpr std::chrono::milliseconds lockRetry {1000};

    static Kind kindOf(const QVariant& value);
    // Same kind and same value, nested values included (an integer 1 is not the double 1.0).
    static bool sameValue(const QVariant& a, const QVariant& b);

    UserDefaults(const QString& name, const QString& path, bool shared);
    ~UserDefaults();
    UserDefaults(const UserDefaults&) = delete;
    UserDefaults& operator=(const UserDefaults&) = delete;

private:
    void reloadIfChangedLocked() const;
    void loadLocked() const;
    QByteArray encodedLocked() const;
    // Stores the value, or removes the key when there is none.
    void store(const QString& key, const std::optional<QVariant>& value);
    void storeShared(const QString& key, const std::optional<QVariant>& value);
    // Worker jobs: a store's pending changes written; a suite's last write flushed.
    void writePending();
    void syncWritten();
    // Writes the values, unsaved changes and all, over the suite's file; the caller holds the
    // suite's lock and has merged onto the newest file.
    bool writeSuiteLocked(QString* error);
    // Keeps the outcome of a write: true when it is a failure after a success, to be posted once
    // the store's mutex is let go.
    bool noteWriteLocked(bool written, const QString& error);
    void postWriteFailed() const;
    // Asks the worker for a write writeDelay from now, once for a burst of changes.
    void scheduleWrite();

    const QString m_name;
    const QString m_path;
    const bool m_shared;
    mutable QMutex m_mutex;
    mutable QVariantMap m_values;
    // A suite's changes that are not in its file yet (a failed write, a lock held elsewhere); none:
    // a removal.
    std::map<QString, std::optional<QVariant>> m_unsaved;
    mutable QString m_stampText; // inode, mtime and size of the file as last read or written
    mutable qint64 m_loadedSize = -1;
    quint64 m_changes = 0; // changes made, and how many of them are on disk
    quint64 m_savedChanges = 0;
    bool m_writeFailed = false;
    bool m_waitingForLock = false; // said once while a suite's lock stays with another process
    int m_lockFd = -1;
    std::unique_ptr<CoalescingWorker> m_worker;
    // What a write waiting on the app's clock reaches; it outlives the store when the wait does.
    struct PendingWrite;
    std::shared_ptr<PendingWrite> m_pending;
};

} // namespace platform
