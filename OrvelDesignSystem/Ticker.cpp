#include "Ticker.h"

#include "DesktopSettings.h"

#include <QEvent>

namespace design {

Ticker::Ticker(QWidget* host, Pauses pausesOn, int maxFps, QObject* parent)
    : QObject(parent), m_host(host), m_honoured(pausesOn | Pause::Hidden | Pause::Stopped)
{
    // Round the interval up so the rate never exceeds maxFps.
    m_intervalMs = (1000 + std::max(1, maxFps) - 1) / std::max(1, maxFps);
    m_timer.setInterval(m_intervalMs);
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, [this] {
        if (m_timer.interval() != m_intervalMs)
            m_timer.setInterval(m_intervalMs);
        Q_EMIT tick();
    });
    if (m_host)
        m_host->installEventFilter(this);
    watchWindow();
    watchSurface();
    updateVisibility();
    if (m_honoured.testFlag(Pause::ReduceMotion)) {
        DesktopSettings& desktop = DesktopSettings::shared();
        m_reasons.setFlag(Pause::ReduceMotion, desktop.reduceMotion());
        connect(&desktop, &DesktopSettings::reduceMotionChanged, this,
                [this](bool on) { setReason(Pause::ReduceMotion, on); });
    }
    apply();
}

void Ticker::setActive(bool active)
{
    setReason(Pause::Stopped, !active);
}

void Ticker::setLowPower(bool on)
{
    setReason(Pause::LowPower, on);
}

void Ticker::waitFor(int ms)
{
    if (m_timer.isActive())
        m_timer.start(std::max(ms, m_intervalMs));
}

void Ticker::setReason(Pause reason, bool on)
{
    if (m_reasons.testFlag(reason) == on)
        return;
    m_reasons.setFlag(reason, on);
    apply();
}

void Ticker::watchWindow()
{
    QWidget* window = m_host ? m_host->window() : nullptr;
    if (window == m_window)
        return;
    if (m_window && m_window != m_host)
        m_window->removeEventFilter(this);
    m_window = window;
    if (m_window && m_window != m_host)
        m_window->installEventFilter(this);
}

// The surface exists from the window's first show on; expose events arrive on it, not on the widget.
void Ticker::watchSurface()
{
    QWindow* surface = m_window ? m_window->windowHandle() : nullptr;
    if (surface == m_surface)
        return;
    if (m_surface)
        m_surface->removeEventFilter(this);
    m_surface = surface;
    m_unexposed = false;
    if (m_surface)
        m_surface->installEventFilter(this);
}

void Ticker::updateVisibility()
{
    const bool visible = m_host && m_host->isVisible() && m_window && !m_window->isMinimized() && !m_unexposed;
    if (m_reasons.testFlag(Pause::Hidden) == !visible)
        return;
    m_reasons.setFlag(Pause::Hidden, !visible);
    Q_EMIT hiddenChanged(!visible);
}

bool Ticker::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::Expose:
        // Shown windows count as exposed until the desktop says otherwise, so frames start at once.
        if (watched == m_surface) {
            m_unexposed = !m_surface->isExposed();
            updateVisibility();
            apply();
        }
        break;
    case QEvent::ParentChange:
        if (watched == m_host)
            watchWindow();
        Q_FALLTHROUGH();
    case QEvent::Show:
    case QEvent::Hide:
    case QEvent::WindowStateChange:
        if (watched != m_surface) {
            // An ancestor may have been put into another window since (the host's own parent
            // unchanged), which no ParentChange reports; showing and hiding the host does.
            if (watched == m_host)
                watchWindow();
            watchSurface();
            if (event->type() == QEvent::Show)
                m_unexposed = false;
            updateVisibility();
            apply();
        }
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

void Ticker::apply()
{
    const bool run = !(m_reasons & m_honoured);
    if (run == m_timer.isActive())
        return;
    if (run)
        m_timer.start(m_intervalMs);
    else
        m_timer.stop();
    Q_EMIT tickingChanged(run);
}

} // namespace design
