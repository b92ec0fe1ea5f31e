#include "UserDefaults.h"

#include "AtomicFile.h"
#include "Clock.h"
#include "CoalescingWorker.h"
#include "NotificationCenter.h"
#include "StrictReader.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QThread>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <map>
#include <thread>
#include <utility>

Q_LOGGING_CATEGORY(lcDefaults, "orvel.defaults")

namespace platform {

namespace {

constexpr auto kFormat = "orvel-defaults";
constexpr int kVersion = 1;

QMutex& registryMutex()
{
    static QMutex mutex;
    return mutex;
}

struct Registry {
    std::unique_ptr<UserDefaults> standard;
    std::map<QString, std::shared_ptr<UserDefaults>> suites;
};

Registry& registry();

void flushRegistry()
{
    QMutexLocker lock(&registryMutex());
    Registry& r = registry();
    if (r.standard)
        r.standard->flush();
    for (const auto& [name, suite] : r.suites)
        suite->flush();
}

Registry& registry()
{
    static Registry instance;
    static const bool flushedAtQuit = (qAddPostRoutine(flushRegistry), true);
    Q_UNUSED(flushedAtQuit);
    return instance;
}

// The suite's lock file, never opened through a link: a link planted there is replaced by a file of
// our own the way a state file's link is (the rename replaces the link; its target is untouched).
int openLockFile(const QString& path)
{
    const QByteArray encoded = QFile::encodeName(path);
    int error = ELOOP;
    for (int attempt = 0; attempt < 3 && error == ELOOP; ++attempt) {
        const int fd = ::open(encoded.constData(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd >= 0) {
            ::fchmod(fd, 0600);
            return fd;
        }
        error = errno;
        QString why;
        if (error == ELOOP && !writeFileAtomically(path, {}, &why)) {
            qCWarning(lcDefaults) << "Could not replace the link at the suite lock:" << why;
            return -1;
        }
    }
    qCWarning(lcDefaults) << "Could not open the suite lock" << path << qt_error_string(error);
    return -1;
}

// Whether the lock file at path is the one open at fd.
bool isFileAt(const QByteArray& path, int fd)
{
    struct stat held {};
    struct stat named {};
    return ::fstat(fd, &held) == 0 && ::lstat(path.constData(), &named) == 0 && held.st_dev == named.st_dev
        && held.st_ino == named.st_ino;
}

// Takes a suite's lock for one read-merge-write, if no other process holds it: never waits, so
// neither the app's thread nor a store's mutex is held up by a peer that holds it long. flock()
// ends with its process, so a lock is never left stale. The lock file kept open (fd) is opened
// again when the file at its path was replaced meanwhile, since the other process locks the file
// that is there now.
class SuiteLock {
public:
    SuiteLock(const QString& path, int& fd)
        : m_fd(fd)
    {
        const QByteArray encoded = QFile::encodeName(path);
        for (int opened = 0; opened < 8;) {
            if (fd < 0) {
                ++opened;
                if ((fd = openLockFile(path)) < 0)
                    return;
            }
            if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
                if (errno == EINTR)
                    continue;
                return;
            }
            if (isFileAt(encoded, fd)) {
                m_held = true;
                return;
            }
            ::close(fd);
            fd = -1;
        }
    }
    ~SuiteLock()
    {
        if (m_held)
            ::flock(m_fd, LOCK_UN);
    }
    SuiteLock(const SuiteLock&) = delete;
    SuiteLock& operator=(const SuiteLock&) = delete;

    bool held() const { return m_held; }

private:
    const int& m_fd;
    bool m_held = false;
};

// How often the worker tries a suite's lock while another process holds it.
constexpr std::chrono::milliseconds kLockPoll {5};

QString fileStampOf(const QString& path, qint64* size)
{
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0) {
        *size = -1;
        return {};
    }
    *size = st.st_size;
    return QStringLiteral("%1:%2.%3").arg(st.st_ino).arg(st.st_mtim.tv_sec).arg(st.st_mtim.tv_nsec);
}

// ---- tagged JSON -------------------------------------------------------------------------

QJsonValue encode(const QVariant& value, bool* ok);

QJsonObject tagged(const char* type, const QJsonValue& v)
{
    return QJsonObject{{QStringLiteral("t"), QLatin1String(type)}, {QStringLiteral("v"), v}};
}

QJsonValue encode(const QVariant& value, bool* ok)
{
    switch (UserDefaults::kindOf(value)) {
    case UserDefaults::Kind::String:
        return tagged("string", value.toString());
    case UserDefaults::Kind::Integer:
        // Decimal text keeps every 64-bit value exact; JSON numbers would lose above 2^53.
        return tagged("int", QString::number(value.toLongLong()));
    case UserDefaults::Kind::Double: {
        const double d = value.toDouble();
        if (std::isfinite(d))
            return tagged("double", d);
        return tagged("double", std::isnan(d) ? QStringLiteral("nan") : (d > 0 ? QStringLiteral("inf") : QStringLiteral("-inf")));
    }
    case UserDefaults::Kind::Bool:
        return tagged("bool", value.toBool());
    case UserDefaults::Kind::Data:
        return tagged("data", QString::fromLatin1(value.toByteArray().toBase64()));
    case UserDefaults::Kind::Date:
        return tagged("date", value.toDateTime().toUTC().toString(Qt::ISODateWithMs));
    case UserDefaults::Kind::Array: {
        QJsonArray array;
        for (const QVariant& item : value.toList())
            array.append(encode(item, ok));
        return tagged("array", array);
    }
    case UserDefaults::Kind::Dictionary: {
        QJsonObject object;
        const QVariantMap map = value.toMap();
        for (auto it = map.cbegin(); it != map.cend(); ++it)
            object.insert(it.key(), encode(it.value(), ok));
        return tagged("dict", object);
    }
    case UserDefaults::Kind::None:
        break;
    }
    *ok = false;
    return {};
}

// Decodes one tagged value; an invalid QVariant marks a value that cannot be read.
QVariant decode(const QJsonValue& json)
{
    const QJsonObject object = json.toObject();
    const QString type = object.value(QStringLiteral("t")).toString();
    const QJsonValue v = object.value(QStringLiteral("v"));
    if (type == QLatin1String("string") && v.isString())
        return v.toString();
    if (type == QLatin1String("int") && v.isString()) {
        const std::optional<qint64> n = StrictReader::integer(v.toString(), StrictReader::Sign::minus);
        return n ? QVariant(*n) : QVariant();
    }
    if (type == QLatin1String("double")) {
        if (v.isDouble())
            return v.toDouble();
        const QString s = v.toString();
        if (s == QLatin1String("nan"))
            return std::nan("");
        if (s == QLatin1String("inf"))
            return HUGE_VAL;
        if (s == QLatin1String("-inf"))
            return -HUGE_VAL;
        return {};
    }
    if (type == QLatin1String("bool") && v.isBool())
        return v.toBool();
    if (type == QLatin1String("data") && v.isString())
        return QByteArray::fromBase64(v.toString().toLatin1());
    if (type == QLatin1String("date") && v.isString()) {
        const std::optional<QDateTime> date = StrictReader::dateTime(v.toString(), {.fraction = true});
        return date ? QVariant(*date) : QVariant();
    }
    if (type == QLatin1String("array") && v.isArray()) {
        QVariantList list;
        for (const QJsonValue& item : v.toArray()) {
            const QVariant decoded = decode(item);
            if (!decoded.isValid())
                return {};
            list.append(decoded);
        }
        return list;
    }
    if (type == QLatin1String("dict") && v.isObject()) {
        QVariantMap map;
        const QJsonObject inner = v.toObject();
        for (auto it = inner.begin(); it != inner.end(); ++it) {
            const QVariant decoded = decode(it.value());
            if (!decoded.isValid())
                return {};
            map.insert(it.key(), decoded);
        }
        return map;
    }
    return {};
}

QByteArray encodeFile(const QVariantMap& values)
{
    QJsonObject encoded;
    bool ok = true;
    for (auto it = values.cbegin(); it != values.cend(); ++it)
        encoded.insert(it.key(), encode(it.value(), &ok));
    const QJsonObject root{{QStringLiteral("format"), QLatin1String(kFormat)},
                           {QStringLiteral("version"), kVersion},
                           {QStringLiteral("values"), encoded}};
    return QJsonDocument(root).toJson(QJsonDocument::Compact);
}

bool differs(const QVariantMap& values, const QString& key, const std::optional<QVariant>& value)
{
    const auto found = values.constFind(key);
    if (!value)
        return found != values.cend();
    return found == values.cend() || !UserDefaults::sameValue(*found, *value);
}

void apply(QVariantMap& values, const QString& key, const std::optional<QVariant>& value)
{
    if (value)
        values.insert(key, *value);
    else
        values.remove(key);
}

// A store's folder, private to the user, without what killed writes left in it.
bool prepareFolder(const QString& folder)
{
    QString error;
    if (!makePrivateDirectory(UserDefaults::directory(), &error) || !makePrivateDirectory(folder, &error)) {
        qCWarning(lcDefaults) << "Defaults folder not usable:" << error;
        return false;
    }
    removeInterruptedWrites(folder);
    return true;
}

} // namespace

