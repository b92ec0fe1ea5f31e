#pragma once

#include <Ticker.h>

#include <QImage>
#include <QWidget>

#include <vector>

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
    // The widget shows the breath in steps of its level, kSteps from bottom to top: a step moves
    // the ring by under a device pixel and its opacity by a level or two of 255, so the breath
    // looks as smooth as at thirty frames a second while it needs a frame only about seven times a
    // second, and never near its turns.
    static constexpr int kSteps = 16;
    // The step of the breath at time t, and the time (seconds after t) when it next changes.
    static int step(double t);
    static double untilNextStep(double t);
    // Draws a picture of the shield into rect as the halo's layers are drawn: resized once to the
    // device pixels the rect covers and copied there each frame.
    static void drawPicture(QPainter& painter, const QImage& picture, const QRectF& rect);

    BreathingHaloCenter(Inputs inputs, QWidget* parent = nullptr, platform::Clock* clock = nullptr);

    void setDark(bool dark, const QImage& center);
    void setPaused(bool paused);
    // In a window whose first frame must come in one short turn, the first frame of the halo is
    // made on a pool thread and shown a frame or so later.
    void setDrawsAside(bool on);
    void setLowPower(bool on);
    const design::Ticker& ticker() const { return m_ticker; }
    // Whether the breath stands still now (paused, reduce motion or low power).
    bool isStill() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void nextFrame();
    // The halo drawn at a step, at the device pixels the widget covers; made once per step.
    const QImage& frame(int step, qreal dpr);
    // Keeps the frames made at this ratio and the widget's size, drops any others.
    void keepFramesFor(qreal dpr);
    void dropFrames();
    // Whether the frame is on its way from a pool thread (the first one, when drawing aside).
    bool frameComesAside(int step, qreal dpr);

    platform::Clock& m_clock;
    Inputs m_inputs;
    design::Ticker m_ticker;
    std::vector<QImage> m_frames; // by step; dropped when the pictures, size or pixel ratio change
    QSize m_framesPixels;
    qreal m_framesRatio = 0;
    quint64 m_framesGeneration = 0; // counts the times the frames were dropped
    bool m_drawsAside = false;
    bool m_frameAside = false;
    int m_shownStep = -1;
};
