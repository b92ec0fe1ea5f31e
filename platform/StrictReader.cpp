#include "platform/StrictReader.h"

#include <QVarLengthArray>

#include <cmath>
#include <cstdlib>
#include <locale.h>
#include <string_view>

namespace platform::StrictReader {

namespace {

template <typename Char>
bool isDigit(Char c)
{
    return c >= Char('0') && c <= Char('9');
}

// Where a sign the form allows ends: 1 after an accepted sign, else 0.
template <typename Char>
std::size_t signLength(std::basic_string_view<Char> text, Sign sign)
{
    if (text.empty())
        return 0;
    if (text[0] == Char('-'))
        return sign == Sign::none ? 0 : 1;
    if (text[0] == Char('+'))
        return sign == Sign::plusOrMinus ? 1 : 0;
    return 0;
}

template <typename Char>
std::optional<qint64> readInteger(std::basic_string_view<Char> text, Sign sign, qint64 min, qint64 max)
{
    std::size_t i = signLength(text, sign);
    const bool negative = i == 1 && text[0] == Char('-');
    if (i == text.size())
        return std::nullopt;
    qint64 value = 0;
    for (; i < text.size(); ++i) {
        if (!isDigit(text[i]))
            return std::nullopt;
        const int digit = int(text[i] - Char('0'));
        // Accumulated towards the sign, so the most negative value fits too.
        if (__builtin_mul_overflow(value, 10, &value)
            || (negative ? __builtin_sub_overflow(value, digit, &value) : __builtin_add_overflow(value, digit, &value)))
            return std::nullopt;
    }
    if (value < min || value > max)
        return std::nullopt;
    return value;
}

template <typename Char>
std::size_t digitsFrom(std::basic_string_view<Char> text, std::size_t i)
{
    std::size_t end = i;
    while (end < text.size() && isDigit(text[end]))
        ++end;
    return end - i;
}

// The C locale, so a decimal point is "." whatever the process locale says.
locale_t cLocale()
{
    static const locale_t locale = newlocale(LC_NUMERIC_MASK, "C", locale_t(nullptr));
    return locale;
}

template <typename Char>
std::optional<double> readDecimal(std::basic_string_view<Char> text, Sign sign)
{
    std::size_t i = signLength(text, sign);
    const std::size_t whole = digitsFrom(text, i);
    i += whole;
    std::size_t fraction = 0;
    if (i < text.size() && text[i] == Char('.')) {
        fraction = digitsFrom(text, i + 1);
        i += 1 + fraction;
    }
    if (whole == 0 && fraction == 0)
        return std::nullopt;
    if (i < text.size() && (text[i] == Char('e') || text[i] == Char('E'))) {
        ++i;
        if (i < text.size() && (text[i] == Char('+') || text[i] == Char('-')))
            ++i;
        const std::size_t exponent = digitsFrom(text, i);
        if (exponent == 0)
            return std::nullopt;
        i += exponent;
    }
    if (i != text.size())
        return std::nullopt;
    // Only ASCII from here on; the C library turns it into the nearest double.
    QVarLengthArray<char, 64> ascii;
    ascii.reserve(qsizetype(text.size()) + 1);
    for (const Char c : text)
        ascii.append(char(c));
    ascii.append('\0');
    const double value = strtod_l(ascii.data(), nullptr, cLocale());
    if (!std::isfinite(value))
        return std::nullopt;
    return value;
}

// Exactly `count` digits at `at`, as a number.
std::optional<int> fixedDigits(QStringView text, qsizetype at, qsizetype count)
{
    if (at + count > text.size())
        return std::nullopt;
    int value = 0;
    for (qsizetype i = at; i < at + count; ++i) {
        if (!isDigit(text[i].unicode()))
            return std::nullopt;
        value = value * 10 + (text[i].unicode() - u'0');
    }
    return value;
}

bool charAt(QStringView text, qsizetype at, char16_t c)
{
    return at < text.size() && text[at].unicode() == c;
}

// "yyyy-MM-dd" at the start of the text.
std::optional<QDate> datePart(QStringView text)
{
    const auto year = fixedDigits(text, 0, 4);
    const auto month = fixedDigits(text, 5, 2);
    const auto day = fixedDigits(text, 8, 2);
    if (!year || !month || !day || !charAt(text, 4, u'-') || !charAt(text, 7, u'-'))
        return std::nullopt;
    const QDate date(*year, *month, *day);
    if (!date.isValid())
        return std::nullopt;
    return date;
}

} // namespace

std::optional<qint64> integer(QStringView text, Sign sign, qint64 min, qint64 max)
{
    return readInteger(std::u16string_view(text.utf16(), std::size_t(text.size())), sign, min, max);
}

std::optional<qint64> integer(QByteArrayView text, Sign sign, qint64 min, qint64 max)
{
    return readInteger(std::string_view(text.data(), std::size_t(text.size())), sign, min, max);
}

std::optional<double> decimal(QStringView text, Sign sign)
{
    return readDecimal(std::u16string_view(text.utf16(), std::size_t(text.size())), sign);
}

std::optional<double> decimal(QByteArrayView text, Sign sign)
{
    return readDecimal(std::string_view(text.data(), std::size_t(text.size())), sign);
}

std::optional<QDate> fullDate(QStringView text)
{
    if (text.size() != 10)
        return std::nullopt;
    return datePart(text);
}

std::optional<QDateTime> dateTime(QStringView text, DateTimeForm form)
{
    const std::optional<QDate> date = datePart(text);
    const auto hours = fixedDigits(text, 11, 2);
    const auto minutes = fixedDigits(text, 14, 2);
    const auto seconds = fixedDigits(text, 17, 2);
    if (!date || !charAt(text, 10, form.separator) || !hours || !charAt(text, 13, u':') || !minutes
        || !charAt(text, 16, u':') || !seconds)
        return std::nullopt;
    qsizetype at = 19;
    int ms = 0;
    if (form.fraction && charAt(text, at, u'.')) {
        const qsizetype first = at + 1;
        at = first;
        while (at < text.size() && isDigit(text[at].unicode()))
            ++at;
        if (at == first)
            return std::nullopt;
        // Milliseconds are as fine as a date keeps; further digits are cut off.
        for (qsizetype i = first; i < first + 3; ++i)
            ms = ms * 10 + (i < at ? text[i].unicode() - u'0' : 0);
    }
    const QTime time(*hours, *minutes, *seconds, ms);
    if (!time.isValid())
        return std::nullopt;
    int offsetSeconds = 0;
    if (form.zone) {
        if (charAt(text, at, u'Z')) {
            at += 1;
        } else if (charAt(text, at, u'+') || charAt(text, at, u'-')) {
            const auto offsetHours = fixedDigits(text, at + 1, 2);
            const auto offsetMinutes = fixedDigits(text, at + 4, 2);
            if (!offsetHours || !charAt(text, at + 3, u':') || !offsetMinutes || *offsetHours > 23 || *offsetMinutes > 59)
                return std::nullopt;
            offsetSeconds = (*offsetHours * 60 + *offsetMinutes) * 60 * (text[at] == u'-' ? -1 : 1);
            at += 6;
        } else {
            return std::nullopt;
        }
    }
    if (at != text.size())
        return std::nullopt;
    // The offset is applied by hand: the format allows offsets that Qt's zones do not.
    const QDateTime moment = QDateTime(*date, time, Qt::UTC).addSecs(-offsetSeconds);
    if (!moment.isValid())
        return std::nullopt;
    return moment;
}

} // namespace platform::StrictReader