// Equal in kind and in what a reader gets back, so storing one over the other changes nothing.
bool UserDefaults::sameValue(const QVariant& a, const QVariant& b)
{
    const Kind kind = kindOf(a);
    if (kind != kindOf(b))
        return false;
    switch (kind) {
    case Kind::Integer:
        return a.toLongLong() == b.toLongLong();
    case Kind::Double: {
        const double x = a.toDouble();
        const double y = b.toDouble();
        if (std::isnan(x) || std::isnan(y))
            return std::isnan(x) && std::isnan(y);
        return x == y;
    }
    case Kind::Date:
        return a.toDateTime() == b.toDateTime(); // the same instant; the file keeps no time zone
    case Kind::Array: {
        const QVariantList x = a.toList();
        const QVariantList y = b.toList();
        if (x.size() != y.size())
            return false;
        for (qsizetype i = 0; i < x.size(); ++i) {
            if (!sameValue(x.at(i), y.at(i)))
                return false;
        }
        return true;
    }
    case Kind::Dictionary: {
        const QVariantMap x = a.toMap();
        const QVariantMap y = b.toMap();
        if (x.size() != y.size())
            return false;
        for (auto it = x.cbegin(), other = y.cbegin(); it != x.cend(); ++it, ++other) {
            if (it.key() != other.key() || !sameValue(it.value(), other.value()))
                return false;
        }
        return true;
    }
    case Kind::String:
    case Kind::Bool:
    case Kind::Data:
        return a == b;
    case Kind::None:
        break;
    }
    return false;
}

