/*
 * Finds the app's texts by key and derives date formats the locale doesn't name. L10n() goes
 * through lookup(), which tries the language in effect and then English, and passes the text to
 * format() to fill its placeholders. Tables are read from the resources on first use and kept in
 * one shared state, whose mutex guards both the language and the cache. The date functions share
 * none of that: they split the locale's long format into pieces, remove or shorten fields, and
 * join the rest.
 */
#include "resources/L10n.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QMutex>

#include <algorithm>
#include <functional>

// Outside any namespace: the tables live in this static library, whose resource would otherwise
// not be linked into the program.
static void registerTables()
{
    Q_INIT_RESOURCE(l10n);
}

namespace {

Q_LOGGING_CATEGORY(lcL10n, "orvel.l10n")

const QString kRoot = QStringLiteral(":/l10n/");

// The mutex covers both members below. Entries are added and not dropped, so changing the language
// back needs no second read.
struct Tables {
    QMutex mutex;
    QString language = l10n::developmentLanguage;
    QHash<QString, QHash<QString, QString>> loaded; // "<language>/<table>" -> texts
};

Tables& tables()
{
    static Tables instance;
    // The resource has to be registered before the first read, so everything that touches the
    // tables or their folders comes through here first; a static makes it happen once, even with
    // several threads arriving together.
    static const bool registered = (registerTables(), true);
    Q_UNUSED(registered);
    return instance;
}

QHash<QString, QString> readTable(const QString& path)
{
    QHash<QString, QString> texts;
    QFile file(path);
    // A missing table is normal, since a language need not have every one, so it gives an empty
    // result without a warning; an unreadable or malformed one is logged.
    if (!file.exists())
        return texts;
    if (!file.open(QIODevice::ReadOnly)) {
        qCWarning(lcL10n, "Table %s cannot be read", qPrintable(path));
        return texts;
    }
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &error);
    if (!document.isObject()) {
        qCWarning(lcL10n, "Table %s is not a JSON object: %s", qPrintable(path), qPrintable(error.errorString()));
        return texts;
    }
    const QJsonObject object = document.object();
    for (auto it = object.begin(); it != object.end(); ++it) {
        // Values that are not strings are left out, so their keys fall back like absent ones.
        if (it.value().isString())
            texts.insert(it.key(), it.value().toString());
    }
    return texts;
}

// Caller holds the mutex.
const QHash<QString, QString>& tableLocked(Tables& state, const QString& language, const QString& table)
{
    const QString id = language + QLatin1Char('/') + table;
    auto it = state.loaded.find(id);
    // Empty results are stored too, so a missing file is looked for only once. The reference
    // points into the cache and a later insert may move it: use it before asking for another
    // table, and under the lock.
    if (it == state.loaded.end())
        it = state.loaded.insert(id, readTable(kRoot + id + QStringLiteral(".json")));
    return *it;
}

// A date format in pieces: fields (a run of one pattern letter) and the literal text between them.
struct FormatPiece {
    QString text;            // as written in the format, quotes included
    QChar field;             // the pattern letter; null for literal text
    bool spellsWords = false; // literal text with letters ("de", "日"), which belongs to its field
};

QList<FormatPiece> formatPieces(const QString& format)
{
    // "d. MMMM yyyy" becomes "d", ". ", "MMMM", " ", "yyyy". Pieces keep their exact text, quotes
    // included, so joining them unchanged gives the format back.
    QList<FormatPiece> pieces;
    auto appendLiteral = [&pieces](const QString& text) {
        // Neighbouring literals merge, so the text between two fields is one piece, as
        // removeFields() expects: the " 'de' " in "d 'de' MMMM" is a single piece that spells
        // words.
        if (pieces.isEmpty() || !pieces.last().field.isNull())
            pieces.append({QString(), QChar(), false});
        pieces.last().text += text;
        for (const QChar c : text)
            pieces.last().spellsWords = pieces.last().spellsWords || c.isLetter();
    };
    for (qsizetype i = 0; i < format.size();) {
        const QChar c = format.at(i);
        qsizetype end = i + 1;
        if (c == QLatin1Char('\'')) {
            // Up to the closing quote; a doubled quote inside stands for a quote.
            while (end < format.size()
                   && (format.at(end) != QLatin1Char('\'') || (end + 1 < format.size() && format.at(end + 1) == QLatin1Char('\''))))
                end += format.at(end) == QLatin1Char('\'') ? 2 : 1;
            // Steps over the closing quote; when there is none, the literal runs to the end of the
            // format.
            end = std::min(end + 1, format.size());
            appendLiteral(format.mid(i, end - i));
        } else if (c == QLatin1Char('d') || c == QLatin1Char('M') || c == QLatin1Char('y')) {
            while (end < format.size() && format.at(end) == c)
                ++end;
            pieces.append({format.mid(i, end - i), c, false});
        } else {
            appendLiteral(QString(c));
        }
        i = end;
    }
    return pieces;
}

