// Reading the desktop's appearance and motion settings from the settings portal.
#include <ColorSchemeManager.h>
#include <DesktopSettings.h>

#include "support/FakePortal.h"

#include <support/TestHome.h>

#include <QLocalServer>
#include <QSignalSpy>
#include <QtTest>

using design::DesktopSettings;

namespace {
// The portal looks settings up by namespace and key, so the pairs fed to the fake portal must
// match what DesktopSettings reads. Appearance and animation settings live in two separate
// namespaces.
const QString kAppearance = QStringLiteral("org.freedesktop.appearance");
const QString kScheme = QStringLiteral("color-scheme");
const QString kGnome = QStringLiteral("org.gnome.desktop.interface");
const QString kAnimations = QStringLiteral("enable-animations");
}

// A private bus with the fake portal on it; the test is skipped where dbus-daemon is missing.
#define START_PORTAL(bus)                                                                          \
    FakePortal bus;                                                                                \
    if (!bus.busRunning())                                                                         \
        QSKIP("dbus-daemon is not available");                                                     \
    QVERIFY(bus.startPortal())

// Values set before a DesktopSettings is built test its first read; values set afterwards test the
// change signals.
class TestDesktopSettings : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void busAddressNeverAutolaunches();
    void unreachableBusMeansNoPortal();
    void busWithoutPortal();
    void colorSchemePreference_data();
    void colorSchemePreference();
    void changesAreFollowed();
    void reduceMotion();
    void stuckPortalDoesNotHang();
    void systemSettingUsesSharedPortal();
};

void TestDesktopSettings::busAddressNeverAutolaunches()
{
    testbed::TestHome home;
    // With an autolaunch address the D-Bus library may start a bus of its own, so it has to come
    // back as no address at all.
    qputenv("DBUS_SESSION_BUS_ADDRESS", "autolaunch:");
    QCOMPARE(DesktopSettings::sessionBusAddress(), QString());
    qunsetenv("DBUS_SESSION_BUS_ADDRESS");
    // No socket in the runtime folder: no bus.
    QCOMPARE(DesktopSettings::sessionBusAddress(), QString());
    QLocalServer socket;
    // Listening creates the socket file, which is what turns the runtime folder into a usable
    // fallback address.
    QVERIFY(socket.listen(home.runtimeDir() + QStringLiteral("/bus")));
    QCOMPARE(DesktopSettings::sessionBusAddress(), QStringLiteral("unix:path=") + home.runtimeDir() + QStringLiteral("/bus"));
    // The socket is still listening here, so this shows that the variable wins over the fallback.
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/elsewhere");
    QCOMPARE(DesktopSettings::sessionBusAddress(), QStringLiteral("unix:path=/elsewhere"));
    qunsetenv("DBUS_SESSION_BUS_ADDRESS");
}

void TestDesktopSettings::unreachableBusMeansNoPortal()
{
    // No address and an address nobody listens on must end the same way. prefersDark() is an
    // optional: the negated checks mean "no preference known", not "light".
    for (const QString& address : {QString(), QStringLiteral("unix:path=/nonexistent/orvel-bus")}) {
        DesktopSettings settings(address);
        QVERIFY(!settings.hasPortal());
        QVERIFY(!settings.prefersDark());
        QVERIFY(!settings.reduceMotion());
    }
}

void TestDesktopSettings::busWithoutPortal()
{
    FakePortal bus;
    if (!bus.busRunning())
        QSKIP("dbus-daemon is not available");
    // The bus answers but no portal is on it, which is why START_PORTAL is not used here.
    DesktopSettings settings(bus.address());
    QVERIFY(!settings.hasPortal());
    QVERIFY(!settings.prefersDark());
}

void TestDesktopSettings::colorSchemePreference_data()
{
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<int>("expected"); // -1 none, 0 light, 1 dark
    QTest::newRow("prefer dark") << QVariant::fromValue(uint(1)) << 1;
    QTest::newRow("prefer light") << QVariant::fromValue(uint(2)) << 0;
    QTest::newRow("no preference") << QVariant::fromValue(uint(0)) << -1;
    QTest::newRow("unknown value") << QVariant::fromValue(uint(7)) << -1;
    // A string must not be converted to a number or matched by its text; it counts as no
    // preference.
    QTest::newRow("wrong type") << QVariant(QStringLiteral("dark")) << -1;
}

void TestDesktopSettings::colorSchemePreference()
{
    QFETCH(QVariant, value);
    QFETCH(int, expected);
    START_PORTAL(bus);
    bus.set(kAppearance, kScheme, value, false);
    DesktopSettings settings(bus.address());
    QVERIFY(settings.hasPortal());
    // Presence is checked first, because reading an empty optional is undefined; the value is
    // compared only for rows that expect one.
    QCOMPARE(settings.prefersDark().has_value(), expected >= 0);
    if (expected >= 0)
        QCOMPARE(*settings.prefersDark(), expected == 1);
}