UserDefaults::Kind UserDefaults::kindOf(const QVariant& value)
{
    switch (value.typeId()) {
    case QMetaType::QString:
        return Kind::String;
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::Short:
    case QMetaType::UShort:
        return Kind::Integer;
    case QMetaType::Double:
    case QMetaType::Float:
        return Kind::Double;
    case QMetaType::Bool:
        return Kind::Bool;
    case QMetaType::QByteArray:
        return Kind::Data;
    case QMetaType::QDateTime:
        return Kind::Date;
    case QMetaType::QVariantList:
    case QMetaType::QStringList:
        return Kind::Array;
    case QMetaType::QVariantMap:
        return Kind::Dictionary;
    default:
        return Kind::None;
    }
}

QString UserDefaults::directory()
{
    const QByteArray overridden = qgetenv("ORVEL_DEFAULTS_DIR");
    if (!overridden.isEmpty())
        return QFile::decodeName(overridden);
    // One folder for every process of the user, so the app and the tunnel provider find the same suites.
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QStringLiteral("/orvel");
}

UserDefaults& UserDefaults::standard()
{
    QMutexLocker lock(&registryMutex());
    Registry& r = registry();
    if (!r.standard) {
        QString app = QCoreApplication::applicationName();
        static const QRegularExpression unsafe(QStringLiteral("[^A-Za-z0-9._-]"));
        app.replace(unsafe, QStringLiteral("_"));
        if (app.isEmpty() || app.startsWith(QLatin1Char('.')))
            app = QStringLiteral("standard");
        const QString dir = directory() + QStringLiteral("/standard");
        prepareFolder(dir);
        r.standard = std::make_unique<UserDefaults>(app, dir + QLatin1Char('/') + app + QStringLiteral(".json"), false);
    }
    return *r.standard;
}

