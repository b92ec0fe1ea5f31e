#include <QtTest>

#include "platform/Clock.h"
#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"
#include "support/SmallFilesystem.h"
#include "support/TestHome.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>

#include <cstdio>
#include <optional>
#include <thread>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

using platform::UserDefaults;

namespace {

// Inode and modification time: an atomic save replaces the file, so any write changes the inode.
QString stampOf(const QString& path)
{
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return QStringLiteral("absent");
    return QStringLiteral("%1:%2.%3").arg(st.st_ino).arg(st.st_mtim.tv_sec).arg(st.st_mtim.tv_nsec);
}

mode_t modeOf(const QString& path)
{
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? (st.st_mode & 07777) : mode_t(-1);
}

constexpr char kChildArgument[] = "--write-as-other-process";

// The standard store and a suite in a folder on a small disk, each holding a = 1 written while
// there was room; both go before the disk does.
struct StoresOnDisk {
    explicit StoresOnDisk(const testbed::SmallFilesystem& disk)
        : folder("ORVEL_DEFAULTS_DIR", QFile::encodeName(disk.path()))
    {
        UserDefaults::resetForTesting();
        suite = UserDefaults::suite(QStringLiteral("group.full"));
        if (!suite)
            return;
        standard().set(QStringLiteral("a"), 1);
        suite->set(QStringLiteral("a"), 1);
        written = standard().flush() && suite->flush();
    }
    ~StoresOnDisk()
    {
        suite.reset();
        UserDefaults::resetForTesting();
    }

    static UserDefaults& standard() { return UserDefaults::standard(); }

    const testbed::ScopedEnv folder;
    std::shared_ptr<UserDefaults> suite;
    bool written = false;
};

} // namespace

