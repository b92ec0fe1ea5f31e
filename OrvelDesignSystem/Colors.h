#pragma once

#include "OrvelColorScheme.h"

#include <QColor>
#include <QString>

#include <optional>

namespace design {

// Colours read from the resource bundle's asset catalogue, each under its own name.
#define ORVEL_ASSET_COLORS(X)                                                                      \
    X(orvelRed) X(orvelWhite) X(orvelBlue) X(orvelDarkBlue) X(orvelGray) X(orvelLightGray)         \
    X(orvelGreen) X(orvelTVBackgroundGradientStart) X(orvelTVBackgroundGradientEnd)               \
    X(orvelTVMenuBackgroundGradientStart) X(orvelTVMenuBackgroundGradientEnd)

// Fixed sRGB colours: name, 0xRRGGBB, opacity.
#define ORVEL_FIXED_COLORS(X)                                                                      \
    X(brandNavy, 0x202B51, 1.0) X(brandDeepNavy, 0x0B1030, 1.0) X(brandNavySurface, 0x141B3D, 1.0) \
    X(brandNavyRow, 0x1A2350, 1.0) X(brandNavyHairline, 0x2E3A6E, 1.0)                            \
    X(brandNavyInk, 0xEEF2FF, 1.0) X(brandNavySecondary, 0xA9B3D3, 1.0)                           \
    X(brandLightHairline, 0xDCE2EF, 1.0) X(brandGreen, 0x53C990, 1.0)                             \
    X(brandGreenText, 0x1B7A4F, 1.0) X(brandGreenSoft, 0x7FD8AE, 1.0)                             \
    X(brandFavouriteBlue, 0x95B9FD, 1.0) X(orvelIntroLightGray, 0xE0E0E0, 1.0)                    \
    X(orvelSignUpLightGray, 0xF2F2F2, 1.0) X(orvelRed2, 0xDF5461, 1.0)                            \
    X(orvelGreen2, 0x53C990, 1.0) X(orvelLightGray2, 0xA3A3A3, 1.0) X(orvelWhite2, 0xF8FCFF, 1.0) \
    X(serverListGreen, 0xA9EBC0, 1.0) X(serverListBlue, 0x6B9EFC, 1.0)                            \
    X(serverListBlack, 0x333333, 1.0) X(serverListDarkGray, 0x5F5F5F, 1.0)                        \
    X(serverListLightGray, 0xE0E0E0, 0.93) X(mainRed, 0xE59B9B, 1.0)                              \
    X(mainLightGray, 0xF4F4F6, 1.0) X(mainBlack, 0x333333, 1.0) X(mainBlack2, 0x232323, 1.0)      \
    X(menuGray, 0xC6C6C6, 1.0) X(menuSeparatorGray, 0xC6C6C8, 1.0) X(menuLightGray, 0x85858B, 1.0) \
    X(menuLightGrayText, 0x636566, 1.0) X(menuIconBlue, 0x3C8DBC, 1.0)                            \
    X(menuVersionWhite, 0xE5E5E5, 1.0) X(menuIPGray, 0x7E7E82, 1.0) X(menuBlack, 0xF2F2F7, 1.0)   \
    X(signUpWhite, 0xF0FAFF, 1.0) X(cryptographicSelectorWhite, 0xF4F8FA, 1.0)

// Colours that differ per scheme: name, light 0xRRGGBB, light opacity, dark 0xRRGGBB, dark opacity.
#define ORVEL_LIGHT_DARK_COLORS(X)                                                                 \
    X(orvelTVInk, 0x202B51, 1.0, 0xEEF2FF, 1.0)                                                    \
    X(orvelTVScreenBase, 0xFFFFFF, 1.0, 0x0B1030, 1.0)                                             \
    X(orvelTVTopGradientStart, 0x95B9FD, 1.0, 0x34468F, 1.0)                                       \
    X(orvelTVTopGradientEnd, 0xFFFFFF, 0.5, 0x0B1030, 0.0)                                         \
    X(orvelTVSurface, 0xFFFFFF, 1.0, 0x141B3D, 1.0)                                                \
    X(orvelTVShadow, 0x202B51, 1.0, 0x000000, 1.0)                                                 \
    X(orvelTVActionButtonDefaultColor, 0xF4F4F6, 1.0, 0xFFFFFF, 0.09)                              \
    X(orvelTVFocusFill, 0x202B51, 1.0, 0xFFFFFF, 1.0)                                              \
    X(orvelTVFocusInk, 0xFFFFFF, 1.0, 0x202B51, 1.0)

// A named colour of the design system. Fixed colours resolve to one value; light/dark and
// catalogue colours pick their value by the appearance they are drawn in. Every token is
// created once, on first read, and the same object is returned after that.
class Color {
public:
#define ORVEL_DECLARE_TOKEN(name, ...) static const Color& name();
    ORVEL_ASSET_COLORS(ORVEL_DECLARE_TOKEN)
    ORVEL_FIXED_COLORS(ORVEL_DECLARE_TOKEN)
    ORVEL_LIGHT_DARK_COLORS(ORVEL_DECLARE_TOKEN)
#undef ORVEL_DECLARE_TOKEN
    // Aliases: the very same values as the tokens they stand for.
    static const Color& orvelTVNavy() { return brandNavy(); }
    static const Color& menuSwitchGreen() { return brandGreen(); }

    // The value for an appearance; no appearance (or one that is neither scheme) means light.
    QColor resolve(std::optional<OrvelColorScheme> appearance) const;

    bool isDynamic() const { return m_light != m_dark; }
    // The catalogue name for colours read from the asset catalogue; empty otherwise.
    QString assetName() const { return m_assetName; }

    // An sRGB colour from 0xRRGGBB and an opacity.
    static QColor fromRgb(quint32 rgb, double opacity = 1.0);

private:
    Color(QColor light, QColor dark, QString assetName = {});
    static Color lightDark(quint32 light, double lightOpacity, quint32 dark, double darkOpacity);
    static Color asset(const QString& name);

    QColor m_light;
    QColor m_dark;
    QString m_assetName;
};

} // namespace design
