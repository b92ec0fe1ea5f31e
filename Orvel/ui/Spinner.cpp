#include "Spinner.h"

#include <QPainter>

#include <cmath>

namespace ui {

namespace {

// A circle's outline trimmed to [0, trim] of its length, from its rightmost point clockwise,
// turned clockwise by degrees.
void drawTrimmedCircle(QPainter& painter, const QRectF& circle, qreal trim, qreal degrees)
{
    // Qt counts angles anticlockwise in sixteenths of a degree.
    painter.drawArc(circle, int(std::lround(-degrees * 16)), int(std::lround(-trim * 360 * 16)));
}

} // namespace

qreal Spinner::angle(double t)
{
    const double turns = t / kTurnSeconds;
    return 360.0 * (turns - std::floor(turns));
}

void Spinner::draw(QPainter& painter, const QRectF& rect, const Inputs& inputs, double t)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    QPen pen(inputs.tint, inputs.lineWidth, Qt::SolidLine, Qt::RoundCap);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    const qreal side = std::min(rect.width(), rect.height()) - inputs.lineWidth;
    const QRectF circle(rect.center() - QPointF(side / 2, side / 2), QSizeF(side, side));
    drawTrimmedCircle(painter, circle, kTrim, inputs.still ? 0 : angle(t));
    painter.restore();
}

Spinner::Spinner(const QColor& tint, int size, QWidget* parent)
    : TurningView(design::Ticker::Pauses(design::Ticker::Pause::ReduceMotion) | design::Ticker::Pause::LowPower, parent)
{
    m_inputs.tint = tint;
    setFixedSize(size, size);
}

void Spinner::setTint(const QColor& tint)
{
    m_inputs.tint = tint;
    update();
}

void Spinner::drawAt(QPainter& painter, const QRectF& rect, double t, bool still) const
{
    Inputs inputs = m_inputs;
    inputs.still = still;
    draw(painter, rect, inputs, t);
}

} // namespace ui