class TestUserDefaults : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init()
    {
        m_home = std::make_unique<testbed::TestHome>();
        UserDefaults::resetForTesting();
    }
    void cleanup()
    {
        UserDefaults::resetForTesting();
        m_home.reset();
    }

    void keepsKindsApart_data()
    {
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<int>("kind");
        QTest::newRow("text") << QVariant(QStringLiteral("2")) << int(UserDefaults::Kind::String);
        QTest::newRow("int") << QVariant(2) << int(UserDefaults::Kind::Integer);
        QTest::newRow("big int") << QVariant(qint64(9007199254740993LL)) << int(UserDefaults::Kind::Integer);
        QTest::newRow("double") << QVariant(2.5) << int(UserDefaults::Kind::Double);
        QTest::newRow("bool") << QVariant(true) << int(UserDefaults::Kind::Bool);
        QTest::newRow("data") << QVariant(QByteArray("\x00\x01\xff", 3)) << int(UserDefaults::Kind::Data);
        QTest::newRow("date") << QVariant(QDateTime(QDate(2026, 3, 4), QTime(5, 6, 7, 890), Qt::UTC)) << int(UserDefaults::Kind::Date);
        QTest::newRow("array") << QVariant(QVariantList {1, QStringLiteral("a"), false}) << int(UserDefaults::Kind::Array);
        QTest::newRow("dict") << QVariant(QVariantMap {{QStringLiteral("k"), 1.5}, {QStringLiteral("n"), QVariantMap {{QStringLiteral("x"), true}}}})
                              << int(UserDefaults::Kind::Dictionary);
    }

    // A value read back after a restart has the kind and the value it was stored with.
    void keepsKindsApart()
    {
        QFETCH(QVariant, value);
        QFETCH(int, kind);
        UserDefaults::standard().set(QStringLiteral("key"), value);
        UserDefaults::resetForTesting(); // as after a restart: read from disk
        const QVariant back = UserDefaults::standard().object(QStringLiteral("key"));
        QCOMPARE(int(UserDefaults::kindOf(back)), kind);
        if (kind == int(UserDefaults::Kind::Integer))
            QCOMPARE(back.toLongLong(), value.toLongLong());
        else
            QCOMPARE(back, value);
    }

    void unchangedValueIsNotWritten_data() { keepsKindsApart_data(); }

    // Storing what is already there, in this run or after a restart, leaves the file alone.
    void unchangedValueIsNotWritten()
    {
        QFETCH(QVariant, value);
        const QString path = UserDefaults::standard().filePath();
        UserDefaults::standard().set(QStringLiteral("key"), value);
        QVERIFY(UserDefaults::standard().flush());
        const QString written = stampOf(path);
        QVERIFY(written != QLatin1String("absent"));
        UserDefaults::standard().set(QStringLiteral("key"), value);
        QVERIFY(UserDefaults::standard().flush());
        QCOMPARE(stampOf(path), written);
        UserDefaults::resetForTesting();
        UserDefaults::standard().set(QStringLiteral("key"), value);
        UserDefaults::standard().remove(QStringLiteral("absent"));
        QVERIFY(UserDefaults::standard().flush());
        QCOMPARE(stampOf(path), written);
    }

    // Nor does it take a suite's lock: the lock file is not even opened.
    void unchangedSuiteValueTakesNoLock()
    {
        auto suite = UserDefaults::suite(QStringLiteral("group.quiet"));
        QVERIFY(suite);
        {
            UserDefaults other(QStringLiteral("group.quiet"), suite->filePath(), true);
            other.set(QStringLiteral("status"), 1);
        }
        const QString lock = suite->filePath() + QStringLiteral(".lock");
        QVERIFY(QFile::remove(lock));
        suite->set(QStringLiteral("status"), 1);
        suite->remove(QStringLiteral("absent"));
        QVERIFY(!QFile::exists(lock));
        suite->set(QStringLiteral("status"), 2);
        QVERIFY(QFile::exists(lock));
        QCOMPARE(modeOf(lock), mode_t(0600));
    }

    void changedValueIsWritten_data()
    {
        QTest::addColumn<QVariant>("before");
        QTest::addColumn<QVariant>("after");
        QTest::newRow("int to double") << QVariant(1) << QVariant(1.0);
        QTest::newRow("int to bool") << QVariant(1) << QVariant(true);
        QTest::newRow("int to text") << QVariant(1) << QVariant(QStringLiteral("1"));
        QTest::newRow("other int") << QVariant(1) << QVariant(2);
        QTest::newRow("text case") << QVariant(QStringLiteral("a")) << QVariant(QStringLiteral("A"));
        QTest::newRow("date") << QVariant(QDateTime(QDate(2026, 3, 4), QTime(5, 6, 7, 890), Qt::UTC))
                              << QVariant(QDateTime(QDate(2026, 3, 4), QTime(5, 6, 7, 891), Qt::UTC));
        QTest::newRow("nested kind") << QVariant(QVariantList {1, 2}) << QVariant(QVariantList {1, 2.0});
        QTest::newRow("longer list") << QVariant(QVariantList {1}) << QVariant(QVariantList {1, 1});
        QTest::newRow("dict key") << QVariant(QVariantMap {{QStringLiteral("a"), 1}}) << QVariant(QVariantMap {{QStringLiteral("b"), 1}});
        QTest::newRow("dict value") << QVariant(QVariantMap {{QStringLiteral("a"), 1}}) << QVariant(QVariantMap {{QStringLiteral("a"), false}});
    }

    // A change of value or of kind alone still reaches the file.
    void changedValueIsWritten()
    {
        QFETCH(QVariant, before);
        QFETCH(QVariant, after);
        UserDefaults::standard().set(QStringLiteral("key"), before);
        QVERIFY(UserDefaults::standard().flush());
        const QString written = stampOf(UserDefaults::standard().filePath());
        UserDefaults::standard().set(QStringLiteral("key"), after);
        QVERIFY(UserDefaults::standard().flush());
        QVERIFY(stampOf(UserDefaults::standard().filePath()) != written);
        UserDefaults::resetForTesting();
        QVERIFY(UserDefaults::sameValue(UserDefaults::standard().object(QStringLiteral("key")), after));
    }

    void typedReadsRefuseOtherKinds()
    {
        UserDefaults& d = UserDefaults::standard();
        d.set(QStringLiteral("text"), QStringLiteral("2"));
        d.set(QStringLiteral("int"), 2);
        d.set(QStringLiteral("bool"), true);
        QVERIFY(!d.integer(QStringLiteral("text")));
        QCOMPARE(d.string(QStringLiteral("text")), QStringLiteral("2"));
        QCOMPARE(d.integer(QStringLiteral("int")), qint64(2));
        QVERIFY(!d.boolean(QStringLiteral("int")));
        QCOMPARE(d.number(QStringLiteral("int")), 2.0);
        QVERIFY(!d.integer(QStringLiteral("bool")));
        QVERIFY(!d.integer(QStringLiteral("missing")));
        // The loose readings of a preferences store.
        QVERIFY(d.boolValue(QStringLiteral("int")));
        QVERIFY(!d.boolValue(QStringLiteral("missing")));
        QCOMPARE(d.integerValue(QStringLiteral("text")), qint64(2));
    }

    void removeAndInvalidValue()
    {
        UserDefaults& d = UserDefaults::standard();
        d.set(QStringLiteral("a"), 1);
        d.set(QStringLiteral("a"), QVariant());
        QVERIFY(!d.contains(QStringLiteral("a")));
        d.set(QStringLiteral("b"), QVariant::fromValue(QPoint(1, 2))); // not a defaults kind: refused
        QVERIFY(!d.contains(QStringLiteral("b")));
    }

    void filesArePrivate_data()
    {
        QTest::addColumn<int>("mask");
        QTest::newRow("umask 0") << 0;
        QTest::newRow("umask 022") << 022;
    }

    // Files 0600 and folders 0700 whatever the umask; the folders of earlier versions (0755) are closed.
    void filesArePrivate()
    {
        QFETCH(int, mask);
        const mode_t old = ::umask(mode_t(mask));
        const auto restore = qScopeGuard([old] { ::umask(old); });
        QVERIFY(QDir().mkpath(UserDefaults::directory() + QStringLiteral("/standard")));
        for (const QString& folder : {UserDefaults::directory(), UserDefaults::directory() + QStringLiteral("/standard")})
            QVERIFY(QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadOther | QFile::ExeOther));
        UserDefaults::standard().set(QStringLiteral("a"), 1);
        QVERIFY(UserDefaults::standard().flush());
        auto suite = UserDefaults::suite(QStringLiteral("group.test"));
        QVERIFY(suite);
        suite->set(QStringLiteral("a"), 1);
        const QString dir = UserDefaults::directory();
        for (const QString& path : {dir, dir + QStringLiteral("/standard"), dir + QStringLiteral("/suites")})
            QCOMPARE(modeOf(path), mode_t(0700));
        for (const QString& path : {UserDefaults::standard().filePath(), suite->filePath(), suite->filePath() + QStringLiteral(".lock")})
            QCOMPARE(modeOf(path), mode_t(0600));
    }

    // A burst of changes is one write, a moment later and off the calling thread; every change
    // is on disk after a flush, and a store flushes when it goes.
    void changesAreCoalesced()
    {
        UserDefaults& d = UserDefaults::standard();
        const QString folder = QFileInfo(d.filePath()).absolutePath();
        const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        QVERIFY(watch >= 0);
        const auto closeWatch = qScopeGuard([watch] { ::close(watch); });
        QVERIFY(::inotify_add_watch(watch, QFile::encodeName(folder).constData(), IN_MOVED_TO) >= 0);
        for (int i = 0; i < 200; ++i)
            d.set(QStringLiteral("counter"), i);
        d.set(QStringLiteral("text"), QStringLiteral("last"));
        QVERIFY(d.flush());
        QVERIFY(d.flush()); // nothing left: no second write
        const int writes = renamesInto(watch, QFileInfo(d.filePath()).fileName());
        QVERIFY2(writes >= 1 && writes <= 2, qPrintable(QString::number(writes))); // two only if this thread stalled a whole delay
        d.set(QStringLiteral("text"), QStringLiteral("at the end"));
        UserDefaults::resetForTesting();
        QCOMPARE(UserDefaults::standard().integer(QStringLiteral("counter")), qint64(199));
        QCOMPARE(UserDefaults::standard().string(QStringLiteral("text")), QStringLiteral("at the end"));
    }

    // Changes made on the app's thread wait the write delay on the app's clock, all of them for one
    // write; changes from a thread without an event loop are written by the worker on its own.
    void writeWaitsForTheDelayOnTheAppClock()
    {
        platform::ScopedFakeClock time;
        UserDefaults& d = UserDefaults::standard();
        const QString folder = QFileInfo(d.filePath()).absolutePath();
        const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        QVERIFY(watch >= 0);
        const auto closeWatch = qScopeGuard([watch] { ::close(watch); });
        QVERIFY(::inotify_add_watch(watch, QFile::encodeName(folder).constData(), IN_MOVED_TO) >= 0);
        const QString name = QFileInfo(d.filePath()).fileName();
        const auto onDisk = [&] { return UserDefaults(QStringLiteral("check"), d.filePath(), false).integer(QStringLiteral("counter")); };

        for (int i = 0; i < 50; ++i) {
            d.set(QStringLiteral("counter"), i);
            time.clock.advance(std::chrono::milliseconds(1));
        }
        time.clock.advance(UserDefaults::writeDelay - std::chrono::milliseconds(51));
        QTest::qWait(int(2 * UserDefaults::writeDelay.count())); // real time alone writes nothing
        QCOMPARE(onDisk(), std::nullopt);
        QCOMPARE(renamesInto(watch, name), 0);
        time.clock.advance(std::chrono::milliseconds(1));
        QTRY_COMPARE(onDisk(), qint64(49));
        QCOMPARE(renamesInto(watch, name), 1);

        time.clock.advance(std::chrono::seconds(10));
        QCOMPARE(time.clock.pendingCount(), 0);
        std::thread([&] { d.set(QStringLiteral("counter"), 50); }).join();
        QTRY_COMPARE(onDisk(), qint64(50));
        QCOMPARE(time.clock.pendingCount(), 0);
    }

    // What a killed write left in the store's folder is gone when the store is first used.
    void interruptedWritesAreCleanedUp()
    {
        const QString folder = UserDefaults::directory() + QStringLiteral("/standard");
        QVERIFY(QDir().mkpath(folder));
        const QString left = folder + QStringLiteral("/.x.json.orvel-tmp-%1-aaaaaa").arg(deadPid());
        QFile file(left);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        UserDefaults::standard().set(QStringLiteral("a"), 1);
        QVERIFY(!QFile::exists(left));
    }

    // A full disk: the write fails and says so, the file keeps what it had, and the changes are
    // written once there is room again. A suite's file stays whole too.
    void fullDiskKeepsTheOldFile()
    {
        ORVEL_ON_SMALL_FILESYSTEM(disk, 256 * 1024);
        StoresOnDisk stores(disk);
        QVERIFY(stores.written);
        UserDefaults& d = stores.standard();
        const auto& suite = stores.suite;
        QVERIFY(disk.fill());

        const QByteArray big(64 * 1024, 'b');
        d.set(QStringLiteral("big"), big);
        QVERIFY(!d.flush());
        suite->set(QStringLiteral("big"), big);
        QVERIFY(!suite->flush());
        for (const QString& path : {d.filePath(), suite->filePath()}) {
            const UserDefaults onDisk(QStringLiteral("check"), path, false);
            QCOMPARE(onDisk.integer(QStringLiteral("a")), qint64(1));
            QVERIFY(!onDisk.contains(QStringLiteral("big")));
        }

        disk.release();
        QVERIFY(d.flush());
        const UserDefaults onDisk(QStringLiteral("check"), d.filePath(), false);
        QCOMPARE(onDisk.data(QStringLiteral("big")), big);
    }

    // A suite change that the full disk kept out of the file stays: read back here, kept on top of
    // what the other process writes meanwhile, tried again by a change or a flush, and written once
    // there is room. Each store posts its first failed write, once.
    void fullDiskKeepsASuiteChangeUntilWritten()
    {
        ORVEL_ON_SMALL_FILESYSTEM(disk, 256 * 1024);
        StoresOnDisk stores(disk);
        QVERIFY(stores.written);
        UserDefaults& d = stores.standard();
        const auto& suite = stores.suite;
        suite->set(QStringLiteral("alwaysOn"), false);
        QObject context;
        QList<const void*> failed;
        platform::NotificationCenter::defaultCenter().addObserver(
            UserDefaults::writeFailedNotification, &context, [&](const platform::Notification& n) { failed << n.object; },
            nullptr, platform::NotificationCenter::Delivery::Queued);
        auto onDisk = [&suite](const QString& key) {
            return UserDefaults(QStringLiteral("check"), suite->filePath(), false).object(key);
        };

        QVERIFY(disk.fill());
        suite->set(QStringLiteral("alwaysOn"), true);
        QCOMPARE(suite->boolean(QStringLiteral("alwaysOn")), true);
        QVERIFY(!suite->flush());
        d.set(QStringLiteral("a"), 2);
        QVERIFY(!d.flush());

        // The other process writes while this side's change is still out of the file.
        QVERIFY(disk.fill(16 * 1024));
        {
            UserDefaults other(suite->name(), suite->filePath(), true);
            QCOMPARE(other.boolean(QStringLiteral("alwaysOn")), false);
            other.set(QStringLiteral("theirs"), QStringLiteral("x"));
        }
        QCOMPARE(suite->string(QStringLiteral("theirs")), QStringLiteral("x"));
        QCOMPARE(suite->boolean(QStringLiteral("alwaysOn")), true);
        QTRY_COMPARE(failed.size(), 2);
        QCOMPARE(failed.count(suite.get()), 1);
        QCOMPARE(failed.count(&d), 1);

        // Set again while still full: tried again, and no second notice.
        QVERIFY(disk.fill());
        suite->set(QStringLiteral("alwaysOn"), true);
        QVERIFY(!suite->flush());
        QCoreApplication::processEvents();
        QCOMPARE(failed.size(), 2);
        QCOMPARE(onDisk(QStringLiteral("alwaysOn")), QVariant(false));

        disk.release();
        QVERIFY(suite->flush());
        QVERIFY(d.flush());
        QCOMPARE(onDisk(QStringLiteral("alwaysOn")), QVariant(true));
        QCOMPARE(onDisk(QStringLiteral("theirs")), QVariant(QStringLiteral("x")));
        QCOMPARE(UserDefaults(QStringLiteral("check"), d.filePath(), false).integer(QStringLiteral("a")), qint64(2));
    }

    // A link planted at a suite's lock file is replaced by a file of the store's own (its target left
    // alone), and writes still wait for the lock: also those of a store that opened the old file.
    void linkAtTheLockIsReplacedAndTheLockKept()
    {
        auto suite = UserDefaults::suite(QStringLiteral("group.locked"));
        QVERIFY(suite);
        suite->set(QStringLiteral("a"), 1);
        const QString lock = suite->filePath() + QStringLiteral(".lock");
        const QString target = m_home->path() + QStringLiteral("/elsewhere");
        QFile planted(target);
        QVERIFY(planted.open(QIODevice::WriteOnly));
        planted.write("kept");
        planted.close();
        QVERIFY(QFile::remove(lock));
        QVERIFY(QFile::link(target, lock));

        UserDefaults other(suite->name(), suite->filePath(), true);
        other.set(QStringLiteral("b"), 1);
        QVERIFY(!QFileInfo(lock).isSymLink());
        QVERIFY(QFileInfo(lock).isFile());
        QCOMPARE(modeOf(lock), mode_t(0600));
        QVERIFY(planted.open(QIODevice::ReadOnly));
        QCOMPARE(planted.readAll(), QByteArray("kept"));
        QCOMPARE(other.integer(QStringLiteral("a")), qint64(1));

        auto onDisk = [&suite](const QString& key) {
            return UserDefaults(QStringLiteral("check"), suite->filePath(), false).integer(key);
        };
        qint64 value = 10;
        for (UserDefaults* store : {&other, suite.get()}) {
            const int held = ::open(QFile::encodeName(lock).constData(), O_RDWR | O_CLOEXEC);
            QVERIFY(held >= 0);
            const auto closeHeld = qScopeGuard([held] { ::close(held); });
            QVERIFY(::flock(held, LOCK_EX) == 0);
            store->set(QStringLiteral("c"), value);
            const bool waited = onDisk(QStringLiteral("c")) != value;
            ::flock(held, LOCK_UN);
            QVERIFY2(waited, store == &other ? "the store that replaced the link" : "the store that had the old file open");
            QVERIFY(store->flush());
            QCOMPARE(onDisk(QStringLiteral("c")), value);
            ++value;
        }
    }

    // Another process holding a suite's lock, longer than the worker tries for it, holds up nothing
    // here: set() returns without waiting and this store reads its change back; the change is never
    // written without the lock, what the holder writes meanwhile is kept, and the change goes in by
    // itself once the lock is free.
    void aHeldLockKeepsTheChangePending()
    {
        auto suite = UserDefaults::suite(QStringLiteral("group.held"));
        QVERIFY(suite);
        suite->set(QStringLiteral("a"), 1);
        QVERIFY(suite->flush());
        auto onDisk = [&suite](const QString& key) {
            return UserDefaults(QStringLiteral("check"), suite->filePath(), false).object(key);
        };
        // The other process read the file and took the lock; it writes before it lets go.
        UserDefaults holder(QStringLiteral("holder"), suite->filePath(), false);
        const int held = ::open(QFile::encodeName(suite->filePath() + QStringLiteral(".lock")).constData(), O_RDWR | O_CLOEXEC);
        QVERIFY(held >= 0);
        const auto closeHeld = qScopeGuard([held] { ::close(held); });
        QVERIFY(::flock(held, LOCK_EX) == 0);

        suite->set(QStringLiteral("mine"), 2);
        QCOMPARE(suite->integer(QStringLiteral("mine")), qint64(2));
        QVERIFY(!suite->flush()); // one round of lockWait, then the change stays pending
        QVERIFY(!onDisk(QStringLiteral("mine")).isValid());
        holder.set(QStringLiteral("theirs"), 3);
        QVERIFY(holder.flush());
        QCOMPARE(suite->integer(QStringLiteral("theirs")), qint64(3));
        QCOMPARE(suite->integer(QStringLiteral("mine")), qint64(2));
        ::flock(held, LOCK_UN);

        QTRY_COMPARE_WITH_TIMEOUT(onDisk(QStringLiteral("mine")), QVariant(qint64(2)), 60000);
        QCOMPARE(onDisk(QStringLiteral("theirs")), QVariant(qint64(3)));
        QCOMPARE(onDisk(QStringLiteral("a")), QVariant(qint64(1)));
        QVERIFY(suite->flush());
    }

    void suiteNamesCannotEscapeTheFolder_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("parent") << QStringLiteral("../evil");
        QTest::newRow("absolute") << QStringLiteral("/tmp/evil");
        QTest::newRow("slash") << QStringLiteral("a/b");
        QTest::newRow("hidden") << QStringLiteral(".hidden");
        QTest::newRow("empty") << QString();
    }
    void suiteNamesCannotEscapeTheFolder()
    {
        QFETCH(QString, name);
        QVERIFY(!UserDefaults::suite(name));
    }

    void unusableFolderMeansNoSuite()
    {
        // A file where the folder should be: the suite cannot be opened.
        const QString dir = UserDefaults::directory();
        QDir().mkpath(dir);
        QFile blocker(dir + QStringLiteral("/suites"));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        QVERIFY(!UserDefaults::suite(QStringLiteral("group.blocked")));
    }

    void corruptFileIsMovedAsideNotLost()
    {
        const QString path = UserDefaults::standard().filePath();
        UserDefaults::resetForTesting();
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("{\"format\":\"orvel-defaults\",\"values\":{\"a\":");
        file.close();
        UserDefaults& d = UserDefaults::standard();
        QVERIFY(!d.contains(QStringLiteral("a")));
        QVERIFY(QFile::exists(path + QStringLiteral(".corrupt")));
        d.set(QStringLiteral("b"), 1);
        UserDefaults::resetForTesting();
        QCOMPARE(UserDefaults::standard().integer(QStringLiteral("b")), qint64(1));
    }

    void unreadableEntryIsDroppedAlone()
    {
        const QString path = UserDefaults::standard().filePath();
        UserDefaults::resetForTesting();
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(R"({"format":"orvel-defaults","version":1,"values":{
            "good":{"t":"int","v":"7"},"bad":{"t":"int","v":"seven"},"odd":{"t":"nope","v":1}}})");
        file.close();
        UserDefaults& d = UserDefaults::standard();
        QCOMPARE(d.integer(QStringLiteral("good")), qint64(7));
        QVERIFY(!d.contains(QStringLiteral("bad")));
        QVERIFY(!d.contains(QStringLiteral("odd")));
    }

    // The suite is shared with another process: writes of the other side become visible,
    // and a write here merges onto them rather than overwriting them.
    void suiteSeesAndMergesWritesOfAnotherProcess()
    {
        auto suite = UserDefaults::suite(QStringLiteral("group.shared"));
        QVERIFY(suite);
        suite->set(QStringLiteral("mine"), 1);
        QVERIFY(!suite->contains(QStringLiteral("theirs")));

        // Another process writes the file: simulate with a second store over the same path.
        UserDefaults other(QStringLiteral("group.shared"), suite->filePath(), true);
        QCOMPARE(other.integer(QStringLiteral("mine")), qint64(1));
        other.set(QStringLiteral("theirs"), QStringLiteral("x"));

        QCOMPARE(suite->string(QStringLiteral("theirs")), QStringLiteral("x"));
        suite->set(QStringLiteral("mine"), 2);
        UserDefaults reread(QStringLiteral("group.shared"), suite->filePath(), true);
        QCOMPARE(reread.integer(QStringLiteral("mine")), qint64(2));
        QCOMPARE(reread.string(QStringLiteral("theirs")), QStringLiteral("x"));

        // Equal to what this side last saw but not to what the other side wrote since: still written.
        other.set(QStringLiteral("mine"), 3);
        suite->set(QStringLiteral("mine"), 2);
        UserDefaults afterOther(QStringLiteral("group.shared"), suite->filePath(), true);
        QCOMPARE(afterOther.integer(QStringLiteral("mine")), qint64(2));
    }

    // The other process reads a suite change as soon as set() returns, without any flush (the
    // writer ends at once after it); a store's changes are flushed when the application quits.
    void otherProcessSeesSuiteChangesAtOnce()
    {
        auto suite = UserDefaults::suite(QStringLiteral("group.shared"));
        QVERIFY(suite);
        suite->set(QStringLiteral("mine"), 1);
        QProcess child;
        child.start(QCoreApplication::applicationFilePath(), {QString::fromLatin1(kChildArgument), QStringLiteral("group.shared")});
        QVERIFY(child.waitForFinished(testbed::kPatienceMs));
        QCOMPARE(child.readAllStandardOutput().trimmed(), QByteArray("mine=1"));
        QCOMPARE(child.exitCode(), 0);
        QCOMPARE(suite->string(QStringLiteral("theirs")), QStringLiteral("x"));
        UserDefaults::resetForTesting();
        const UserDefaults childStandard(QStringLiteral("check"), UserDefaults::standard().filePath(), false);
        QCOMPARE(childStandard.string(QStringLiteral("quit")), QStringLiteral("flushed"));
    }

