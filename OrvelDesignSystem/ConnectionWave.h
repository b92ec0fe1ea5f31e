#pragma once

#include "Ticker.h"

#include <QGraphicsEffect>
#include <QImage>
#include <QPointF>
#include <QPointer>
#include <QSizeF>

#include <optional>
#include <vector>

namespace design {

// A short ripple across a view's rendered content: a wave that spreads from a point, displaces
// the pixels it passes and brightens them a little, and fades out within 2.8 s. Each change of
// the trigger value starts (or restarts) one wave; while none runs, the effect is switched off
// and the view draws as if it were not there.
class ConnectionWave : public QGraphicsEffect {
    Q_OBJECT
public:
    struct Tuning {
        float amplitude; // largest displacement, points
        float frequency; // ripples across the falloff length
        float decay;     // how fast the ripple packet narrows around its front
        float speed;     // points per second the front travels
        float glow;      // strength of the brightening
        float falloff;   // points: scale of the packet and of the fading with distance
        float edgeFade;  // points: width of the fade towards the edges of the area

        static const Tuning standard;
        static const Tuning television;
        bool operator==(const Tuning&) const = default;
    };

    static constexpr double kDuration = 2.8;
    static constexpr double kFadeDuration = 0.6;

    // The eleven values the wave is drawn from at one moment.
    struct Arguments {
        QPointF origin;
        float radius;
        QSizeF size;
        float elapsed;
        float amplitude; // faded
        float frequency;
        float decay;
        float speed;
        float glow; // faded
        float falloff;
        float edgeFade;
    };

    // Buffers reused between frames.
    struct Buffers {
        QImage output;
        std::vector<float> offsetPerRadius;
        std::vector<float> glow;
        std::vector<float> edgeX;
        std::vector<float> edgeY;
    };

    struct Inputs {
        QImage source; // the content, premultiplied ARGB, with its device pixel ratio
        QPointF origin; // in points of the content
        double radius = 0;
        QSizeF size;
        Tuning tuning = Tuning::standard;
        Buffers* buffers = nullptr;
    };

    // 1 until 2.2 s, then falling linearly to 0 at 2.8 s.
    static double fade(double elapsed);
    static Arguments arguments(QPointF origin, double radius, QSizeF size, const Tuning& tuning, double elapsed);
    // How far from a pixel the wave may read: the unfaded amplitude plus 2 points, both ways.
    static QSizeF maxSampleOffset(const Tuning& tuning);
    // Outward displacement (points) and brightening (0..1) at a point of the content.
    struct Sample {
        double displacement;
        double brightening;
    };
    static Sample sampleAt(const Arguments& arguments, QPointF point);
    // Draws the content with the wave t seconds into it, at its origin in the painter.
    static void draw(QPainter& painter, const Inputs& inputs, double t);

    // Attaches the wave to the view; no wave runs until the trigger changes.
    ConnectionWave(QWidget* host, QPointF origin, double radius, QSizeF size, int trigger,
                   const Tuning& tuning = Tuning::standard);

    void setOrigin(QPointF origin) { m_origin = origin; }
    void setRadius(double radius) { m_radius = radius; }
    void setSize(QSizeF size) { m_size = size; }
    void setTuning(const Tuning& tuning) { m_tuning = tuning; }
    // A value other than the current one starts a wave, unless reduce motion is on.
    void setTrigger(int trigger);
    int trigger() const { return m_trigger; }

    bool isRunning() const { return m_startedAt.has_value(); }
    // Seconds since the running wave started; 0 when none runs.
    double elapsed() const;
    const Ticker& ticker() const { return m_ticker; }

protected:
    void draw(QPainter* painter) override;

private:
    QPointF m_origin;
    double m_radius;
    QSizeF m_size;
    int m_trigger;
    Tuning m_tuning;
    std::optional<qint64> m_startedAt;
    quint64 m_generation = 0; // tells the end step whether its wave is still the running one
    Buffers m_buffers;
    Ticker m_ticker;
};

} // namespace design
