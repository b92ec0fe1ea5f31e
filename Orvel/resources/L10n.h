#pragma once

#include <QLocale>
#include <QString>
#include <QStringList>

#include <optional>

// Every text the app shows: the key looked up in a named table of the language in effect, then in
// the English table, and the key itself when neither has it. The placeholders "%@", "%d", "%ld",
// "%lld", "%u", "%f" and their positional forms ("%1$@") are filled from args in order, as text;
// "%%" gives "%". Tables live in Orvel/resources/l10n/<language>/<Table>.json, one object of
// key-text pairs each. Safe to call from any thread.
QString L10n(const QString& key, const QString& table = QStringLiteral("Localizable"), const QStringList& args = {});

namespace l10n {

// The tables the texts are sorted into.
inline const QString localizable = QStringLiteral("Localizable");
inline const QString menuLocalizable = QStringLiteral("MenuLocalizable");
inline const QString introLocalizable = QStringLiteral("IntroLocalizable");
inline const QString ultraLocalizable = QStringLiteral("UltraLocalizable");
inline const QString siri = QStringLiteral("Siri");
inline const QString direct = QStringLiteral("Direct");

// The language whose texts are shipped complete; every other language falls back to it key by key.
inline const QString developmentLanguage = QStringLiteral("en");

// The languages the app has tables for (folders of the resources), sorted; never empty.
QStringList availableLanguages();
// The language L10n reads first; chosen once at start-up.
QString language();
void setLanguage(const QString& code);
// The locale dates and numbers beside the texts are written in: the language in effect, in the
// desktop's region (a language shipped with a region of its own keeps that one).
QLocale locale();

// Date formats the locale has no name for, made from its long date format: the medium date
// (abbreviated month, no weekday: "MMM d, yyyy" in American English, "d. MMM yyyy" in German) and
// the month with its year ("MMM yyyy", "yyyy年M月").
QString mediumDateFormat(const QLocale& locale);
// The long date without its weekday: the month spelled out ("MMMM d, yyyy" in American English).
QString longDateFormat(const QLocale& locale);
QString monthYearFormat(const QLocale& locale);

// The key's text as the tables hold it, unformatted: the language in effect, then English; none
// when neither has the key. L10n reads through this too.
std::optional<QString> lookup(const QString& key, const QString& table);

// Fills the placeholders of a pattern (see L10n) from args in order.
QString format(const QString& pattern, const QStringList& args);

} // namespace l10n
