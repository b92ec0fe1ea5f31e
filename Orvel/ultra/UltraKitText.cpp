/*
 * Composes the short texts shown for a port or a member from their fields, taking the words from
 * the localized table and joining them with fixed signs. Nothing is kept between calls.
 */
#include "ultra/UltraKitText.h"

#include "accounts/TypedText.h"
#include "ultra/UltraText.h"


namespace UltraKitText {

QString summaryLine(const UltraPort& port)
{
    const QString publicPart = port.portEnd
        ? UltraText::lookup(QStringLiteral("ultraPortRange %@ %@"),
                            {QString::number(port.port), QString::number(*port.portEnd)})
        : QString::number(port.port);
    // The device port is named only when it differs from the public one: 443 to 443 shows the
    // device alone, 443 to 8443 shows both.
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
    // A name that is set but empty still wins over the address, and so ends as "?".
    const QString chosen = user.name ? *user.name : user.email.value_or(QString());
    const QStringList characters = TypedText::characters(chosen);
    return characters.isEmpty() ? QStringLiteral("?") : characters.first().toUpper();
}

} // namespace UltraKitText
