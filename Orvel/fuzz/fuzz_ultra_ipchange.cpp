// Feeds arbitrary bytes to the reader of address-change replies and the quote reader. A quote
// must always point at an https page, and a paid one must name a price.
#include "ultra/PersonalVPNIPChange.h"

#include <cstdint>
#include <cstdlib>

namespace {
void check(bool holds)
{
    if (!holds)
        std::abort();
}
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const Result<QJsonObject, PersonalVPNIPChange::Failure> reply = PersonalVPNIPChange::read(bytes);
    if (!reply) {
        check(reply.error() != PersonalVPNIPChange::Failure::noConnection);
        return 0;
    }
    if (const std::optional<PersonalVPNIPChange::Quote> quote = PersonalVPNIPChange::Quote::from(reply.value())) {
        check(quote->url.isValid() && quote->url.scheme() == QLatin1String("https"));
        check(!quote->price || !quote->price->trimmed().isEmpty());
    }
    return 0;
}
