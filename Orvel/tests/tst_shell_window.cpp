// The main window's chrome: no system title bar, its own buttons, the application's scheme and
// the corner insets measured from the minimise button.
#include "main/MainWindow.h"
#include "main/WindowControls.h"
#include "support/KitThemes.h"

#include <QAccessible>
#include <QApplication>
#include <QPushButton>
#include <QDir>
#include <QMenuBar>
#include <QSignalSpy>
#include <QtTest>

#include <cmath>
#include <functional>
#include <limits>

using ui::CornerInsets;

class TestShellWindow : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void measuredInsets_data();
    void measuredInsets();
    void chromeFollowsTheAppScheme();
    void insetsArePublishedOnceMeasured();
    void windowButtonsForPointerAndAssistiveTechnology();
    void windowButtonsNeverTakeTheKeyboard();
};

void TestShellWindow::measuredInsets_data()
{
    QTest::addColumn<QRectF>("content");
    QTest::addColumn<QRectF>("button");
    QTest::addColumn<qreal>("top");
    QTest::newRow("buttons over the content") << QRectF(0, 0, 400, 700) << QRectF(30, 4, 20, 20) << 40.0;
    QTest::newRow("content below a bar") << QRectF(0, 28, 400, 700) << QRectF(30, 4, 20, 20) << 12.0;
    QTest::newRow("negative is 0") << QRectF(0, 60, 400, 700) << QRectF(30, 4, 20, 20) << 0.0;
    QTest::newRow("not a number is 0") << QRectF(0, 0, 400, 700)
                                       << QRectF(30, std::numeric_limits<qreal>::quiet_NaN(), 20, 20) << 0.0;
}

void TestShellWindow::measuredInsets()
{
    QFETCH(QRectF, content);
    QFETCH(QRectF, button);
    QFETCH(qreal, top);
    const CornerInsets insets = CornerInsets::measured(content, button);
    QCOMPARE(insets.top, top);
    QCOMPARE(insets.side, 16.0);
    QCOMPARE(CornerInsets(), (CornerInsets{7, 16}));
}

void TestShellWindow::chromeFollowsTheAppScheme()
{
    auto* scheme = new KitScheme(design::OrvelColorScheme::light);
    MacTheme theme{std::unique_ptr<design::ColorSchemeManagerProtocol>(scheme)};
    MainWindow window(theme);
    window.menuBar()->addMenu(QStringLiteral("Orvel"));
    QCursor::setPos(1000, 1000); // the pointer away from the window's buttons
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QVERIFY(window.windowFlags().testFlag(Qt::FramelessWindowHint));
    const QString renders = QCoreApplication::applicationDirPath() + QStringLiteral("/renders");
    QVERIFY(QDir().mkpath(renders));
    QVERIFY(window.grab().save(renders + QStringLiteral("/main-window-light.png")));
    QCOMPARE(window.centralWidget()->size(), MainWindow::kContentSize);
    QCOMPARE(window.palette().color(QPalette::Window), QColor(Qt::white));
    // The buttons stand over the room kept for them at the bar's leading corner.
    QWidget* room = window.menuBar()->cornerWidget(Qt::TopLeftCorner);
    QVERIFY(room);
    QTRY_COMPARE(window.windowControls()->geometry(), QRect(room->mapTo(&window, QPoint(0, 0)), room->size()));
    QTRY_VERIFY(window.windowControls()->isVisible());
    // The menus follow the buttons, never under them.
    const QRect menu = window.menuBar()->actionGeometry(window.menuBar()->actions().constFirst());
    QVERIFY2(menu.left() >= room->geometry().right(), qPrintable(QStringLiteral("the menu starts at %1, the buttons end at %2")
                                                                    .arg(menu.left()).arg(room->geometry().right())));

    // The scheme changes while the window is open: the background follows at once, in place.
    scheme->toggleScheme();
    QTRY_COMPARE(window.palette().color(QPalette::Window), QColor(11, 16, 48));
    QCOMPARE(window.palette().color(QPalette::WindowText), MacTheme::frost());
    window.windowControls()->closeButton()->setFocus(Qt::TabFocusReason);
    QVERIFY(window.grab().save(renders + QStringLiteral("/main-window-dark.png")));
    QVERIFY(window.isVisible());
    QVERIFY(window.windowFlags().testFlag(Qt::FramelessWindowHint));
    scheme->toggleScheme();
    QTRY_COMPARE(window.palette().color(QPalette::Window), QColor(Qt::white));
}

