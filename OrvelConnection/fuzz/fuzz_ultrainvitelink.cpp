// Feeds arbitrary text to the reader of personal-server join links, which come from outside:
// a link is either refused or read whole, with a well-formed code and a plausible address.
#include "ultra/UltraInviteLink.h"

#include <cstdint>
#include <cstdlib>

namespace {

bool isCode(const QString& code)
{
    if (code.size() != 9 || code.at(4) != QLatin1Char('-'))
        return false;
    for (qsizetype i = 0; i < code.size(); ++i) {
        const QChar c = code.at(i);
        if (i != 4 && !((c >= QLatin1Char('A') && c <= QLatin1Char('Z')) || (c >= QLatin1Char('0') && c <= QLatin1Char('9'))))
            return false;
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    for (const QUrl& url : {QUrl(text), QUrl(QStringLiteral("https://orvel.app/join#") + text)}) {
        const auto parsed = UltraInviteLink::parse(url);
        if (!parsed) {
            if (UltraInviteLink::describe(parsed.error()).isEmpty() || UltraInviteLink::from(url))
                std::abort();
            continue;
        }
        if (!UltraInviteLink::isJoin(url) || !isCode(parsed.value().code) || parsed.value().email.count(QLatin1Char('@')) != 1)
            std::abort();
    }
    if (const std::optional<QString> email = UltraInviteLink::decodedEmail(text)) {
        if (email->isEmpty() || email->count(QLatin1Char('@')) != 1)
            std::abort();
    }
    return 0;
}
