// The launch-at-login switch over a real autostart folder: what assistive technology sees, flips
// by pointer and keyboard, the entry re-read on every showing, and a refused write.
#include "menu/LaunchAtLoginToggle.h"

#include "support/KitThemes.h"
#include "support/ScopedEnv.h"

#include <QAccessible>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <unistd.h>

using platform::LoginItem;

namespace {

const QString kId = QStringLiteral("app.orvel.Orvel");

bool checkedFor(QWidget* widget)
{
    return QAccessible::queryAccessibleInterface(widget)->state().checked;
}

} // namespace

class TestLaunchAtLogin : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void flipsTheEntry();
    void rereadsTheEntryWhenShown();
    void refusedChangeSnapsBack();
};

void TestLaunchAtLogin::flipsTheEntry()
{
    QTemporaryDir config;
    testbed::ScopedEnv home("XDG_CONFIG_HOME", config.path().toUtf8());
    KitThemes themes;
    const LoginItem item(kId, QStringLiteral("/opt/orvel/Orvel"));
    LaunchAtLoginToggle toggle(themes.light, item);
    toggle.show();
    QVERIFY(QTest::qWaitForWindowExposed(&toggle));

    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(&toggle);
    QCOMPARE(accessible->role(), QAccessible::CheckBox);
    QCOMPARE(accessible->text(QAccessible::Name), QStringLiteral("Launch at Login"));
    QVERIFY(accessible->state().checkable);
    QVERIFY(!checkedFor(&toggle));

    QTest::mouseClick(&toggle, Qt::LeftButton, {}, QPoint(19, 11));
    QVERIFY(toggle.isChecked());
    QVERIFY(checkedFor(&toggle));
    QCOMPARE(item.status(), LoginItem::Status::enabled);
    QVERIFY(QFile(item.entryPath()).open(QIODevice::ReadOnly));

    // From the keyboard: Tab focus, then Space.
    toggle.setFocus(Qt::TabFocusReason);
    QTest::keyClick(&toggle, Qt::Key_Space);
    QVERIFY(!toggle.isChecked());
    QVERIFY(!QFile::exists(item.entryPath()));
}

void TestLaunchAtLogin::rereadsTheEntryWhenShown()
{
    QTemporaryDir config;
    testbed::ScopedEnv home("XDG_CONFIG_HOME", config.path().toUtf8());
    KitThemes themes;
    const LoginItem item(kId, QStringLiteral("/opt/orvel/Orvel"));
    QVERIFY(item.registerItem());
    LaunchAtLoginToggle toggle(themes.dark, item);
    QVERIFY(toggle.isChecked()); // read when built

    toggle.show();
    QVERIFY(QFile::remove(item.entryPath())); // removed by hand while shown
    QVERIFY(toggle.isChecked());
    toggle.hide();
    toggle.show();
    QVERIFY(!toggle.isChecked());

    QVERIFY(item.registerItem()); // and made again elsewhere
    toggle.hide();
    toggle.show();
    QVERIFY(toggle.isChecked());
}

void TestLaunchAtLogin::refusedChangeSnapsBack()
{
    QTemporaryDir config;
    const QString blocker = config.filePath(QStringLiteral("config"));
    QFile file(blocker);
    QVERIFY(file.open(QIODevice::WriteOnly) && file.write("a file, not a folder") > 0);
    file.close();
    testbed::ScopedEnv home("XDG_CONFIG_HOME", blocker.toUtf8());
    KitThemes themes;
    LaunchAtLoginToggle toggle(themes.light, LoginItem(kId, QStringLiteral("/opt/orvel/Orvel")));
    toggle.show();
    QVERIFY(QTest::qWaitForWindowExposed(&toggle));

    QTest::ignoreMessage(QtCriticalMsg, QRegularExpression(QStringLiteral("^Launch at login register failed: .+")));
    QTest::mouseClick(&toggle, Qt::LeftButton, {}, QPoint(19, 11));
    QVERIFY(!toggle.isChecked());
    QVERIFY(!checkedFor(&toggle));

    if (::geteuid() != 0) {
        // A folder the user may not change: switching off is refused and the switch stays on.
        testbed::ScopedEnv other("XDG_CONFIG_HOME", config.path().toUtf8());
        const LoginItem item(kId, QStringLiteral("/opt/orvel/Orvel"));
        QVERIFY(item.registerItem());
        LaunchAtLoginToggle on(themes.light, item);
        on.show();
        QVERIFY(QTest::qWaitForWindowExposed(&on));
        QVERIFY(QFile::setPermissions(LoginItem::autostartFolder(), QFile::ReadOwner | QFile::ExeOwner));
        QTest::ignoreMessage(QtCriticalMsg, QRegularExpression(QStringLiteral("^Launch at login unregister failed: .+")));
        QTest::mouseClick(&on, Qt::LeftButton, {}, QPoint(19, 11));
        QVERIFY(on.isChecked());
        QVERIFY(QFile::setPermissions(LoginItem::autostartFolder(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    }
}

QTEST_MAIN(TestLaunchAtLogin)
#include "tst_launch_at_login.moc"
