#include "BrandSwitch.h"

#include "Accessibility.h"
#include "Effects.h"
#include "MacTheme.h"
#include "Shapes.h"

#include <QPainter>

namespace ui {

QColor BrandSwitchStyle::offTrack(bool dark)
{
    return dark ? MacTheme::indigo() : QColor::fromRgbF(0.84f, 0.84f, 0.84f);
}

QPainterPath BrandSwitchStyle::hitShape(const QRectF& rect) const
{
    return capsule(QRectF(rect.topLeft(), QSizeF(width, height)));
}

void BrandSwitchStyle::draw(QPainter& painter, const QRectF& rect, const ButtonContent&, const ButtonState& state) const
{
    if (!state.enabled)
        painter.setOpacity(painter.opacity() * disabledOpacity);
    const QRectF track(rect.topLeft(), QSizeF(width, height));
    const QColor off = offTrack(dark), on = MacTheme::green();
    const qreal t = state.on;
    const QColor fill = QColor::fromRgbF(float(off.redF() + (on.redF() - off.redF()) * t),
                                         float(off.greenF() + (on.greenF() - off.greenF()) * t),
                                         float(off.blueF() + (on.blueF() - off.blueF()) * t));
    painter.fillPath(capsule(track), fill);
    const qreal inset = (height - knob) / 2;
    const qreal x = track.left() + inset + (width - knob - 2 * inset) * t;
    const Shape knobShape = Shape::ellipse(QRectF(x, track.top() + inset, knob, knob));
    drawShadow(painter, knobShape, QColor(0, 0, 0, 64), 1, QPointF(0, 1));
    painter.fillPath(knobShape.path(), Qt::white);
}

BrandSwitch::BrandSwitch(MacTheme& theme, const QString& label, QWidget* parent) : StyledButton(theme, parent)
{
    setCheckable(true);
    accessibility(this, {label, {}, {}});
    setStyleFor([](bool dark) {
        auto style = std::make_shared<BrandSwitchStyle>();
        style->dark = dark;
        return style;
    });
}

} // namespace ui
