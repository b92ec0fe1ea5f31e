#include <QtTest>

#include "platform/UserDefaults.h"
#include "support/TestHome.h"

#include <QFile>
#include <QProcess>

#include <sys/stat.h>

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
        const QString written = stampOf(path);
        QVERIFY(written != QLatin1String("absent"));
        UserDefaults::standard().set(QStringLiteral("key"), value);
        QCOMPARE(stampOf(path), written);
        UserDefaults::resetForTesting();
        UserDefaults::standard().set(QStringLiteral("key"), value);
        UserDefaults::standard().remove(QStringLiteral("absent"));
        QCOMPARE(stampOf(path), written);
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
        const QString written = stampOf(UserDefaults::standard().filePath());
        UserDefaults::standard().set(QStringLiteral("key"), after);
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

    void filesArePrivate()
    {
        UserDefaults::standard().set(QStringLiteral("a"), 1);
        auto suite = UserDefaults::suite(QStringLiteral("group.test"));
        QVERIFY(suite);
        suite->set(QStringLiteral("a"), 1);
        for (const QString& path : {UserDefaults::standard().filePath(), suite->filePath()}) {
            const auto perms = QFile::permissions(path);
            QVERIFY2(!(perms & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup | QFile::WriteOther)), qPrintable(path));
        }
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

private:
    std::unique_ptr<testbed::TestHome> m_home;
};

QTEST_GUILESS_MAIN(TestUserDefaults)
#include "tst_userdefaults.moc"
