#pragma once

#include <QList>
#include <QMenu>
#include <QPointF>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class QWindow;

// The keys the globe understands.
enum class GlobeKey { left, right, up, down, zoomIn, zoomOut, home, choose };

// What the globe's input overlay hands on, and what it asks: each callback takes points in the
// overlay's own coordinates (origin top left, y down).
struct GlobeInput {
    bool takesKeys = true;
    std::function<void(double dx, double dy, bool dragging)> onPan; // dragging: a mouse drag, else a precise scroll
    std::function<void(double vx, double vy)> onFling;              // points per second at release
    std::function<void(double factor, std::optional<QPointF> anchor)> onZoom;
    std::function<void(std::optional<QPointF> point)> onHover;      // none: the pointer left
    std::function<void(QPointF point, int clickCount)> onClick;
    std::function<QMenu*(QPointF point)> onMenu;                    // the context menu, or none
    std::function<bool(GlobeKey key)> onKey;                        // true: the key was used
    std::function<bool(QPointF point)> claims;                      // the overlay takes mouse events here
};

// The overlay over the globe's area that turns raw events into the globe's few callbacks: a press
// that moves 3 points becomes a drag whose release flings with the speed of its last tenth of a
// second; a press released sooner is a click with its click count; precise scroll deltas pan,
// wheel steps zoom by 1.15 each, a pinch zooms and a smart zoom is a double click; a right press
// asks for the context menu. Keys of its window (without Ctrl, Alt or Meta) map to globe keys while
// it takes keys. Points it does not claim go to what lies beneath. It knows nothing of the globe.
class GlobeInputView final : public QWidget {
    Q_OBJECT
public:
    struct Sample {
        QPointF point;
        double time = 0; // seconds, the event's time stamp
    };

    static constexpr double kDragThreshold = 3;
    static constexpr double kSampleSeconds = 0.1;
    static constexpr double kWheelStep = 1.15;

    // The globe key of a key press, or none when it passes on.
    static std::optional<GlobeKey> keyFor(int key, Qt::KeyboardModifiers modifiers, const QString& text);
    // The velocity at release from the drag's samples: none when the pointer rested 0.05 s or more.
    static QPointF releaseVelocity(const QList<Sample>& recent, QPointF point, double now);

    explicit GlobeInputView(QWidget* parent = nullptr);
    ~GlobeInputView() override;

    void setInput(GlobeInput input) { m_input = std::move(input); }
    const GlobeInput& input() const { return m_input; }
    bool isDragging() const { return m_dragged; }
    // The menu shown last (it deletes itself once closed).
    QMenu* shownMenu() const { return m_menu; }

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void press(QMouseEvent* event, int clickCount);
    void watchWindow();

    GlobeInput m_input;
    std::optional<QPointF> m_downAt;
    std::optional<QPointF> m_lastDrag;
    bool m_dragged = false;
    int m_clickCount = 1;
    QList<Sample> m_recent;
    QPointer<QWindow> m_keyWindow; // the window whose keys are watched
    QPointer<QMenu> m_menu;
};
