#include "SetupSpinner.h"

#include "Spinner.h"

#include <DesktopSettings.h>

#include <QPainter>

namespace ui {

QColor SetupSpinner::tint(bool dark)
{
    return dark ? QColor(127, 216, 174) : QColor(83, 201, 144);
}

QColor SetupSpinner::disc(bool dark)
{
    return dark ? QColor(26, 35, 80) : QColor(Qt::white);
}

void SetupSpinner::draw(QPainter& painter, const QRectF& rect, const Inputs& inputs, double t)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(disc(inputs.dark));
    painter.drawEllipse(rect);
    // Both lines run centred on the 22-point circle, so they reach half their width into the inset.
    const QRectF circle = rect.adjusted(kInset, kInset, -kInset, -kInset);
    painter.setBrush(Qt::NoBrush);
    QColor track = tint(inputs.dark);
    track.setAlphaF(0.25f);
    painter.setPen(QPen(track, kLine, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin));
    painter.drawEllipse(circle);
    painter.setPen(QPen(tint(inputs.dark), kLine, Qt::SolidLine, Qt::RoundCap));
    const qreal degrees = inputs.turning ? Spinner::angle(t) : 0;
    painter.drawArc(circle, int(std::lround(-degrees * 16)), int(std::lround(-kTrim * 360 * 16)));
    painter.restore();
}

SetupSpinner::SetupSpinner(bool dark, QWidget* parent)
    : TurningView(design::Ticker::Pauses(design::Ticker::Pause::ReduceMotion), parent), m_dark(dark)
{
    setFixedSize(int(kDisc), int(kDisc));
    // Under reduced motion the ticker pauses by itself and the arc goes back to the start.
    connect(&design::DesktopSettings::shared(), &design::DesktopSettings::reduceMotionChanged, this, &SetupSpinner::refresh);
}

void SetupSpinner::setDark(bool dark)
{
    m_dark = dark;
    update();
}

void SetupSpinner::drawAt(QPainter& painter, const QRectF& rect, double t, bool still) const
{
    draw(painter, rect, {m_dark, !still && !design::DesktopSettings::shared().reduceMotion()}, t);
}

} // namespace ui
