#include "ultra/UltraInviteLink.h"

#include <QStringDecoder>

namespace {

constexpr qsizetype kMaxEmailPiece = 400;
constexpr qsizetype kCodeLength = 8;

bool isAsciiLetterOrDigit(QChar c)
{
    return (c >= QLatin1Char('A') && c <= QLatin1Char('Z')) || (c >= QLatin1Char('a') && c <= QLatin1Char('z'))
        || (c >= QLatin1Char('0') && c <= QLatin1Char('9'));
}

std::optional<QString> strictUtf8(const QByteArray& bytes)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

bool isHex(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// The fragment with percent-encoding undone; none when an escape is broken or the bytes are
// not UTF-8.
std::optional<QString> percentDecoded(const QByteArray& encoded)
{
    for (qsizetype i = 0; i < encoded.size(); ++i) {
        if (encoded.at(i) != '%')
            continue;
        if (i + 2 >= encoded.size() || !isHex(encoded.at(i + 1)) || !isHex(encoded.at(i + 2)))
            return std::nullopt;
    }
    return strictUtf8(QByteArray::fromPercentEncoding(encoded));
}

} // namespace

const QString UltraInviteLink::webSiteHost = QStringLiteral("orvel.app");

bool UltraInviteLink::isJoin(const QUrl& url)
{
    if (url.scheme().toLower() != QLatin1String("https"))
        return false;
    const QString host = url.host().toLower();
    if (host != webSiteHost && host != QStringLiteral("www.") + webSiteHost)
        return false;
    const QStringList components = url.path().split(QLatin1Char('/'), Qt::SkipEmptyParts);
    return components.size() == 1 && components.first().toLower() == QLatin1String("join");
}

Result<UltraInviteLink, UltraInviteLink::Problem> UltraInviteLink::parse(const QUrl& url)
{
    if (!isJoin(url))
        return Problem::notJoinLink;
    const QByteArray encoded = url.fragment(QUrl::FullyEncoded).toUtf8();
    if (!url.hasFragment() || encoded.isEmpty())
        return Problem::noFragment;
    const QString fragment = percentDecoded(encoded).value_or(QString::fromUtf8(encoded));
    const QStringList pieces = fragment.split(QLatin1Char('/'));
    if (pieces.size() != 2)
        return Problem::malformedFragment;

    QString kept;
    for (const QChar c : pieces.first()) {
        if (isAsciiLetterOrDigit(c))
            kept.append(c.toUpper());
        else if (c != QLatin1Char('-'))
            return Problem::malformedCode;
    }
    if (kept.size() != kCodeLength)
        return Problem::malformedCode;
    const std::optional<QString> email = decodedEmail(pieces.last());
    if (!email)
        return Problem::malformedEmail;
    return UltraInviteLink {*email, kept.left(4) + QLatin1Char('-') + kept.right(4)};
}

std::optional<UltraInviteLink> UltraInviteLink::from(const QUrl& url)
{
    return parse(url).toOptional();
}

std::optional<QString> UltraInviteLink::decodedEmail(const QString& text)
{
    if (text.isEmpty() || text.size() > kMaxEmailPiece)
        return std::nullopt;
    QString base64 = text;
    base64.replace(QLatin1Char('-'), QLatin1Char('+')).replace(QLatin1Char('_'), QLatin1Char('/'));
    while (base64.size() % 4 != 0)
        base64.append(QLatin1Char('='));
    // Anything outside the base64 alphabet fails here, non-ASCII characters included.
    const QByteArray::FromBase64Result decoded =
        QByteArray::fromBase64Encoding(base64.toUtf8(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return std::nullopt;
    const std::optional<QString> address = strictUtf8(decoded.decoded);
    if (!address)
        return std::nullopt;
    const QStringList parts = address->split(QLatin1Char('@'));
    if (parts.size() != 2 || parts.first().isEmpty() || !parts.last().contains(QLatin1Char('.')))
        return std::nullopt;
    for (const QChar c : *address) {
        if (c.isSpace() || c.category() == QChar::Other_Control)
            return std::nullopt;
    }
    return address;
}

QString UltraInviteLink::describe(Problem problem)
{
    switch (problem) {
    case Problem::notJoinLink:
        return QStringLiteral("This is not a personal-server invitation link.");
    case Problem::noFragment:
    case Problem::malformedFragment:
        return QStringLiteral("The invitation link is incomplete. Open the link from the invitation e-mail again.");
    case Problem::malformedCode:
        return QStringLiteral("The invitation code in the link is not valid.");
    case Problem::malformedEmail:
        return QStringLiteral("The e-mail address in the invitation link is not valid.");
    }
    return {};
}
