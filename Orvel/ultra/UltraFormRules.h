#pragma once

#include "ultra/UltraServerPage.h"
#include "ultra/UltraTunnelKeys.h"

#include <QString>

#include <optional>

// The rules of the personal-server forms that do not depend on their views.
namespace UltraFormRules {

constexpr int ownerNameLimit = 40; // user-perceived characters

// A field's number: an optional "+" or "-" and one or more decimal digits, nothing else, within
// 64 bits. An empty text is none.
std::optional<qint64> number(const QString& text);

// What an open-port form asks for, read from its three texts.
struct OpenPortValues {
    std::optional<qint64> port;
    std::optional<qint64> portEnd; // only with a port
    std::optional<qint64> devicePort;
    bool operator==(const OpenPortValues&) const = default;
};

// Whether the open-port form may be sent: a public port that is a number, with an end above it
// when there is one; no end without a port; a device port that is empty or a number. All three
// empty is a request too (the service picks the port).
bool canOpenPort(const QString& port, const QString& portEnd, const QString& devicePort);
OpenPortValues openPortValues(const QString& port, const QString& portEnd, const QString& devicePort);
// The device first chosen for a member: the user's own selected identity (1-based) on their own
// entry when keys are held, else 1.
qint64 initialDevice(const UltraUser& user, const std::optional<UltraTunnelKeys>& keys);

// The text without blanks and tabs at either end; line breaks stay (what invitations and owner
// names are sent as).
QString withoutBlanks(const QString& text);

// Whether an owner name fits the limit (an empty one does).
bool ownerNameFits(const QString& name);

} // namespace UltraFormRules
