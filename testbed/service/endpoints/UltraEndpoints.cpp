// The personal-server calls under "/ultra/".
//
// A personal server lives in the fixture of its owner: the owner's "ultra" membership (role
// owner) and its page under "ultra_page" (seats and switches under "server", "traffic", "users"
// and "invites"). Everyone else on the server holds a copy of the membership: a login made by
// joining holds it under "ultra" (role member, limited), an existing login that joined holds it
// under "ultra_shared". People on the page carry the user name of their login under "account";
// invites carry their code under "code". Neither of the two leaves the service.
//
// Refusals: 60 for a call the personal server does not allow (no server, not the owner, no
// seat or invitation left, an unknown person, invite or port), 61 for a login removed from the
// server (also its later sign-ins and status requests), 62 for a server that no longer exists.
#include "Endpoints.h"

#include <QDate>
#include <QRandomGenerator>
#include <QSet>

#include <functional>
#include <variant>

namespace testbed::service {

namespace {

// These name keys in the account records and also fields of replies. `kServer` is the call
// parameter, the object inside a membership and the object inside the page.
const QString kUltra = QStringLiteral("ultra");
const QString kShared = QStringLiteral("ultra_shared");
const QString kPage = QStringLiteral("ultra_page");
const QString kServer = QStringLiteral("server");

Reply refuse(const QString& code, const QString& description)
{
    return Reply::refusal(code, description);
}

// Code 60 covers many different cases, so the description is what tells them apart.
Reply notAllowed(const QString& description)
{
    return refuse(QStringLiteral("60"), description);
}

// `bounded` gives an index from 0 to one below the alphabet's size, so the alphabet must not be
// empty.
QString randomText(const QString& alphabet, int length)
{
    QString out;
    for (int i = 0; i < length; ++i)
        out.append(alphabet.at(QRandomGenerator::global()->bounded(int(alphabet.size()))));
    return out;
}

// 32 random bytes as base64, which makes 44 characters with the padding.
QString randomKey()
{
    QByteArray bytes(32, Qt::Uninitialized);
    for (char& byte : bytes)
        byte = char(QRandomGenerator::global()->bounded(256));
    return QString::fromLatin1(bytes.toBase64());
}

// Ids count from 1 and the last address part from 2: prefix "mc", count 2 and subnet 71 give mc1
// at 10.71.x.2/32 and mc2 at 10.71.y.3/32, with x and y drawn separately. The last part must stay
// within 255, so `count` may not pass 254.
QJsonArray newKeys(const QString& prefix, int count, int subnet)
{
    QJsonArray keys;
    for (int i = 1; i <= count; ++i) {
        keys.append(QJsonObject {{QStringLiteral("id"), prefix + QString::number(i)},
                                 {QStringLiteral("privatekey"), randomKey()},
                                 {QStringLiteral("ip"), QStringLiteral("10.%1.%2.%3/32")
                                                            .arg(subnet)
                                                            .arg(QRandomGenerator::global()->bounded(256))
                                                            .arg(i + 1)}});
    }
    return keys;
}

// A missing membership, server or id gives an empty text, so callers can pass a record value that
// may be absent.
QString serverIdOf(const QJsonObject& membership)
{
    return membership.value(kServer).toObject().value(QStringLiteral("id")).toString();
}

// Where the caller stands on one server.
struct Place {
    // Not null in a place that `placeOf` returns; for the owner's own calls it is the caller's
    // account.
    Account* owner = nullptr; // holds the page
    QString membershipKey;    // the caller's: "ultra" or "ultra_shared"
    // Read from the role in the caller's membership, not from the page.
    bool isOwner = false;
    QString serverId;
};

// Looks only under "ultra", where an owner's membership is kept. The list gives const accounts, so
// the match is looked up again by name to get one that can be changed. Null when no account owns
// the server.
Account* ownerOf(Service& service, const QString& serverId)
{
    for (const Account& account : service.accounts().all()) {
        const QJsonObject membership = account.record.value(kUltra).toObject();
        if (membership.value(QStringLiteral("role")).toString() == QLatin1String("owner") && serverIdOf(membership) == serverId)
            return service.accounts().find(account.username());
    }
    return nullptr;
}

// The caller's server: the one named by "server" (the shared seat's calls), else the own one.
std::variant<Place, Reply> placeOf(Call& call)
{
    const Account& caller = *call.account;
    const QString named = call.string(kServer);
    Place place;
    if (named.isEmpty()) {
        // Nothing was named, so only the login's own membership counts; a seat under
        // "ultra_shared" has to be asked for by its server id.
        if (!caller.record.value(kUltra).isObject())
            return notAllowed(QStringLiteral("This account has no personal server"));
        place.membershipKey = kUltra;
    } else {
        // There is no break, so if both memberships named the same server, "ultra" would win as
        // the later one.
        for (const QString& key : {kShared, kUltra}) {
            if (serverIdOf(caller.record.value(key).toObject()) == named)
                place.membershipKey = key;
        }
        if (place.membershipKey.isEmpty())
            return notAllowed(QStringLiteral("This personal server is not shared with you"));
    }
    const QJsonObject membership = caller.record.value(place.membershipKey).toObject();
    place.serverId = serverIdOf(membership);
    place.isOwner = membership.value(QStringLiteral("role")).toString() == QLatin1String("owner");
    // A member's copy can outlast the owner's membership; the server then counts as ended and is
    // refused with 62.
    place.owner = ownerOf(*call.service, place.serverId);
    if (!place.owner)
        return refuse(QStringLiteral("62"), QStringLiteral("This personal server has ended"));
    return place;
}

// Every personal-server call carries the locale and the personal-server marker; the two join
// calls carry no account credential.
void checkMarkers(Call& call, bool signed_)
{
    // The markers are reported as problems but refuse nothing; the caller carries on after this
    // check.
    if (!call.body.value(QStringLiteral("locale")).isString())
        call.service->problem(call.path + QStringLiteral(": no locale"));
    // The comparison includes the JSON type, so the text "1" or `true` is reported as well as a
    // missing field.
    if (call.body.value(QStringLiteral("ultra")) != QJsonValue(1))
        call.service->problem(call.path + QStringLiteral(": \"ultra\" is not 1"));
    if (!signed_ && (call.body.contains(QStringLiteral("username")) || call.body.contains(QStringLiteral("password"))))
        call.service->problem(call.path + QStringLiteral(": account credentials sent with an invitation"));
}

// Runs a handler with the caller's place on a server; an owner-only call refuses members.
Reply withPlace(Call& call, bool ownerOnly, const std::function<Reply(Place&, QJsonObject& page)>& handler)
{
    // Comes before the credential check, so a call that is refused still has its markers reported.
    checkMarkers(call, true);
    // Must come before the next two steps, which both use `call.account` without a null check.
    if (call.auth != Auth::Ok)
        return Reply::wrongCredentials();
    if (auto refusal = accountRefusal(call))
        return *refusal;
    std::variant<Place, Reply> resolved = placeOf(call);
    if (Reply* refusal = std::get_if<Reply>(&resolved))
        return *refusal;
    Place& place = std::get<Place>(resolved);
    if (ownerOnly && !place.isOwner)
        return notAllowed(QStringLiteral("Only the owner can change this server"));
    // The handler works on a copy of the page. It has to put its changes into `page`, since a page
    // written straight to the owner's record would be overwritten below.
    QJsonObject page = place.owner->record.value(kPage).toObject();
    const Reply reply = handler(place, page);
    // Runs after a refusal too, so a handler must make all its checks before it changes `page`.
    // Only the page is replaced: what the handler did to the owner's other fields stays.
    place.owner->record.insert(kPage, page);
    return reply;
}

// Gives a copy, empty when the key is missing; a changed list must be inserted into the page
// again.
QJsonArray listOf(const QJsonObject& page, const char* key)
{
    return page.value(QLatin1String(key)).toArray();
}

// The index of the element whose "id" is the text; -1 when none is.
qsizetype indexOf(const QJsonArray& list, const QString& id)
{
    for (qsizetype i = 0; i < list.size(); ++i) {
        if (list.at(i).toObject().value(QStringLiteral("id")).toString() == id)
            return i;
    }
    return -1;
}

// Takes the object by value, so the stored one keeps the keys removed here.
QJsonObject withoutKeys(QJsonObject object, std::initializer_list<const char*> keys)
{
    for (const char* key : keys)
        object.remove(QLatin1String(key));
    return object;
}

// The replies that carry an invite take it through here, as the stored invite holds its code.
QJsonObject publicInvite(const QJsonObject& invite)
{
    return withoutKeys(invite, {"code"});
}

QJsonObject pageServer(const QJsonObject& page)
{
    return page.value(kServer).toObject();
}

// Each entry under "users" takes a seat. Without a "seats" field the size is 6, so 4 people leave
// 2. The result is negative when more people are listed than there are seats.
qint64 seatsLeft(const QJsonObject& page)
{
    return pageServer(page).value(QStringLiteral("seats")).toInteger(6) - listOf(page, "users").size();
}

// Applies a change to every copy of the server's membership (the owner's and the members').
void forEachMembership(Service& service, const QString& serverId,
                       const std::function<void(Account&, const QString& key, QJsonObject& membership)>& change)
{
    // The list is walked while `change` runs, so a callback must not add or remove accounts.
    for (const Account& listed : service.accounts().all()) {
        Account* account = service.accounts().find(listed.username());
        for (const QString& key : {kUltra, kShared}) {
            QJsonObject membership = account->record.value(key).toObject();
            // An account without this membership gives an empty id here and is passed over.
            if (serverIdOf(membership) != serverId)
                continue;
            change(*account, key, membership);
            // The callback gets a copy that is stored afterwards. If it removed the key from the
            // account, this test keeps the membership from coming back.
            if (account->record.contains(key))
                account->record.insert(key, membership);
        }
    }
}

// Takes the person's membership of the server away. A login that existed only for the server
// is refused from then on with 61.
void dropMembership(Service& service, const QString& username, const QString& serverId)
{
    // A person on the page may have no account behind the name; then there is no membership to
    // take away.
    Account* account = service.accounts().find(username);
    if (!account)
        return;
    for (const QString& key : {kUltra, kShared}) {
        if (serverIdOf(account->record.value(key).toObject()) != serverId)
            continue;
        account->record.remove(key);
        // A login with "ultra" was made by joining, so it is shut out. One with "ultra_shared" has
        // an account of its own, loses just the seat and can still sign in.
        if (key == kUltra) {
            const QJsonObject removed {{QStringLiteral("code"), 61},
                                       {QStringLiteral("description"), QStringLiteral("You were removed from this personal server")}};
            // Starts from the refusals already there, so those scripted for other paths are kept.
            QJsonObject refusals = account->record.value(QStringLiteral("refuse")).toObject();
            refusals.insert(QStringLiteral("/status/v3/"), removed);
            refusals.insert(QStringLiteral("/login/v5/"), removed);
            account->record.insert(QStringLiteral("refuse"), refusals);
        }
    }
}

Reply serverPage(Call& call)
{
    return withPlace(call, false, [&call](Place& place, QJsonObject& page) {
        QJsonArray users;
        for (const QJsonValue& value : listOf(page, "users")) {
            QJsonObject user = value.toObject();
            // Must be worked out before "account" is removed in the next step, since it compares
            // that name with the caller's.
            user.insert(QStringLiteral("you"), user.value(QStringLiteral("account")).toString() == call.account->username());
            users.append(withoutKeys(user, {"account"}));
        }
        // A member gets an empty list rather than no field at all.
        QJsonArray invites;
        if (place.isOwner) {
            for (const QJsonValue& invite : listOf(page, "invites"))
                invites.append(publicInvite(invite.toObject()));
        }
        // The keys come from the caller's own membership, not from the page, so each person gets
        // the ones made for them.
        const QJsonObject server = call.account->record.value(place.membershipKey).toObject().value(kServer).toObject();
        QJsonObject fields {{kServer, pageServer(page)},
                            {QStringLiteral("users"), users},
                            {QStringLiteral("invites"), invites},
                            {QStringLiteral("cryptoids"), server.value(QStringLiteral("cryptoids"))},
                            {QStringLiteral("obfsids"), server.value(QStringLiteral("obfsids"))}};
        if (page.contains(QStringLiteral("traffic")))
            fields.insert(QStringLiteral("traffic"), page.value(QStringLiteral("traffic")));
        return Reply::success(fields);
    });
}

Reply inviteCreate(Call& call)
{
    return withPlace(call, true, [&call](Place&, QJsonObject& page) {
        const QString email = call.string(QStringLiteral("email")).trimmed();
        // Only the @ is looked for; the address is otherwise taken as typed, without the spaces
        // around it.
        if (!email.contains(QLatin1Char('@')))
            return notAllowed(QStringLiteral("Enter a valid e-mail address"));
        QJsonObject server = pageServer(page);
        // A server without this field has no invitations to give.
        const qint64 left = server.value(QStringLiteral("invites_left")).toInteger(0);
        if (left <= 0)
            return notAllowed(QStringLiteral("No invitations left"));
        QJsonArray invites = listOf(page, "invites");
        for (const QJsonValue& existing : invites) {
            if (existing.toObject().value(QStringLiteral("email")).toString().compare(email, Qt::CaseInsensitive) == 0)
                return notAllowed(QStringLiteral("This person is already invited"));
        }
        // Leaves out I, O, 0 and 1, which are easily misread. The letters must stay upper case,
        // because `invitation` raises the typed code to upper case but not the stored one.
        const QString alphabet = QStringLiteral("ABCDEFGHJKLMNPQRSTUVWXYZ23456789");
        QJsonObject invite {{QStringLiteral("id"), QStringLiteral("inv-") + randomText(alphabet, 6)},
                            {QStringLiteral("email"), email},
                            {QStringLiteral("expires"), QDate::currentDate().addDays(30).toString(Qt::ISODate)},
                            {QStringLiteral("status"), QStringLiteral("pending")},
                            {QStringLiteral("code"), randomText(alphabet, 4) + QLatin1Char('-') + randomText(alphabet, 4)}};
        // The name is optional; a value that is not text is passed over without a refusal.
        if (call.body.value(QStringLiteral("name")).isString())
            invite.insert(QStringLiteral("name"), call.string(QStringLiteral("name")));
        // The stored invite keeps its code, which joining needs; the reply below goes without it.
        invites.append(invite);
        page.insert(QStringLiteral("invites"), invites);
        // Taken when the invitation is made, not when it is accepted. Cancelling gives it back,
        // joining does not.
        server.insert(QStringLiteral("invites_left"), left - 1);
        page.insert(kServer, server);
        return Reply::success({{QStringLiteral("invite"), publicInvite(invite)}});
    });
}

// Finds the invitation and answers with it; its code and expiry date stay as they were.
Reply inviteResend(Call& call)
{
    return withPlace(call, true, [&call](Place&, QJsonObject& page) {
        const QJsonArray invites = listOf(page, "invites");
        const qsizetype at = indexOf(invites, call.string(QStringLiteral("invite")));
        if (at < 0)
            return notAllowed(QStringLiteral("This invitation no longer exists"));
        return Reply::success({{QStringLiteral("invite"), publicInvite(invites.at(at).toObject())}});
    });
}

Reply inviteCancel(Call& call)
{
    return withPlace(call, true, [&call](Place&, QJsonObject& page) {
        QJsonArray invites = listOf(page, "invites");
        const qsizetype at = indexOf(invites, call.string(QStringLiteral("invite")));
        if (at < 0)
            return notAllowed(QStringLiteral("This invitation no longer exists"));
        invites.removeAt(at);
        page.insert(QStringLiteral("invites"), invites);
        QJsonObject server = pageServer(page);
        // Undoes the count of `inviteCreate`: with 3 left, inviting makes it 2 and cancelling 3
        // again.
        server.insert(QStringLiteral("invites_left"), server.value(QStringLiteral("invites_left")).toInteger(0) + 1);
        page.insert(kServer, server);
        return Reply::success();
    });
}

Reply userRemove(Call& call)
{
    return withPlace(call, true, [&call](Place& place, QJsonObject& page) {
        QJsonArray users = listOf(page, "users");
        const qsizetype at = indexOf(users, call.string(QStringLiteral("user")));
        if (at < 0)
            return notAllowed(QStringLiteral("This person is not on the server"));
        // Copied before the entry is removed, as its account name is still needed to drop the
        // membership.
        const QJsonObject user = users.at(at).toObject();
        if (user.value(QStringLiteral("role")).toString() == QLatin1String("owner"))
            return notAllowed(QStringLiteral("The owner cannot be removed"));
        users.removeAt(at);
        // The person's open ports were part of the entry, so they go with it and `portOpen` can
        // give them out again.
        page.insert(QStringLiteral("users"), users);
        // Changes the person's own record at once, while the page is stored when the handler
        // returns.
        dropMembership(*call.service, user.value(QStringLiteral("account")).toString(), place.serverId);
        return Reply::success();
    });
}

// An optional integer parameter; a present value of another kind is the client's mistake.
std::optional<qint64> optionalInteger(Call& call, const char* key, bool* wrong)
{
    const QJsonValue value = call.body.value(QLatin1String(key));
    // Only an absent parameter passes quietly; a JSON null is present and counts as the wrong
    // kind.
    if (value.isUndefined())
        return std::nullopt;
    // 8080.0 passes. For 8080.5 `toInteger` falls back to 0, the two differ and the value is
    // refused.
    if (!value.isDouble() || value.toDouble() != double(value.toInteger())) {
        // The flag is set but not cleared here, so one flag can serve several parameters in a row.
        call.service->problem(QStringLiteral("%1: \"%2\" is not an integer").arg(call.path, QLatin1String(key)));
        *wrong = true;
        return std::nullopt;
    }
    return value.toInteger();
}

Reply portOpen(Call& call)
{
    return withPlace(call, true, [&call](Place&, QJsonObject& page) {
        // Shared by the four reads below, which all run before the decision, so one call reports
        // each parameter of the wrong kind.
        bool wrong = false;
        const std::optional<qint64> port = optionalInteger(call, "port", &wrong);
        const std::optional<qint64> portEnd = optionalInteger(call, "port_end", &wrong);
        const std::optional<qint64> devicePort = optionalInteger(call, "device_port", &wrong);
        const std::optional<qint64> cryptoId = optionalInteger(call, "crypto_id", &wrong);
        const QString proto = call.string(QStringLiteral("proto"));
        if (!cryptoId)
            call.service->problem(QStringLiteral("/ultra/port/open/v1/: no crypto_id"));
        if (wrong || !cryptoId || !QStringList {"tcp", "udp", "both"}.contains(proto))
            return notAllowed(QStringLiteral("The port request is not valid"));
        // Both ends are allowed, and port 0 is refused.
        const auto inRange = [](qint64 p) { return p >= 1 && p <= 65535; };
        // An end needs a start and may not lie below it: 5000 to 4000 is refused, 5000 to 5000 is
        // a range of one.
        if ((port && !inRange(*port)) || (portEnd && (!port || !inRange(*portEnd) || *portEnd < *port))
            || (devicePort && !inRange(*devicePort)))
            return notAllowed(QStringLiteral("Choose ports from 1 to 65535"));

        QJsonArray users = listOf(page, "users");
        const qsizetype at = indexOf(users, call.string(QStringLiteral("user")));
        if (at < 0)
            return notAllowed(QStringLiteral("This person is not on the server"));
        // Collected over all the people, not just the one asked for, since two of them may not
        // hold the same port of the server.
        QSet<qint64> taken;
        for (const QJsonValue& user : users) {
            for (const QJsonValue& open : user.toObject().value(QStringLiteral("ports")).toArray())
                taken.insert(open.toObject().value(QStringLiteral("port")).toInteger());
        }
        // Without a wished port the search starts at 40000: if 40000 and 40001 are taken, 40002 is
        // chosen.
        qint64 chosen = port.value_or(40000);
        // A port asked for by number is refused when taken, not moved to the next free one.
        if (port && taken.contains(chosen))
            return notAllowed(QStringLiteral("This port is already open"));
        while (taken.contains(chosen))
            ++chosen;
        // "device_port" falls back to the chosen port, so a call that names none gets the same
        // number on both sides.
        QJsonObject opened {{QStringLiteral("id"), QStringLiteral("port-") + randomText(QStringLiteral("0123456789abcdef"), 6)},
                            {QStringLiteral("port"), chosen},
                            {QStringLiteral("proto"), proto},
                            {QStringLiteral("crypto_id"), *cryptoId},
                            {QStringLiteral("device_port"), devicePort.value_or(chosen)},
                            {QStringLiteral("blocked"), false}};
        if (portEnd)
            opened.insert(QStringLiteral("port_end"), *portEnd);
        // Each level is a copy, so the change is carried back step by step: ports into the user,
        // user into the list, list into the page.
        QJsonObject user = users.at(at).toObject();
        QJsonArray ports = user.value(QStringLiteral("ports")).toArray();
        ports.append(opened);
        user.insert(QStringLiteral("ports"), ports);
        users.replace(at, user);
        page.insert(QStringLiteral("users"), users);
        return Reply::success({{QStringLiteral("port"), opened}});
    });
}

Reply portClose(Call& call)
{
    return withPlace(call, true, [&call](Place&, QJsonObject& page) {
        QJsonArray users = listOf(page, "users");
        // The call gives only the id of the port entry, not its person, so each one's ports are
        // searched until it is found.
        for (qsizetype i = 0; i < users.size(); ++i) {
            QJsonObject user = users.at(i).toObject();
            QJsonArray ports = user.value(QStringLiteral("ports")).toArray();
            const qsizetype at = indexOf(ports, call.string(QStringLiteral("port")));
            if (at < 0)
                continue;
            ports.removeAt(at);
            user.insert(QStringLiteral("ports"), ports);
            users.replace(i, user);
            page.insert(QStringLiteral("users"), users);
            return Reply::success();
        }
        // Reached when nobody on the server has a port with this id.
        return notAllowed(QStringLiteral("This port is not open"));
    });
}

Reply settings(Call& call)
{
    return withPlace(call, true, [&call](Place& place, QJsonObject& page) {
        const QJsonObject& body = call.body;
        // Both checks of kinds come before the first write, so one wrong field leaves the whole
        // request without effect.
        for (const char* key : {"p2p", "threat_protection"}) {
            if (body.contains(QLatin1String(key)) && !body.value(QLatin1String(key)).isBool()) {
                call.service->problem(QStringLiteral("/ultra/settings/v1/: \"%1\" is not a boolean").arg(QLatin1String(key)));
                return notAllowed(QStringLiteral("The settings are not valid"));
            }
        }
        for (const char* key : {"owner_name", "server_name"}) {
            if (body.contains(QLatin1String(key)) && !body.value(QLatin1String(key)).isString()) {
                call.service->problem(QStringLiteral("/ultra/settings/v1/: \"%1\" is not a text").arg(QLatin1String(key)));
                return notAllowed(QStringLiteral("The settings are not valid"));
            }
        }
        // The switches and the owner's name are kept on the page. "server_name" is not: it goes
        // into the memberships below as "name".
        QJsonObject server = pageServer(page);
        // Only fields the call carries are written, so a setting that is left out keeps its value.
        for (const char* key : {"p2p", "threat_protection", "owner_name"}) {
            if (body.contains(QLatin1String(key)))
                server.insert(QLatin1String(key), body.value(QLatin1String(key)));
        }
        page.insert(kServer, server);
        // Each copy holds the names itself, so all are updated, the owner's included. That one
        // lies under "ultra", which storing the page does not touch.
        forEachMembership(*call.service, place.serverId, [&body](Account&, const QString&, QJsonObject& membership) {
            QJsonObject copy = membership.value(kServer).toObject();
            if (body.contains(QStringLiteral("server_name")))
                copy.insert(QStringLiteral("name"), body.value(QStringLiteral("server_name")));
            if (body.contains(QStringLiteral("owner_name")))
                copy.insert(QStringLiteral("owner_name"), body.value(QStringLiteral("owner_name")));
            membership.insert(kServer, copy);
        });
        QJsonObject answer = server;
        // Read after the memberships were updated, so the answer shows a name changed by this same
        // call.
        answer.insert(QStringLiteral("name"), place.owner->record.value(kUltra).toObject().value(kServer).toObject().value(QStringLiteral("name")));
        return Reply::success({{kServer, answer}});
    });
}

Reply leave(Call& call)
{
    return withPlace(call, false, [&call](Place& place, QJsonObject& page) {
        // The page lives in the owner's record and members reach it through the owner's
        // membership, so that has to stay.
        if (place.isOwner)
            return notAllowed(QStringLiteral("The owner cannot leave their own server"));
        QJsonArray users = listOf(page, "users");
        for (qsizetype i = 0; i < users.size(); ++i) {
            // The call carries no person id, so the entry is found by the caller's user name.
            if (users.at(i).toObject().value(QStringLiteral("account")).toString() == call.account->username()) {
                users.removeAt(i);
                break;
            }
        }
        page.insert(QStringLiteral("users"), users);
        // Removes the seat the call was about, under whichever key `placeOf` found it. Unlike
        // `dropMembership`, this writes no refusals for later sign-ins.
        call.account->record.remove(place.membershipKey);
        return Reply::success();
    });
}

// The invitation with this code and address, on any server.
struct Invitation {
    Account* owner = nullptr;
    // A copy with the code still in it, so it must not go into a reply as it is.
    QJsonObject invite;
};

std::variant<Invitation, Reply> invitation(Call& call)
{
    checkMarkers(call, false);
    const QString email = call.string(QStringLiteral("email")).trimmed();
    // Case and dashes in the typed code do not matter: "abcd-efgh" becomes "ABCDEFGH" and fits the
    // stored "ABCD-EFGH", which loses its dash below.
    QString code = call.string(QStringLiteral("code")).toUpper();
    code.remove(QLatin1Char('-'));
    // The call does not say which server it means, so the pages of all accounts are searched.
    for (const Account& listed : call.service->accounts().all()) {
        for (const QJsonValue& value : listed.record.value(kPage).toObject().value(QStringLiteral("invites")).toArray()) {
            // Code and address must both fit. An empty code is turned down first, or it would
            // match an invite that has none.
            const QJsonObject invite = value.toObject();
            QString inviteCode = invite.value(QStringLiteral("code")).toString();
            inviteCode.remove(QLatin1Char('-'));
            if (code.isEmpty() || inviteCode != code
                || invite.value(QStringLiteral("email")).toString().compare(email, Qt::CaseInsensitive) != 0)
                continue;
            // Tested after the match, so only someone with the right code and address learns that
            // the invitation was withdrawn.
            if (invite.value(QStringLiteral("status")).toString() == QLatin1String("blocked"))
                return notAllowed(QStringLiteral("This invitation was withdrawn"));
            return Invitation {call.service->accounts().find(listed.username()), invite};
        }
    }
    // The same answer for a wrong code and a wrong address, so it does not tell which one failed.
    return notAllowed(QStringLiteral("This invitation is not valid"));
}

// Changes nothing and uses up no invitation; it shows what `join` would lead to.
Reply joinCheck(Call& call)
{
    std::variant<Invitation, Reply> found = invitation(call);
    if (Reply* refusal = std::get_if<Reply>(&found))
        return *refusal;
    const Invitation& invitation = std::get<Invitation>(found);
    // Title, country and address come from the owner's membership, while the owner's name is read
    // from the page.
    const QJsonObject server = invitation.owner->record.value(kUltra).toObject().value(kServer).toObject();
    const QJsonObject page = invitation.owner->record.value(kPage).toObject();
    // The seats are cut off at 0 because `seatsLeft` can be negative. "has_login" tells whether
    // joining would add a seat to an existing login or make a new one.
    return Reply::success(
        {{kServer, QJsonObject {{QStringLiteral("title"), server.value(QStringLiteral("title"))},
                                {QStringLiteral("country"), server.value(QStringLiteral("country"))},
                                {QStringLiteral("ip"), server.value(QStringLiteral("ip"))},
                                {QStringLiteral("owner_name"), pageServer(page).value(QStringLiteral("owner_name"))}}},
         {QStringLiteral("seats_left"), std::max<qint64>(0, seatsLeft(page))},
         {QStringLiteral("has_login"), call.service->accounts().find(invitation.invite.value(QStringLiteral("email")).toString())
                                           != nullptr}});
}

Reply join(Call& call)
{
    std::variant<Invitation, Reply> found = invitation(call);
    if (Reply* refusal = std::get_if<Reply>(&found))
        return *refusal;
    Invitation& invitation = std::get<Invitation>(found);
    // Joining does not run through `withPlace`, so it takes its own copy of the page and has to
    // store it at the end.
    QJsonObject page = invitation.owner->record.value(kPage).toObject();
    // Counted again here, as the last seat may have been taken since `joinCheck` answered.
    if (seatsLeft(page) <= 0)
        return notAllowed(QStringLiteral("This server has no free seat"));

    const QString email = invitation.invite.value(QStringLiteral("email")).toString();
    // Starts as a copy of the owner's server; the next two lines replace the owner's keys with new
    // ones, so the member does not get the owner's.
    QJsonObject server = invitation.owner->record.value(kUltra).toObject().value(kServer).toObject();
    server.insert(QStringLiteral("cryptoids"), newKeys(QStringLiteral("mc"), 2, 71));
    server.insert(QStringLiteral("obfsids"), newKeys(QStringLiteral("mo"), 2, 72));
    QJsonObject membership {{QStringLiteral("role"), QStringLiteral("member")}, {kServer, server}};

    QJsonObject fields;
    Account* existing = call.service->accounts().find(email);
    if (existing) {
        // "ultra_shared" holds one membership, so a second would overwrite the first. The refusal
        // comes before any record is changed, and the invitation stays usable.
        if (existing->record.contains(kShared))
            return notAllowed(QStringLiteral("This login already has a seat on a shared server"));
        membership.insert(QStringLiteral("limited"), false);
        existing->record.insert(kShared, membership);
        fields.insert(QStringLiteral("created"), false);
    } else {
        // This login exists only for the seat, which is why `dropMembership` shuts it out when the
        // person is removed.
        membership.insert(QStringLiteral("limited"), true);
        // This alphabet leaves out l, o, 0 and 1, which are easily misread.
        const QString password = randomText(QStringLiteral("abcdefghijkmnpqrstuvwxyz23456789"), 16);
        // The new login ends when the server does. Its own key lists are empty because its keys
        // are in the membership.
        call.service->accounts().put({{QStringLiteral("username"), email},
                                      {QStringLiteral("password"), password},
                                      {QStringLiteral("email"), email},
                                      {QStringLiteral("expiration"), server.value(QStringLiteral("expires"))},
                                      {QStringLiteral("subscription"), QStringLiteral("ultra_seat")},
                                      {QStringLiteral("cryptoids"), QJsonArray()},
                                      {QStringLiteral("obfsids"), QJsonArray()},
                                      {kUltra, membership}});
        // The generated password goes out in this reply; an existing login gets neither name nor
        // password, as it keeps its own.
        fields.insert(QStringLiteral("created"), true);
        fields.insert(QStringLiteral("username"), email);
        fields.insert(QStringLiteral("password"), password);
    }

    QJsonArray users = listOf(page, "users");
    // "account" ties the entry to its login: removing, leaving and the "you" mark on the page all
    // go by it.
    QJsonObject user {{QStringLiteral("id"), QStringLiteral("usr-") + randomText(QStringLiteral("0123456789"), 6)},
                      {QStringLiteral("account"), email},
                      {QStringLiteral("role"), QStringLiteral("member")},
                      {QStringLiteral("email"), email},
                      {QStringLiteral("joined"), QDate::currentDate().toString(Qt::ISODate)},
                      {QStringLiteral("connected"), false},
                      {QStringLiteral("ids_in_use"), 0},
                      {QStringLiteral("ports"), QJsonArray()}};
    if (invitation.invite.contains(QStringLiteral("name")))
        user.insert(QStringLiteral("name"), invitation.invite.value(QStringLiteral("name")));
    users.append(user);
    page.insert(QStringLiteral("users"), users);
    QJsonArray invites = listOf(page, "invites");
    // An invitation works once. It was read from this same page within the call, so its id is
    // found.
    invites.removeAt(indexOf(invites, invitation.invite.value(QStringLiteral("id")).toString()));
    page.insert(QStringLiteral("invites"), invites);
    // The new person and the used-up invitation are stored together, in one write.
    invitation.owner->record.insert(kPage, page);
    return Reply::success(fields);
}

} // namespace

void registerUltraEndpoints(Service& service)
{
    // The calls made by someone with a login share one set of options, so they differ only in path
    // and handler; these handlers all run through `withPlace`.
    const auto signed_ = [&service](const char* path, Handler handler) {
        service.add({QStringLiteral("POST"), QLatin1String(path), Credential::Hash, VersionHeader::Absent, std::move(handler)});
    };
    signed_("/ultra/server/v1/", serverPage);
    signed_("/ultra/invite/create/v1/", inviteCreate);
    signed_("/ultra/invite/resend/v1/", inviteResend);
    signed_("/ultra/invite/cancel/v1/", inviteCancel);
    signed_("/ultra/user/remove/v1/", userRemove);
    signed_("/ultra/port/open/v1/", portOpen);
    signed_("/ultra/port/close/v1/", portClose);
    signed_("/ultra/settings/v1/", settings);
    signed_("/ultra/leave/v1/", leave);
    // An invited person may have no login yet.
    service.add({QStringLiteral("POST"), QStringLiteral("/ultra/join/check/v1/"), Credential::None, VersionHeader::Absent,
                 joinCheck});
    // Asks for no credential, so `call.account` is not used on this path; the code and address of
    // the invitation decide instead.
    service.add({QStringLiteral("POST"), QStringLiteral("/ultra/join/v1/"), Credential::None, VersionHeader::Absent, join});
}

} // namespace testbed::service
