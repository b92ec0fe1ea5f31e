#include "PrivateFile.h"

#include "AnalyticsLog.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>

namespace analytics {

bool PrivateFile::write(const QString& path, const QByteArray& contents)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        qCWarning(lcAnalyticsClient) << "Could not write" << path << file.errorString();
        return false;
    }
    file.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    file.write(contents);
    if (!file.commit()) {
        qCWarning(lcAnalyticsClient) << "Could not save" << path << file.errorString();
        return false;
    }
    return true;
}

bool PrivateFile::makeDirectory(const QString& path)
{
    if (!QDir().mkpath(path)) {
        qCWarning(lcAnalyticsClient) << "Could not create" << path;
        return false;
    }
    return QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

} // namespace analytics
