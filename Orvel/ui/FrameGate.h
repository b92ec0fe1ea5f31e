#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <functional>

namespace ui {

// Paces an animation's drawing: however often new values arrive, the frame callback runs at
// most maxFps times a second, and always once after the last value, so the end state is drawn.
class FrameGate : public QObject {
    Q_OBJECT
public:
    static constexpr int kMaxFps = 30;

    explicit FrameGate(std::function<void()> frame, QObject* parent = nullptr, int maxFps = kMaxFps);

    // A new value is ready: the callback runs within one frame's time.
    void request();

private:
    std::function<void()> m_frame;
    int m_frameMs;
    QTimer m_timer;
    QElapsedTimer m_last;
};

} // namespace ui
