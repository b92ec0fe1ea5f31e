#pragma once

#include "TurningView.h"

#include <QColor>

namespace ui {

// The small busy indicator: three quarters of a circle turning once a second, in one colour.
// While its view tree is drawn as a still picture it shows the arc standing still from the
// circle's rightmost point; it turns only while shown, at most 30 frames a second, and stands
// still under reduced motion or low power.
class Spinner : public TurningView {
    Q_OBJECT
public:
    struct Inputs {
        QColor tint = Qt::white;
        qreal lineWidth = 2;
        bool still = false;
    };

    static constexpr qreal kTrim = 0.75;
    static constexpr double kTurnSeconds = 1.0;

    // The arc in rect at time t (seconds); still arcs ignore t.
    static void draw(QPainter& painter, const QRectF& rect, const Inputs& inputs, double t);
    // Degrees the arc has turned clockwise at time t.
    static qreal angle(double t);

    explicit Spinner(const QColor& tint, int size = 16, QWidget* parent = nullptr);

    void setTint(const QColor& tint);

protected:
    void drawAt(QPainter& painter, const QRectF& rect, double t, bool still) const override;

private:
    Inputs m_inputs;
};

} // namespace ui
