/*
 * Turns the texts typed into the forms into numbers and decides whether they may be sent, touching
 * no view and keeping no state. Checking and reading go through the same strict number parser, so
 * they agree on what a number is.
 */
#include "ultra/UltraFormRules.h"

#include "accounts/TypedText.h"
#include "platform/StrictReader.h"

namespace UltraFormRules {

std::optional<qint64> number(const QString& text)
{
    return platform::StrictReader::integer(text, platform::StrictReader::Sign::plusOrMinus);
}

bool canOpenPort(const QString& port, const QString& portEnd, const QString& devicePort)
{
    if (!port.isEmpty()) {
        const std::optional<qint64> first = number(port);
        if (!first)
            return false;
        // The end must lie above the port itself: 80 to 80 is turned down, 80 to 81 passes.
        if (!portEnd.isEmpty() && number(portEnd).value_or(0) <= *first)
            return false;
    } else if (!portEnd.isEmpty()) {
        return false;
    }
    return devicePort.isEmpty() || number(devicePort).has_value();
}

OpenPortValues openPortValues(const QString& port, const QString& portEnd, const QString& devicePort)
{
    OpenPortValues values;
    values.port = number(port);
    if (values.port)
        values.portEnd = number(portEnd);
    values.devicePort = number(devicePort);
    return values;
}

qint64 initialDevice(const UltraUser& user, const std::optional<UltraTunnelKeys>& keys)
{
    // selectedIndex counts from 0 and devices from 1, so index 2 gives device 3.
    return user.isYou && keys ? keys->selectedIndex + 1 : 1;
}

QString withoutBlanks(const QString& text)
{
    const auto blank = [](QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t'); };
    qsizetype start = 0;
    qsizetype end = text.size();
    // A text of blanks alone stops with start equal to end and gives an empty result.
    while (start < end && blank(text.at(start)))
        ++start;
    while (end > start && blank(text.at(end - 1)))
        --end;
    return text.mid(start, end - start);
}

bool ownerNameFits(const QString& name)
{
    return TypedText::characterCount(name) <= ownerNameLimit;
}

} // namespace UltraFormRules
