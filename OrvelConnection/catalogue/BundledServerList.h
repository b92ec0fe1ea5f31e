#pragma once

#include "catalogue/ServerDescriptor.h"

#include <QList>
#include <QString>

#include <optional>

// The list of servers built into the library, for a client that has neither a fetched nor a
// cached list: one line per server, five fields separated by "|" (place, host, remote identity,
// flag URL, WireGuard public key).
namespace BundledServerList {

// The built-in list text (104 lines).
QString text();

// Lines without exactly five fields or with an empty host are skipped; fields are trimmed of
// blanks; the result is sorted by place (stable, by Unicode scalar values).
QList<ServerDescriptor> parse(const QString& text);

} // namespace BundledServerList

// Place look-ups over the built-in list, for naming and flagging dedicated IPs.
namespace BundledPlaces {

struct Place {
    QString flag;                       // flag URL of the matching built-in line
    std::optional<QString> countryCode; // upper-case two letters, from the line's host
    friend bool operator==(const Place&, const Place&) = default;
};

// The built-in place of a title: a place ("Austria"), a place and city ("Austria - Vienna") or a
// bare city that some built-in place names ("Vienna"). None when nothing matches.
std::optional<Place> place(const QString& title);

// The parsed built-in list, built once on first use (from any thread).
const QList<ServerDescriptor>& servers();

} // namespace BundledPlaces
