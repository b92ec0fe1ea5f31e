#include "Images.h"

#include "Bundle.h"

namespace design {

Image::Image(const QString& name)
    : m_name(name), m_artwork(SvgArtwork::fromFile(Bundle::orvelDesignSystem().imagePath(name)))
{
}

const Image& Image::orvelLogo()
{
    static const Image image(QStringLiteral("orvelLogo"));
    return image;
}

const Image& Image::orvelBack()
{
    static const Image image(QStringLiteral("orvelBack"));
    return image;
}

} // namespace design
