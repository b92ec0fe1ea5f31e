#include "shell/ShellImages.h"

#include <QFile>

// Outside any namespace: the artwork lives in this static library, whose resource would otherwise
// not be linked into the program.
static void registerShellImages()
{
    Q_INIT_RESOURCE(images);
}

QIcon ShellImages::icon(const QString& name)
{
    static const bool registered = (registerShellImages(), true);
    Q_UNUSED(registered);
    const QString path = QStringLiteral(":/images/") + name + QStringLiteral(".svg");
    return QFile::exists(path) ? QIcon(path) : QIcon();
}
