#include "Endpoints.h"

namespace testbed::service {

namespace {

// A fixture file served as it is; a missing file is the testbed's own fault and reported.
Reply fixtureReply(Call& call, const QString& name)
{
    const QByteArray body = call.service->fixtureFile(name);
    if (body.isEmpty()) {
        call.service->problem(QStringLiteral("%1: fixture %2 is missing").arg(call.path, name));
        return Reply::refusal(QStringLiteral("0"), QStringLiteral("Fixture missing"), 500);
    }
    return Reply::raw(200, body);
}

Reply openList(Call& call)
{
    return fixtureReply(call, QStringLiteral("serverlists/servers-v2.json"));
}

Reply signedInList(Call& call)
{
    if (call.auth != Auth::Ok)
        return Reply::refusal(QStringLiteral("1"), QStringLiteral("Wrong username or password"), 403);
    if (auto refusal = accountRefusal(call, 403))
        return *refusal;
    return fixtureReply(call, QStringLiteral("serverlists/servers-v3.json"));
}

// spare.json: {"spares": {"<server host>": "<spare IPv4>"}}
Reply spare(Call& call)
{
    if (call.auth != Auth::Ok)
        return Reply::refusal(QStringLiteral("1"), QStringLiteral("Wrong username or password"), 403);
    if (auto refusal = accountRefusal(call, 403))
        return *refusal;
    const QString server = call.string(QStringLiteral("server"));
    const QJsonObject spares = call.service->fixtureObject(QStringLiteral("spare.json")).value(QStringLiteral("spares")).toObject();
    for (auto it = spares.begin(); it != spares.end(); ++it) {
        if (it.key().compare(server, Qt::CaseInsensitive) == 0)
            return Reply::success({{QStringLiteral("server"), it.key()}, {QStringLiteral("ip"), it.value()}});
    }
    return Reply::refusal(QStringLiteral("404"), QStringLiteral("No spare address for this server now"), 404);
}

Reply networkPreferences(Call& call)
{
    return fixtureReply(call, QStringLiteral("serverlists/networkprefs.json"));
}

} // namespace

void registerServerListEndpoints(Service& service)
{
    service.add({QStringLiteral("POST"), QStringLiteral("/servers/v2/"), Credential::None, VersionHeader::Absent, openList});
    service.add({QStringLiteral("POST"), QStringLiteral("/servers/v3/"), Credential::Plain, VersionHeader::Required,
                 signedInList});
    service.add({QStringLiteral("POST"), QStringLiteral("/servers/spare/v1/"), Credential::Plain,
                 VersionHeader::Required, spare});
    service.add({QStringLiteral("GET"), QStringLiteral("/networkprefs/"), Credential::None, VersionHeader::Absent,
                 networkPreferences});
}

} // namespace testbed::service