private:
    static int renamesInto(int watch, const QString& name)
    {
        int count = 0;
        alignas(inotify_event) char buffer[64 * 1024];
        for (ssize_t length; (length = ::read(watch, buffer, sizeof buffer)) > 0;) {
            for (char* at = buffer; at < buffer + length;) {
                const auto* event = reinterpret_cast<const inotify_event*>(at);
                if (event->len && QFile::decodeName(event->name) == name)
                    ++count;
                at += sizeof(inotify_event) + event->len;
            }
        }
        return count;
    }

    static qint64 deadPid()
    {
        QProcess gone;
        gone.start(QStringLiteral("true"), {});
        gone.waitForStarted();
        const qint64 pid = gone.processId();
        gone.waitForFinished();
        return pid;
    }

    std::unique_ptr<testbed::TestHome> m_home;
};

// The other process of the cross-process test: reads the suite, writes to it and to its standard
// store, quits its application, and ends without running any destructor.
int childRun(int argc, char** argv)
{
    std::optional<QCoreApplication> app(std::in_place, argc, argv);
    auto suite = UserDefaults::suite(QString::fromLocal8Bit(argv[2]));
    if (!suite)
        return 2;
    std::printf("mine=%lld\n", suite->integer(QStringLiteral("mine")).value_or(-1));
    suite->set(QStringLiteral("theirs"), QStringLiteral("x"));
    UserDefaults::standard().set(QStringLiteral("quit"), QStringLiteral("flushed"));
    app.reset();
    std::fflush(stdout);
    ::_exit(0);
}

int main(int argc, char** argv)
{
    if (argc == 3 && qstrcmp(argv[1], kChildArgument) == 0)
        return childRun(argc, argv);
    QCoreApplication app(argc, argv);
    TestUserDefaults test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_userdefaults.moc"
