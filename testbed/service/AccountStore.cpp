/*
 * Keeps the simulated service's accounts in memory and decides whether a credential fits one of
 * them. The constructor passes each fixture record through put, which also computes the hash that
 * match compares with, so a changed password has to go through put to keep the two in step. Device
 * passwords are hashed while matching instead. User names are compared without regard to case.
 * Nothing here locks, so callers must serialise access.
 */
#include "AccountStore.h"

#include <openssl/evp.h>

namespace testbed::service {

namespace {
// The client's wire contract: PBKDF2-HMAC-SHA256 with this salt, 1102 rounds, 50 bytes, hex.
// Computed here with OpenSSL so the service checks the client's hash independently of Qt.
const char kSalt[] = "Rw7q#Tz!pX2v&Lm9cB";
constexpr int kRounds = 1102;
constexpr int kLength = 50;
}

QJsonObject Device::toJson() const
{
    return {{QStringLiteral("id"), id},
            {QStringLiteral("name"), name},
            {QStringLiteral("platform"), platform},
            {QStringLiteral("revoked"), revoked}};
}

// A missing key gives an empty object at each step, so an account without scripted refusals needs
// no check of its own.
QJsonObject Account::scriptedRefusal(const QString& path) const
{
    return record.value(QStringLiteral("refuse")).toObject().value(path).toObject();
}

// Runtime values are inserted over a copy of the record and win over record fields of the same
// name. Device credentials stay out, because Device::toJson omits them.
QJsonObject Account::toJson() const
{
    QJsonObject state = record;
    QJsonArray deviceList;
    for (const Device& device : devices)
        deviceList.append(device.toJson());
    state.insert(QStringLiteral("devices"), deviceList);
    state.insert(QStringLiteral("twofa_tokens"), QJsonArray::fromStringList(tokens));
    state.insert(QStringLiteral("twofa_wrong_codes"), wrongCodes);
    return state;
}

AccountStore::AccountStore(const QJsonArray& accounts, bool demo)
{
    const QString inDemo = QStringLiteral("in_demo");
    for (const QJsonValue& value : accounts) {
        QJsonObject record = value.toObject();
        // Taken out in both modes, so the key does not show up in the stored record. In demo mode
        // its fields then replace plain ones of the same name.
        const QJsonObject extra = record.take(inDemo).toObject();
        if (demo) {
            for (auto it = extra.begin(); it != extra.end(); ++it)
                record.insert(it.key(), it.value());
        }
        put(record);
    }
}

Account* AccountStore::find(const QString& username)
{
    for (Account& account : m_accounts) {
        if (account.username().compare(username, Qt::CaseInsensitive) == 0)
            return &account;
    }
    return nullptr;
}

// Replacing an account swaps its record and hash only; its tokens, challenges, devices and
// wrong-code count survive.
Account& AccountStore::put(const QJsonObject& record)
{
    const QString username = record.value(QStringLiteral("username")).toString();
    Account* account = find(username);
    if (!account) {
        // A list keeps its elements in place, so pointers from find stay valid when accounts are
        // added.
        m_accounts.emplace_back();
        account = &m_accounts.back();
    }
    account->record = record;
    account->passwordHash = hash(account->password());
    return *account;
}

void AccountStore::remove(const QString& username)
{
    m_accounts.remove_if([&](const Account& a) { return a.username().compare(username, Qt::CaseInsensitive) == 0; });
}

const Account* AccountStore::demo() const
{
    for (const Account& account : m_accounts) {
        if (account.record.value(QStringLiteral("demo")).toBool())
            return &account;
    }
    return m_accounts.empty() ? nullptr : &m_accounts.front();
}

AccountStore::Match AccountStore::match(Account& account, const QString& credential, Device** device)
{
    if (device)
        *device = nullptr;
    if (credential == account.password())
        return Match::Plain;
    if (credential == account.passwordHash)
        return Match::Hash;
    for (Device& candidate : account.devices) {
        // Without this an empty credential would match a device that has no password.
        if (candidate.password.isEmpty())
            continue;
        const bool plain = credential == candidate.password;
        // The hash is computed only when the plain comparison fails, as it costs the full PBKDF2
        // rounds for each device tried.
        if (plain || credential == hash(candidate.password)) {
            if (device)
                *device = &candidate;
            return plain ? Match::Plain : Match::Hash;
        }
    }
    return Match::None;
}

QString AccountStore::hash(const QString& password)
{
    const QByteArray bytes = password.toUtf8();
    unsigned char out[kLength];
    // The size less one leaves the terminating zero out of the salt. The 50 output bytes become
    // 100 hex digits.
    if (PKCS5_PBKDF2_HMAC(bytes.constData(), int(bytes.size()), reinterpret_cast<const unsigned char*>(kSalt),
                          int(sizeof(kSalt) - 1), kRounds, EVP_sha256(), kLength, out) != 1)
        return {};
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(out), kLength).toHex());
}

} // namespace testbed::service
