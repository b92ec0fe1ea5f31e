// The theme: following the scheme manager, relaying desktop changes, redrawing open views.
#include <MacTheme.h>

#include <support/TestHome.h>

#include <ColorSchemeManager.h>
#include <platform/UserDefaults.h>

#include <QApplication>
#include <QPainter>
#include <QSignalSpy>
#include <QWidget>
#include <QtTest>

using design::ColorSchemeManager;
using design::OrvelColorScheme;

namespace {

// A view that paints itself in the theme's row colour and counts its paints.
class SchemeView : public QWidget {
public:
    // Only a reference to the theme is kept, so the theme must outlive the view.
    explicit SchemeView(const MacTheme& theme, QWidget* parent = nullptr) : QWidget(parent), m_theme(theme) { }
    int paints = 0;

protected:
    // The colour is read from the theme at each paint and not cached, so a repaint alone is enough
    // to show a new scheme.
    void paintEvent(QPaintEvent*) override
    {
        ++paints;
        QPainter(this).fillRect(rect(), m_theme.scheme().rowFill());
    }

private:
    const MacTheme& m_theme;
};

QPalette darkPalette()
{
    QPalette palette;
    palette.setColor(QPalette::Window, QColor(20, 22, 30));
    palette.setColor(QPalette::WindowText, QColor(235, 235, 240));
    return palette;
}

} // namespace

class TestMacTheme : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    // Runs before each test and puts the process-wide state back to light, since the palette, the
    // defaults and the system scheme outlive a single test.
    void init();
    void cleanup();

    void startsWithTheManagersScheme();
    void followsToggles();
    void desktopChangeReachesFollowingTheme();
    void overrideIgnoresDesktopChange();
    void redrawsOpenViews();
    void followRunsNowAndOnChange();
    void palette();

private:
    std::unique_ptr<testbed::TestHome> m_home;
    std::shared_ptr<platform::UserDefaults> m_store;
    QPalette m_lightPalette;
};

void TestMacTheme::initTestCase()
{
    // Done before the first manager exists, so that the tests depend on the application palette
    // and not on the session bus of the machine running them.
    qunsetenv("DBUS_SESSION_BUS_ADDRESS");
    // QSignalSpy and queued connections can only carry argument types known to the meta-type
    // system.
    qRegisterMetaType<OrvelColorScheme>();
    // Taken before any test sets a palette; init() and cleanup() both restore this copy.
    m_lightPalette = QGuiApplication::palette();
}

void TestMacTheme::init()
{
    m_home = std::make_unique<testbed::TestHome>();
    platform::UserDefaults::resetForTesting();
    m_store = platform::UserDefaults::suite(QStringLiteral("test.theme"));
    QApplication::setPalette(m_lightPalette);
    // Palette events still pending are handled here, before the next line sets light, so that a
    // late one cannot overwrite it.
    QCoreApplication::processEvents();
    ColorSchemeManager::systemSchemeDidChange(OrvelColorScheme::light);
}

void TestMacTheme::cleanup()
{
    QApplication::setPalette(m_lightPalette);
    QCoreApplication::processEvents();
    // Teardown runs in the reverse order of init(): the store goes first and the test home it was
    // created under goes last.
    m_store.reset();
    platform::UserDefaults::resetForTesting();
    m_home.reset();
}

void TestMacTheme::startsWithTheManagersScheme()
{
    // The override is stored before the manager is built, because the scheme is checked straight
    // after construction with no turn of the event loop.
    m_store->set(ColorSchemeManager::kOverrideKey, QStringLiteral("dark"));
    MacTheme theme(std::make_unique<ColorSchemeManager>(m_store));
    QCOMPARE(int(theme.scheme()), int(OrvelColorScheme::dark));
    QVERIFY(theme.isDark());
}

void TestMacTheme::followsToggles()
{
    MacTheme theme(std::make_unique<ColorSchemeManager>(m_store));
    QSignalSpy spy(&theme, &MacTheme::schemeChanged);
    // With no override and a light system, the first toggle stores dark as the override; the
    // second brings the scheme back to light.
    theme.manager().toggleScheme();
    // Delivered in a later turn of the event loop, as the manager's values are.
    QCOMPARE(int(theme.scheme()), int(OrvelColorScheme::light));
    QTRY_COMPARE(spy.count(), 1);
    QCOMPARE(int(theme.scheme()), int(OrvelColorScheme::dark));
    QCOMPARE(theme.manager().override(), std::optional<OrvelColorScheme>(OrvelColorScheme::dark));
    theme.manager().toggleScheme();
    QTRY_COMPARE(spy.count(), 2);
    QCOMPARE(int(theme.scheme()), int(OrvelColorScheme::light));
}

