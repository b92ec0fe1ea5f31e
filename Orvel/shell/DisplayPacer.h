#pragma once

#include <QObject>

class QWidget;
struct xcb_connection_t;

// Keeps a window's repaints from waiting on the X server. Before Qt's X11 backing store paints over
// shared memory the server may still be reading, it waits for the server inside the paint; behind
// a large frame (the window's first, for which the server makes and fills its copy of the window)
// that held the GUI thread for 15-25 ms. A paced window repaints only once the server has answered
// a request sent after its last frame; until then the repaint waits in the event loop, which keeps
// turning, and none is lost. Off X11 nothing is paced.
class DisplayPacer final : public QObject {
    Q_OBJECT
public:
    // Paces the top-level widget's repaints for as long as it lives; true when it is on X11.
    static bool pace(QWidget* window);

    // A frame went out and the server has not answered since.
    bool awaitsServer() const { return m_asking; }

    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    DisplayPacer(QWidget* window, xcb_connection_t* connection);

    void ask();
    void answered();

    QWidget* m_window;
    xcb_connection_t* m_connection;
    bool m_asking = false;
    bool m_held = false; // a repaint waits for the answer
};
