#include "Gradients.h"

#include "Colors.h"

#include <QtGlobal>


namespace design {

namespace {

// Palette colours (sRGB, opaque).
QColor periwinkle() { return Color::fromRgb(0x95B9FD); }
QColor mist() { return Color::fromRgb(0xE1EBFE); }
QColor slate() { return Color::fromRgb(0x34468F); }
QColor navy() { return Color::brandNavy().resolve(std::nullopt); }
QColor deepNavy() { return Color::brandDeepNavy().resolve(std::nullopt); }
QColor cyan() { return Color::fromRgb(0xB9FFFF); }
QColor aqua() { return Color::fromRgb(0xC6F0FF); }
QColor paleSky() { return Color::fromRgb(0xD6E8FF); }
QColor lavender() { return Color::fromRgb(0xC7D8FF); }
QColor sky() { return Color::fromRgb(0x7FA8FD); }
QColor white() { return QColor(Qt::white); }

} // namespace

MeshPalette::MeshPalette(std::vector<QColor> colors, QColor base, bool fadesIntoBase)
    : m_colors(std::move(colors)), m_base(base), m_fadesIntoBase(fadesIntoBase)
{
    if (m_colors.size() != 9)
        qFatal("MeshPalette needs exactly nine colours, got %zu", m_colors.size());
}

const MeshPalette& MeshPalette::mainLight()
{
    static const MeshPalette palette({periwinkle(), mist(), periwinkle(), mist(), periwinkle(), mist(), white(), white(), white()},
                                     white(), true);
    return palette;
}

const MeshPalette& MeshPalette::mainDark()
{
    static const MeshPalette palette(
        {slate(), navy(), slate(), navy(), slate(), navy(), deepNavy(), deepNavy(), deepNavy()}, deepNavy(), true);
    return palette;
}

const MeshPalette& MeshPalette::login()
{
    static const MeshPalette palette({mist(), periwinkle(), periwinkle(), white(), white(), mist(), white(), white(), mist()},
                                     white(), false);
    return palette;
}

const MeshPalette& MeshPalette::signUp()
{
    static const MeshPalette palette(
        {cyan(), aqua(), cyan(), aqua(), paleSky(), lavender(), lavender(), periwinkle(), sky()}, aqua(), false);
    return palette;
}

const MeshPalette& MeshPalette::serverListLight()
{
    static const MeshPalette palette({mist(), periwinkle(), periwinkle(), white(), mist(), white(), white(), white(), white()},
                                     white(), false);
    return palette;
}

const MeshPalette& MeshPalette::serverListDark()
{
    static const MeshPalette palette(
        {navy(), slate(), navy(), deepNavy(), navy(), deepNavy(), deepNavy(), deepNavy(), deepNavy()}, deepNavy(), false);
    return palette;
}

const MeshPalette& MeshPalette::tvDark()
{
    static const MeshPalette palette = mainDark();
    return palette;
}

} // namespace design
