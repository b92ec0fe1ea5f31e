#pragma once

#include "world/GlobeVector.h"

#include <catalogue/DedicatedIP.h>

#include <QHash>
#include <QList>
#include <QString>

#include <optional>
#include <span>
#include <string_view>

struct GlobeCoordinate {
    double latitude = 0;  // degrees, positive north
    double longitude = 0; // degrees, positive east

    friend bool operator==(const GlobeCoordinate&, const GlobeCoordinate&) = default;
};

struct GlobeCountry {
    QString code; // two capital letters; empty for England, Scotland, Wales and the European Union
    GlobeCoordinate coordinate;

    friend bool operator==(const GlobeCountry&, const GlobeCountry&) = default;
};

using GlobePolyline = QList<GlobeVector>;

// The world tables compiled into the application: where servers stand (countries by flag name,
// cities, server-code aliases) and what the globe draws (coarse and fine land dots, coastlines).
// Each table is parsed on first read, once even when several threads read it at the same time,
// and stays unchanged for the life of the process. Malformed lines, runs and points are skipped.
class GlobeGeography {
public:
    static const QHash<QString, GlobeCountry>& countries();
    static const QHash<QString, GlobeCoordinate>& cities();
    static const QHash<QString, QString>& aliases();
    static const QList<GlobeVector>& coarseLand();
    static const QList<GlobeVector>& fineLand();
    static const QList<GlobePolyline>& coasts();

    // "name|code|latitude|longitude" lines; a later duplicate name wins.
    static QHash<QString, GlobeCountry> parseCountries(std::string_view text);
    // "name|latitude|longitude" lines; a later duplicate name wins.
    static QHash<QString, GlobeCoordinate> parseCities(std::string_view text);
    // "code|city" lines (empty pieces dropped, exactly two must remain); a later duplicate code wins.
    static QHash<QString, QString> parseAliases(std::string_view text);
    // Equal-area dots over a bitmap of '#' (land) and other characters (sea), north row first.
    static QList<GlobeVector> dotsFromBitmap(std::string_view text);
    // Equal-area dots over a raster whose lines list land runs "first-last,...", empty lines included.
    static QList<GlobeVector> dotsFromRuns(std::string_view text);
    // One polyline per non-empty line: "latitude,longitude" points joined by ';'.
    static QList<GlobePolyline> parseCoasts(std::string_view text);

    // The flag name of a flag address: its last path component without extension, read as a URL;
    // empty when the text is not a valid URL.
    static QString flagName(const QString& flag);

    // Where a server stands, from the first source that knows it: a ready dedicated IP of
    // `dedicatedStore` with the server's host name (ignoring case) and coordinates, the alias of the
    // host's first label, a numbered "*.server" host's city, the city after " - " in the title, and
    // the country of the flag name. None when no source knows it.
    static std::optional<GlobeCoordinate> coordinate(const QString& title, const QString& address, const QString& flag,
                                                     std::span<const DedicatedIP> dedicatedStore);
};
