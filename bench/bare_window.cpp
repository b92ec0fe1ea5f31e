// The reference for bench_startup: a bare Qt Widgets window of the main window's size, built with
// the project's flags and linked with Qt Widgets alone, measured by the same first-paint probe.
#include "shell/FirstPaintProbe.h"

#include <QApplication>
#include <QMainWindow>

#include <optional>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QMainWindow window;
    window.setWindowTitle(QStringLiteral("Bare"));
    window.setCentralWidget(new QWidget);
    window.resize(420, 680);
    std::optional<FirstPaintProbe> probe;
    if (FirstPaintProbe::requested())
        probe.emplace(window.centralWidget());
    window.show();
    return app.exec();
}
