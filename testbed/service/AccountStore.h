#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <list>
#include <map>

namespace testbed::service {

// A television or other device signed in to an account with a credential of its own.
struct Device {
    QString id;
    QString name;
    QString platform;
    QString password; // the per-device credential handed over at sign-in
    bool revoked = false;

    QJsonObject toJson() const;
};

// One account of the fixture. `record` holds the fixture's fields as they are (and as tests
// replace them); the rest is what the service learns while it runs.
struct Account {
    QJsonObject record;
    QString passwordHash; // hash form of record["password"]

    // Two-factor state.
    std::map<QString, qint64> challenges; // challenge -> expiry (ms since epoch)
    QStringList tokens;
    int wrongCodes = 0;

    std::list<Device> devices;

    QString username() const { return record.value(QStringLiteral("username")).toString(); }
    QString password() const { return record.value(QStringLiteral("password")).toString(); }
    bool twoFactorEnabled() const { return record.value(QStringLiteral("twofa")).isObject(); }
    // A refusal the fixture scripts for this account on the given path, or an empty object.
    QJsonObject scriptedRefusal(const QString& path) const;
    QJsonObject toJson() const;
};

// The accounts of the fixture file, with the credential rules of the service.
class AccountStore {
public:
    // accounts.json: {"accounts": [ {...}, ... ]}. An account's "in_demo" fields join its record
    // when the service runs as the demo, so a person trying the app sees more of it (the demo
    // account owning a personal server) while tests keep the plain fixture.
    AccountStore(const QJsonArray& accounts, bool demo);

    Account* find(const QString& username);
    const std::list<Account>& all() const { return m_accounts; }
    // Replaces the account with the same user name, or adds it.
    Account& put(const QJsonObject& record);
    void remove(const QString& username);
    // The account marked "demo" in the fixture, else the first.
    const Account* demo() const;

    enum class Match { None, Plain, Hash };
    // How the given credential matches the account: its password or a device credential,
    // as typed or hashed. device is set when a device credential matched.
    static Match match(Account& account, const QString& credential, Device** device);

    static QString hash(const QString& password);

private:
    std::list<Account> m_accounts;
};

} // namespace testbed::service
