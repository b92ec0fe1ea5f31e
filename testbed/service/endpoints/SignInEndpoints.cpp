/*
 * Answers the sign-in, status and protocol-parameter calls, and supplies the account refusals that
 * the server-list and personal-server handlers also apply. A handler checks `call.auth` first,
 * then `accountRefusal`, which uses the account without a null check. Login alone goes on to the
 * second factor, which takes two calls: the first gets a challenge id, the second sends it back
 * with a code. Challenges, tokens, the wrong-code count and device logins are kept on the
 * `Account` between calls.
 */
#include "Endpoints.h"
#include "Service.h"

#include <QDateTime>
#include <QRandomGenerator>

namespace testbed::service {

namespace {

// In seconds as the client is told; the stored expiry is in milliseconds, so it is multiplied by
// 1000 there.
constexpr int kChallengeSeconds = 300;
// Counted per account, not per challenge, so asking for a new challenge does not reset the count.
constexpr int kMaxWrongCodes = 5;

// Gives two hex digits a byte: 16 bytes become 32 characters. `bytes` must be a multiple of 4.
QString randomHex(int bytes)
{
    QByteArray data(bytes, Qt::Uninitialized);
    // The count is in 32-bit words, so 12 bytes are 3 words; a remainder would stay uninitialized.
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32*>(data.data()), bytes / 4);
    return QString::fromLatin1(data.toHex());
}

} // namespace

// The second factor of a sign-in: a token from an earlier confirmation, or the answer to a
// challenge. Answers the refusal to send, or none when the sign-in may go on (adding the
// reply's two-factor fields to `fields`).
std::optional<Reply> twoFactorGate(Call& call, Account& account, QJsonObject& fields)
{
    const QJsonObject settings = account.record.value(QStringLiteral("twofa")).toObject();
    // An unknown token is no error of its own: the call goes on as if it had sent none.
    const QString token = call.string(QStringLiteral("twofa_token"));
    if (!token.isEmpty() && account.tokens.contains(token))
        return std::nullopt;

    const QString challenge = call.string(QStringLiteral("challenge"));
    const QString totp = call.string(QStringLiteral("totp"));
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    // Either field makes this an answer to a challenge. A code without a challenge id is looked up
    // under the empty id and refused as expired.
    if (!challenge.isEmpty() || !totp.isEmpty()) {
        const auto it = account.challenges.find(challenge);
        if (it == account.challenges.end() || it->second < now)
            return Reply::refusal(QStringLiteral("8"), QStringLiteral("The confirmation expired; start again"));
        // Tested before the code is compared, so after five wrong codes even the right one is
        // refused.
        if (account.wrongCodes >= kMaxWrongCodes)
            return Reply::refusal(QStringLiteral("5"), QStringLiteral("Too many attempts; try again later"));
        if (totp == settings.value(QStringLiteral("code")).toString()) {
            // A right code uses up its challenge; a wrong one leaves it, so the user can try again
            // until it expires.
            account.challenges.erase(it);
            account.wrongCodes = 0;
            const QString issued = randomHex(16);
            account.tokens.append(issued);
            fields.insert(QStringLiteral("twofa_token"), issued);
            return std::nullopt;
        }
        if (settings.value(QStringLiteral("backup_codes")).toArray().contains(totp)) {
            // A backup code switches the second factor off.
            account.record.remove(QStringLiteral("twofa"));
            // Open challenges and issued tokens belonged to the factor just removed, so they go
            // with it.
            account.challenges.clear();
            account.tokens.clear();
            account.wrongCodes = 0;
            fields.insert(QStringLiteral("twofa_off"), true);
            return std::nullopt;
        }
        ++account.wrongCodes;
        return Reply::refusal(QStringLiteral("7"), QStringLiteral("Wrong code"));
    }

    // Neither a known token nor an answer came, so this is the first step. Earlier challenges stay
    // open beside the new one.
    const QString issued = QStringLiteral("ch-") + randomHex(8);
    account.challenges[issued] = now + kChallengeSeconds * 1000;
    return Reply::refusal(QStringLiteral("11"), QStringLiteral("Enter the code from your authenticator app"), 200,
                          {{QStringLiteral("challenge"), issued},
                           {QStringLiteral("challenge_expires_in"), kChallengeSeconds}});
}

// The account's connectable things, as sign-in and status replies carry them.
void insertAccountData(const Account& account, QJsonObject& fields)
{
    // A field the record lacks is left out of the reply, not sent as null.
    for (const char* key : {"dedicated", "ultra", "ultra_shared"}) {
        const QString name = QLatin1String(key);
        if (account.record.contains(name))
            fields.insert(name, account.record.value(name));
    }
}

