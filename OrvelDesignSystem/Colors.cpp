/*
 * Builds colour tokens as pairs of light and dark values and picks one of the pair on request.
 * Three macros expand the header's token lists into accessor functions, one macro per source: the
 * resource bundle, a single fixed value, or two written-out values. Each accessor keeps its token
 * in a function-local static, so the work, including the bundle lookup, happens on the first call
 * and later calls return the same object.
 */
#include "Colors.h"

#include "Bundle.h"

namespace design {

Color::Color(QColor light, QColor dark, QString assetName)
    : m_light(light), m_dark(dark), m_assetName(std::move(assetName))
{
}

QColor Color::fromRgb(quint32 rgb, double opacity)
{
    // Takes one byte per channel: 0x202B51 gives red 32, green 43 and blue 81. Bits above the low
    // 24 are masked off, so the opacity comes from the second argument alone.
    QColor c = QColor::fromRgb(int((rgb >> 16) & 0xFF), int((rgb >> 8) & 0xFF), int(rgb & 0xFF));
    c.setAlphaF(float(opacity));
    return c;
}

Color Color::lightDark(quint32 light, double lightOpacity, quint32 dark, double darkOpacity)
{
    return Color(fromRgb(light, lightOpacity), fromRgb(dark, darkOpacity));
}

Color Color::asset(const QString& name)
{
    const Bundle::ColorAsset entry = Bundle::orvelDesignSystem().colorAsset(name);
    return Color(entry.light, entry.dark, name);
}

QColor Color::resolve(std::optional<OrvelColorScheme> appearance) const
{
    return appearance && *appearance == OrvelColorScheme::dark ? m_dark : m_light;
}

// The token's own spelling becomes the catalogue key, so renaming a token also changes which entry
// it reads.
#define ORVEL_DEFINE_ASSET(name)                                                                   \
    const Color& Color::name()                                                                     \
    {                                                                                              \
        static const Color value = asset(QStringLiteral(#name));                                   \
        return value;                                                                              \
    }
// Passing the same value for both schemes is what makes isDynamic() false for these tokens.
#define ORVEL_DEFINE_FIXED(name, rgb, opacity)                                                     \
    const Color& Color::name()                                                                     \
    {                                                                                              \
        static const Color value(fromRgb(rgb, opacity), fromRgb(rgb, opacity));                    \
        return value;                                                                              \
    }
#define ORVEL_DEFINE_LIGHT_DARK(name, light, lightOpacity, dark, darkOpacity)                      \
    const Color& Color::name()                                                                     \
    {                                                                                              \
        static const Color value = lightDark(light, lightOpacity, dark, darkOpacity);              \
        return value;                                                                              \
    }
ORVEL_ASSET_COLORS(ORVEL_DEFINE_ASSET)
ORVEL_FIXED_COLORS(ORVEL_DEFINE_FIXED)
ORVEL_LIGHT_DARK_COLORS(ORVEL_DEFINE_LIGHT_DARK)
#undef ORVEL_DEFINE_ASSET
#undef ORVEL_DEFINE_FIXED
#undef ORVEL_DEFINE_LIGHT_DARK

} // namespace design
