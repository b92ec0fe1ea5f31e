// Feeds arbitrary bytes to the television user-code rules and the code-link reader (links come
// from outside). What the reader yields must be a whole code in its normalised form.
#include "devices/DeviceUserCode.h"

#include <cstdint>
#include <cstdlib>

namespace {
void check(bool condition)
{
    if (!condition)
        std::abort();
}
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));

    const QString normalised = DeviceUserCode::normalized(text);
    if (DeviceUserCode::isComplete(text)) {
        check(normalised.size() == DeviceUserCode::length + 1 && normalised.at(4) == QLatin1Char('-'));
        check(DeviceUserCode::normalized(normalised) == normalised);
    }

    for (const QUrl& url : {QUrl(text), QUrl(QStringLiteral("https://orvel.app/tv/") + text),
                            QUrl(QStringLiteral("https://") + text)}) {
        if (const std::optional<QString> code = DeviceUserCode::fromUrl(url)) {
            check(DeviceUserCode::isComplete(*code));
            check(DeviceUserCode::normalized(*code) == *code);
        }
    }
    return 0;
}
