/*
 * Turns the bytes of an update feed into a list of releases and picks the newest one above a given
 * version. parse() walks the rss, channel and item elements with one forward-only XML reader,
 * passes each item to readItem(), and that passes enclosures to readEnclosure(). An item that
 * fails a check is left out on its own, whereas a fault of the document itself ends the parse with
 * a reason and no feed. The small helpers at the top give either a checked value or an empty one,
 * so the readers need no checks of their own on addresses and versions.
 */
#include "Appcast.h"

#include "platform/StrictReader.h"

#include <QXmlStreamReader>

namespace {

std::optional<QVersionNumber> strictVersion(const QString& text)
{
    // The number must cover the whole trimmed text: "2.1.0" stops at suffix 5, which is its size,
    // while "2.1b3" stops at 3 of 5 and gives none.
    const QString trimmed = text.trimmed();
    qsizetype suffix = 0;
    const QVersionNumber version = QVersionNumber::fromString(trimmed, &suffix);
    if (version.isNull() || suffix != trimmed.size())
        return std::nullopt;
    return version;
}

// Every refusal comes back as an empty QUrl, which readEnclosure() takes as a reason to drop the
// enclosure and the page fields simply hold as "no page".
QUrl httpsUrl(const QString& text)
{
    const QUrl url(text.trimmed(), QUrl::StrictMode);
    if (!url.isValid() || url.scheme() != QLatin1String("https") || url.host().isEmpty() || !url.userInfo().isEmpty())
        return {};
    return url;
}

bool isOurs(const QXmlStreamReader& reader, QLatin1String name)
{
    // The namespace address is compared, not the prefix, so a feed may bind it to another prefix
    // than the usual one.
    return reader.namespaceUri() == Appcast::xmlNamespace && reader.name() == name;
}

// Demanding an empty namespace keeps a same-named element of another vocabulary, such as an Atom
// link, from being taken for the RSS one.
bool isPlain(const QXmlStreamReader& reader, QLatin1String name)
{
    return reader.namespaceUri().isEmpty() && reader.name() == name;
}

struct Enclosure {
    QUrl url;
    qint64 length = -1;
    QString signature;
    QString releaseSignature;
    QString version;
    QString shortVersion;
};

std::optional<Enclosure> readEnclosure(const QXmlStreamReader& reader)
{
    const QXmlStreamAttributes attributes = reader.attributes();
    const QStringView os = attributes.value(Appcast::xmlNamespace, QStringLiteral("os"));
    // An enclosure without the attribute counts as one for this system; only a different,
    // non-empty name rules it out.
    if (!os.isEmpty() && os != QLatin1String("linux"))
        return std::nullopt;
    Enclosure enclosure;
    enclosure.url = httpsUrl(attributes.value(QStringLiteral("url")).toString());
    if (enclosure.url.isEmpty())
        return std::nullopt;
    const std::optional<qint64> length = platform::StrictReader::integer(attributes.value(QStringLiteral("length")),
                                                                          platform::StrictReader::Sign::none);
    if (length)
        enclosure.length = *length;
    enclosure.signature = attributes.value(Appcast::xmlNamespace, QStringLiteral("edSignature")).toString().trimmed();
    enclosure.releaseSignature = attributes.value(Appcast::xmlNamespace, QStringLiteral("releaseSignature")).toString().trimmed();
    enclosure.version = attributes.value(Appcast::xmlNamespace, QStringLiteral("version")).toString();
    enclosure.shortVersion = attributes.value(Appcast::xmlNamespace, QStringLiteral("shortVersionString")).toString();
    return enclosure;
}

// Reads one <item>; none when it is not an installable release for this system.
std::optional<AppcastItem> readItem(QXmlStreamReader& reader)
{
    AppcastItem item;
    QString version;
    QString shortVersion;
    std::optional<Enclosure> enclosure;
    // The loop ends at the item's own end tag. Each branch must therefore consume its element to
    // the end, by reading its text or skipping it, or the next call would step into its children.
    while (reader.readNextStartElement()) {
        if (isPlain(reader, QLatin1String("title"))) {
            item.title = reader.readElementText(QXmlStreamReader::SkipChildElements).trimmed();
        } else if (isPlain(reader, QLatin1String("link"))) {
            item.infoPage = httpsUrl(reader.readElementText(QXmlStreamReader::SkipChildElements));
        } else if (isOurs(reader, QLatin1String("version"))) {
            version = reader.readElementText(QXmlStreamReader::SkipChildElements);
        } else if (isOurs(reader, QLatin1String("shortVersionString"))) {
            shortVersion = reader.readElementText(QXmlStreamReader::SkipChildElements).trimmed();
        } else if (isOurs(reader, QLatin1String("releaseNotesLink"))) {
            item.releaseNotes = httpsUrl(reader.readElementText(QXmlStreamReader::SkipChildElements));
        } else if (isPlain(reader, QLatin1String("enclosure"))) {
            // The first usable enclosure wins. One for another system leaves this empty, so a
            // later Linux one in the same item can still fill it. Attributes have to be read
            // before the skip moves the reader on.
            if (!enclosure)
                enclosure = readEnclosure(reader);
            reader.skipCurrentElement();
        } else {
            reader.skipCurrentElement();
        }
    }
    if (!enclosure)
        return std::nullopt;
    // Elements of the item take precedence; the enclosure's attributes only fill in what is empty,
    // whatever order the two had in the feed.
    if (version.isEmpty())
        version = enclosure->version;
    if (shortVersion.isEmpty())
        shortVersion = enclosure->shortVersion.trimmed();
    const std::optional<QVersionNumber> parsed = strictVersion(version);
    if (!parsed)
        return std::nullopt;
    item.version = *parsed;
    item.displayVersion = shortVersion.isEmpty() ? parsed->toString() : shortVersion;
    item.downloadUrl = enclosure->url;
    item.length = enclosure->length;
    item.edSignature = enclosure->signature;
    item.releaseSignature = enclosure->releaseSignature;
    return item;
}

} // namespace

