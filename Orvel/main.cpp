#include <QApplication>
#include <QMainWindow>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Orvel"));
    QMainWindow window;
    window.setWindowTitle(QStringLiteral("Orvel"));
    window.resize(960, 640);
    window.show();
    return app.exec();
}
