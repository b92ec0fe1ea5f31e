// The login item as an XDG autostart entry: where it lives, what it says, how it is read back,
// and a refused write.
#include "platform/LoginItem.h"

#include "support/ScopedEnv.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>
#include <unistd.h>

using platform::LoginItem;
using Status = LoginItem::Status;

namespace {

const QString kId = QStringLiteral("app.orvel.Orvel");

QByteArray read(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool write(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

} // namespace

class TestLoginItem : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void autostartFolder();
    void execArgument_data();
    void execArgument();
    void runningProgramPrefersTheAppImage();
    void registerWritesThePrivateEntry();
    void statusReadsTheFileEachTime();
    void refusedWriteIsReported();
};

void TestLoginItem::autostartFolder()
{
    {
        testbed::ScopedEnv config("XDG_CONFIG_HOME", "/tmp/some/config");
        QCOMPARE(LoginItem::autostartFolder(), QStringLiteral("/tmp/some/config/autostart"));
        QCOMPARE(LoginItem(kId, QStringLiteral("/x")).entryPath(), QStringLiteral("/tmp/some/config/autostart/app.orvel.Orvel.desktop"));
    }
    for (const QByteArray& unusable : {QByteArray(), QByteArray(""), QByteArray("relative/config")}) {
        testbed::ScopedEnv config("XDG_CONFIG_HOME", unusable);
        QCOMPARE(LoginItem::autostartFolder(), QDir::homePath() + QStringLiteral("/.config/autostart"));
    }
}

void TestLoginItem::execArgument_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<QString>("exec"); // as written into the file; empty: refused
    QTest::newRow("plain") << "/opt/orvel/Orvel" << R"("/opt/orvel/Orvel")";
    QTest::newRow("spaces") << "/home/ann/My Apps/Orvel.AppImage" << R"("/home/ann/My Apps/Orvel.AppImage")";
    QTest::newRow("shell characters") << "/a/$HOME`id`;&|<>*?#()~'" << R"("/a/\\$HOME\\`id\\`;&|<>*?#()~'")";
    QTest::newRow("double quote") << "/a/b\"c" << R"("/a/b\\"c")";
    QTest::newRow("backslash") << "/a/b\\c" << R"("/a/b\\\\c")";
    QTest::newRow("percent") << "/a/100%/%f" << R"("/a/100%%/%%f")";
    QTest::newRow("line break") << "/a/b\nc" << R"("/a/b\nc")";
    QTest::newRow("other control") << QStringLiteral("/a/b") + QChar(0x1b) << "";
    QTest::newRow("unicode") << "/home/zoë/Orvel" << "\"/home/zoë/Orvel\"";
}

void TestLoginItem::execArgument()
{
    QFETCH(QString, program);
    QFETCH(QString, exec);
    QCOMPARE(LoginItem::execArgument(program), exec);
}

void TestLoginItem::runningProgramPrefersTheAppImage()
{
    QTemporaryDir dir;
    const QString image = dir.filePath(QStringLiteral("Orvel x86_64.AppImage"));
    QVERIFY(write(image, "image"));
    {
        testbed::ScopedEnv appImage("APPIMAGE", image.toUtf8());
        QCOMPARE(LoginItem::runningProgram(), image);
    }
    // Not set, relative, or not a file: the running executable.
    for (const QByteArray& value : {QByteArray(), QByteArray("Orvel.AppImage"), dir.filePath(QStringLiteral("gone")).toUtf8(),
                                    dir.path().toUtf8()}) {
        testbed::ScopedEnv appImage("APPIMAGE", value);
        QCOMPARE(LoginItem::runningProgram(), QCoreApplication::applicationFilePath());
    }
}

