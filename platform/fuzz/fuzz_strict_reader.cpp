// Numbers and dates of outside text: whatever the bytes, a reader refuses or gives a value that
// reads back the same, and text and bytes of one input agree.
#include "platform/StrictReader.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace StrictReader = platform::StrictReader;
using StrictReader::Sign;

namespace {

void check(bool condition)
{
    if (!condition)
        std::abort();
}

void numbers(const QString& text, QByteArrayView bytes)
{
    for (const Sign sign : {Sign::none, Sign::minus, Sign::plusOrMinus}) {
        const std::optional<qint64> integer = StrictReader::integer(text, sign);
        check(integer == StrictReader::integer(bytes, sign));
        if (integer) {
            check(StrictReader::integer(QString::number(*integer), Sign::minus) == integer);
            check(StrictReader::integer(text, sign, *integer, *integer) == integer);
            check(!StrictReader::decimal(text, sign) || *StrictReader::decimal(text, sign) == double(*integer));
        }
        const std::optional<double> decimal = StrictReader::decimal(text, sign);
        check(decimal == StrictReader::decimal(bytes, sign));
        check(!decimal || std::isfinite(*decimal));
    }
}

void dates(const QString& text)
{
    if (const auto date = StrictReader::fullDate(text))
        check(date->toString(QStringLiteral("yyyy-MM-dd")) == text);
    for (const char16_t separator : {u'T', u' '}) {
        for (const bool fraction : {false, true}) {
            for (const bool zone : {false, true}) {
                const auto moment = StrictReader::dateTime(text, {.separator = separator, .fraction = fraction, .zone = zone});
                if (!moment)
                    continue;
                check(moment->isValid() && moment->timeSpec() == Qt::UTC);
                // A moment of the plain form in years 1 to 9999 reads back from its own UTC text.
                const int year = moment->date().year();
                if (year < 1 || year > 9999)
                    continue;
                const QString written = moment->toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzzZ"));
                check(StrictReader::dateTime(written, {.fraction = true}) == moment);
            }
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArrayView bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    // Any byte beyond ASCII, or a character it decodes to, is refused alike: text and bytes agree.
    const QString text = QString::fromUtf8(bytes);
    numbers(text, bytes);
    dates(text);
    return 0;
}