std::shared_ptr<UserDefaults> UserDefaults::suite(const QString& name)
{
    // The name becomes a file name: only plain names, never a path.
    static const QRegularExpression valid(QStringLiteral("^[A-Za-z0-9][A-Za-z0-9._-]{0,199}$"));
    if (!valid.match(name).hasMatch()) {
        qCWarning(lcDefaults) << "Refusing defaults suite with unusable name";
        return nullptr;
    }
    QMutexLocker lock(&registryMutex());
    Registry& r = registry();
    auto found = r.suites.find(name);
    if (found != r.suites.end())
        return found->second;
    const QString dir = directory() + QStringLiteral("/suites");
    if (!prepareFolder(dir) || !QFileInfo(dir).isWritable()) {
        qCWarning(lcDefaults) << "Defaults suite folder not usable:" << dir;
        return nullptr;
    }
    auto store = std::make_shared<UserDefaults>(name, dir + QLatin1Char('/') + name + QStringLiteral(".json"), true);
    r.suites.emplace(name, store);
    return store;
}

void UserDefaults::resetForTesting()
{
    QMutexLocker lock(&registryMutex());
    registry().standard.reset();
    registry().suites.clear();
}

struct UserDefaults::PendingWrite {
    QMutex mutex;
    CoalescingWorker* worker = nullptr; // none once the store is gone
    bool waiting = false;
};

UserDefaults::UserDefaults(const QString& name, const QString& path, bool shared)
    : m_name(name)
    , m_path(path)
    , m_shared(shared)
    , m_worker(std::make_unique<CoalescingWorker>([this] { m_shared ? syncWritten() : writePending(); }))
    , m_pending(std::make_shared<PendingWrite>())
{
    m_pending->worker = m_worker.get();
    QMutexLocker lock(&m_mutex);
    loadLocked();
}

UserDefaults::~UserDefaults()
{
    flush();
    {
        QMutexLocker lock(&m_pending->mutex);
        m_pending->worker = nullptr;
    }
    m_worker.reset();
    if (m_lockFd >= 0)
        ::close(m_lockFd);
}

void UserDefaults::loadLocked() const
{
    m_values.clear();
    qint64 size = -1;
    const QString stamp = fileStampOf(m_path, &size);
    QFile file(m_path);
    if (!file.open(QIODevice::ReadOnly)) {
        m_stampText.clear();
        m_loadedSize = -1;
        return;
    }
    const QByteArray bytes = file.readAll();
    file.close();
    QJsonParseError error {};
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &error);
    const QJsonObject root = doc.object();
    if (error.error != QJsonParseError::NoError || root.value(QStringLiteral("format")).toString() != QLatin1String(kFormat)) {
        // Keep the unreadable file for inspection rather than overwriting it on the next write.
        const QString aside = m_path + QStringLiteral(".corrupt");
        QFile::remove(aside);
        QFile::rename(m_path, aside);
        qCWarning(lcDefaults) << "Defaults file was unreadable and was moved aside:" << aside;
        m_stampText.clear();
        m_loadedSize = -1;
        return;
    }
    const QJsonObject values = root.value(QStringLiteral("values")).toObject();
    for (auto it = values.begin(); it != values.end(); ++it) {
        const QVariant value = decode(it.value());
        if (value.isValid())
            m_values.insert(it.key(), value);
        else
            qCWarning(lcDefaults) << "Dropped unreadable defaults value" << it.key();
    }
    m_stampText = stamp;
    m_loadedSize = size;
}

