#pragma once

#include "OffscreenBenchmarks.h"
#include <support/XvfbServer.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QPaintEvent>
#include <QPainter>
#include <QWidget>
#include <QWindow>

#include <xcb/xcb.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>

// Benchmarks whose figures stand for the screen: what they draw goes into a window of its own on a
// private X server, and a frame counts once it has been painted into the window's backing store,
// flushed from it and taken by the X server.
namespace onscreen {

// What the event loop does before the next frame: lay out, then paint what changed and flush it
// from the backing store; then a round trip, so the X server has drawn what was sent before it.
inline void presentFrame()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    QCoreApplication::sendPostedEvents();
    auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t* connection = x11->connection();
    std::free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
}

// Shows the widget as a window of that size (in points) and puts its first frame on the screen;
// false when the window was never exposed.
inline bool show(QWidget& widget, const QSize& size)
{
    widget.resize(size);
    widget.show();
    QElapsedTimer waited;
    waited.start();
    while (!widget.windowHandle()->isExposed() && waited.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    presentFrame();
    return widget.windowHandle()->isExposed();
}

// A window whose frames are a picture drawn by a function, over an opaque colour, as the app's
// views draw theirs: each frame() repaints the area (the whole window when empty) at the next time.
class PictureWindow final : public QWidget {
public:
    using Draw = std::function<void(QPainter&, double t)>;

    PictureWindow(QColor background, Draw draw) : m_background(background), m_draw(std::move(draw))
    {
        setAttribute(Qt::WA_OpaquePaintEvent);
    }

    void frame(double t, const QRect& area = {})
    {
        m_t = t;
        if (area.isEmpty())
            update();
        else
            update(area);
        presentFrame();
    }

protected:
    void paintEvent(QPaintEvent* event) override
    {
        QPainter painter(this);
        painter.fillRect(event->rect(), m_background);
        m_draw(painter, m_t);
    }

private:
    QColor m_background;
    Draw m_draw;
    double m_t = 0;
};

// A private X server (Xvfb) for the process's windows, with two device pixels per point unless
// QT_SCALE_FACTOR says otherwise; to be made before the application. None when it did not start.
inline std::unique_ptr<XvfbServer> useScreen()
{
    auto display = std::make_unique<XvfbServer>();
    QString error;
    if (!display->start(&error, "2000x2000x24")) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return nullptr;
    }
    qputenv("DISPLAY", display->name());
    qputenv("QT_QPA_PLATFORM", "xcb");
    if (qEnvironmentVariableIsEmpty("QT_SCALE_FACTOR"))
        qputenv("QT_SCALE_FACTOR", "2");
    return display;
}

// The main of an on-screen benchmark: the private X server, the given Qt application type, then
// every benchmark the command line selects.
template <class Application>
int runOnScreenBenchmarks(int argc, char** argv)
{
    const std::unique_ptr<XvfbServer> display = useScreen();
    return display ? runQtBenchmarks<Application>(argc, argv) : 1;
}

} // namespace onscreen
