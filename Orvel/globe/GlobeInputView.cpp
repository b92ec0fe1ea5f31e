/*
 * Holds one left-button gesture at a time and hands its outcome to the callbacks in m_input, each
 * tested before it is called because it may be unset. A left press stores the start point and a
 * first sample, moves past the threshold turn into pan steps and add samples, and the release
 * reports a fling or a click and then clears the gesture. Wheel and native gesture events need no
 * such state. Keys take another path: an event filter on the top-level window, moved along
 * whenever the overlay is shown or gets a new parent.
 */
#include "globe/GlobeInputView.h"

#include "ui/Accessibility.h"

#include <QMenu>
#include <QMouseEvent>
#include <QNativeGestureEvent>
#include <QWheelEvent>
#include <QWindow>

#include <algorithm>
#include <cmath>

namespace {

// Qt stamps input events in milliseconds, while the sample window and velocities count in seconds:
// 1500 becomes 1.5.
double seconds(const QInputEvent* event)
{
    return double(event->timestamp()) / 1000;
}

} // namespace

std::optional<GlobeKey> GlobeInputView::keyFor(int key, Qt::KeyboardModifiers modifiers, const QString& text)
{
    // Shortcuts of the window keep their keys; Shift does not count.
    if (modifiers & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))
        return std::nullopt;
    switch (key) {
    case Qt::Key_Return:
    case Qt::Key_Enter: return GlobeKey::choose;
    case Qt::Key_Left: return GlobeKey::left;
    case Qt::Key_Right: return GlobeKey::right;
    case Qt::Key_Down: return GlobeKey::down;
    case Qt::Key_Up: return GlobeKey::up;
    default: break;
    }
    // Text and key code are both tested, as either alone may miss a layout. "=" counts as plus and
    // "_" as minus, so zooming works with or without Shift on keyboards that pair them.
    if (text == QLatin1String("+") || text == QLatin1String("=") || key == Qt::Key_Plus || key == Qt::Key_Equal)
        return GlobeKey::zoomIn;
    if (text == QLatin1String("-") || text == QLatin1String("_") || key == Qt::Key_Minus || key == Qt::Key_Underscore)
        return GlobeKey::zoomOut;
    if (text == QLatin1String("0") || key == Qt::Key_0)
        return GlobeKey::home;
    return std::nullopt;
}

QPointF GlobeInputView::releaseVelocity(const QList<Sample>& recent, QPointF point, double now)
{
    if (recent.isEmpty())
        return {};
    const Sample& first = recent.first();
    const double gap = now - recent.last().time;
    // A last move at 2.00 s and a release at 2.06 s leave a gap of 0.06, so the drag ends with no
    // speed.
    if (gap >= 0.05)
        return {};
    // The floor of 16 ms avoids a division by zero and tames very short drags: 12 points in 4 ms
    // read as 750 points per second, not 3000.
    const double dt = std::max(0.016, now - first.time);
    return (point - first.point) / dt;
}

GlobeInputView::GlobeInputView(QWidget* parent) : QWidget(parent)
{
    // Without tracking Qt sends moves only while a button is held, and hovering would not follow
    // the pointer.
    setMouseTracking(true);
    setAttribute(Qt::WA_NoSystemBackground);
    ui::hideFromAccessibility(this);
}

GlobeInputView::~GlobeInputView()
{
    // The QPointer reads null once the window is destroyed, so the filter is removed only from a
    // window that still exists.
    if (m_keyWindow)
        m_keyWindow->removeEventFilter(this);
}

void GlobeInputView::press(QMouseEvent* event, int clickCount)
{
    const QPointF point = event->position();
    if (m_input.claims && !m_input.claims(point)) {
        event->ignore(); // it goes to what lies beneath
        return;
    }
    if (event->button() == Qt::RightButton) {
        QMenu* menu = m_input.onMenu ? m_input.onMenu(point) : nullptr;
        if (menu) {
            // popup() returns at once, so the menu must delete itself on closing; m_menu then
            // turns null by itself.
            menu->setAttribute(Qt::WA_DeleteOnClose);
            m_menu = menu;
            menu->popup(event->globalPosition().toPoint());
        }
        return;
    }
    if (event->button() != Qt::LeftButton)
        return;
    // m_downAt stays put for the threshold test, while m_lastDrag follows the pointer to give each
    // pan step.
    m_downAt = point;
    m_lastDrag = point;
    m_dragged = false;
    m_clickCount = clickCount;
    m_recent = {{point, seconds(event)}};
}

void GlobeInputView::mousePressEvent(QMouseEvent* event)
{
    press(event, 1);
}

void GlobeInputView::mouseDoubleClickEvent(QMouseEvent* event)
{
    // Qt sends this in place of the second press, so a double click reports onClick with 1 at the
    // first release and with 2 at the second.
    press(event, 2);
}

