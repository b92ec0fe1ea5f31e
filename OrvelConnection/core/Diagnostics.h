#pragma once

#include <QString>

// Developer diagnostics: one line on standard output, starting "DEBUG: ". Never shown to the
// user. Callers pass no password, key or token.
void debugLine(const QString& text);

// A text in double quotes with quotes, backslashes and control characters escaped, so a
// diagnostic shows exactly what was received.
QString quotedForDiagnostics(const QString& text);
