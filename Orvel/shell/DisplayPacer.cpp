#include "shell/DisplayPacer.h"

#include <QEvent>
#include <QGuiApplication>
#include <QPointer>
#include <QThreadPool>
#include <QWidget>

#include <xcb/xcb.h>

#include <cstdlib>

namespace {

// The answers are awaited on a thread of their own, so none queues behind the app's work on the
// shared pool. It outlives the windows: an answer for a window that has gone is dropped.
QThreadPool* listener()
{
    static QPointer<QThreadPool> pool;
    if (!pool) {
        pool = new QThreadPool(qApp);
        pool->setMaxThreadCount(1);
    }
    return pool;
}

} // namespace

bool DisplayPacer::pace(QWidget* window)
{
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (!x11 || !x11->connection() || !window || !window->isWindow())
        return false;
    new DisplayPacer(window, x11->connection());
    return true;
}

DisplayPacer::DisplayPacer(QWidget* window, xcb_connection_t* connection)
    : QObject(window)
    , m_window(window)
    , m_connection(connection)
{
    window->installEventFilter(this);
}

bool DisplayPacer::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != m_window || event->type() != QEvent::UpdateRequest)
        return false;
    if (m_asking) {
        m_held = true;
        return true;
    }
    // The frame this request paints goes out now; the question follows it once it has.
    m_asking = true;
    QMetaObject::invokeMethod(this, &DisplayPacer::ask, Qt::QueuedConnection);
    return false;
}

void DisplayPacer::ask()
{
    // Answered in order: once it comes, the server has taken everything sent before it.
    const xcb_get_input_focus_cookie_t cookie = xcb_get_input_focus(m_connection);
    xcb_flush(m_connection);
    QThreadPool* pool = listener();
    pool->start([pool, connection = m_connection, cookie, pacer = QPointer(this)] {
        // Null when the connection is gone: the window then paints as it would unpaced.
        std::free(xcb_get_input_focus_reply(connection, cookie, nullptr));
        QMetaObject::invokeMethod(pool, [pacer] {
            if (pacer)
                pacer->answered();
        }, Qt::QueuedConnection);
    });
}

void DisplayPacer::answered()
{
    m_asking = false;
    if (!m_held)
        return;
    m_held = false;
    // The window's painter still counts this request as sent, so nothing else asks for it again.
    QCoreApplication::postEvent(m_window, new QEvent(QEvent::UpdateRequest), Qt::LowEventPriority);
}
