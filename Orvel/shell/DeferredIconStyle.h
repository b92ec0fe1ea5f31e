#pragma once

#include <QProxyStyle>

// The desktop's widget style, its standard icons made when first drawn or measured. Fusion makes
// them from image files, and Qt reads an image file by loading every image-format plugin (and
// libjpeg under one): the menu bar asks for its overflow icon as it is built, though the icon
// shows only when the bar's items do not fit.
class DeferredIconStyle final : public QProxyStyle {
public:
    QIcon standardIcon(StandardPixmap icon, const QStyleOption* option, const QWidget* widget) const override;
};
