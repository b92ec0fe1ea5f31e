/*
 * Picks each colour from the scheme flag the palette was built with, either as fixed RGB numbers
 * through rgb or as a shared brand colour through token. The scheme-dependent methods work out a
 * fresh QColor on each call, so palettes hold no colours and can be copied freely. The two accents
 * ignore the scheme and hand out references to colours made once.
 */
#include "BreachPalette.h"

#include <Colors.h>

namespace {

// Channels run from 0 to 255 and opacity from 0 to 1, so 0.16 lets 84 % of what lies beneath show
// through.
QColor rgb(int r, int g, int b, qreal opacity = 1.0)
{
    QColor color(r, g, b);
    color.setAlphaF(float(opacity));
    return color;
}

QColor token(const design::Color& color)
{
    return color.resolve(std::nullopt);
}

} // namespace

QColor BreachPalette::line() const
{
    return m_isDark ? rgb(46, 58, 110) : rgb(220, 226, 239);
}

// The dark fill is translucent and takes on the surface under it; the light one is opaque and
// looks the same on any background.
QColor BreachPalette::safeFill() const
{
    return m_isDark ? rgb(83, 201, 144, 0.16) : rgb(227, 246, 236);
}

QColor BreachPalette::safeText() const
{
    return m_isDark ? rgb(127, 216, 174) : rgb(27, 122, 79);
}

QColor BreachPalette::newFill() const
{
    return m_isDark ? rgb(149, 185, 253, 0.18) : rgb(225, 235, 254);
}

QColor BreachPalette::warnFill() const
{
    return m_isDark ? rgb(236, 148, 96, 0.16) : rgb(252, 235, 221);
}

QColor BreachPalette::warnText() const
{
    return m_isDark ? rgb(243, 185, 143) : rgb(143, 69, 17);
}

QColor BreachPalette::neutralFill() const
{
    return m_isDark ? rgb(35, 45, 94) : rgb(241, 244, 249);
}

QColor BreachPalette::tileFill() const
{
    return m_isDark ? rgb(33, 56, 102) : rgb(232, 241, 247);
}

QColor BreachPalette::alertText() const
{
    return m_isDark ? rgb(242, 163, 171) : rgb(184, 58, 71);
}

QColor BreachPalette::alertFill() const
{
    return m_isDark ? rgb(229, 155, 155, 0.16) : rgb(251, 236, 238);
}

QColor BreachPalette::link() const
{
    return m_isDark ? rgb(89, 171, 226) : rgb(60, 141, 188);
}

const QColor& BreachPalette::alertAccent()
{
    static const QColor color = rgb(223, 84, 97);
    return color;
}

// The token is resolved on the first call and kept until the program ends, so the returned
// reference stays valid.
const QColor& BreachPalette::safeAccent()
{
    static const QColor color = token(design::Color::menuSwitchGreen());
    return color;
}

QColor BreachPalette::title() const
{
    return token(m_isDark ? design::Color::brandNavyInk() : design::Color::brandNavy());
}

QColor BreachPalette::body() const
{
    return m_isDark ? token(design::Color::brandNavyInk()) : rgb(51, 51, 51);
}

QColor BreachPalette::secondary() const
{
    return m_isDark ? token(design::Color::brandNavySecondary()) : rgb(99, 101, 102);
}

QColor BreachPalette::surface() const
{
    return m_isDark ? token(design::Color::brandNavyRow()) : QColor(Qt::white);
}

QColor BreachPalette::sheetBackground() const
{
    return m_isDark ? token(design::Color::brandNavySurface()) : QColor(Qt::white);
}
