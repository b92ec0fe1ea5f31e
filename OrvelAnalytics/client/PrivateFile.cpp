#include "PrivateFile.h"

#include "AnalyticsLog.h"

#include "platform/AtomicFile.h"

namespace analytics {

bool PrivateFile::write(const QString& path, const QByteArray& contents)
{
    QString error;
    if (!platform::writeFileAtomically(path, contents, &error)) {
        qCWarning(lcAnalyticsClient).noquote() << error;
        return false;
    }
    return true;
}

bool PrivateFile::makeDirectory(const QString& path)
{
    QString error;
    if (!platform::makePrivateDirectory(path, &error)) {
        qCWarning(lcAnalyticsClient).noquote() << error;
        return false;
    }
    platform::removeInterruptedWrites(path);
    return true;
}

} // namespace analytics