void UserDefaults::reloadIfChangedLocked() const
{
    if (!m_shared)
        return;
    qint64 size = -1;
    const QString stamp = fileStampOf(m_path, &size);
    if (stamp == m_stampText && size == m_loadedSize)
        return;
    loadLocked();
    // What this side could not write yet is newer than the file it did not reach.
    for (const auto& [key, value] : m_unsaved)
        apply(m_values, key, value);
}

void UserDefaults::writePending()
{
    QVariantMap values;
    quint64 changes = 0;
    {
        QMutexLocker lock(&m_mutex);
        if (m_savedChanges == m_changes)
            return;
        values = m_values; // shared, not copied: a change meanwhile detaches the store's own map
        changes = m_changes;
    }
    QString error;
    const bool written = writeFileAtomically(m_path, encodeFile(values), &error);
    bool failedNow = false;
    {
        QMutexLocker lock(&m_mutex);
        if (written)
            m_savedChanges = std::max(m_savedChanges, changes);
        failedNow = noteWriteLocked(written, error);
    }
    if (failedNow)
        postWriteFailed();
}

// Writes a suite's pending changes and flushes its file. Changes a full disk kept out go in with
// the next change or flush; changes that wait for the lock are tried for lockWait, with the mutex
// let go between tries, and again lockRetry later for as long as another process holds it.
void UserDefaults::syncWritten()
{
    quint64 changes = 0;
    bool written = true;
    bool failedNow = false;
    bool lockBusy = false;
    const QDeadlineTimer deadline(lockWait);
    for (;;) {
        {
            QMutexLocker lock(&m_mutex);
            changes = m_changes;
            if (m_unsaved.empty())
                break;
            const SuiteLock fileLock(m_path + QStringLiteral(".lock"), m_lockFd);
            if (fileLock.held()) {
                m_waitingForLock = false;
                reloadIfChangedLocked();
                QString error;
                written = writeSuiteLocked(&error);
                failedNow = noteWriteLocked(written, error);
                changes = m_changes;
                break;
            }
            if (deadline.hasExpired()) {
                if (!std::exchange(m_waitingForLock, true))
                    qCWarning(lcDefaults) << "Another process holds the lock of defaults suite" << m_name
                                          << "; its changes wait until it lets go";
                lockBusy = true;
                break;
            }
        }
        std::this_thread::sleep_for(kLockPoll);
    }
    if (failedNow)
        postWriteFailed();
    if (lockBusy) {
        m_worker->schedule(lockRetry);
        return;
    }
    if (!written)
        return;
    QString error;
    if (!syncFile(m_path, &error)) {
        qCWarning(lcDefaults) << "Could not flush defaults:" << error;
        return;
    }
    QMutexLocker lock(&m_mutex);
    m_savedChanges = std::max(m_savedChanges, changes);
}

bool UserDefaults::writeSuiteLocked(QString* error)
{
    if (!writeFileAtomicallyUnflushed(m_path, encodeFile(m_values), error))
        return false;
    m_unsaved.clear();
    qint64 size = -1;
    m_stampText = fileStampOf(m_path, &size);
    m_loadedSize = size;
    ++m_changes;
    return true;
}

bool UserDefaults::noteWriteLocked(bool written, const QString& error)
{
    const bool failedNow = !written && !m_writeFailed;
    if (failedNow)
        qCWarning(lcDefaults) << "Could not save defaults, keeping the changes to try again:" << m_name << error;
    m_writeFailed = !written;
    return failedNow;
}

