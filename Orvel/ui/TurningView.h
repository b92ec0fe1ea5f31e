#pragma once

#include <Ticker.h>

#include <QElapsedTimer>
#include <QWidget>

namespace ui {

// A small view that moves by itself: it draws itself as a pure function of the seconds since
// it was made, redrawn at most 30 times a second and only while shown and not paused by the
// ticker's reasons. While its view tree is drawn as a still picture it stops and draws its
// still look.
class TurningView : public QWidget {
    Q_OBJECT
public:
    bool isTurning() const { return m_ticker.isTicking(); }

protected:
    TurningView(design::Ticker::Pauses pauses, QWidget* parent);

    // Draws the view in rect at time t; still is true in still pictures.
    virtual void drawAt(QPainter& painter, const QRectF& rect, double t, bool still) const = 0;
    // The still look is asked for again: the environment or a motion setting changed.
    void refresh();

    void paintEvent(QPaintEvent* event) override;
    bool event(QEvent* event) override;

private:
    design::Ticker m_ticker;
    QElapsedTimer m_clock;
};

} // namespace ui
