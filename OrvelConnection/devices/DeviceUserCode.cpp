/*
 * Brings user codes into one written form, checks them, and recognises them in links to the site's
 * television page. Typed text and link text both pass through normalized(), so isComplete() and
 * fromUrl() judge the same form. The site host is shared by the whole process behind a mutex, and
 * both the link check and the default page address follow its current value.
 */
#include "devices/DeviceUserCode.h"

#include "accounts/TypedText.h"

#include <QMutex>
#include <QStringList>

namespace {

struct Site {
    QMutex mutex;
    QString host = QStringLiteral("orvel.app");
};

Site& site()
{
    // Built on first use, which C++ makes thread-safe for a local static.
    static Site instance;
    return instance;
}

// White space (judged by the character's first code point, as a line end "\r\n" is one
// character), the hyphen-minus, the Unicode hyphen and the en dash.
bool isDropped(const QString& character)
{
    if (character == QLatin1String("-") || character == QStringLiteral("\u2010") || character == QStringLiteral("\u2013"))
        return true;
    const QList<uint> points = character.toUcs4();
    return !points.isEmpty() && QChar::isSpace(char32_t(points.first()));
}

} // namespace

const QSet<QChar>& DeviceUserCode::alphabet()
{
    static const QSet<QChar> set = [] {
        QSet<QChar> chars;
        for (const QChar c : QStringLiteral("23456789ABCDEFGHJKLMNPQRSTUVWXYZ"))
            chars.insert(c);
        return chars;
    }();
    return set;
}

// Drops the separators and puts one hyphen back after the fourth character: "ab cd-efgh" becomes
// "ABCD-EFGH", "abcde" becomes "ABCD-E", and "abcd" stays without one. Nothing is cut off or
// checked against the alphabet; that is left to isComplete().
QString DeviceUserCode::normalized(const QString& text)
{
    QStringList kept;
    for (const QString& character : TypedText::characters(text.toUpper())) {
        if (!isDropped(character))
            kept.append(character);
    }
    if (kept.size() < 5)
        return kept.join(QString());
    return kept.mid(0, 4).join(QString()) + QLatin1Char('-') + kept.mid(4).join(QString());
}

bool DeviceUserCode::isComplete(const QString& text)
{
    QStringList characters = TypedText::characters(normalized(text));
    // Takes out the hyphen that normalized() inserted, so that only the code's own characters are
    // counted.
    characters.removeAll(QStringLiteral("-"));
    if (characters.size() != length)
        return false;
    for (const QString& character : characters) {
        // The size test comes first because front() would see only the first unit of a longer
        // character, such as a letter with a combining mark.
        if (character.size() != 1 || !alphabet().contains(character.front()))
            return false;
    }
    return true;
}

std::optional<QString> DeviceUserCode::fromUrl(const QUrl& url)
{
    const QString host = url.host().toLower();
    const QString expected = siteHost().toLower();
    if (host.isEmpty() || (host != expected && host != QStringLiteral("www.") + expected))
        return std::nullopt;
    // Split the path as sent, then decode each component: an encoded "/" stays inside its component.
    QStringList components;
    for (const QString& part : url.path(QUrl::FullyEncoded).split(QLatin1Char('/'), Qt::SkipEmptyParts))
        components.append(QUrl::fromPercentEncoding(part.toUtf8()));
    // Empty parts were skipped, so a slash at the end of the path does no harm.
    if (components.size() != 2 || components.first().toLower() != QLatin1String("tv"))
        return std::nullopt;
    const QString code = normalized(components.last());
    if (!isComplete(code))
        return std::nullopt;
    return code;
}

QString DeviceUserCode::siteHost()
{
    QMutexLocker lock(&site().mutex);
    // The copy is made before the lock is released, so callers never hold a reference to the
    // guarded string.
    return site().host;
}

void DeviceUserCode::setSiteHost(const QString& host)
{
    QMutexLocker lock(&site().mutex);
    site().host = host;
}

QString DeviceUserCode::defaultVerificationURI()
{
    // Ends without a slash, since codeAnswer() adds one before the code.
    return QStringLiteral("https://") + siteHost() + QStringLiteral("/tv");
}