void TestMacTheme::desktopChangeReachesFollowingTheme()
{
    MacTheme theme(std::make_unique<ColorSchemeManager>(m_store));
    // No portal: the application palette tells the desktop's preference.
    QApplication::setPalette(darkPalette());
    QTRY_COMPARE(int(theme.scheme()), int(OrvelColorScheme::dark));
    QCOMPARE(int(ColorSchemeManager::systemScheme()), int(OrvelColorScheme::dark));
    QApplication::setPalette(m_lightPalette);
    QTRY_COMPARE(int(theme.scheme()), int(OrvelColorScheme::light));
}

void TestMacTheme::overrideIgnoresDesktopChange()
{
    m_store->set(ColorSchemeManager::kOverrideKey, QStringLiteral("light"));
    MacTheme theme(std::make_unique<ColorSchemeManager>(m_store));
    QSignalSpy spy(&theme, &MacTheme::schemeChanged);
    QApplication::setPalette(darkPalette());
    // Waiting for the system scheme to turn dark proves that the change arrived; without it, the
    // zero count below could pass merely because nothing had happened yet.
    QTRY_COMPARE(int(ColorSchemeManager::systemScheme()), int(OrvelColorScheme::dark));
    // Gives a wrongly sent signal time to be delivered before the count is checked.
    QTest::qWait(20);
    QCOMPARE(spy.count(), 0);
    QCOMPARE(int(theme.scheme()), int(OrvelColorScheme::light));
}

void TestMacTheme::redrawsOpenViews()
{
    MacTheme theme(std::make_unique<ColorSchemeManager>(m_store));
    QWidget window;
    window.resize(120, 80);
    // The window owns the view, and the theme is declared before the window, so the view is
    // destroyed first and its reference stays valid.
    auto* view = new SchemeView(theme, &window);
    view->setGeometry(10, 10, 60, 40);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QTRY_VERIFY(view->paints > 0);
    // Showing the window may paint more than once, so the test compares with this count and not
    // with a fixed number.
    const int before = view->paints;
    theme.manager().toggleScheme();
    QTRY_VERIFY(view->paints > before);
    QCOMPARE(view->grab().toImage().pixelColor(5, 5), OrvelColorScheme(OrvelColorScheme::dark).rowFill());
}

void TestMacTheme::followRunsNowAndOnChange()
{
    MacTheme theme(std::make_unique<ColorSchemeManager>(m_store));
    QList<int> seen;
    auto context = std::make_unique<QObject>();
    // The callback runs once inside this call, so light is in the list before the event loop
    // turns; the toggle then adds dark as the second entry.
    theme.follow(context.get(), [&seen](OrvelColorScheme scheme) { seen.append(int(scheme)); });
    QCOMPARE(seen, QList<int>{int(OrvelColorScheme::light)});
    theme.manager().toggleScheme();
    QTRY_COMPARE(seen.size(), 2);
    QCOMPARE(seen.last(), int(OrvelColorScheme::dark));
    // Destroying the context ends the subscription. The theme itself still changes, and waiting
    // for it to reach light shows that the list stayed at two entries although a change was
    // delivered.
    context.reset();
    theme.manager().toggleScheme();
    QTRY_COMPARE(int(theme.scheme()), int(OrvelColorScheme::light));
    QCOMPARE(seen.size(), 2);
}

void TestMacTheme::palette()
{
    QCOMPARE(MacTheme::snow(), QColor(248, 252, 255));
    QCOMPARE(MacTheme::snow().alpha(), 255);
    QCOMPARE(MacTheme::mint(), QColor(169, 238, 192));
    QCOMPARE(MacTheme::periwinkle(), QColor(149, 185, 253));
    int count = 0;
// The palette macro applies its argument to each entry, so every colour becomes one increment and
// the sum is the number of entries. Adding or removing a colour means changing the expected 25.
#define ORVEL_COUNT(name, r, g, b) ++count;
    ORVEL_THEME_PALETTE(ORVEL_COUNT)
#undef ORVEL_COUNT
    QCOMPARE(count, 25);
}

QTEST_MAIN(TestMacTheme)
#include "tst_mactheme.moc"
