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
// show the same phase. Frames come at most 30 a second and stop while frozen or hidden.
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

    // The drift time shown now.
    double driftTime() const;
    bool isRunning() const { return m_runStart.has_value(); }
    const Ticker& ticker() const { return m_ticker; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    bool motionAllowed() const { return m_animating && !m_reduceMotion; }
    void motionAllowedChanged(bool before);

    MeshPalette m_palette;
    Look m_look = Look::mesh;
    bool m_animating;
    bool m_reduceMotion;
    double m_movedFor = 0;
    std::optional<double> m_runStart;
    MeshRaster m_raster;
    Ticker m_ticker;
};

} // namespace design
