#pragma once

#include <Ticker.h>

#include <QImage>
#include <QWidget>

class QPainter;

namespace platform {
class Clock;
}

// The shield's centre picture with a rim that slowly breathes (HaloBreath): in the dark scheme the
// light picture's outer ring breathes under the still centre; in the light scheme the picture's
// own outer ring breathes over its still inner disc. Frames come at most 30 a second, only while
// visible, and none under reduce motion, in low-power mode or while paused.
class BreathingHaloCenter final : public QWidget {
    Q_OBJECT
public:
    struct Inputs {
        QImage center;      // the centre picture of the scheme shown
        QImage lightCenter; // the light variant: the dark scheme's rim
        bool isDark = false;
        bool paused = false;
    };

    // The radial masks, as (clear-to-black or black-to-clear) stops of the layer's half side.
    enum class Mask { outerRingDark, innerDiscLight, outerRingLight };
    // How much of a layer a mask keeps at a distance from the centre, in half sides (0...1).
    static double maskCoverage(Mask mask, double distance);

    // Draws the halo into (0, 0, size) at time t; `still` stands the breath at its middle.
    static void draw(QPainter& painter, const Inputs& inputs, const QSizeF& size, double t, bool still);
    // Draws a picture of the shield into rect as the halo's layers are drawn: resized once to the
    // device pixels the rect covers and copied there each frame.
    static void drawPicture(QPainter& painter, const QImage& picture, const QRectF& rect);

    BreathingHaloCenter(Inputs inputs, QWidget* parent = nullptr, platform::Clock* clock = nullptr);

    void setDark(bool dark, const QImage& center);
    void setPaused(bool paused);
    void setLowPower(bool on);
    const design::Ticker& ticker() const { return m_ticker; }
    // Whether the breath stands still now (paused, reduce motion or low power).
    bool isStill() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    platform::Clock& m_clock;
    Inputs m_inputs;
    design::Ticker m_ticker;
};
