#include "CornerInsets.h"

namespace ui {

CornerInsets CornerInsets::measured(const QRectF& contentLayoutRect, const QRectF& minimizeButton)
{
    constexpr qreal kBelowButtons = 16;
    const qreal top = minimizeButton.bottom() - contentLayoutRect.top() + kBelowButtons;
    return {top > 0 ? top : 0, kBelowButtons};
}

} // namespace ui
