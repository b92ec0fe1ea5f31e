#pragma once

#include <QByteArrayView>
#include <QDate>
#include <QDateTime>
#include <QStringView>

#include <limits>
#include <optional>

// Reads numbers and dates from text that comes from outside: service replies, feeds, the tunnel
// provider's lines, stored files. The whole text must have the form: nothing before or after it
// (no blanks, no line breaks), only the ASCII digits 0-9, and the same result whatever the
// process locale. A field whose rule allows blanks around its value trims them before asking.
namespace platform::StrictReader {

// The signs a number may start with.
enum class Sign {
    none,        // digits only
    minus,       // an optional "-"
    plusOrMinus, // an optional "+" or "-"
};

// A decimal integer: the sign as allowed, then one or more digits (leading zeros allowed), whose
// value lies within [min, max]. "-0" is 0. No fraction, exponent, grouping or base prefix.
std::optional<qint64> integer(QStringView text, Sign sign, qint64 min = std::numeric_limits<qint64>::min(),
                              qint64 max = std::numeric_limits<qint64>::max());
std::optional<qint64> integer(QByteArrayView text, Sign sign, qint64 min = std::numeric_limits<qint64>::min(),
                              qint64 max = std::numeric_limits<qint64>::max());

// A finite decimal number: the sign as allowed, digits with an optional fraction ("1", "1.5", "1."
// and ".5"), and an optional exponent ("e" or "E", an optional sign, digits). No "inf", "nan",
// hexadecimal or comma. A value too large for a double is refused; one too small reads as zero.
std::optional<double> decimal(QStringView text, Sign sign);
std::optional<double> decimal(QByteArrayView text, Sign sign);

// A day as "yyyy-MM-dd" in the Gregorian calendar, years 0001 to 9999; the day must exist.
std::optional<QDate> fullDate(QStringView text);

// The shape of a date and time: a full date, the separator, "HH:mm:ss", then what the form allows.
struct DateTimeForm {
    char16_t separator = u'T';
    // A "." and one or more digits after the seconds; kept to the millisecond.
    bool fraction = false;
    // "Z" or a "+HH:mm"/"-HH:mm" offset (hours to 23) is required; without a zone the time is UTC.
    bool zone = true;
};

// A moment in that form, in UTC; none when any field is out of range (a leap second, a day that
// does not exist) or anything is left over. The default form is the internet date and time,
// as in 2026-05-01T12:00:00Z or 2026-05-01T14:00:00+02:00; the letters are upper case only.
std::optional<QDateTime> dateTime(QStringView text, DateTimeForm form = {});

} // namespace platform::StrictReader
