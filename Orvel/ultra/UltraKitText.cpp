#include "ultra/UltraKitText.h"

#include "accounts/TypedText.h"
#include "ultra/UltraText.h"

#include <QLocale>

namespace UltraKitText {

QString summaryLine(const UltraPort& port)
{
    const QString publicPart = port.portEnd
        ? UltraText::lookup(QStringLiteral("ultraPortRange %@ %@"),
                            {QString::number(port.port), QString::number(*port.portEnd)})
        : QString::number(port.port);
    const QString devicePart = port.devicePort == port.port
        ? UltraText::lookup(QStringLiteral("ultraCryptoIdNumber %lld"), {QString::number(port.cryptoId)})
        : UltraText::lookup(QStringLiteral("ultraCryptoIdPort %lld %@"),
                            {QString::number(port.cryptoId), QString::number(port.devicePort)});
    const QString protoPart = port.proto == UltraPort::Proto::both
        ? QString()
        : QStringLiteral(" \u00B7 ") + rawValue(port.proto).toUpper();
    return publicPart + QStringLiteral(" \u2192 ") + devicePart + protoPart;
}

std::optional<QString> blockedNote(const UltraPort& port)
{
    if (!port.isBlocked)
        return std::nullopt;
    return UltraText::lookup(port.portEnd ? QStringLiteral("ultraPortRangeBlocked") : QStringLiteral("ultraPortBlocked"));
}

QString initial(const UltraUser& user)
{
    const QString chosen = user.name ? *user.name : user.email.value_or(QString());
    const QStringList characters = TypedText::characters(chosen);
    return characters.isEmpty() ? QStringLiteral("?") : characters.first().toUpper();
}

QString byteCount(qint64 bytes)
{
    const QLocale locale;
    if (bytes <= 0)
        return QStringLiteral("Zero KB");
    if (bytes < 1000)
        return bytes == 1 ? QStringLiteral("1 byte") : locale.toString(bytes) + QStringLiteral(" bytes");
    static const char* const units[] = {"KB", "MB", "GB", "TB", "PB", "EB"};
    double value = double(bytes) / 1000;
    int unit = 0;
    while (value >= 999.5 && unit < 5) {
        value /= 1000;
        ++unit;
    }
    // Kilobytes whole, megabytes to one decimal, larger units to two.
    const int decimals = unit == 0 ? 0 : (unit == 1 ? 1 : 2);
    QString number = locale.toString(value, 'f', decimals);
    if (decimals > 0) {
        const QString mark = locale.decimalPoint();
        while (number.endsWith(QLatin1Char('0')))
            number.chop(1);
        if (number.endsWith(mark))
            number.chop(mark.size());
    }
    return number + QLatin1Char(' ') + QLatin1String(units[unit]);
}

} // namespace UltraKitText
