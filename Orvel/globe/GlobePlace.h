#pragma once

#include "app/ServerRow.h"
#include "globe/ServerPin.h"

#include <catalogue/DedicatedIP.h>

#include <QList>
#include <QSet>
#include <QString>

#include <optional>
#include <span>

// One place on the globe: a pin, the row that selecting the place selects, and the host names of
// all servers that stand at the place. Identified by its row's address.
struct GlobePlace {
    ServerPin pin;
    ServerRow row;
    QSet<QString> addresses;

    QString id() const { return row.server.address(); }

    // The pin plays no part: a place is its row and its servers.
    friend bool operator==(const GlobePlace& a, const GlobePlace& b) { return a.row == b.row && a.addresses == b.addresses; }
};

// Where servers and dedicated IPs stand. Pure functions of their inputs; the globe rebuilds its
// places whenever its rows or dedicated IPs change.
//
// `dedicatedStore` is the account's current list of dedicated IPs that placing a catalogue server
// consults first (a ready entry with the server's host name and coordinates places the server).
// The overloads without it use the given dedicated IPs as that list.
namespace GlobePlaces {

// A pin for each dedicated IP that is ready and has coordinates, in order.
QList<ServerPin> pins(std::span<const DedicatedIP> dedicated);

// The dedicated pins, then one pin per position for the servers: favourites first, each in the
// given order, so the first favourite at a spot (failing that the first server) holds it. Servers
// that cannot be placed get no pin.
QList<ServerPin> pins(std::span<const ServerDescriptor> servers, const QSet<QString>& favourites,
                      std::span<const DedicatedIP> dedicated, std::span<const DedicatedIP> dedicatedStore);

// The places for the rows and dedicated IPs: one per pin that has a row; every row that can be
// placed joins the nearest server pin.
QList<GlobePlace> places(std::span<const ServerRow> rows, std::span<const DedicatedIP> dedicated,
                         std::span<const DedicatedIP> dedicatedStore);
QList<GlobePlace> places(std::span<const ServerRow> rows, std::span<const DedicatedIP> dedicated);

// The place whose identity is the host name, failing that the first place that holds it.
std::optional<GlobePlace> place(const QString& matching, std::span<const GlobePlace> in);

}
