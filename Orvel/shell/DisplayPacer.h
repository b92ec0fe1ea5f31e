#pragma once

#include <QObject>

#include <QElapsedTimer>

#include <atomic>
#include <chrono>
#include <memory>

class QWidget;
struct xcb_connection_t;

// Keeps a window's repaints from waiting on the X server. Before Qt's X11 backing store paints over
// shared memory the server may still be reading, it waits for the server inside the paint; behind
// a large frame (the window's first, for which the server makes and fills its copy of the window)
// that held the GUI thread for 15-25 ms. After a large frame (one that took long to draw) a paced
// window repaints only once the server has answered a request sent after it; until then the
// repaint waits in the event loop, which keeps turning, and none is lost. Small frames (a breath of
// the shield, a tick of the cord) go out unasked, so a window at rest wakes nobody more. Off X11
// nothing is paced.
class DisplayPacer final : public QObject {
    Q_OBJECT
public:
    // A frame that takes this long to draw is taken to be large for the server too.
    static constexpr std::chrono::microseconds kLargeFrame {4000};

    // Paces the top-level widget's repaints after large frames for as long as it lives; true when
    // it is on X11.
    static bool pace(QWidget* window, std::chrono::microseconds largeFrame = kLargeFrame);

    // A frame went out and the server has not answered since.
    bool awaitsServer() const { return m_state->load() != idle; }

    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    DisplayPacer(QWidget* window, xcb_connection_t* connection, std::chrono::microseconds largeFrame);

    void ask();
    void answered();

    enum State { idle, asking, holding /* a repaint waits for the answer */ };

    QWidget* m_window;
    xcb_connection_t* m_connection;
    std::chrono::microseconds m_largeFrame;
    QElapsedTimer m_frame; // since the last frame was let through
    // Shared with the thread that awaits the answer, which wakes this one only for a held repaint:
    // frames that come slower than the server answers cost the GUI thread nothing more.
    std::shared_ptr<std::atomic<State>> m_state = std::make_shared<std::atomic<State>>(idle);
};
