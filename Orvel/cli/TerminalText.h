#pragma once

#include <QString>

// Text from the service (location names) as the command-line tool may print it: nothing in it may
// drive the terminal, turn its text around, or hide in it. Control and format characters, line
// and paragraph separators, code points that show nothing (fillers that count as letters such as
// U+3164, joiners, variation selectors, tags), private and unassigned ones, and combining marks
// that have no letter to sit on (at the start, after a space or a character written out) or pile
// up beyond maxMarksPerLetter are written out as \u{HEX}.
namespace TerminalText {

// More than this many marks on one letter is no writing system's spelling, only a way to smear
// the line.
constexpr int maxMarksPerLetter = 4;

QString printable(const QString& text);

} // namespace TerminalText
