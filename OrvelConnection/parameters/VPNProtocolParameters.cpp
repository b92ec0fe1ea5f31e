#include "parameters/VPNProtocolParameters.h"

std::optional<QString> Awg1::address(const QString& awg0Address)
{
    const QString address = awg0Address.section(QLatin1Char('/'), 0, 0);
    QList<int> numbers;
    for (const QString& part : address.split(QLatin1Char('.'))) {
        if (part.isEmpty())
            continue;
        int value = 0;
        bool usable = true;
        for (const QChar c : part) {
            if (c < QLatin1Char('0') || c > QLatin1Char('9')) {
                usable = false;
                break;
            }
            value = value * 10 + (c.unicode() - '0');
            if (value > 255) {
                usable = false;
                break;
            }
        }
        if (usable)
            numbers.append(value);
    }
    if (numbers.size() != 4 || numbers[0] != 10 || (numbers[1] != 64 && numbers[1] != 65))
        return std::nullopt;
    return QStringLiteral("10.%1.%2.%3/32").arg(numbers[1] + 10).arg(numbers[2]).arg(numbers[3]);
}
