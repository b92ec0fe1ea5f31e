// Requests a later start sends to the running instance: any bytes must give links or a refusal,
// and every link taken must be an "orvel:" one.
#include "instance/SingleInstance.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray request(reinterpret_cast<const char*>(data), qsizetype(size));
    if (const auto urls = SingleInstance::parseRequest(request)) {
        for (const QUrl& url : *urls) {
            if (!url.isValid() || url.scheme().compare(QLatin1String("orvel"), Qt::CaseInsensitive) != 0)
                std::abort();
        }
    }
    return 0;
}
