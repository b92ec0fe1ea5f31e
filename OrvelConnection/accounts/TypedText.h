#pragma once

#include <QString>
#include <QStringList>

// What the user typed, counted and filtered as the user sees it: characters are grapheme clusters,
// so an accented letter typed as two code points counts once.
namespace TypedText {

// The characters of the text, in order.
QStringList characters(const QString& text);
int characterCount(const QString& text);
// The code points of the text that are numbers (decimal digits of any script, letter-like and
// other numerals), in order: the code the user meant, without spaces, dashes or letters.
QString numbers(const QString& text);

} // namespace TypedText
