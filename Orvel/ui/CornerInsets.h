#pragma once

#include <QMetaType>
#include <QRectF>

namespace ui {

// How far the window's title-bar buttons reach into the page (top) and the margin pages keep
// from the window's sides, in points. Pages lay their top controls out below `top`.
struct CornerInsets {
    qreal top = 7;
    qreal side = 16;

    // From the window's measurement: the distance from the top of the content's layout rect down
    // to the bottom of the minimise button, plus 16; never below 0 (nor a non-number). Both rects
    // in window coordinates.
    static CornerInsets measured(const QRectF& contentLayoutRect, const QRectF& minimizeButton);

    friend bool operator==(const CornerInsets&, const CornerInsets&) = default;
};

} // namespace ui

Q_DECLARE_METATYPE(ui::CornerInsets)
