#include "intents/LocationQuery.h"

#include "catalogue/ServerManager.h"

#include <QSet>

namespace {
const QString kTitleSeparator = QStringLiteral(" - ");

QList<LocationEntity> entitiesOf(const QList<ServerDescriptor>& servers)
{
    QList<LocationEntity> result;
    result.reserve(servers.size());
    for (const ServerDescriptor& server : servers)
        result.append(LocationQuery::entity(server));
    return result;
}
}

LocationQuery::LocationQuery()
    : m_source([] { return ServerManager::storedServerList(ServerManager::persistentCacheDirectory()); })
{
}

LocationQuery::LocationQuery(ServerSource source)
    : m_source(std::move(source))
{
}

QList<LocationEntity> LocationQuery::suggestedEntities() const
{
    const QList<ServerDescriptor> servers = m_source();
    QSet<QString> countriesWithEntry;
    for (const ServerDescriptor& server : servers) {
        if (!server.country().contains(kTitleSeparator))
            countriesWithEntry.insert(folded(server.country()));
    }
    // A country the list names only through its cities would otherwise be missing: its first
    // city stands for it.
    QSet<QString> standIns;
    QList<ServerDescriptor> suggested;
    for (const ServerDescriptor& server : servers) {
        const qsizetype cut = server.country().indexOf(kTitleSeparator);
        if (cut >= 0) {
            const QString country = folded(server.country().left(cut));
            if (countriesWithEntry.contains(country) || standIns.contains(country))
                continue;
            standIns.insert(country);
        }
        suggested.append(server);
    }
    return entitiesOf(suggested);
}

QList<LocationEntity> LocationQuery::entitiesFor(const QStringList& identifiers) const
{
    if (identifiers.isEmpty())
        return {};
    QList<ServerDescriptor> servers = m_source();
    servers.removeIf([&](const ServerDescriptor& server) { return !identifiers.contains(server.address()); });
    return entitiesOf(servers);
}

QList<LocationEntity> LocationQuery::entitiesMatching(const QString& text) const
{
    const QString needle = folded(ServerDescriptor::trimmedBlanks(text));
    if (needle.isEmpty())
        return suggestedEntities();
    QList<ServerDescriptor> servers = m_source();
    servers.removeIf([&](const ServerDescriptor& server) { return !folded(server.country()).contains(needle); });
    return entitiesOf(servers);
}

LocationQuery::Resolution LocationQuery::resolve(const QString& text) const
{
    if (const QList<LocationEntity> exact = entitiesFor({text}); !exact.isEmpty())
        return exact.first();
    const QString trimmed = ServerDescriptor::trimmedBlanks(text);
    if (trimmed.isEmpty())
        return NotFound {};
    // Spoken names use ", " for " - ", so "Germany - Berlin" and "germany, berlin" both name that city.
    const QString wanted = folded(spokenName(trimmed));
    for (const LocationEntity& location : entitiesOf(m_source())) {
        if (folded(location.name) == wanted)
            return location;
    }
    const QList<LocationEntity> matches = entitiesMatching(trimmed);
    if (matches.isEmpty())
        return NotFound {};
    if (matches.size() == 1)
        return matches.first();
    return Ambiguous {matches};
}

QString LocationQuery::spokenName(const QString& title)
{
    QString spoken = title;
    return spoken.replace(kTitleSeparator, QStringLiteral(", "));
}

LocationEntity LocationQuery::entity(const ServerDescriptor& server)
{
    return {server.address(), spokenName(server.country())};
}

QString LocationQuery::folded(const QString& text)
{
    const QString decomposed = text.normalized(QString::NormalizationForm_D);
    QString result;
    result.reserve(decomposed.size());
    for (const QChar c : decomposed) {
        if (c.category() != QChar::Mark_NonSpacing)
            result.append(c);
    }
    return result.toCaseFolded();
}
