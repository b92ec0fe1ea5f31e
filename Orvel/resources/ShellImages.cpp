#include "resources/ShellImages.h"

#include <QFile>
#include <QHash>

// Outside any namespace: the artwork lives in this static library, whose resource would otherwise
// not be linked into the program.
static void registerShellImages()
{
    Q_INIT_RESOURCE(images);
}

namespace {

QString pathOf(const QString& name)
{
    static const bool registered = (registerShellImages(), true);
    Q_UNUSED(registered);
    return QStringLiteral(":/images/") + name + QStringLiteral(".svg");
}

} // namespace

QIcon ShellImages::icon(const QString& name)
{
    const QString path = pathOf(name);
    return QFile::exists(path) ? QIcon(path) : QIcon();
}

design::SvgArtwork ShellImages::artwork(const QString& name)
{
    return design::SvgArtwork::fromFile(pathOf(name));
}

const design::SvgArtwork& ShellImages::sharedArtwork(const QString& name)
{
    static QHash<QString, design::SvgArtwork> artworks;
    auto it = artworks.find(name);
    if (it == artworks.end())
        it = artworks.insert(name, artwork(name));
    return *it;
}
