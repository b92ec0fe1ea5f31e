#include "Assets.h"

#include <QDir>

namespace design {

QString Assets::directory()
{
    const QString fromEnvironment = qEnvironmentVariable("ORVEL_ASSETS_DIR");
    return fromEnvironment.isEmpty() ? QStringLiteral(ORVEL_ASSETS_DIR) : fromEnvironment;
}

QString Assets::fontsDirectory()
{
    return QDir(directory()).filePath(QStringLiteral("fonts"));
}

QString Assets::flagsDirectory()
{
    return QDir(directory()).filePath(QStringLiteral("flags"));
}

QString Assets::symbolsDirectory()
{
    return QDir(directory()).filePath(QStringLiteral("symbols"));
}

} // namespace design
