#include "Endpoints.h"

#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>

#include <array>
#include <charconv>
#include <vector>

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
QJsonObject demoAddresses(const Service& service)
{
    return service.fixtureObject(QStringLiteral("serverlists/demo-addresses.json")).value(QStringLiteral("addresses")).toObject();
}

QString demoAddress(const QJsonObject& addresses, const QString& address)
{
    return addresses.value(address).toString(address);
}

QByteArray withDemoConnectIPs(const Service& service, const QByteArray& body)
{
    const QJsonObject addresses = demoAddresses(service);
    QJsonObject list = QJsonDocument::fromJson(body).object();
    QJsonArray servers = list.value(QStringLiteral("servers")).toArray();
    for (QJsonValueRef element : servers) {
        QJsonObject server = element.toObject();
        const QJsonValue address = server.value(QStringLiteral("address"));
        if (!address.isString())
            continue;
        const QString served = demoAddress(addresses, address.toString());
        server.insert(QStringLiteral("address"), served);
        server.insert(QStringLiteral("ip"), demoConnectIP(served));
        element = server;
    }
    list.insert(QStringLiteral("servers"), servers);
    return QJsonDocument(list).toJson(QJsonDocument::Compact);
}

// A JSON string as it stands in JSON text, quotes included.
QByteArray jsonString(const QString& text)
{
    const QByteArray array = QJsonDocument(QJsonArray {text}).toJson(QJsonDocument::Compact);
    return array.mid(1, array.size() - 2);
}

// A list of `count` servers made at start from the open list's: each of its servers again and
// again, with a number of its own in its title and address and a key of its own. Made once, as a
// list the size of the real service's is served many times. Written as text, not built as JSON
// objects: the port is reported only after it, and under the sanitizers objects took seconds.
QByteArray generatedList(const Service& service, int count)
{
    const QJsonArray fixture = service.fixtureObject(QStringLiteral("serverlists/servers-v2.json")).value(QStringLiteral("servers")).toArray();
    if (fixture.isEmpty())
        return {};
    // Each fixture server in pieces around the number: its title up to the closing quote, its
    // address from after the opening quote (and as text, for the key), and the fields that stay.
    struct Pattern {
        QByteArray title;
        QByteArray address;
        QByteArray addressText;
        QByteArray rest;
    };
    std::vector<Pattern> patterns;
    for (const QJsonValue& value : fixture) {
        QJsonObject server = value.toObject();
        const QString address = server.take(QStringLiteral("address")).toString();
        Pattern pattern {jsonString(server.take(QStringLiteral("title")).toString()).chopped(1),
                         jsonString(address).mid(1), '.' + address.toUtf8(), {}};
        server.remove(QStringLiteral("wgpubkey"));
        const QByteArray rest = QJsonDocument(server).toJson(QJsonDocument::Compact);
        pattern.rest = server.isEmpty() ? QByteArray("}") : ',' + rest.mid(1);
        patterns.push_back(std::move(pattern));
    }
    // Appended piece by piece: under the sanitizers every passing allocation costs fresh pages.
    QByteArray body = R"({"servers":[)";
    body.reserve(count * (patterns.front().title.size() + patterns.front().rest.size() + 160));
    QCryptographicHash key(QCryptographicHash::Sha256);
    for (int i = 0; i < count; ++i) {
        const Pattern& pattern = patterns[size_t(i) % patterns.size()];
        std::array<char, 16> digits;
        const QByteArrayView number(digits.data(), std::to_chars(digits.data(), digits.data() + digits.size(), i).ptr);
        body.append(i > 0 ? R"(,{"title":)" : R"({"title":)").append(pattern.title).append(' ').append(number);
        body.append(R"(","address":"n)").append(number).append('.').append(pattern.address);
        key.reset();
        key.addData("n");
        key.addData(number);
        key.addData(pattern.addressText);
        body.append(R"(,"wgpubkey":")").append(key.resultView().toByteArray().toBase64()).append('"').append(pattern.rest);
    }
    body += "]}";
    return service.isDemo() ? withDemoConnectIPs(service, body) : body;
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

// A server list as the fixture has it, or in the demo with the servers reachable here; the
// generated list instead when there is one.
Reply listReply(Call& call, const QString& name, const QByteArray& generated)
{
    if (!generated.isEmpty())
        return Reply::raw(200, generated);
    Reply reply = fixtureReply(call, name);
    if (call.service->isDemo() && reply.status == 200)
        reply.body = withDemoConnectIPs(*call.service, reply.body);
    return reply;
}

Reply signedInList(Call& call, const QByteArray& generated)
{
    if (call.auth != Auth::Ok)
        return Reply::refusal(QStringLiteral("1"), QStringLiteral("Wrong username or password"), 403);
    if (auto refusal = accountRefusal(call, 403))
        return *refusal;
    return listReply(call, QStringLiteral("serverlists/servers-v3.json"), generated);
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
    const QJsonObject addresses = demoAddresses(*call.service);
    QJsonObject preferences = QJsonDocument::fromJson(reply.body).object();
    preferences.insert(QStringLiteral("defaultserver"),
                       demoAddress(addresses, preferences.value(QStringLiteral("defaultserver")).toString()));
    QJsonArray favourites;
    for (const QJsonValue& favourite : preferences.value(QStringLiteral("favoriteservers")).toArray())
        favourites.append(demoAddress(addresses, favourite.toString()));
    preferences.insert(QStringLiteral("favoriteservers"), favourites);
    if (!call.service->updateFeedUrl().isEmpty())
        preferences.insert(QStringLiteral("mac_appcast"), QJsonArray {call.service->updateFeedUrl()});
    return Reply::json(preferences);
}

} // namespace

void registerServerListEndpoints(Service& service)
{
    const QByteArray generated = service.generatedServers() > 0 ? generatedList(service, service.generatedServers()) : QByteArray();
    service.add({QStringLiteral("POST"), QStringLiteral("/servers/v2/"), Credential::None, VersionHeader::Absent,
                 [generated](Call& call) { return listReply(call, QStringLiteral("serverlists/servers-v2.json"), generated); }});
    service.add({QStringLiteral("POST"), QStringLiteral("/servers/v3/"), Credential::Plain, VersionHeader::Required,
                 [generated](Call& call) { return signedInList(call, generated); }});
    service.add({QStringLiteral("POST"), QStringLiteral("/servers/spare/v1/"), Credential::Plain,
                 VersionHeader::Required, spare});
    service.add({QStringLiteral("GET"), QStringLiteral("/networkprefs/"), Credential::None, VersionHeader::Absent,
                 networkPreferences});
}

} // namespace testbed::service