void TestShellWindow::insetsArePublishedOnceMeasured()
{
    auto* scheme = new KitScheme(design::OrvelColorScheme::light);
    MacTheme theme{std::unique_ptr<design::ColorSchemeManagerProtocol>(scheme)};
    MainWindow window(theme);
    QSignalSpy published(&window, &MainWindow::cornerInsetsChanged);
    window.show();
    // The first look has the defaults; the measurement follows on the event loop.
    QCOMPARE(window.cornerInsets(), CornerInsets());
    QVERIFY(published.isEmpty());
    QTRY_COMPARE(published.size(), 1);

    QWidget* minimize = window.windowControls()->minimizeButton();
    const qreal bottom = minimize->mapTo(&window, QPoint(0, minimize->height())).y();
    const qreal expected = std::max<qreal>(0, bottom - window.centralWidget()->geometry().top() + 16);
    QCOMPARE(window.cornerInsets(), (CornerInsets{expected, 16}));
    QCOMPARE(published.first().first().value<CornerInsets>(), window.cornerInsets());

    // Measuring again with nothing moved publishes nothing.
    scheme->toggleScheme();
    QTRY_COMPARE(window.palette().color(QPalette::Window), QColor(11, 16, 48));
    window.hide();
    window.show();
    QTest::qWait(50);
    QCOMPARE(published.size(), 1);
}

void TestShellWindow::windowButtonsForPointerAndAssistiveTechnology()
{
    MacTheme theme{std::make_unique<KitScheme>(design::OrvelColorScheme::light)};
    MainWindow window(theme);
    QSignalSpy closed(&window, &MainWindow::closed);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    WindowControls* controls = window.windowControls();
    for (QWidget* button : {static_cast<QWidget*>(controls->closeButton()), static_cast<QWidget*>(controls->minimizeButton())}) {
        QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(button);
        QVERIFY(accessible);
        QCOMPARE(accessible->role(), QAccessible::Button);
        QVERIFY(!accessible->text(QAccessible::Name).isEmpty());
        QVERIFY(accessible->actionInterface()->actionNames().contains(QAccessibleActionInterface::pressAction()));
    }
    // Walking down from the window, as a screen reader does, reaches both.
    const std::function<bool(QAccessibleInterface*, QObject*)> reaches = [&reaches](QAccessibleInterface* from, QObject* target) {
        if (from->object() == target)
            return true;
        for (int i = 0; i < from->childCount(); ++i)
            if (QAccessibleInterface* child = from->child(i); child && reaches(child, target))
                return true;
        return false;
    };
    QVERIFY(reaches(QAccessible::queryAccessibleInterface(&window), controls->closeButton()));
    QVERIFY(reaches(QAccessible::queryAccessibleInterface(&window), controls->minimizeButton()));
    // The one control that quits says so: the pages' own close buttons are named "Close".
    QCOMPARE(QAccessible::queryAccessibleInterface(controls->closeButton())->text(QAccessible::Name), QStringLiteral("Close Window"));
    QCOMPARE(QAccessible::queryAccessibleInterface(controls->minimizeButton())->text(QAccessible::Name), QStringLiteral("Minimize"));

    QAccessible::queryAccessibleInterface(controls->closeButton())->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    QCOMPARE(closed.size(), 1);
    QVERIFY(!window.isVisible());

    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QTest::mouseClick(controls->minimizeButton(), Qt::LeftButton);
    QTRY_VERIFY(window.isMinimized());
}

// Neither window button is a keyboard stop: the window activated, Tab, a click on the background
// and a focused control going away never put the focus on one, so Space and Return reach the
// page's control or nothing, and never close the window.
void TestShellWindow::windowButtonsNeverTakeTheKeyboard()
{
    MacTheme theme{std::make_unique<KitScheme>(design::OrvelColorScheme::light)};
    MainWindow window(theme);
    QSignalSpy closed(&window, &MainWindow::closed);
    auto* page = new QWidget;
    auto* first = new QPushButton(QStringLiteral("First"), page);
    auto* second = new QPushButton(QStringLiteral("Second"), page);
    second->move(0, 200);
    int presses = 0;
    connect(first, &QPushButton::clicked, [&presses] { ++presses; });
    window.setRootView(page);
    window.show();
    window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&window));

    WindowControls* controls = window.windowControls();
    const auto onWindowButton = [controls] {
        QWidget* focused = QApplication::focusWidget();
        return focused == controls->closeButton() || focused == controls->minimizeButton();
    };
    QVERIFY(!onWindowButton());
    for (int i = 0; i < 6; ++i) {
        QTest::keyClick(window.windowHandle(), Qt::Key_Tab);
        QVERIFY(!onWindowButton());
    }
    first->setFocus(Qt::TabFocusReason);
    QTest::keyClick(window.windowHandle(), Qt::Key_Space);
    QCOMPARE(presses, 1);

    // A click on the background, outside any control.
    QTest::mouseClick(window.windowHandle(), Qt::LeftButton, {}, QPoint(350, 300));
    QVERIFY(!onWindowButton());
    first->hide();
    QVERIFY(!onWindowButton());
    second->hide();
    QVERIFY(!onWindowButton());
    for (const Qt::Key key : {Qt::Key_Space, Qt::Key_Return})
        QTest::keyClick(window.windowHandle(), key);
    QCOMPARE(closed.size(), 0);
    QVERIFY(window.isVisible());

    // A pointer press leaves the focus where it was.
    QTest::mousePress(controls->minimizeButton(), Qt::LeftButton);
    QVERIFY(!onWindowButton());
    QTest::mouseRelease(controls->minimizeButton(), Qt::LeftButton);
}

QTEST_MAIN(TestShellWindow)
#include "tst_shell_window.moc"
