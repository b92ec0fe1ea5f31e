#pragma once

#include <QString>
#include <QStringList>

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

// Fills the placeholders of a pattern (see L10n) from args in order.
QString format(const QString& pattern, const QStringList& args);

} // namespace l10n