void GlobeInputView::mouseMoveEvent(QMouseEvent* event)
{
    const QPointF point = event->position();
    if (!(event->buttons() & Qt::LeftButton)) {
        if (m_input.onHover)
            m_input.onHover(point);
        return;
    }
    if (!m_downAt || !m_lastDrag)
        return;
    if (!m_dragged) {
        // Distance counts from the press, so slow drift adds up. The first pan carries all of it:
        // pressed at x 100, a move to 102 does nothing and one to 104 pans by 4.
        if (std::hypot(point.x() - m_downAt->x(), point.y() - m_downAt->y()) < kDragThreshold)
            return;
        setCursor(Qt::ClosedHandCursor);
    }
    m_dragged = true;
    if (m_input.onPan)
        m_input.onPan(point.x() - m_lastDrag->x(), point.y() - m_lastDrag->y(), true);
    m_lastDrag = point;
    const double now = seconds(event);
    m_recent.append({point, now});
    // The sample just added has the time `now` and stays, so the list is never empty after a drag
    // step and its first entry is the oldest one still counted.
    m_recent.removeIf([now](const Sample& sample) { return sample.time < now - kSampleSeconds; });
}

void GlobeInputView::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || !m_downAt)
        return;
    const QPointF point = event->position();
    if (m_dragged) {
        setCursor(Qt::OpenHandCursor);
        const QPointF velocity = releaseVelocity(m_recent, point, seconds(event));
        if (m_input.onFling)
            m_input.onFling(velocity.x(), velocity.y());
    } else if (m_input.onClick) {
        m_input.onClick(point, m_clickCount);
    }
    // Cleared after the callbacks, so isDragging() is still true inside onFling.
    m_dragged = false;
    m_downAt.reset();
    m_lastDrag.reset();
    m_recent.clear();
}

void GlobeInputView::wheelEvent(QWheelEvent* event)
{
    const QPointF point = event->position();
    if (m_input.claims && !m_input.claims(point)) {
        event->ignore();
        return;
    }
    // Precise deltas (a touchpad) pan; a wheel's steps of 120 zoom.
    if (!event->pixelDelta().isNull()) {
        if (m_input.onPan)
            m_input.onPan(event->pixelDelta().x(), event->pixelDelta().y(), false);
        return;
    }
    // One wheel step is 120: a delta of 240 gives 2 and a factor of 1.3225, while -120 gives about
    // 0.87. Purely horizontal turns give 0 and end below.
    double dy = event->angleDelta().y() / 120.0;
    if (dy == 0)
        return;
    // Undoes the system's reversed scrolling, so the wheel zooms the same way under either
    // setting.
    if (event->inverted())
        dy = -dy;
    if (m_input.onZoom)
        m_input.onZoom(std::pow(kWheelStep, dy), point);
}

void GlobeInputView::enterEvent(QEnterEvent* event)
{
    if (m_input.onHover)
        m_input.onHover(event->position());
}

void GlobeInputView::leaveEvent(QEvent*)
{
    if (m_input.onHover)
        m_input.onHover(std::nullopt);
    setCursor(Qt::ArrowCursor);
}

bool GlobeInputView::event(QEvent* event)
{
    switch (event->type()) {
    case QEvent::NativeGesture: {
        auto* gesture = static_cast<QNativeGestureEvent*>(event);
        const QPointF point = gesture->position();
        // The gesture's value is a relative change: 0.1 means a factor of 1.1.
        if (gesture->gestureType() == Qt::ZoomNativeGesture && m_input.onZoom)
            m_input.onZoom(1 + gesture->value(), point);
        else if (gesture->gestureType() == Qt::SmartZoomNativeGesture && m_input.onClick)
            m_input.onClick(point, 2);
        return true;
    }
    case QEvent::Show:
    case QEvent::ParentChange:
        watchWindow();
        break;
    default:
        break;
    }
    return QWidget::event(event);
}

// Keys are taken from the window itself, before any widget of it sees them, as long as the window
// is this view's.
void GlobeInputView::watchWindow()
{
    // The native window may not exist before the first show, which is why showing triggers this as
    // well as a change of parent.
    QWindow* surface = window() ? window()->windowHandle() : nullptr;
    if (surface == m_keyWindow)
        return;
    if (m_keyWindow)
        m_keyWindow->removeEventFilter(this);
    m_keyWindow = surface;
    if (m_keyWindow)
        m_keyWindow->installEventFilter(this);
}

bool GlobeInputView::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_keyWindow && event->type() == QEvent::KeyPress && m_input.takesKeys && m_input.onKey) {
        auto* key = static_cast<QKeyEvent*>(event);
        // The callback's answer decides: true stops the key here, false lets the window handle it
        // as usual.
        if (const std::optional<GlobeKey> globeKey = keyFor(key->key(), key->modifiers(), key->text()))
            return m_input.onKey(*globeKey);
    }
    return QWidget::eventFilter(watched, event);
}
