/*
 * Looks texts up in JSON tables kept as resources, first in the current language and then in the
 * development language, and puts the arguments in. A table is read at its first use and cached in
 * one shared Tables object. Lookups and language changes take its mutex, while formatting runs
 * after the lock is released. A language change affects later lookups and leaves texts already
 * handed out as they are.
 */
#include "shell/L10n.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QMutex>

// Outside any namespace: the tables live in this static library, whose resource would otherwise
// not be linked into the program.
static void registerTables()
{
    Q_INIT_RESOURCE(l10n);
}

namespace {

Q_LOGGING_CATEGORY(lcL10n, "orvel.l10n")

const QString kRoot = QStringLiteral(":/l10n/");

// The language and the cache are read and written only with the mutex held.
struct Tables {
    QMutex mutex;
    QString language = l10n::developmentLanguage;
    QHash<QString, QHash<QString, QString>> loaded; // "<language>/<table>" -> texts
};

Tables& tables()
{
    static Tables instance;
    // A static's initialiser runs once even when several threads arrive together, so the resource
    // is registered before a caller gets to read from it.
    static const bool registered = (registerTables(), true);
    Q_UNUSED(registered);
    return instance;
}

// A missing, unreadable or malformed file gives an empty table, which the caller caches as well,
// so the file is not tried again. A missing one is passed over without a warning, as the lookup
// has another language to turn to.
QHash<QString, QString> readTable(const QString& path)
{
    QHash<QString, QString> texts;
    QFile file(path);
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
        // A key with another kind of value counts as missing.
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
    if (it == state.loaded.end())
        it = state.loaded.insert(id, readTable(kRoot + id + QStringLiteral(".json")));
    // The reference holds until the next insertion into the cache, so it must be used before
    // another table is asked for.
    return *it;
}

} // namespace

QString L10n(const QString& key, const QString& table, const QStringList& args)
{
    Tables& state = tables();
    // Stays the text when neither language has the key, and is then formatted like a found one.
    QString text = key;
    {
        QMutexLocker lock(&state.mutex);
        for (const QString& language : {state.language, l10n::developmentLanguage}) {
            const auto& texts = tableLocked(state, language, table);
            const auto found = texts.constFind(key);
            if (found != texts.constEnd()) {
                text = *found;
                break;
            }
        }
    }
    return l10n::format(text, args);
}

namespace l10n {

QStringList availableLanguages()
{
    // Called for its side effect: the folders can be listed only once the resource is registered.
    tables();
    QStringList languages = QDir(kRoot).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    languages.removeAll(QStringLiteral("Base"));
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
    // A code without tables is accepted too; its lookups find nothing and fall back to the
    // development language.
    state.language = code.isEmpty() ? developmentLanguage : code;
}

// Arguments go in as they are, whatever the conversion letter, and are not scanned for
// placeholders themselves. A positioned placeholder does not advance the running count: "%2$@ of
// %@ is 50%%" with A and B gives "B of A is 50%".
QString format(const QString& pattern, const QStringList& args)
{
    if (!pattern.contains(QLatin1Char('%')))
        return pattern;
    QString out;
    out.reserve(pattern.size());
    qsizetype next = 0; // the next argument for a placeholder without a position
    for (qsizetype i = 0; i < pattern.size(); ++i) {
        const QChar c = pattern.at(i);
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
        qsizetype k = j;
        while (k < pattern.size() && pattern.at(k).isDigit())
            ++k;
        if (k > j && k < pattern.size() && pattern.at(k) == QLatin1Char('$')) {
            // Positions count from 1. A position of 0 ends up as -1 and so takes the next
            // argument, like a placeholder without one.
            position = pattern.mid(j, k - j).toLongLong() - 1;
            j = k + 1;
        }
        // Length modifiers, then the conversion.
        while (j < pattern.size() && pattern.at(j) == QLatin1Char('l'))
            ++j;
        if (j >= pattern.size() || !QStringLiteral("@dufi").contains(pattern.at(j))) {
            // Only the percent sign is copied here; the loop then copies what follows, so "5% off"
            // comes out unchanged.
            out.append(c); // not a placeholder: kept as written
            continue;
        }
        const qsizetype index = position >= 0 ? position : next++;
        // A placeholder without an argument disappears: "%@-%@" with only A gives "A-".
        if (index >= 0 && index < args.size())
            out.append(args.at(index));
        i = j;
    }
    return out;
}

} // namespace l10n
