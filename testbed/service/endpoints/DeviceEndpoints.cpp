/*
 * Runs a television's sign-in as a small state machine kept in the service's "devices" state, with
 * one JSON object per exchange under its device code. start creates an exchange as "pending",
 * approve moves it to "approved" or "denied", and poll reports the state, turning "approved" into
 * "consumed" through granted. The helpers hand out copies, so a step that changes an exchange has
 * to write it back with saveExchange. An approved television becomes an entry in the account's
 * devices, which signOut and revoke mark as revoked and list reads together with the televisions
 * in the account's record.
 */
#include "Endpoints.h"
#include "Service.h"

#include <QDateTime>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTextBoundaryFinder>

// The device-code sign-in of televisions and the list of an account's televisions.
//
// A television starts an exchange and polls it; a signed-in user shows, approves or denies its
// user code. The television's script comes from fixtures/televisions.json by the device name it
// starts with: the lifetime and interval it is given, reply keys left out, and the answers its
// first polls get before the exchange's own state answers ("pending", "slow_down" or
// "slow_down:<s>", "expired", "denied" or "denied:<reason>", "refuse:<code>"). An approval signs
// the television in as a device login of the account, with a credential of its own, which the
// television's next poll receives once.
//
// The list shows the account's device logins that were not signed out, then the televisions the
// account's record lists under "televisions"; an account that never had one is on no television
// (refusal 71). Revoking an unknown television is refusal 72; a revoked device login's own calls
// are refused with 70.