void TestLoginItem::registerWritesThePrivateEntry()
{
    QTemporaryDir config;
    testbed::ScopedEnv home("XDG_CONFIG_HOME", config.path().toUtf8());
    const LoginItem item(kId, QStringLiteral("/opt/My Orvel/Orvel.AppImage"));
    QCOMPARE(item.status(), Status::notRegistered);
    QVERIFY(item.unregisterItem()); // nothing there: fine

    QString error;
    QVERIFY2(item.registerItem(&error), qPrintable(error));
    QCOMPARE(item.status(), Status::enabled);
    QCOMPARE(read(item.entryPath()), QByteArray("[Desktop Entry]\n"
                                                "Type=Application\n"
                                                "Version=1.0\n"
                                                "Name=Orvel\n"
                                                "Icon=app.orvel.Orvel\n"
                                                "Exec=\"/opt/My Orvel/Orvel.AppImage\"\n"
                                                "Terminal=false\n"
                                                "X-GNOME-Autostart-enabled=true\n"));
    struct stat info {};
    QCOMPARE(::lstat(QFile::encodeName(item.entryPath()).constData(), &info), 0);
    QCOMPARE(info.st_mode & 0777, mode_t(0600));
    QVERIFY(S_ISREG(info.st_mode));
    QCOMPARE(::stat(QFile::encodeName(LoginItem::autostartFolder()).constData(), &info), 0);
    QCOMPARE(info.st_mode & 0777, mode_t(0700)); // created by us

    // Registering again rewrites the entry; switching off removes it.
    QVERIFY(item.registerItem());
    QVERIFY(item.unregisterItem());
    QVERIFY(!QFile::exists(item.entryPath()));
    QCOMPARE(item.status(), Status::notRegistered);

    // A program that no entry can name is refused before anything is written.
    QVERIFY(!LoginItem(kId, QStringLiteral("/a/\x01")).registerItem(&error));
    QVERIFY(!error.isEmpty());
    QVERIFY(!QFile::exists(item.entryPath()));
}

void TestLoginItem::statusReadsTheFileEachTime()
{
    QTemporaryDir config;
    testbed::ScopedEnv home("XDG_CONFIG_HOME", config.path().toUtf8());
    const LoginItem item(kId, QStringLiteral("/opt/orvel/Orvel"));
    QVERIFY(item.registerItem());
    QCOMPARE(item.status(), Status::enabled);
    // Removed by hand.
    QVERIFY(QFile::remove(item.entryPath()));
    QCOMPARE(item.status(), Status::notRegistered);
    // Switched off by the desktop's settings, in its own group only.
    const QByteArray entry = item.entryContents();
    QVERIFY(write(item.entryPath(), entry + "Hidden=true\n"));
    QCOMPARE(item.status(), Status::notRegistered);
    QVERIFY(write(item.entryPath(), QByteArray(entry).replace("X-GNOME-Autostart-enabled=true", "X-GNOME-Autostart-enabled=false")));
    QCOMPARE(item.status(), Status::notRegistered);
    QVERIFY(write(item.entryPath(), entry + "[Desktop Action Other]\nHidden=true\n"));
    QCOMPARE(item.status(), Status::enabled);

    // A link in the entry's place is replaced, never written through, and removing it removes the link.
    QTemporaryDir elsewhere;
    const QString target = elsewhere.filePath(QStringLiteral("target"));
    QVERIFY(write(target, "keep"));
    QVERIFY(QFile::remove(item.entryPath()));
    QVERIFY(QFile::link(target, item.entryPath()));
    QVERIFY(item.registerItem());
    QCOMPARE(read(target), QByteArray("keep"));
    QVERIFY(!QFileInfo(item.entryPath()).isSymLink());
    QVERIFY(QFile::remove(item.entryPath()));
    QVERIFY(QFile::link(target, item.entryPath()));
    QVERIFY(item.unregisterItem());
    QVERIFY(!QFileInfo(item.entryPath()).isSymLink() && !QFileInfo::exists(item.entryPath()));
    QCOMPARE(read(target), QByteArray("keep"));
}

void TestLoginItem::refusedWriteIsReported()
{
    QTemporaryDir config;
    // As root a read-only folder does not stop a write; a folder path that runs through a file does.
    const QString blocker = config.filePath(QStringLiteral("config"));
    QVERIFY(write(blocker, "a file, not a folder"));
    testbed::ScopedEnv home("XDG_CONFIG_HOME", blocker.toUtf8());
    const LoginItem item(kId, QStringLiteral("/opt/orvel/Orvel"));
    QString error;
    QVERIFY(!item.registerItem(&error));
    QVERIFY(!error.isEmpty());
    QCOMPARE(item.status(), Status::notRegistered);

    if (::geteuid() != 0) {
        // A folder the user may not change: the entry cannot be written, nor removed.
        testbed::ScopedEnv other("XDG_CONFIG_HOME", config.path().toUtf8());
        QVERIFY(item.registerItem());
        QVERIFY(QFile::setPermissions(LoginItem::autostartFolder(), QFile::ReadOwner | QFile::ExeOwner));
        QVERIFY(!item.unregisterItem(&error));
        QVERIFY(!error.isEmpty());
        QCOMPARE(item.status(), Status::enabled);
        QVERIFY(QFile::setPermissions(LoginItem::autostartFolder(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    }
}

QTEST_GUILESS_MAIN(TestLoginItem)
#include "tst_loginitem.moc"