void TestDesktopSettings::changesAreFollowed()
{
    START_PORTAL(bus);
    bus.set(kAppearance, kScheme, QVariant::fromValue(uint(2)), false);
    DesktopSettings settings(bus.address());
    QSignalSpy spy(&settings, &DesktopSettings::colorSchemeChanged);
    // Going from light (2) to dark (1) is a real change. It arrives through the event loop, hence
    // the waiting comparison.
    bus.set(kAppearance, kScheme, QVariant::fromValue(uint(1)), true);
    QTRY_COMPARE(spy.count(), 1);
    QCOMPARE(settings.prefersDark(), std::optional<bool>(true));
    // Other keys of the namespace are not appearance changes.
    bus.set(kAppearance, QStringLiteral("accent-color"), QVariant(1.0), true);
    bus.set(kAppearance, kScheme, QVariant::fromValue(uint(0)), true);
    // A signal for the accent colour would have been counted too, giving three or ending the wait
    // while the preference is still dark.
    QTRY_COMPARE(spy.count(), 2);
    QVERIFY(!settings.prefersDark());
}

void TestDesktopSettings::reduceMotion()
{
    START_PORTAL(bus);
    // The two settings are opposites: animations off means reduce motion on.
    bus.set(kGnome, kAnimations, QVariant(false), false);
    DesktopSettings settings(bus.address());
    QVERIFY(settings.reduceMotion());
    QSignalSpy spy(&settings, &DesktopSettings::reduceMotionChanged);
    bus.set(kGnome, kAnimations, QVariant(true), true);
    QTRY_COMPARE(spy.count(), 1);
    QCOMPARE(spy.at(0).at(0).toBool(), false);
    // The app's own choice wins over the desktop and is announced once.
    settings.setReduceMotionOverride(true);
    // Setting the override emits at once, so no waiting is needed.
    QCOMPARE(spy.count(), 2);
    QVERIFY(settings.reduceMotion());
    QSignalSpy scheme(&settings, &DesktopSettings::colorSchemeChanged);
    bus.set(kGnome, kAnimations, QVariant(false), true);
    // The portal's signals arrive in order: once a later change is seen, so is this one.
    bus.set(kAppearance, kScheme, QVariant::fromValue(uint(1)), true);
    QTRY_COMPARE(scheme.count(), 1);
    // The override already holds the result at true, so the desktop's change must not be
    // announced.
    QCOMPARE(spy.count(), 2);
    settings.setReduceMotionOverride(std::nullopt);
    // The value received under the override was kept: animations are off, so the result stays true
    // and nothing is emitted.
    QVERIFY(settings.reduceMotion());
    QCOMPARE(spy.count(), 2);
}

void TestDesktopSettings::stuckPortalDoesNotHang()
{
    START_PORTAL(bus);
    bus.set(kAppearance, kScheme, QVariant::fromValue(uint(1)), false);
    bus.setStuck(true);
    DesktopSettings settings(bus.address());
    // The stored value would read as dark, so an empty preference shows it was not obtained;
    // getting this far shows that the constructor returned.
    QVERIFY(!settings.prefersDark());
}

void TestDesktopSettings::systemSettingUsesSharedPortal()
{
    START_PORTAL(bus);
    bus.set(kAppearance, kScheme, QVariant::fromValue(uint(1)), false);
    // Set before anything in this program touches the shared settings, which are to find the fake
    // portal through this variable.
    qputenv("DBUS_SESSION_BUS_ADDRESS", bus.address().toUtf8());
    QVERIFY(design::ColorSchemeManager::systemSettingIsDark());
    QCOMPARE(int(design::ColorSchemeManager::systemScheme()), int(design::OrvelColorScheme::dark));
    // Without a preference the application palette decides: the offscreen palette is light.
    bus.set(kAppearance, kScheme, QVariant::fromValue(uint(0)), true);
    // Until the change has arrived the old dark preference still answers, and the palette would
    // not be consulted.
    QTRY_VERIFY(!DesktopSettings::shared().prefersDark());
    QVERIFY(!design::ColorSchemeManager::systemSettingIsDark());
    QPalette dark;
    dark.setColor(QPalette::Window, QColor(20, 20, 30));
    dark.setColor(QPalette::WindowText, QColor(240, 240, 240));
    QGuiApplication::setPalette(dark);
    // The portal still has no preference and only the palette changed, so the new answer comes
    // from the palette.
    QVERIFY(design::ColorSchemeManager::systemSettingIsDark());
}

QTEST_MAIN(TestDesktopSettings)
#include "tst_desktopsettings.moc"
