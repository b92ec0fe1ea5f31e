/*
 * Turns server rows and dedicated IPs into the globe's places and looks places up again, keeping
 * no state between calls. places() first has pins() choose who holds each position, then finds
 * each pin's row by address, and last gathers the addresses of the rows around each server pin.
 * Order carries meaning throughout: dedicated pins come first, then favourites, then the other
 * servers, and where two compete the earlier one wins.
 */
#include "globe/GlobePlace.h"

#include "world/GlobeGeography.h"

#include <QHash>

#include <charconv>
#include <string>
#include <unordered_set>

namespace {

std::optional<GlobeCoordinate> coordinateOf(const ServerDescriptor& server, std::span<const DedicatedIP> dedicatedStore)
{
    return GlobeGeography::coordinate(server.country(), server.address(), server.flag(), dedicatedStore);
}

GlobeVector vectorOf(const GlobeCoordinate& coordinate)
{
    return GlobeVector::fromCoordinate(coordinate.latitude, coordinate.longitude);
}

// Two servers share a position when their coordinates read back as the same numbers: the key is
// each number's shortest round-trip text, written the same whatever the locale.
std::string positionKey(const GlobeCoordinate& coordinate)
{
    // The shortest text of a double takes at most 24 characters, so two of them and the separator
    // need no more than 49 and the conversions cannot run out of room. Latitude 52.5 and longitude
    // 13.4 give "52.5|13.4".
    char buffer[64];
    auto* end = std::to_chars(buffer, buffer + sizeof buffer, coordinate.latitude).ptr;
    *end++ = '|';
    end = std::to_chars(end, buffer + sizeof buffer, coordinate.longitude).ptr;
    return std::string(buffer, end);
}

}

namespace GlobePlaces {

QList<ServerPin> pins(std::span<const DedicatedIP> dedicated)
{
    QList<ServerPin> result;
    for (const DedicatedIP& entry : dedicated) {
        if (entry.isPending() || !entry.latitude() || !entry.longitude())
            continue;
        result.append(ServerPin{entry.descriptor(), GlobeVector::fromCoordinate(*entry.latitude(), *entry.longitude()), false, true});
    }
    return result;
}

QList<ServerPin> pins(std::span<const ServerDescriptor> servers, const QSet<QString>& favourites,
                      std::span<const DedicatedIP> dedicated, std::span<const DedicatedIP> dedicatedStore)
{
    // The pointers refer into `servers`, which outlives them. Two passes rather than a sort keep
    // the given order within favourites and within the rest.
    QList<const ServerDescriptor*> ordered;
    for (const ServerDescriptor& server : servers) {
        if (favourites.contains(server.address()))
            ordered.append(&server);
    }
    for (const ServerDescriptor& server : servers) {
        if (!favourites.contains(server.address()))
            ordered.append(&server);
    }

    // Dedicated pins take no part in the position check: a server may stand where a dedicated IP does.
    QList<ServerPin> result = pins(dedicated);
    std::unordered_set<std::string> used;
    for (const ServerDescriptor* server : ordered) {
        const auto coordinate = coordinateOf(*server, dedicatedStore);
        // insert() reports false when the position is taken, so the first comer keeps it. If plain
        // server A and favourite B share coordinates, B gets the pin and A none; places() still
        // adds A's address to B's place.
        if (!coordinate || !used.insert(positionKey(*coordinate)).second)
            continue;
        result.append(ServerPin{*server, vectorOf(*coordinate), favourites.contains(server->address()), false});
    }
    return result;
}

QList<GlobePlace> places(std::span<const ServerRow> rows, std::span<const DedicatedIP> dedicated,
                         std::span<const DedicatedIP> dedicatedStore)
{
    QSet<QString> favourites;
    QList<ServerDescriptor> servers;
    for (const ServerRow& row : rows) {
        servers.append(row.server);
        if (row.isFavourite)
            favourites.insert(row.server.address());
    }
    const QList<ServerPin> allPins = pins(servers, favourites, dedicated, dedicatedStore);

    // Indices into allPins of the server pins alone, so a row never joins a dedicated pin. They
    // stay valid because allPins does not change.
    QList<qsizetype> candidates;
    for (qsizetype i = 0; i < allPins.size(); ++i) {
        if (!allPins[i].isDedicated)
            candidates.append(i);
    }

    // The first row for an address stays; the dedicated IPs' rows come first.
    QHash<QString, ServerRow> rowByAddress;
    auto addRow = [&](const ServerRow& row) {
        if (!rowByAddress.contains(row.server.address()))
            rowByAddress.insert(row.server.address(), row);
    };
    // Added before the rows, so an address found in both lists gets the dedicated IP's row, which
    // is not a favourite.
    for (const DedicatedIP& entry : dedicated)
        addRow({entry.descriptor(), false});
    for (const ServerRow& row : rows)
        addRow(row);

    // Each row that can be placed joins the server pin closest to its own position.
    QHash<qsizetype, QSet<QString>> joined;
    for (const ServerRow& row : rows) {
        const auto coordinate = coordinateOf(row.server, dedicatedStore);
        if (!coordinate || candidates.isEmpty())
            continue;
        const GlobeVector position = vectorOf(*coordinate);
        qsizetype best = candidates.first();
        // On the unit sphere a larger dot product means a smaller angle: the same spot gives 1, a
        // pin 60 degrees away 0.5.
        double bestDot = allPins[best].place.dot(position);
        for (qsizetype candidate : candidates) {
            const double dot = allPins[candidate].place.dot(position);
            // A strict comparison keeps the earlier pin when two are equally close.
            if (dot > bestDot) {
                best = candidate;
                bestDot = dot;
            }
        }
        joined[best].insert(row.server.address());
    }

    QList<GlobePlace> result;
    for (qsizetype i = 0; i < allPins.size(); ++i) {
        const ServerPin& pin = allPins[i];
        const auto row = rowByAddress.constFind(pin.server.address());
        if (row == rowByAddress.cend())
            continue;
        // A dedicated place holds just its own address; a server place holds the addresses joined
        // under the pin's index, or an empty set.
        result.append(GlobePlace{pin, *row, pin.isDedicated ? QSet<QString>{pin.server.address()} : joined.value(i)});
    }
    return result;
}

QList<GlobePlace> places(std::span<const ServerRow> rows, std::span<const DedicatedIP> dedicated)
{
    return places(rows, dedicated, dedicated);
}

std::optional<GlobePlace> place(const QString& matching, std::span<const GlobePlace> in)
{
    // Identity is tried over the whole list before membership; in a single pass an earlier place
    // that merely holds the address could win over the one identified by it.
    for (const GlobePlace& candidate : in) {
        if (candidate.id() == matching)
            return candidate;
    }
    for (const GlobePlace& candidate : in) {
        if (candidate.addresses.contains(matching))
            return candidate;
    }
    return std::nullopt;
}

}