// Removes the fields that match with the text that tied each to the rest: the text after a field
// that another field follows ("d, ", "d日"); for the last field the text after it ("日") and the
// bare punctuation before it.
void removeFields(QList<FormatPiece>& pieces, const std::function<bool(const FormatPiece&)>& matches)
{
    // Indexes outside the list answer false, so the callers can look one place before or after
    // without checking.
    auto isLiteral = [&pieces](qsizetype i) { return i >= 0 && i < pieces.size() && pieces.at(i).field.isNull(); };
    for (qsizetype i = 0; i < pieces.size();) {
        if (isLiteral(i) || !matches(pieces.at(i))) {
            ++i;
            continue;
        }
        // Something follows the literal, so it goes along with the field: "dddd, MMMM d, yyyy"
        // loses "dddd, ". The index stays put because the next piece has moved into its place.
        if (isLiteral(i + 1) && i + 2 < pieces.size()) {
            pieces.remove(i, 2);
            continue;
        }
        // For the last field, "yyyy年M月d日" loses "d日" but keeps "月", which spells a word and
        // belongs to the month.
        if (isLiteral(i + 1))
            pieces.removeAt(i + 1);
        pieces.removeAt(i);
        if (isLiteral(i - 1) && !pieces.at(i - 1).spellsWords) {
            pieces.removeAt(i - 1);
            --i;
        }
    }
    // Bare punctuation left at either end separates nothing any more. Both loops stop on an empty
    // list.
    while (isLiteral(0) && !pieces.first().spellsWords)
        pieces.removeFirst();
    while (isLiteral(pieces.size() - 1) && !pieces.last().spellsWords)
        pieces.removeLast();
}

QString joined(const QList<FormatPiece>& pieces)
{
    QString format;
    for (const FormatPiece& piece : pieces)
        format += piece.text;
    return format;
}

QList<FormatPiece> mediumDatePieces(const QLocale& locale)
{
    QList<FormatPiece> pieces = formatPieces(locale.dateFormat(QLocale::LongFormat));
    // A run of three or more d's is the weekday; d and dd are the day of the month and stay.
    removeFields(pieces, [](const FormatPiece& p) { return p.field == QLatin1Char('d') && p.text.size() >= 3; });
    for (FormatPiece& piece : pieces) {
        // Only a spelled-out month is shortened; a numeric M, as in "yyyy年M月", is left alone.
        if (piece.field == QLatin1Char('M') && piece.text.size() > 3)
            piece.text = QStringLiteral("MMM");
    }
    return pieces;
}

} // namespace

QString L10n(const QString& key, const QString& table, const QStringList& args)
{
    // An unknown key is formatted as well, so a key that is itself an English pattern still gets
    // its arguments.
    return l10n::format(l10n::lookup(key, table).value_or(key), args);
}

