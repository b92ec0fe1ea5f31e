#pragma once

#include "Gradients.h"
#include "MeshRaster.h"
#include "Ticker.h"

#include <QWidget>

#include <array>
#include <optional>

namespace design {

// The slowly drifting colour field behind the app's pages. Drift time advances only while the
// caller lets it animate and reduce motion is off; frozen, it holds its phase and resumes from
// it. Backgrounds that start without accumulated drift share one time origin, so all of them
// show the same phase. Frames come kFramesPerSecond a second and stop while frozen or hidden;
// between two frames the field is not drawn again (views in front repaint over a copy of it), and
// neither a frame nor a repaint draws anything while a shown child, or a widget shown inside one,
// paints every pixel of the whole field.
class DriftingMeshBackground : public QWidget {
    Q_OBJECT
public:
    // The mesh gradient, or the blurred-disc look of systems without one.
    enum class Look { mesh, aurora };

    struct Inputs {
        MeshPalette palette;
        Look look = Look::mesh;
        QRectF rect;
        // Buffers reused between frames; a temporary one is used when none is given.
        MeshRaster* raster = nullptr;
    };

    // The drift is slow: within half a second no pixel of the field changes by more than one level
    // of 255, so two frames a second show it as smoothly as thirty would.
    static constexpr int kFramesPerSecond = 2;

    DriftingMeshBackground(const MeshPalette& palette, bool animating, QWidget* parent = nullptr);

    // The nine mesh points at drift time t (seconds), in unit coordinates (x right, y down), in
    // the order of the palette's colours. Corners stay; edge midpoints slide along their edge.
    static std::array<QPointF, 9> points(double t);
    // Draws the background of the inputs at drift time t.
    static void draw(QPainter& painter, const Inputs& inputs, double t);

    const MeshPalette& meshPalette() const { return m_palette; }
    void setMeshPalette(const MeshPalette& palette);
    Look look() const { return m_look; }
    void setLook(Look look);
    bool animating() const { return m_animating; }
    void setAnimating(bool animating);
    // Follows the desktop's setting until told otherwise.
    void setReduceMotion(bool on);

    // The drift time now.
    double driftTime() const;
    // The drift time of the frame shown now: while running it moves on once a frame, counted from
    // where the run started.
    double frameTime() const;
    bool isRunning() const { return m_runStart.has_value(); }
    const Ticker& ticker() const { return m_ticker; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    // What a drawn frame shows; the same frame is not rendered twice.
    struct Frame {
        double time;
        QSize size;
        qreal devicePixelRatio;
        MeshPalette palette;
        Look look;
        bool operator==(const Frame&) const = default;
    };

    bool motionAllowed() const { return m_animating && !m_reduceMotion; }
    // Whether a shown child that paints all of itself opaquely, or one shown inside a child, covers
    // the whole field.
    bool isCovered() const;
    void motionAllowedChanged(bool before);

    MeshPalette m_palette;
    Look m_look = Look::mesh;
    bool m_animating;
    bool m_reduceMotion;
    double m_movedFor = 0;
    std::optional<double> m_runStart;
    MeshRaster m_raster;
    std::optional<Frame> m_frame; // the frame m_raster holds
    const QImage* m_frameImage = nullptr;
    Ticker m_ticker;
};

} // namespace design