void UserDefaults::postWriteFailed() const
{
    NotificationCenter::defaultCenter().post(writeFailedNotification, {}, this);
}

void UserDefaults::store(const QString& key, const std::optional<QVariant>& value)
{
    if (m_shared) {
        storeShared(key, value);
        return;
    }
    {
        QMutexLocker lock(&m_mutex);
        if (!differs(m_values, key, value))
            return;
        apply(m_values, key, value);
        ++m_changes;
    }
    scheduleWrite();
}

// On the app's thread the delay runs on the app's clock, so it follows a test's fake time; the
// worker then writes at once. Other threads may have no event loop: the worker times those.
void UserDefaults::scheduleWrite()
{
    const QCoreApplication* app = QCoreApplication::instance();
    if (!app || QThread::currentThread() != app->thread()) {
        m_worker->schedule(writeDelay);
        return;
    }
    {
        QMutexLocker lock(&m_pending->mutex);
        if (m_pending->waiting)
            return;
        m_pending->waiting = true;
    }
    Clock::shared().schedule(writeDelay, nullptr, [pending = m_pending] {
        QMutexLocker lock(&pending->mutex);
        pending->waiting = false;
        if (pending->worker)
            pending->worker->schedule(std::chrono::milliseconds(0));
    });
}

// The other process must read the change as soon as this returns: the file is replaced now, under
// the suite's lock and merged onto the newest file, and flushed to disk by the worker right after.
// The replacement is in the page cache at once, so a crash of either process loses nothing. A
// change the file could not take stays unsaved and goes in with the next change or flush. While
// another process holds the lock nothing waits here: the change stays pending (and is read back
// here) and the worker writes it once the lock is ours; nothing is ever written without it.
void UserDefaults::storeShared(const QString& key, const std::optional<QVariant>& value)
{
    bool written = false;
    bool failedNow = false;
    bool lockBusy = false;
    {
        QMutexLocker lock(&m_mutex);
        reloadIfChangedLocked();
        if (!differs(m_values, key, value) && m_unsaved.empty())
            return;
        const SuiteLock fileLock(m_path + QStringLiteral(".lock"), m_lockFd);
        lockBusy = !fileLock.held();
        if (!lockBusy) {
            reloadIfChangedLocked();
            if (!differs(m_values, key, value) && m_unsaved.empty())
                return;
        }
        apply(m_values, key, value);
        m_unsaved.insert_or_assign(key, value);
        if (!lockBusy) {
            QString error;
            written = writeSuiteLocked(&error);
            failedNow = noteWriteLocked(written, error);
        }
    }
    if (written || lockBusy)
        m_worker->schedule(std::chrono::milliseconds(0));
    if (failedNow)
        postWriteFailed();
}

bool UserDefaults::flush()
{
    {
        // Everything is written now; a later change waits anew (also when the clock that held
        // the wait was replaced, as tests do).
        QMutexLocker lock(&m_pending->mutex);
        m_pending->waiting = false;
    }
    {
        QMutexLocker lock(&m_mutex);
        if (m_savedChanges == m_changes && !m_writeFailed && m_unsaved.empty())
            return true;
    }
    m_worker->schedule(std::chrono::milliseconds(0));
    m_worker->flush();
    QMutexLocker lock(&m_mutex);
    return m_savedChanges == m_changes && !m_writeFailed && m_unsaved.empty();
}

QVariant UserDefaults::object(const QString& key) const
{
    QMutexLocker lock(&m_mutex);
    reloadIfChangedLocked();
    return m_values.value(key);
}

UserDefaults::Kind UserDefaults::kind(const QString& key) const
{
    return kindOf(object(key));
}

bool UserDefaults::contains(const QString& key) const
{
    return object(key).isValid();
}

QStringList UserDefaults::keys() const
{
    QMutexLocker lock(&m_mutex);
    reloadIfChangedLocked();
    return m_values.keys();
}

