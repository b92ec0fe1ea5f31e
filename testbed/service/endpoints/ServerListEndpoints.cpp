#include "Endpoints.h"

#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>

namespace testbed::service {

namespace {

// The fixtures' server names end in .test and resolve nowhere, so a connect (which checks that
// its server can be reached) would fail for every server. In the demo each listed server gets a
// connect IP of its own on the loopback network, the same one in every list and every run; its
// name stays its address, which the app keys favourites and the default server by.
QString demoConnectIP(const QString& address)
{
    const QByteArray hash = QCryptographicHash::hash(address.toLower().toUtf8(), QCryptographicHash::Sha1);
    const auto byte = [&hash](int i) { return int(static_cast<unsigned char>(hash.at(i))); };
    return QStringLiteral("127.%1.%2.%3").arg(byte(0)).arg(byte(1)).arg(1 + byte(2) % 254);
}

// A fresh app applies the first-launch preferences to its built-in list, before any list of the
// service has come; the real service's default server is in that list. The demo's default is
// served under the address the built-in list knows it by (serverlists/demo-addresses.json), so
// the demo starts with it selected and keeps it when the service's list comes.
QString demoAddress(Call& call, const QString& address)
{
    const QJsonObject addresses =
        call.service->fixtureObject(QStringLiteral("serverlists/demo-addresses.json")).value(QStringLiteral("addresses")).toObject();
    return addresses.value(address).toString(address);
}

QByteArray withDemoConnectIPs(Call& call, const QByteArray& body)
{
    QJsonObject list = QJsonDocument::fromJson(body).object();
    QJsonArray servers = list.value(QStringLiteral("servers")).toArray();
    for (QJsonValueRef element : servers) {
        QJsonObject server = element.toObject();
        const QJsonValue address = server.value(QStringLiteral("address"));
        if (!address.isString())
            continue;
        const QString served = demoAddress(call, address.toString());
        server.insert(QStringLiteral("address"), served);
        server.insert(QStringLiteral("ip"), demoConnectIP(served));
        element = server;
    }
    list.insert(QStringLiteral("servers"), servers);
    return QJsonDocument(list).toJson(QJsonDocument::Compact);
}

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

// A server list as the fixture has it, or in the demo with the servers reachable here.
Reply listReply(Call& call, const QString& name)
{
    Reply reply = fixtureReply(call, name);
    if (call.service->isDemo() && reply.status == 200)
        reply.body = withDemoConnectIPs(call, reply.body);
    return reply;
}

Reply openList(Call& call)
{
    return listReply(call, QStringLiteral("serverlists/servers-v2.json"));
}

Reply signedInList(Call& call)
{
    if (call.auth != Auth::Ok)
        return Reply::refusal(QStringLiteral("1"), QStringLiteral("Wrong username or password"), 403);
    if (auto refusal = accountRefusal(call, 403))
        return *refusal;
    return listReply(call, QStringLiteral("serverlists/servers-v3.json"));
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
    Reply reply = fixtureReply(call, QStringLiteral("serverlists/networkprefs.json"));
    if (!call.service->isDemo() || reply.status != 200)
        return reply;
    QJsonObject preferences = QJsonDocument::fromJson(reply.body).object();
    preferences.insert(QStringLiteral("defaultserver"),
                       demoAddress(call, preferences.value(QStringLiteral("defaultserver")).toString()));
    QJsonArray favourites;
    for (const QJsonValue& favourite : preferences.value(QStringLiteral("favoriteservers")).toArray())
        favourites.append(demoAddress(call, favourite.toString()));
    preferences.insert(QStringLiteral("favoriteservers"), favourites);
    return Reply::json(preferences);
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
