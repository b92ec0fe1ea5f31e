#include "intents/SiriText.h"

#include "resources/L10n.h"

namespace SiriText {

QString text(const char* key)
{
    return L10n(QString::fromUtf8(key), l10n::siri);
}

QString withName(const char* key, const QString& name)
{
    return L10n(QString::fromUtf8(key), l10n::siri, {name});
}

} // namespace SiriText