namespace {

Reply login(Call& call)
{
    if (call.auth != Auth::Ok)
        return Reply::wrongCredentials();
    // A missing marker is reported as a client mistake, but the sign-in still goes on.
    if (call.string(QStringLiteral("twofa")) != QLatin1String("1"))
        call.service->problem(QStringLiteral("/login/v5/: the two-factor marker \"twofa\" is missing"));
    if (auto refusal = accountRefusal(call))
        return *refusal;
    // A reference, as the two-factor gate and the device login below change the stored account.
    Account& account = *call.account;
    QJsonObject fields;
    if (account.twoFactorEnabled()) {
        if (auto refusal = twoFactorGate(call, account, fields))
            return *refusal;
    }
    // `toArray` turns a missing list into an empty one, so a successful reply carries both fields.
    fields.insert(QStringLiteral("cryptoids"), account.record.value(QStringLiteral("cryptoids")).toArray());
    fields.insert(QStringLiteral("obfsids"), account.record.value(QStringLiteral("obfsids")).toArray());
    insertAccountData(account, fields);

    // Placed after the two-factor gate, so no device is created for a sign-in that was stopped
    // there.
    if (call.string(QStringLiteral("device_login")) == QLatin1String("1")) {
        // A device login gets a credential of its own, handed over with the device record.
        Device device;
        device.id = QStringLiteral("dev-") + randomHex(4);
        device.name = call.string(QStringLiteral("device_name"));
        device.platform = call.string(QStringLiteral("device_platform"));
        device.password = randomHex(12);
        account.devices.push_back(device);
        fields.insert(QStringLiteral("username"), account.username());
        // The user name is the account's, but the password is the device's own.
        fields.insert(QStringLiteral("password"), device.password);
        fields.insert(QStringLiteral("device"), QJsonObject{{QStringLiteral("id"), device.id},
                                                            {QStringLiteral("name"), device.name},
                                                            {QStringLiteral("account"), account.username()}});
    }
    return Reply::success(fields);
}

Reply status(Call& call)
{
    if (call.auth != Auth::Ok)
        return Reply::wrongCredentials();
    if (auto refusal = accountRefusal(call))
        return *refusal;
    const Account& account = *call.account;
    QJsonObject fields{{QStringLiteral("expiration"), account.record.value(QStringLiteral("expiration"))}};
    for (const char* key : {"subscription", "email_status"}) {
        const QString name = QLatin1String(key);
        if (account.record.contains(name))
            fields.insert(name, account.record.value(name));
    }
    if (account.record.value(QStringLiteral("trial")).toBool()) {
        // A trial account answers with a status word of its own; its servers are not listed.
        fields.insert(QStringLiteral("status"), QStringLiteral("trial"));
        // Returning here keeps `insertAccountData` from adding the servers.
        return Reply::json(fields);
    }
    insertAccountData(account, fields);
    return Reply::success(fields);
}

Reply protocolParameters(Call& call)
{
    if (call.auth != Auth::Ok)
        return Reply::wrongCredentials();
    if (auto refusal = accountRefusal(call))
        return *refusal;
    // The fixture's bytes are the whole body, with no fields added.
    return Reply::raw(200, call.service->fixtureFile(QStringLiteral("protocolparams.json")));
}

} // namespace

// The refusals that stop any signed call of the account before its handler: a device login that
// was signed out, a refusal the fixture scripts for this path, a closed account.
std::optional<Reply> accountRefusal(const Call& call, int httpStatus)
{
    // The order decides which refusal is seen: a signed-out device comes before a scripted
    // refusal, and that before a closed account.
    if (call.device && call.device->revoked)
        return Reply::refusal(QStringLiteral("70"), QStringLiteral("This device was signed out of the account"),
                              httpStatus);
    // A scripted refusal is built from the fixture alone; `httpStatus` is not applied to it.
    const QJsonObject scripted = call.account->scriptedRefusal(call.path);
    if (!scripted.isEmpty())
        return Reply::scripted(scripted);
    if (call.account->record.value(QStringLiteral("closed")).toBool())
        return Reply::refusal(QStringLiteral("9"), QStringLiteral("This account has been closed"), httpStatus);
    return std::nullopt;
}

void registerSignInEndpoints(Service& service)
{
    // `dropMembership` in the personal-server code writes refusals under this path and the status
    // path, so the texts must stay the same in both places.
    service.add({QStringLiteral("POST"), QStringLiteral("/login/v5/"), Credential::Plain, VersionHeader::Absent, login});
    service.add({QStringLiteral("POST"), QStringLiteral("/status/v3/"), Credential::Hash, VersionHeader::Absent, status});
    service.add({QStringLiteral("POST"), QStringLiteral("/protocolparams/"), Credential::Plain, VersionHeader::Absent,
                 protocolParameters});
}

} // namespace testbed::service
