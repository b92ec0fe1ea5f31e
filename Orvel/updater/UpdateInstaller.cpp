/*
 * Finds out whether the app is a single file the user may overwrite, and swaps a new file into its
 * place. The caller passes the path from replaceableAppFile() to replace(). No signature is
 * checked here, so the download has to be verified beforehand.
 */
#include "UpdateInstaller.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <unistd.h>

std::optional<QString> UpdateInstaller::replaceableAppFile()
{
    const QString path = qEnvironmentVariable("APPIMAGE");
    if (path.isEmpty() || !QDir::isAbsolutePath(path))
        return std::nullopt;
    const QFileInfo file(path);
    // isFile() follows links, so a link to a regular file needs its own test.
    if (!file.isFile() || file.isSymLink() || file.ownerId() != ::getuid() || !file.isWritable())
        return std::nullopt;
    if (!QFileInfo(file.absolutePath()).isWritable())
        return std::nullopt;
    return file.absoluteFilePath();
}

std::optional<QString> UpdateInstaller::replace(const QString& target, const QString& download)
{
    QFile source(download);
    if (!source.open(QIODevice::ReadOnly))
        return QStringLiteral("The downloaded update could not be read.");
    const QFileDevice::Permissions previous = QFileInfo(target).permissions();

    QSaveFile replacement(target);
    if (!replacement.open(QIODevice::WriteOnly))
        return QStringLiteral("The application file could not be replaced: %1").arg(replacement.errorString());
    QByteArray chunk;
    // Copies in pieces of 1 MiB. An empty piece means either the end or a read error, which is why
    // source.error() is tested after the loop.
    while (!(chunk = source.read(1 << 20)).isEmpty()) {
        if (replacement.write(chunk) != chunk.size()) {
            replacement.cancelWriting();
            return QStringLiteral("The application file could not be replaced: %1").arg(replacement.errorString());
        }
    }
    if (source.error() != QFileDevice::NoError) {
        replacement.cancelWriting();
        return QStringLiteral("The downloaded update could not be read.");
    }
    // Set before commit(), so the file is already executable when it takes the target's name. An
    // old mode of 0644 becomes 0744.
    replacement.setPermissions(previous | QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    if (!replacement.commit())
        return QStringLiteral("The application file could not be replaced: %1").arg(replacement.errorString());
    return std::nullopt;
}
