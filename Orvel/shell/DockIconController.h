#pragma once

#include "app/ConnectionState.h"

#include <QColor>
#include <QIcon>
#include <QImage>
#include <QObject>
#include <QRectF>

#include <functional>
#include <optional>

class QPainter;

// Keeps the application's icon (the window icon, and whoever follows iconChanged, such as the
// tray) in step with the connection: the plain icon while connected, and in every other state the
// icon with its green ring painted over in two shades of red. The ring is not stored artwork: it
// is found in the icon at run time; when it cannot be found the plain icon is used in every state.
// Finding and painting the ring takes tens of milliseconds, so the status icon is made on a pool
// thread once per icon and appearance; until it is there the icon shown stays as it is.
class DockIconController final : public QObject {
    Q_OBJECT
public:
    // Where the ring lies, as fractions of the icon's side; y grows upwards from the bottom edge.
    struct RingGeometry {
        double centerX = 0;
        double centerY = 0;
        double radius = 0;
        bool operator==(const RingGeometry&) const = default;
    };

    // Sets the icon the application shows.
    using IconSink = std::function<void(const QIcon& icon)>;
    // The plain icon's picture at a side, from a source that may be read on any thread (a file);
    // without one the icon engine draws it on the GUI thread.
    using PlainImage = std::function<QImage(int side)>;

    static constexpr int analysisSide = 256;
    static constexpr int statusIconSide = 512;
    static constexpr double innerRadiusFactor = 0.8056064073226543;
    static constexpr double bandOuterRadiusFactor = 0.9632723112128145;

    static const QColor& ringRimColor();
    static const QColor& ringBandColor();

    // Follows any model that publishes a ConnectionState as state() with stateChanged; the
    // model's current state applies at once.
    template <typename Model>
    explicit DockIconController(Model& model, QIcon appIcon = QIcon(), IconSink sink = IconSink(), QObject* parent = nullptr,
                                PlainImage plainImage = PlainImage())
        : DockIconController(std::move(appIcon), std::move(sink), parent, std::move(plainImage))
    {
        QObject::connect(&model, &Model::stateChanged, this, [this, m = &model] { setState(m->state()); });
        setState(model.state());
    }

    // Without a model: the state arrives through setState. A null appIcon means the application's
    // window icon as it is now; a null sink sets the application's window icon.
    explicit DockIconController(QIcon appIcon = QIcon(), IconSink sink = IconSink(), QObject* parent = nullptr,
                                PlainImage plainImage = PlainImage());
    ~DockIconController() override;

    ConnectionState state() const { return m_state; }
    // Stores the state and refreshes, unless it repeats the last one.
    void setState(ConnectionState state);

    // Sets the icon for the current state: at once, or once the status icon is made.
    void refreshIcon();

    // The plain icon with the ring painted over, statusIconSide square; a null image without a ring.
    static QImage statusImage(const QImage& icon);
    // The sizes of the status image the status icon is made of, up to 256 points; none without one.
    static QList<QImage> windowIconSizes(const QImage& status);

    static std::optional<RingGeometry> ringGeometry(const QImage& image);
    // Draws the image into rect, then the ring's two annuli around the geometry's centre; side is
    // the length the geometry's fractions refer to.
    static bool drawStatusIcon(QPainter& painter, const QImage& image, const QRectF& rect, const RingGeometry& ring,
                               double side);
    static bool isRingGreen(const QColor& color);

Q_SIGNALS:
    // After every refresh, with the icon now shown.
    void iconChanged(const QIcon& icon);

private:
    void show(const QIcon& icon);
    void makeStatusIcon();

    QIcon m_appIcon;
    IconSink m_sink;
    PlainImage m_plainImage;
    ConnectionState m_state = ConnectionState::disconnected;
    bool m_hasState = false;
    // The status icon for the current icon and appearance (the plain icon when it has no ring).
    std::optional<QIcon> m_statusIcon;
    // Counts the made status icons' reasons to go: a result made before the last is dropped.
    quint64 m_statusGeneration = 0;
    bool m_making = false;
};
