#include <QtTest>

#include "platform/AtomicFile.h"
#include "support/SmallFilesystem.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

using namespace platform;

namespace {

QByteArray contentsOf(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<absent>");
}

mode_t modeOf(const QString& path)
{
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? (st.st_mode & 07777) : mode_t(-1);
}

bool isLink(const QString& path)
{
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 && S_ISLNK(st.st_mode);
}

// Everything in the folder but the named files: what a write left behind.
QStringList leftovers(const QString& folder, const QStringList& expected)
{
    QStringList names = QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QString& name : expected)
        names.removeAll(name);
    return names;
}

class ScopedUmask {
public:
    explicit ScopedUmask(mode_t mask) : m_old(::umask(mask)) {}
    ~ScopedUmask() { ::umask(m_old); }

private:
    mode_t m_old;
};

} // namespace

class TestAtomicFile : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void modesWhateverTheUmask_data()
    {
        QTest::addColumn<int>("mask");
        QTest::newRow("umask 0") << 0;
        QTest::newRow("umask 022") << 022;
        QTest::newRow("umask 0277") << 0277;
    }

    // New files are 0600 and new folders 0700 whatever the umask, and a replaced file takes 0600
    // even when the old one was open to others.
    void modesWhateverTheUmask()
    {
        QFETCH(int, mask);
        QTemporaryDir dir;
        const ScopedUmask scopedMask {mode_t(mask)};
        const QString file = dir.filePath(QStringLiteral("a/b/settings.json"));
        QString error;
        QVERIFY2(writeFileAtomically(file, "one", &error), qPrintable(error));
        QCOMPARE(contentsOf(file), QByteArray("one"));
        QCOMPARE(modeOf(file), mode_t(0600));
        QCOMPARE(modeOf(dir.filePath(QStringLiteral("a"))), mode_t(0700));
        QCOMPARE(modeOf(dir.filePath(QStringLiteral("a/b"))), mode_t(0700));

        QVERIFY(QFile::setPermissions(file, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther | QFile::WriteOther));
        QVERIFY(writeFileAtomicallyUnflushed(file, "two", &error));
        QVERIFY(syncFile(file, &error));
        QCOMPARE(contentsOf(file), QByteArray("two"));
        QCOMPARE(modeOf(file), mode_t(0600));
        QCOMPARE(leftovers(dir.filePath(QStringLiteral("a/b")), {QStringLiteral("settings.json")}), QStringList());
    }

    // A link planted at the target is replaced by the new file; what it pointed to is untouched,
    // also when it points nowhere yet.
    void replacesALinkNeverItsTarget()
    {
        QTemporaryDir dir;
        const QString victim = dir.filePath(QStringLiteral("victim"));
        QVERIFY(writeFileAtomically(victim, "precious"));
        const QString target = dir.filePath(QStringLiteral("cache.json"));
        QVERIFY(QFile::link(victim, target));
        const QString dangling = dir.filePath(QStringLiteral("journal"));
        const QString nowhere = dir.filePath(QStringLiteral("not-yet"));
        QVERIFY(QFile::link(nowhere, dangling));

        QVERIFY(writeFileAtomically(target, "new"));
        QVERIFY(writeFileAtomically(dangling, "new"));

        QCOMPARE(contentsOf(victim), QByteArray("precious"));
        QVERIFY(!QFileInfo::exists(nowhere));
        QVERIFY(!isLink(target));
        QVERIFY(!isLink(dangling));
        QCOMPARE(contentsOf(target), QByteArray("new"));
        QCOMPARE(modeOf(target), mode_t(0600));
        QVERIFY(!syncFile(dir.filePath(QStringLiteral("link-to-victim"))));
        QVERIFY(QFile::link(victim, dir.filePath(QStringLiteral("link-to-victim"))));
        QVERIFY(!syncFile(dir.filePath(QStringLiteral("link-to-victim")))); // never flushes through a link
    }

    // A target that cannot be replaced fails with the reason and leaves nothing behind.
    void failureLeavesNothingBehind()
    {
        QTemporaryDir dir;
        const QString folderInTheWay = dir.filePath(QStringLiteral("settings.json"));
        QVERIFY(QDir().mkdir(folderInTheWay));
        QString error;
        QVERIFY(!writeFileAtomically(folderInTheWay, "x", &error));
        QVERIFY(error.contains(folderInTheWay));
        QCOMPARE(leftovers(dir.path(), {QStringLiteral("settings.json")}), QStringList());

        const QString fileInTheWay = dir.filePath(QStringLiteral("plain"));
        QVERIFY(writeFileAtomically(fileInTheWay, "x"));
        QVERIFY(!writeFileAtomically(fileInTheWay + QStringLiteral("/below.json"), "x", &error));
        QCOMPARE(contentsOf(fileInTheWay), QByteArray("x"));
    }

    void fullDisk_data()
    {
        QTest::addColumn<qint64>("room");
        QTest::newRow("no room") << qint64(0);
        QTest::newRow("room for a part") << qint64(16 * 1024);
    }

    // On a really full file system the write fails, says so, and the old file stays whole.
    void fullDisk()
    {
        QFETCH(qint64, room);
        ORVEL_ON_SMALL_FILESYSTEM(disk, 256 * 1024);
        const QString file = disk.path() + QStringLiteral("/settings.json");
        const QByteArray old(3000, 'o');
        QVERIFY(writeFileAtomically(file, old));
        QVERIFY(disk.fill(room));

        const QByteArray bigger(64 * 1024, 'n');
        QString error;
        QVERIFY(!writeFileAtomically(file, bigger, &error));
        QVERIFY2(error.contains(QLatin1String("No space left")), qPrintable(error));
        QCOMPARE(contentsOf(file), old);
        QVERIFY(!writeFileAtomicallyUnflushed(file, bigger, &error));
        QCOMPARE(contentsOf(file), old);
        QCOMPARE(leftovers(disk.path(), {QStringLiteral("settings.json"), QStringLiteral(".filler")}), QStringList());

        disk.release();
        QVERIFY(writeFileAtomically(file, bigger));
        QCOMPARE(contentsOf(file), bigger);
    }

    // The app closes its own folders (made 0755 by earlier versions), not their parents, and
    // leaves a folder link the user made alone.
    void privateDirectories()
    {
        QTemporaryDir dir;
        const QString parent = dir.filePath(QStringLiteral("config"));
        const QString own = parent + QStringLiteral("/orvel");
        QVERIFY(QDir().mkpath(own));
        const auto open = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup | QFile::ExeGroup
            | QFile::ReadOther | QFile::ExeOther;
        QVERIFY(QFile::setPermissions(parent, open));
        QVERIFY(QFile::setPermissions(own, open));
        QVERIFY(makePrivateDirectory(own));
        QCOMPARE(modeOf(own), mode_t(0700));
        QCOMPARE(modeOf(parent), mode_t(0755));

        const QString elsewhere = dir.filePath(QStringLiteral("elsewhere"));
        QVERIFY(QDir().mkdir(elsewhere));
        QVERIFY(QFile::setPermissions(elsewhere, open));
        const QString linked = dir.filePath(QStringLiteral("linked"));
        QVERIFY(QFile::link(elsewhere, linked));
        QVERIFY(makePrivateDirectory(linked));
        QCOMPARE(modeOf(elsewhere), mode_t(0755));

        QVERIFY(writeFileAtomically(dir.filePath(QStringLiteral("file")), "x"));
        QString error;
        QVERIFY(!makePrivateDirectory(dir.filePath(QStringLiteral("file")), &error));
        QVERIFY(!error.isEmpty());
    }

    // What a killed write left is removed at the next start; the files of writers that still run
    // are kept unless they are long abandoned, and other files are never touched.
    void removesInterruptedWrites()
    {
        QTemporaryDir dir;
        QProcess gone;
        gone.start(QStringLiteral("true"), {});
        QVERIFY(gone.waitForStarted());
        const qint64 deadPid = gone.processId();
        QVERIFY(gone.waitForFinished());
        const QString dead = QStringLiteral(".settings.json.orvel-tmp-%1-Ab12Cd").arg(deadPid);
        const QString ours = QStringLiteral(".settings.json.orvel-tmp-%1-Ab12Cd").arg(::getpid());
        const QString abandoned = QStringLiteral(".cache.json.orvel-tmp-%1-zz99ZZ").arg(::getpid());
        const QStringList kept {ours, QStringLiteral("settings.json"), QStringLiteral(".settings.json.orvel-tmp-x-Ab12Cd")};
        for (const QString& name : kept + QStringList {dead, abandoned})
            QVERIFY(writeFileAtomically(dir.filePath(name), "x"));
        const struct timeval old[2] = {{::time(nullptr) - 7200, 0}, {::time(nullptr) - 7200, 0}};
        QCOMPARE(::utimes(QFile::encodeName(dir.filePath(abandoned)).constData(), old), 0);

        QCOMPARE(removeInterruptedWrites(dir.path()), 2);
        QStringList left = QDir(dir.path()).entryList(QDir::Files | QDir::Hidden);
        left.sort();
        QStringList expected = kept;
        expected.sort();
        QCOMPARE(left, expected);
    }
};

QTEST_GUILESS_MAIN(TestAtomicFile)
#include "tst_atomicfile.moc"
