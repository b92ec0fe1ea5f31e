#include "shell/DeferredIconStyle.h"

#include <QApplication>
#include <QFile>
#include <QMainWindow>
#include <QMenuBar>
#include <QtTest>

// The program's widget style keeps the image-format plugins out of the start: a main window with
// its menu bar loads none of them, and the icons are the desktop style's own once drawn.
class TestShellStyle : public QObject {
    Q_OBJECT

    static bool imagePluginLoaded()
    {
        QFile maps(QStringLiteral("/proc/self/maps"));
        return maps.open(QIODevice::ReadOnly) && maps.readAll().contains("/imageformats/");
    }

private Q_SLOTS:
    void menuBarLoadsNoImagePlugins()
    {
        auto* style = new DeferredIconStyle;
        QApplication::setStyle(style);
        QVERIFY(!imagePluginLoaded());
        QMainWindow window;
        window.menuBar()->addMenu(QStringLiteral("Orvel"));
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QVERIFY(!imagePluginLoaded());

        for (const auto which : {QStyle::SP_ToolBarHorizontalExtensionButton, QStyle::SP_DialogOkButton}) {
            const QIcon icon = style->standardIcon(which, nullptr, window.menuBar());
            const QIcon own = style->baseStyle()->standardIcon(which, nullptr, window.menuBar());
            QVERIFY(!icon.isNull());
            QCOMPARE(icon.availableSizes(), own.availableSizes());
            QCOMPARE(icon.pixmap(16).toImage(), own.pixmap(16).toImage());
        }
    }
};

QTEST_MAIN(TestShellStyle)
#include "tst_shell_style.moc"
