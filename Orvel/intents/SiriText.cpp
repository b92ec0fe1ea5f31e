#include "intents/SiriText.h"

namespace SiriText {

QString text(const char* key)
{
    return QString::fromUtf8(key);
}

QString withName(const char* key, const QString& name)
{
    QString result = text(key);
    const qsizetype at = result.indexOf(QLatin1String("%@"));
    if (at >= 0)
        result.replace(at, 2, name);
    return result;
}

} // namespace SiriText