void UserDefaults::set(const QString& key, const QVariant& value)
{
    if (!value.isValid()) {
        remove(key);
        return;
    }
    bool ok = true;
    encode(value, &ok);
    if (!ok) {
        qCWarning(lcDefaults) << "Refused to store a value of unsupported type under" << key << value.metaType().name();
        return;
    }
    QVariant normalised = value;
    if (kindOf(value) == Kind::Integer)
        normalised = QVariant(value.toLongLong());
    else if (value.typeId() == QMetaType::Float)
        normalised = QVariant(value.toDouble());
    else if (value.typeId() == QMetaType::QStringList)
        normalised = QVariant(QVariantList(value.toList()));
    // An unchanged value is not written: launches re-store the same settings.
    store(key, normalised);
}

void UserDefaults::remove(const QString& key)
{
    store(key, std::nullopt);
}

void UserDefaults::synchronize()
{
    QMutexLocker lock(&m_mutex);
    reloadIfChangedLocked();
}

std::optional<QString> UserDefaults::string(const QString& key) const
{
    const QVariant v = object(key);
    if (kindOf(v) != Kind::String)
        return std::nullopt;
    return v.toString();
}

std::optional<qint64> UserDefaults::integer(const QString& key) const
{
    const QVariant v = object(key);
    if (kindOf(v) != Kind::Integer)
        return std::nullopt;
    return v.toLongLong();
}

std::optional<double> UserDefaults::number(const QString& key) const
{
    const QVariant v = object(key);
    const Kind k = kindOf(v);
    if (k != Kind::Double && k != Kind::Integer)
        return std::nullopt;
    return v.toDouble();
}

std::optional<bool> UserDefaults::boolean(const QString& key) const
{
    const QVariant v = object(key);
    if (kindOf(v) != Kind::Bool)
        return std::nullopt;
    return v.toBool();
}

std::optional<QByteArray> UserDefaults::data(const QString& key) const
{
    const QVariant v = object(key);
    if (kindOf(v) != Kind::Data)
        return std::nullopt;
    return v.toByteArray();
}

std::optional<QDateTime> UserDefaults::date(const QString& key) const
{
    const QVariant v = object(key);
    if (kindOf(v) != Kind::Date)
        return std::nullopt;
    return v.toDateTime();
}

std::optional<QVariantList> UserDefaults::array(const QString& key) const
{
    const QVariant v = object(key);
    if (kindOf(v) != Kind::Array)
        return std::nullopt;
    return v.toList();
}

std::optional<QVariantMap> UserDefaults::dictionary(const QString& key) const
{
    const QVariant v = object(key);
    if (kindOf(v) != Kind::Dictionary)
        return std::nullopt;
    return v.toMap();
}

bool UserDefaults::boolValue(const QString& key) const
{
    const QVariant v = object(key);
    switch (kindOf(v)) {
    case Kind::Bool:
        return v.toBool();
    case Kind::Integer:
        return v.toLongLong() != 0;
    case Kind::Double:
        return v.toDouble() != 0.0;
    case Kind::String: {
        const QString s = v.toString().trimmed().toLower();
        if (s == QLatin1String("true") || s == QLatin1String("yes"))
            return true;
        bool ok = false;
        const double n = s.toDouble(&ok);
        return ok && n != 0.0;
    }
    default:
        return false;
    }
}

qint64 UserDefaults::integerValue(const QString& key) const
{
    const QVariant v = object(key);
    switch (kindOf(v)) {
    case Kind::Integer:
    case Kind::Bool:
        return v.toLongLong();
    case Kind::Double:
        return static_cast<qint64>(v.toDouble());
    case Kind::String: {
        bool ok = false;
        const double n = v.toString().trimmed().toDouble(&ok);
        return ok ? static_cast<qint64>(n) : 0;
    }
    default:
        return 0;
    }
}

} // namespace platform
