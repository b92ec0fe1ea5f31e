#include "AnalyticsUserId.h"

#include <QCryptographicHash>

namespace analytics {

QString AnalyticsUserId::make(const QString& username)
{
    // toLower() is the full Unicode mapping and ignores the locale.
    const QByteArray bytes = username.trimmed().toLower().toUtf8();
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

} // namespace analytics
