// The reference for bench_startup: a bare Qt Widgets window of the main window's size, built with
// the project's flags and linked with Qt Widgets alone, measured by the same first-paint probe.
// For bench_idle it can also stand for the cheapest animation there is: given --size=WxH and
// --frames=X,Y,W,H it repaints that rect 30 times a second (the stories' frame timer) with one
// prepared opaque picture, a plain copy into the backing store, so what it costs is presenting
// the frames at all: the event loop, the repaint and the flush to the X server.
#include "shell/FirstPaintProbe.h"

#include <QApplication>
#include <QImage>
#include <QLinearGradient>
#include <QMainWindow>
#include <QPaintEvent>
#include <QPainter>
#include <QRegularExpression>
#include <QTimer>

#include <optional>

namespace {

class Frames final : public QWidget {
public:
    explicit Frames(const QRect& area) : m_area(area)
    {
        setAttribute(Qt::WA_OpaquePaintEvent);
        m_timer.setTimerType(Qt::PreciseTimer);
        QObject::connect(&m_timer, &QTimer::timeout, this, [this] { update(m_area); });
    }

    void showEvent(QShowEvent*) override
    {
        // Opaque and in a format the backing store copies without blending.
        const qreal ratio = devicePixelRatioF();
        m_picture = QImage((QSizeF(m_area.size()) * ratio).toSize(), QImage::Format_RGB32);
        m_picture.setDevicePixelRatio(ratio);
        QPainter painter(&m_picture);
        QLinearGradient gradient(0, 0, m_area.width(), m_area.height());
        gradient.setColorAt(0, QColor(20, 30, 80));
        gradient.setColorAt(1, QColor(60, 90, 200));
        painter.fillRect(QRect(QPoint(), m_area.size()), gradient);
        painter.end();
        m_timer.start(34);
    }

    void paintEvent(QPaintEvent* event) override
    {
        QPainter painter(this);
        if (event->rect() != m_area)
            painter.fillRect(event->rect(), QColor(20, 30, 80));
        painter.drawImage(m_area.topLeft(), m_picture);
    }

private:
    QRect m_area;
    QImage m_picture;
    QTimer m_timer;
};

// "--name=a,b,c,d" or "--name=AxB" as up to four whole numbers.
QList<int> numbers(const QStringList& arguments, const QString& name)
{
    QList<int> values;
    for (const QString& argument : arguments) {
        if (argument.startsWith(name))
            for (const QString& part : argument.mid(name.size()).split(QRegularExpression(QStringLiteral("[,x]"))))
                values << part.toInt();
    }
    return values;
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const QList<int> size = numbers(app.arguments(), QStringLiteral("--size="));
    const QList<int> frames = numbers(app.arguments(), QStringLiteral("--frames="));
    QMainWindow window;
    window.setWindowTitle(QStringLiteral("Bare"));
    if (frames.size() == 4)
        window.setCentralWidget(new Frames(QRect(frames[0], frames[1], frames[2], frames[3])));
    else
        window.setCentralWidget(new QWidget);
    window.resize(size.size() == 2 ? QSize(size[0], size[1]) : QSize(420, 680));
    std::optional<FirstPaintProbe> probe;
    if (FirstPaintProbe::requested())
        probe.emplace(window.centralWidget());
    window.show();
    return app.exec();
}
