#pragma once

#include <QDateTime>
#include <QHash>
#include <QMutex>
#include <QString>
#include <QVariant>

#include <memory>
#include <optional>

namespace platform {

// A typed key-value store persisted as JSON with type tags, one file per store.
//
// Values keep their kind: text, integer, double, boolean, data, date, array and dictionary are
// distinct, so a text "2" is never read as the integer 2. A store is either the process's
// standard store or a named suite; a suite is shared with other processes of the same user (the
// tunnel provider), so its file is guarded by a lock file and re-read when another process wrote it.
// Every change goes to disk at once through an atomic save (storing an unchanged value writes nothing);
// files are created with mode 0600.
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

    // Writes are immediate; this re-reads the file so changes of other processes become visible.
    void synchronize();

    static Kind kindOf(const QVariant& value);
    // Same kind and same value, nested values included (an integer 1 is not the double 1.0).
    static bool sameValue(const QVariant& a, const QVariant& b);

    UserDefaults(const QString& name, const QString& path, bool shared);
    UserDefaults(const UserDefaults&) = delete;
    UserDefaults& operator=(const UserDefaults&) = delete;

private:
    void reloadIfChangedLocked() const;
    void loadLocked() const;
    void writeLocked();
    template <typename Fn> void mutate(Fn&& fn);

    const QString m_name;
    const QString m_path;
    const bool m_shared;
    mutable QMutex m_mutex;
    mutable QVariantMap m_values;
    mutable QString m_stampText; // inode, mtime and size of the file as last read or written
    mutable qint64 m_loadedSize = -1;
};

} // namespace platform