namespace testbed::service {

namespace {

const QString kArea = QStringLiteral("devices");
const QString kAlphabet = QStringLiteral("23456789ABCDEFGHJKLMNPQRSTUVWXYZ");

// Gives two hex digits per byte, so 16 bytes become 32 characters. The generator fills whole
// 32-bit words: bytes must be a multiple of 4, or the last bytes would stay uninitialised.
QString randomHex(int bytes)
{
    QByteArray data(bytes, Qt::Uninitialized);
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32*>(data.data()), bytes / 4);
    return QString::fromLatin1(data.toHex());
}

// Draws eight characters with a dash after the fourth, in the form "ABCD-2345", which is the form
// approve expects back. It does not compare the code with those of running exchanges.
QString randomUserCode()
{
    QString code;
    for (int i = 0; i < 8; ++i) {
        if (i == 4)
            code.append(QLatin1Char('-'));
        code.append(kAlphabet.at(QRandomGenerator::system()->bounded(int(kAlphabet.size()))));
    }
    return code;
}

// Characters as the user sees them.
int characters(const QString& text)
{
    // Counts grapheme boundaries instead of QString units, so a letter followed by a combining
    // accent counts as one although its size is 2. An empty text gives 0.
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    int count = 0;
    while (finder.toNextBoundary() != -1)
        ++count;
    return count;
}

qint64 nowMs()
{
    return QDateTime::currentMSecsSinceEpoch();
}

// The exchanges by device code, and what the service knows of device logins beyond the account store.
QJsonObject exchanges(Call& call)
{
    return call.service->state(kArea).value(QStringLiteral("exchanges")).toObject();
}

// Adds the exchange or replaces the one with the same device code.
void saveExchange(Call& call, const QJsonObject& exchange)
{
    // The state is a reference to the service's own object, but the inner "exchanges" object is a
    // copy, so it has to be inserted again for the change to last. saveDeviceDetails works the
    // same way.
    QJsonObject& state = call.service->state(kArea);
    QJsonObject all = state.value(QStringLiteral("exchanges")).toObject();
    all.insert(exchange.value(QStringLiteral("device_code")).toString(), exchange);
    state.insert(QStringLiteral("exchanges"), all);
}

// Answers an empty object for an id without details, so list can use the result as the start of an
// entry without a check.
QJsonObject deviceDetails(Call& call, const QString& id)
{
    return call.service->state(kArea).value(QStringLiteral("details")).toObject().value(id).toObject();
}

void saveDeviceDetails(Call& call, const QString& id, const QJsonObject& details)
{
    QJsonObject& state = call.service->state(kArea);
    QJsonObject all = state.value(QStringLiteral("details")).toObject();
    all.insert(id, details);
    state.insert(QStringLiteral("details"), all);
}

// The lifetime may be a number or a text, as a script can give either. A number that is missing
// counts as 600, while a text that is no number counts as 0 and expires at once. Started at
// 1,000,000 ms with 600 seconds, the exchange is expired from 1,600,000 ms on, that moment
// included.
bool isExpired(const QJsonObject& exchange)
{
    const QJsonValue lifetime = exchange.value(QStringLiteral("expires_in"));
    const qint64 seconds = lifetime.isString() ? lifetime.toString().toLongLong() : lifetime.toInteger(600);
    return nowMs() >= exchange.value(QStringLiteral("started_ms")).toInteger() + seconds * 1000;
}

// Creates the exchange from the script of the named television. A name without a script gives an
// empty object, and so 600 seconds, an interval of 5, no scripted polls and no omitted keys.
Reply start(Call& call)
{
    const QString name = call.string(QStringLiteral("device_name"));
    // An overlong name is only reported as a problem; the exchange still starts and keeps the full
    // name.
    if (characters(name) > 40)
        call.service->problem(QStringLiteral("/device/start/v1/: a device name longer than 40 characters"));
    const QJsonObject script = call.service->fixtureObject(QStringLiteral("televisions.json"))
                                   .value(QStringLiteral("televisions")).toObject().value(name).toObject();
    // The lifetime is stored as the script gives it, text or number, and the reply repeats it in
    // that type. The scripted polls are copied into the exchange, so each exchange uses up its own
    // copy and a second start with the same name begins the script afresh.
    QJsonObject exchange{{QStringLiteral("device_code"), QStringLiteral("dc-") + randomHex(16)},
                         {QStringLiteral("user_code"), randomUserCode()},
                         {QStringLiteral("device_name"), name},
                         {QStringLiteral("platform"), call.string(QStringLiteral("platform"))},
                         {QStringLiteral("state"), QStringLiteral("pending")},
                         {QStringLiteral("started_ms"), nowMs()},
                         {QStringLiteral("expires_in"), script.value(QStringLiteral("expires_in")).toVariant().isValid()
                                                            ? script.value(QStringLiteral("expires_in"))
                                                            : QJsonValue(600)},
                         {QStringLiteral("polls"), script.value(QStringLiteral("poll")).toArray()}};
    saveExchange(call, exchange);

    const QString page = QStringLiteral("https://orvel.app/tv");
    QJsonObject fields{{QStringLiteral("device_code"), exchange.value(QStringLiteral("device_code"))},
                       {QStringLiteral("user_code"), exchange.value(QStringLiteral("user_code"))},
                       {QStringLiteral("verification_uri"), page},
                       {QStringLiteral("verification_uri_complete"),
                        page + QLatin1Char('/') + exchange.value(QStringLiteral("user_code")).toString()},
                       {QStringLiteral("expires_in"), exchange.value(QStringLiteral("expires_in"))},
                       {QStringLiteral("interval"), script.contains(QStringLiteral("interval"))
                                                        ? script.value(QStringLiteral("interval"))
                                                        : QJsonValue(5)}};
    // Keys are dropped from the reply only. The exchange was saved before and keeps its values, so
    // it still works when, for example, "expires_in" is left out of what the television sees.
    for (const QJsonValue& omitted : script.value(QStringLiteral("omit")).toArray())
        fields.remove(omitted.toString());
    return Reply::success(fields);
}

// A scripted answer: "word" or "word:argument".
Reply scriptedPoll(const QString& entry)
{
    // The argument is all that follows the first colon, further colons included. "slow_down:10"
    // gives result "slow_down" with interval 10, plain "slow_down" gives no interval, and
    // "refuse:70" becomes refusal 70 instead of a success. Other words are passed through as the
    // result without a check.
    const QString word = entry.section(QLatin1Char(':'), 0, 0);
    const QString argument = entry.section(QLatin1Char(':'), 1);
    if (word == QLatin1String("refuse"))
        return Reply::refusal(argument, QStringLiteral("Scripted refusal %1").arg(argument));
    QJsonObject fields{{QStringLiteral("result"), word}};
    if (word == QLatin1String("slow_down") && !argument.isEmpty())
        fields.insert(QStringLiteral("interval"), argument.toInt());
    if (word == QLatin1String("denied") && !argument.isEmpty())
        fields.insert(QStringLiteral("reason"), argument);
    return Reply::success(fields);
}

// The sign-in reply a television receives once its code was approved.
Reply granted(Call& call, QJsonObject& exchange)
{
    Account* account = call.service->accounts().find(exchange.value(QStringLiteral("account")).toString());
    const QString id = exchange.value(QStringLiteral("device_id")).toString();
    Device* device = nullptr;
    for (Device& candidate : account ? account->devices : std::list<Device>()) {
        if (candidate.id == id)
            device = &candidate;
    }
    // The exchange is marked as used and saved before the account and the login are checked, so
    // this reply is given at most once per exchange, whatever its outcome. The next poll finds
    // "consumed" and answers "expired".
    exchange.insert(QStringLiteral("state"), QStringLiteral("consumed"));
    saveExchange(call, exchange);
    if (!account || !device)
        return Reply::success({{QStringLiteral("result"), QStringLiteral("expired")}});
    QJsonObject fields{{QStringLiteral("result"), QStringLiteral("approved")},
                       {QStringLiteral("username"), account->username()},
                       {QStringLiteral("password"), device->password},
                       {QStringLiteral("cryptoids"), account->record.value(QStringLiteral("cryptoids")).toArray()},
                       {QStringLiteral("obfsids"), account->record.value(QStringLiteral("obfsids")).toArray()},
                       {QStringLiteral("device"), QJsonObject{{QStringLiteral("id"), device->id},
                                                              {QStringLiteral("name"), device->name},
                                                              {QStringLiteral("account"), account->username()}}}};
    insertAccountData(*account, fields);
    return Reply::success(fields);
}

// Answers in a fixed order: unknown code, scripted answers, the decision of the user, then expiry.
// A device code nobody started looks to the television like an expired one.
Reply poll(Call& call)
{
    QJsonObject exchange = exchanges(call).value(call.string(QStringLiteral("device_code"))).toObject();
    if (exchange.isEmpty())
        return Reply::success({{QStringLiteral("result"), QStringLiteral("expired")}});
    QJsonArray script = exchange.value(QStringLiteral("polls")).toArray();
    if (!script.isEmpty()) {
        // Each poll takes one entry off the front and saves the rest, so a script of two entries
        // decides exactly the first two polls. It comes before the state: an approval made
        // meanwhile waits until the script is used up. The scripted word does not change the
        // state, so "expired" here can be followed by "pending".
        const QString entry = script.takeAt(0).toString();
        exchange.insert(QStringLiteral("polls"), script);
        saveExchange(call, exchange);
        return scriptedPoll(entry);
    }
    const QString state = exchange.value(QStringLiteral("state")).toString();
    // Approval and denial are tested before expiry. A decision made in time therefore still
    // reaches a television whose next poll comes after the lifetime ended.
    if (state == QLatin1String("approved"))
        return granted(call, exchange);
    if (state == QLatin1String("denied"))
        return Reply::success({{QStringLiteral("result"), QStringLiteral("denied")}});
    if (state == QLatin1String("consumed") || isExpired(exchange))
        return Reply::success({{QStringLiteral("result"), QStringLiteral("expired")}});
    return Reply::success({{QStringLiteral("result"), QStringLiteral("pending")}});
}

// Serves the three actions "show", "deny" and "approve" on one user code. The account and its
// second factor are settled before the code is looked up, so even "show" has to pass them.
Reply approve(Call& call)
{
    if (call.auth != Auth::Ok)
        return Reply::wrongCredentials();
    if (auto refusal = accountRefusal(call))
        return *refusal;
    Account& account = *call.account;
    QJsonObject fields;
    if (call.string(QStringLiteral("twofa")) != QLatin1String("1"))
        call.service->problem(QStringLiteral("/device/approve/v1/: the two-factor marker \"twofa\" is missing"));
    // The gate may add two-factor fields to the reply, which is why each successful answer below
    // builds on the same fields object.
    if (account.twoFactorEnabled()) {
        if (auto refusal = twoFactorGate(call, account, fields))
            return *refusal;
    }

    static const QRegularExpression normalised(QStringLiteral("^[2-9A-HJ-NP-Z]{4}-[2-9A-HJ-NP-Z]{4}$"));
    const QString userCode = call.string(QStringLiteral("user_code"));
    // A code in another form is reported but still looked up as it was sent. As generated codes
    // have this form, such a code matches no exchange and ends in refusal 7.
    if (!normalised.match(userCode).hasMatch())
        call.service->problem(QStringLiteral("/device/approve/v1/: the user code is not normalised"));
    QJsonObject exchange;
    // Exchanges are keyed by device code, so finding one by user code means going through them.
    // The comparison is exact, including case and dash.
    for (const QJsonValue& candidate : exchanges(call)) {
        if (candidate.toObject().value(QStringLiteral("user_code")).toString() == userCode)
            exchange = candidate.toObject();
    }
    // Unknown, already decided, consumed and expired codes share one refusal. The test for
    // "pending" also keeps a second approval from creating a second device login for the same
    // exchange.
    if (exchange.isEmpty() || exchange.value(QStringLiteral("state")) != QJsonValue(QStringLiteral("pending"))
        || isExpired(exchange))
        return Reply::refusal(QStringLiteral("7"), QStringLiteral("Check the code shown on your TV"));

    const QString action = call.string(QStringLiteral("action"));
    // The seconds left, with both times cut to whole seconds first. Started at 1,999 ms with 600
    // seconds, a call at 601,500 ms gives 1 + 600 - 601 = 0, although isExpired lets it pass until
    // 601,999 ms.
    const qint64 lifetime = exchange.value(QStringLiteral("started_ms")).toInteger() / 1000
        + exchange.value(QStringLiteral("expires_in")).toVariant().toLongLong() - nowMs() / 1000;
    // Only reads the exchange, which stays "pending" and can still be approved or denied. The name
    // is left out when the television gave none; the platform is sent even when empty.
    if (action == QLatin1String("show")) {
        fields.insert(QStringLiteral("result"), QStringLiteral("show"));
        if (!exchange.value(QStringLiteral("device_name")).toString().isEmpty())
            fields.insert(QStringLiteral("device_name"), exchange.value(QStringLiteral("device_name")));
        fields.insert(QStringLiteral("platform"), exchange.value(QStringLiteral("platform")));
        fields.insert(QStringLiteral("expires_in"), lifetime);
        return Reply::success(fields);
    }
    // Nothing is created for the account. The television learns of the denial from a later poll,
    // once its scripted answers are used up.
    if (action == QLatin1String("deny")) {
        exchange.insert(QStringLiteral("state"), QStringLiteral("denied"));
        saveExchange(call, exchange);
        fields.insert(QStringLiteral("result"), QStringLiteral("denied"));
        return Reply::success(fields);
    }
    if (action != QLatin1String("approve")) {
        call.service->problem(QStringLiteral("/device/approve/v1/: unknown action \"%1\"").arg(action));
        return Reply::refusal(QStringLiteral("1"), QStringLiteral("Unknown action"));
    }
    // The login exists in the account from here on, so list shows it even before the television
    // has polled for its credential.
    Device device;
    device.id = QStringLiteral("tv-") + randomHex(4);
    device.name = exchange.value(QStringLiteral("device_name")).toString();
    device.platform = exchange.value(QStringLiteral("platform")).toString();
    device.password = randomHex(12);
    account.devices.push_back(device);
    // These values are kept in the service's state under the login's id; list puts them into the
    // entry it shows.
    saveDeviceDetails(call, device.id,
                      {{QStringLiteral("approved_by"), QStringLiteral("app")},
                       {QStringLiteral("created"), QDateTime::currentDateTimeUtc().toString(Qt::ISODate)}});
    // The exchange holds the user name and the login's id instead of pointers, and granted looks
    // both up again. If the account was removed in between, the television gets "expired".
    exchange.insert(QStringLiteral("state"), QStringLiteral("approved"));
    exchange.insert(QStringLiteral("account"), account.username());
    exchange.insert(QStringLiteral("device_id"), device.id);
    saveExchange(call, exchange);
    fields.insert(QStringLiteral("result"), QStringLiteral("approved"));
    return Reply::success(fields);
}

Reply signOut(Call& call)
{
    if (call.auth != Auth::Ok)
        return Reply::wrongCredentials();
    if (auto refusal = accountRefusal(call))
        return *refusal;
    // The login is marked and stays in the account's devices, so the account still counts as
    // having had a television. A call that came without a device login changes nothing and
    // succeeds as well.
    if (call.device)
        call.device->revoked = true;
    return Reply::success();
}

Reply list(Call& call)
{
    if (call.auth != Auth::Ok)
        return Reply::wrongCredentials();
    if (auto refusal = accountRefusal(call))
        return *refusal;
    const Account& account = *call.account;
    // Revoked logins still count here, as does an empty "televisions" array. An account that
    // signed out its last television therefore gets an empty list instead of refusal 71.
    if (account.devices.empty() && !account.record.contains(QStringLiteral("televisions")))
        return Reply::refusal(QStringLiteral("71"), QStringLiteral("This account is not signed in on any TV"));
    QJsonArray devices;
    for (const Device& device : account.devices) {
        if (device.revoked)
            continue;
        // Starts from the stored details and then sets id, name and platform, so the login's own
        // values win over details of the same name.
        QJsonObject entry = deviceDetails(call, device.id);
        entry.insert(QStringLiteral("id"), device.id);
        entry.insert(QStringLiteral("name"), device.name);
        entry.insert(QStringLiteral("platform"), device.platform);
        devices.append(entry);
    }
    // Televisions from the record are passed on exactly as the fixture has them, with whatever
    // keys and id type they carry.
    for (const QJsonValue& television : account.record.value(QStringLiteral("televisions")).toArray())
        devices.append(television);
    return Reply::success({{QStringLiteral("devices"), devices}});
}

// A fixture television's identifier as the client sends it back: a text, or a number in decimal.
QString identifier(const QJsonValue& id)
{
    // The number 7 and the text "7" both give "7", so revoke can compare either with the text in
    // the call. An id that is missing gives "0".
    return id.isString() ? id.toString() : QString::number(id.toInteger());
}

// Looks among the device logins first and then in the account's record, and stops at the first
// match.
Reply revoke(Call& call)
{
    if (call.auth != Auth::Ok)
        return Reply::wrongCredentials();
    if (auto refusal = accountRefusal(call))
        return *refusal;
    Account& account = *call.account;
    const QString id = call.string(QStringLiteral("id"));
    for (Device& device : account.devices) {
        // A login that is already revoked is passed over, so revoking the same television twice
        // ends in refusal 72.
        if (device.id == id && !device.revoked) {
            device.revoked = true;
            return Reply::success({{QStringLiteral("result"), QStringLiteral("revoked")}});
        }
    }
    QJsonArray televisions = account.record.value(QStringLiteral("televisions")).toArray();
    for (qsizetype i = 0; i < televisions.size(); ++i) {
        if (identifier(televisions.at(i).toObject().value(QStringLiteral("id"))) == id) {
            televisions.removeAt(i);
            // The array is a copy and has to be put back. It is put back even when it became
            // empty, because list tells by the key's presence that the account once had a
            // television.
            account.record.insert(QStringLiteral("televisions"), televisions);
            return Reply::success({{QStringLiteral("result"), QStringLiteral("revoked")}});
        }
    }
    return Reply::refusal(QStringLiteral("72"), QStringLiteral("This TV is no longer signed in"));
}

} // namespace

// Start and poll take no credentials, as the television has no login yet and is known by its
// device code alone. The other four handlers rely on the account that the service found for the
// call.
void registerDeviceEndpoints(Service& service)
{
    service.add({QStringLiteral("POST"), QStringLiteral("/device/start/v1/"), Credential::None, VersionHeader::Absent, start});
    service.add({QStringLiteral("POST"), QStringLiteral("/device/poll/v1/"), Credential::None, VersionHeader::Absent, poll});
    service.add({QStringLiteral("POST"), QStringLiteral("/device/approve/v1/"), Credential::Hash, VersionHeader::Absent,
                 approve});
    service.add({QStringLiteral("POST"), QStringLiteral("/device/signout/v1/"), Credential::Plain, VersionHeader::Absent,
                 signOut});
    service.add({QStringLiteral("POST"), QStringLiteral("/devices/list/v1/"), Credential::Hash, VersionHeader::Absent, list});
    service.add({QStringLiteral("POST"), QStringLiteral("/devices/revoke/v1/"), Credential::Hash, VersionHeader::Absent,
                 revoke});
}

} // namespace testbed::service