std::optional<Appcast> Appcast::parse(const QByteArray& data, QString* error)
{
    const auto fail = [error](const QString& reason) -> std::optional<Appcast> {
        if (error)
            *error = reason;
        return std::nullopt;
    };
    // A feed of exactly maxFeedBytes still passes. The test comes before the reader sees any byte.
    if (data.size() > maxFeedBytes)
        return fail(QStringLiteral("the feed is too large"));

    QXmlStreamReader reader(data);
    Appcast feed;
    bool sawChannel = false;
    // The inner loops consume the whole root element; this one passes over what stands before it
    // and then reads on to the end, so that broken content after the root is noticed too.
    while (!reader.atEnd()) {
        const QXmlStreamReader::TokenType token = reader.readNext();
        // Entity declarations have no place in a feed; they are refused rather than expanded.
        if (token == QXmlStreamReader::DTD)
            return fail(QStringLiteral("the feed declares a document type"));
        if (token != QXmlStreamReader::StartElement)
            continue;
        if (!isPlain(reader, QLatin1String("rss")))
            return fail(QStringLiteral("the document is not an RSS feed"));
        while (reader.readNextStartElement()) {
            if (!isPlain(reader, QLatin1String("channel"))) {
                reader.skipCurrentElement();
                continue;
            }
            sawChannel = true;
            while (reader.readNextStartElement()) {
                if (isPlain(reader, QLatin1String("item"))) {
                    // Items are gathered in feed order, and those of several channels end up in
                    // the same list.
                    if (std::optional<AppcastItem> item = readItem(reader))
                        feed.items.append(std::move(*item));
                } else if (isPlain(reader, QLatin1String("link"))) {
                    feed.link = httpsUrl(reader.readElementText(QXmlStreamReader::SkipChildElements));
                } else {
                    reader.skipCurrentElement();
                }
            }
        }
    }
    // The nested loops just stop at a syntax error, so it is looked for here. Items read before
    // the error are discarded with the feed, and a truncated download does not pass for a short
    // feed.
    if (reader.hasError())
        return fail(QStringLiteral("the feed is not well-formed XML: %1").arg(reader.errorString()));
    if (!sawChannel)
        return fail(QStringLiteral("the feed has no channel"));
    return feed;
}

std::optional<AppcastItem> Appcast::newestAbove(const QVersionNumber& current) const
{
    std::optional<AppcastItem> newest;
    for (const AppcastItem& item : items) {
        // Both comparisons are strict: with 2.1 running and items 2.0, 2.2 and 2.2, the first 2.2
        // is returned. The feed's order matters only between equal versions.
        if (item.version > current && (!newest || item.version > newest->version))
            newest = item;
    }
    return newest;
}

QUrl Appcast::downloadPage(const AppcastItem& item) const
{
    return item.infoPage.isEmpty() ? link : item.infoPage;
}
