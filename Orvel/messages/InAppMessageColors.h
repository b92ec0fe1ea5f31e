#pragma once

#include <QColor>

// The fixed colours of the message card and the celebration, the same in both schemes' palettes
// (each view picks its light or dark role from them).
struct InAppMessageColors {
    static QColor navy() { return QColor(32, 43, 81); }
    static QColor ice() { return QColor(238, 242, 255); }
    static QColor tintLight() { return QColor(225, 235, 254); }
    static QColor tintDark() { return QColor(52, 70, 143); }
    static QColor night() { return QColor(26, 35, 80); }
    static QColor bodyLight() { return QColor(61, 69, 89); }
    static QColor bodyDark() { return QColor(169, 179, 211); }
};
