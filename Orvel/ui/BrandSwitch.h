#pragma once

#include "StyledButton.h"

namespace ui {

// The switch of the settings rows: a 38 x 22 capsule track, green when on, with a white knob
// that slides to the trailing end (eased out over 0.15 s). Half opacity while disabled.
struct BrandSwitchStyle final : ButtonStyle {
    bool dark = false;

    static constexpr qreal width = 38;
    static constexpr qreal height = 22;
    static constexpr qreal knob = 18;
    static constexpr qreal disabledOpacity = 0.5;

    // The track's fill when off.
    static QColor offTrack(bool dark);

    QSizeF size(const ButtonContent&) const override { return {width, height}; }
    void draw(QPainter& painter, const QRectF& rect, const ButtonContent& content, const ButtonState& state) const override;
    QPainterPath hitShape(const QRectF& rect) const override;
    Motion checkMotion() const override { return {150, Curve::easeOut()}; }
};

// A setting's switch. Its label is not drawn (the row beside it shows the setting's name) but is
// its accessible name; assistive technology sees a check box with its checked state. Clicking,
// Space or Return flip it; toggled(bool) reports the new value.
class BrandSwitch : public StyledButton {
    Q_OBJECT
public:
    BrandSwitch(MacTheme& theme, const QString& label, QWidget* parent = nullptr);
};

} // namespace ui
