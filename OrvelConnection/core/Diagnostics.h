#pragma once

#include <QString>

// Developer diagnostics: one line on standard output, starting "DEBUG: ". Never shown to the
// user. Callers pass no password, key or token. Printed only while the "orvel.diagnostics"
// category has debug output on (see applyDebugSwitch).
void debugLine(const QString& text);

// Debug and info lines are for developers: unless ORVEL_DEBUG is set (to anything but 0), this
// turns them off for every logging category and for debugLine, so a person at the terminal sees
// warnings only. QT_LOGGING_RULES still has the last word. Programs call it first thing in main.
void applyDebugSwitch();

// A text in double quotes with quotes, backslashes and control characters escaped, so a
// diagnostic shows exactly what was received.
QString quotedForDiagnostics(const QString& text);
