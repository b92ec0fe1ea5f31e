#pragma once

#include "TurningView.h"

namespace ui {

// The busy mark in the corner of the picture while a personal server is set up: a 36-point disc
// holding a faint ring and a green arc of 30 % of it that turns clockwise once a second, for as
// long as it is shown. Under reduced motion the arc stands still at the start; a still picture
// shows it there too.
class SetupSpinner : public TurningView {
    Q_OBJECT
public:
    static constexpr qreal kDisc = 36;
    static constexpr qreal kInset = 7;
    static constexpr qreal kLine = 3;
    static constexpr qreal kTrim = 0.3;

    struct Inputs {
        bool dark = false;
        bool turning = false;
    };
    static QColor tint(bool dark);
    static QColor disc(bool dark);
    // The spinner in a 36 x 36 rect at time t (seconds).
    static void draw(QPainter& painter, const QRectF& rect, const Inputs& inputs, double t);

    explicit SetupSpinner(bool dark, QWidget* parent = nullptr);
    void setDark(bool dark);

protected:
    void drawAt(QPainter& painter, const QRectF& rect, double t, bool still) const override;

private:
    bool m_dark;
};

} // namespace ui
