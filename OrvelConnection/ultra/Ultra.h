#pragma once

#include "ultra/UltraTunnelKeys.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>

#include <optional>

// The reading rules shared by every reader of personal-server replies. Replies are lenient:
// a value of an unexpected kind reads as none and the reader falls back to its default.
//
// As the service's other clients read them, a JSON boolean counts as a number (true is 1,
// false 0) wherever these rules take a number.
namespace Ultra {

// A text trimmed of blanks (space separators and tabs, not line breaks), none when empty; a number as its text
// (12 -> "12", true -> "1", 1.5 -> "1.5"); none for anything else.
std::optional<QString> text(const QJsonValue& value);
// A number cut toward zero (none when not finite or outside 64 bits), or a text spelling a
// signed decimal integer exactly ("+7", "-0"; no blanks, no exponent) within 64 bits.
std::optional<qint64> integer(const QJsonValue& value);
// A JSON boolean, or one of the numbers 0 and 1; none for anything else.
std::optional<bool> boolean(const QJsonValue& value);
// A number (a boolean included) as a double; texts do not count.
std::optional<double> number(const QJsonValue& value);
// The elements of an array whose elements are all objects; empty for anything else, also
// when a single element is not an object.
QList<QJsonObject> objects(const QJsonValue& value);
// One identity list of a reply: an array of key objects taken whole, or none when the value is
// not an array or any element fails to read.
std::optional<QList<UltraKey>> keys(const QJsonValue& value);

// The text of a JSON number: a whole number in decimal digits, any other in its shortest form.
QString numberText(const QJsonValue& number);

} // namespace Ultra
