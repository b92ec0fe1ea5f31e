#include "parameters/VPNProtocolParameters.h"

#include "platform/StrictReader.h"

std::optional<QString> Awg1::address(const QString& awg0Address)
{
    const QString address = awg0Address.section(QLatin1Char('/'), 0, 0);
    QList<int> numbers;
    for (const QString& part : address.split(QLatin1Char('.'))) {
        using namespace platform::StrictReader;
        if (const std::optional<qint64> value = integer(part, Sign::none, 0, 255))
            numbers.append(int(*value));
    }
    if (numbers.size() != 4 || numbers[0] != 10 || (numbers[1] != 64 && numbers[1] != 65))
        return std::nullopt;
    return QStringLiteral("10.%1.%2.%3/32").arg(numbers[1] + 10).arg(numbers[2]).arg(numbers[3]);
}
