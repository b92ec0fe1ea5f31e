#pragma once

#include "catalogue/ServerDescriptor.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <variant>

// A place the voice intents can connect to: a server of the catalogue, named as it is spoken.
struct LocationEntity {
    QString id;   // the server's address; the identity
    QString name; // the spoken name

    friend bool operator==(const LocationEntity& a, const LocationEntity& b) { return a.id == b.id && a.name == b.name; }
};

// Finds locations in the server list the catalogue keeps on disk, so choosing and searching works
// before the central model exists. Every call reads the list afresh and keeps its order.
class LocationQuery {
public:
    using ServerSource = std::function<QList<ServerDescriptor>()>;

    // Reads the catalogue's stored list (the built-in list when nothing is cached).
    LocationQuery();
    explicit LocationQuery(ServerSource source);

    // One entry per country, in list order: every server whose title has no " - ", and for a
    // country that has no such entry, its first city.
    QList<LocationEntity> suggestedEntities() const;
    // The servers whose address is among the identifiers (compared exactly).
    QList<LocationEntity> entitiesFor(const QStringList& identifiers) const;
    // The servers whose title contains the search text, ignoring case and diacritics; the
    // suggestions when the text is blank. Spaces and tabs around the text do not count (line breaks do).
    QList<LocationEntity> entitiesMatching(const QString& text) const;

    // What a typed location stands for when no one is there to pick from a list: the server of that
    // exact address, else the first whose title or spoken name is the whole text (ignoring case and
    // diacritics, so "germany" picks Germany over its cities), else the single match of the search.
    // Otherwise the matches found, or none.
    struct Ambiguous {
        QList<LocationEntity> candidates;
    };
    struct NotFound {};
    using Resolution = std::variant<LocationEntity, Ambiguous, NotFound>;
    Resolution resolve(const QString& text) const;

    // A title with every " - " spoken as ", ".
    static QString spokenName(const QString& title);
    static LocationEntity entity(const ServerDescriptor& server);
    // The text reduced for searching: no diacritics, case folded.
    static QString folded(const QString& text);

private:
    ServerSource m_source;
};
