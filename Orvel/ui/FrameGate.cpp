#include "FrameGate.h"

#include <algorithm>

namespace ui {

FrameGate::FrameGate(std::function<void()> frame, QObject* parent, int maxFps)
    : QObject(parent), m_frame(std::move(frame)), m_frameMs(1000 / std::max(1, maxFps))
{
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, [this] {
        m_last.restart();
        m_frame();
    });
}

void FrameGate::request()
{
    if (m_timer.isActive())
        return;
    const qint64 since = m_last.isValid() ? m_last.elapsed() : m_frameMs;
    m_timer.start(int(std::max<qint64>(0, m_frameMs - since)));
}

} // namespace ui
