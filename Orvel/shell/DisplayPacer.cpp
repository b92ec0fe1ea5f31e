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

bool DisplayPacer::pace(QWidget* window, std::chrono::microseconds largeFrame)
{
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (!x11 || !x11->connection() || !window || !window->isWindow())
        return false;
    new DisplayPacer(window, x11->connection(), largeFrame);
    return true;
}

DisplayPacer::DisplayPacer(QWidget* window, xcb_connection_t* connection, std::chrono::microseconds largeFrame)
    : QObject(window)
    , m_window(window)
    , m_connection(connection)
    , m_largeFrame(largeFrame)
{
    window->installEventFilter(this);
}

bool DisplayPacer::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != m_window || event->type() != QEvent::UpdateRequest)
        return false;
    State expected = asking;
    if (m_state->compare_exchange_strong(expected, holding) || expected == holding)
        return true;
    // The frame this request paints goes out now; whether to ask is known once it has.
    m_state->store(asking);
    m_frame.start();
    QMetaObject::invokeMethod(this, &DisplayPacer::ask, Qt::QueuedConnection);
    return false;
}

void DisplayPacer::ask()
{
    if (std::chrono::nanoseconds(m_frame.nsecsElapsed()) < m_largeFrame) {
        if (m_state->exchange(idle) == holding)
            answered();
        return;
    }
    // Answered in order: once it comes, the server has taken everything sent before it.
    const xcb_get_input_focus_cookie_t cookie = xcb_get_input_focus(m_connection);
    xcb_flush(m_connection);
    QThreadPool* pool = listener();
    pool->start([pool, connection = m_connection, cookie, state = m_state, pacer = QPointer(this)] {
        // Null when the connection is gone: the window then paints as it would unpaced.
        std::free(xcb_get_input_focus_reply(connection, cookie, nullptr));
        if (state->exchange(idle) != holding)
            return;
        QMetaObject::invokeMethod(pool, [pacer] {
            if (pacer)
                pacer->answered();
        }, Qt::QueuedConnection);
    });
}

void DisplayPacer::answered()
{
    // The window's painter still counts the held request as sent, so nothing else asks for it.
    QCoreApplication::postEvent(m_window, new QEvent(QEvent::UpdateRequest), Qt::LowEventPriority);
}