namespace l10n {

QStringList availableLanguages()
{
    // Called for its side effect: the folders can't be listed until the resource is registered.
    tables();
    QStringList languages = QDir(kRoot).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    languages.removeAll(QStringLiteral("Base"));
    // Appending breaks the order the listing had, hence the sort afterwards.
    if (!languages.contains(developmentLanguage))
        languages.append(developmentLanguage);
    languages.sort();
    return languages;
}

QString language()
{
    Tables& state = tables();
    QMutexLocker lock(&state.mutex);
    return state.language;
}

void setLanguage(const QString& code)
{
    Tables& state = tables();
    QMutexLocker lock(&state.mutex);
    // The code isn't checked against the available languages: one without tables finds them empty
    // and every lookup falls to English.
    state.language = code.isEmpty() ? developmentLanguage : code;
}

QLocale locale()
{
    const QString code = language();
    const QLocale own(code);
    if (code.contains(QLatin1Char('-')) || code.contains(QLatin1Char('_')))
        return own;
    // With "de" in effect, an Austrian German desktop is used as it is; with "en" on a German
    // desktop the result is English in Germany's region. "pt-BR" has already returned above.
    const QLocale desktop;
    if (desktop.language() == own.language())
        return desktop;
    return QLocale(own.language(), own.script(), desktop.territory());
}

QString mediumDateFormat(const QLocale& locale)
{
    return joined(mediumDatePieces(locale));
}

QString longDateFormat(const QLocale& locale)
{
    QList<FormatPiece> pieces = formatPieces(locale.dateFormat(QLocale::LongFormat));
    removeFields(pieces, [](const FormatPiece& p) { return p.field == QLatin1Char('d') && p.text.size() >= 3; });
    return joined(pieces);
}

QString monthYearFormat(const QLocale& locale)
{
    QList<FormatPiece> pieces = mediumDatePieces(locale);
    // A second pass takes the day of the month: "MMM d, yyyy" loses "d, " and becomes "MMM yyyy".
    removeFields(pieces, [](const FormatPiece& p) { return p.field == QLatin1Char('d'); });
    return joined(pieces);
}

std::optional<QString> lookup(const QString& key, const QString& table)
{
    Tables& state = tables();
    QMutexLocker lock(&state.mutex);
    // An empty text still counts as found, so it is returned rather than the English one. The text
    // is copied out while the lock is held.
    for (const QString& language : {state.language, developmentLanguage}) {
        const auto& texts = tableLocked(state, language, table);
        const auto found = texts.constFind(key);
        if (found != texts.constEnd())
            return *found;
    }
    return std::nullopt;
}

QString format(const QString& pattern, const QStringList& args)
{
    if (!pattern.contains(QLatin1Char('%')))
        return pattern;
    QString out;
    out.reserve(pattern.size());
    qsizetype next = 0; // the next argument for a placeholder without a position
    for (qsizetype i = 0; i < pattern.size(); ++i) {
        const QChar c = pattern.at(i);
        // A percent sign at the very end starts nothing and is copied.
        if (c != QLatin1Char('%') || i + 1 >= pattern.size()) {
            out.append(c);
            continue;
        }
        qsizetype j = i + 1;
        if (pattern.at(j) == QLatin1Char('%')) {
            out.append(QLatin1Char('%'));
            i = j;
            continue;
        }
        // Optional position "N$".
        qsizetype position = -1;
        // Digits count as a position only with "$" after them: "%2$@ %1$@" with a and b gives "b
        // a". In "%5d" they don't, so it isn't taken as a placeholder.
        qsizetype k = j;
        while (k < pattern.size() && pattern.at(k).isDigit())
            ++k;
        if (k > j && k < pattern.size() && pattern.at(k) == QLatin1Char('$')) {
            position = pattern.mid(j, k - j).toLongLong() - 1;
            j = k + 1;
        }
        // Length modifiers, then the conversion.
        while (j < pattern.size() && pattern.at(j) == QLatin1Char('l'))
            ++j;
        if (j >= pattern.size() || !QStringLiteral("@dufi").contains(pattern.at(j))) {
            // Only the percent sign is copied; the characters after it then go through the loop as
            // ordinary text, so "100% sure" comes out unchanged.
            out.append(c); // not a placeholder: kept as written
            continue;
        }
        // Positional placeholders don't advance next, so "%2$@ %@" with a and b gives "b a". One
        // without an argument vanishes: "%d of %d" with only 3 gives "3 of ".
        const qsizetype index = position >= 0 ? position : next++;
        if (index >= 0 && index < args.size())
            out.append(args.at(index));
        // Continues after the conversion letter; inserted text isn't scanned again, so a "%"
        // within an argument stays.
        i = j;
    }
    return out;
}

} // namespace l10n
