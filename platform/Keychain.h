#pragma once

#include <QByteArray>
#include <QMutex>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace platform {

// Status codes of secret-store calls; the values are the ones the connection library records.
namespace KeychainStatus {
constexpr qint32 success = 0;
constexpr qint32 unimplemented = -4;
constexpr qint32 param = -50;
constexpr qint32 notAvailable = -25291;
constexpr qint32 duplicateItem = -25299;
constexpr qint32 itemNotFound = -25300;
constexpr qint32 decode = -26275;
QString message(qint32 status);
}

// A generic-password item. An item is identified by its account bytes together with its service;
// an item without a service has an empty one.
struct KeychainItem {
    QByteArray account;
    QString service;
    QByteArray generic;
    QByteArray data;
};

// Which items a call matches: every given attribute must be equal. A persistent reference
// stands for the attributes of the item it was made from.
struct KeychainQuery {
    std::optional<QByteArray> account;
    std::optional<QString> service;
    std::optional<QByteArray> persistentReference;
};

// A secret store of generic-password items.
class KeychainStore {
public:
    virtual ~KeychainStore() = default;
    // Adds an item; duplicateItem when an item with the same account and service exists.
    virtual qint32 add(const KeychainItem& item) = 0;
    // Replaces the data of the first matching item; itemNotFound when none matches.
    virtual qint32 update(const KeychainQuery& query, const QByteArray& data) = 0;
    // Copies the first matching item into out (may be null to test for existence).
    virtual qint32 copy(const KeychainQuery& query, KeychainItem* out) = 0;
    // Deletes every matching item; itemNotFound when none matched.
    virtual qint32 remove(const KeychainQuery& query) = 0;

    // An opaque reference that the tunnel provider can resolve to the item (it carries no secret).
    static QByteArray persistentReference(const QByteArray& account, const QString& service);
    // The attributes a reference stands for; none for a reference that is not one of ours.
    static std::optional<KeychainQuery> resolve(const QByteArray& reference);
};

// Items kept in this process only: the store of tests, and the stand-in when no Secret Service answers.
class InMemoryKeychain final : public KeychainStore {
public:
    qint32 add(const KeychainItem& item) override;
    qint32 update(const KeychainQuery& query, const QByteArray& data) override;
    qint32 copy(const KeychainQuery& query, KeychainItem* out) override;
    qint32 remove(const KeychainQuery& query) override;
    int count() const;

private:
    QMutex m_mutex;
    std::vector<KeychainItem> m_items;
};

// The desktop's Secret Service (GNOME Keyring, KWallet) through libsecret.
class SecretServiceKeychain final : public KeychainStore {
public:
    // Whether a Secret Service answers on the session bus.
    static bool isAvailable();
    qint32 add(const KeychainItem& item) override;
    qint32 update(const KeychainQuery& query, const QByteArray& data) override;
    qint32 copy(const KeychainQuery& query, KeychainItem* out) override;
    qint32 remove(const KeychainQuery& query) override;
};

class Keychain {
public:
    // The process's store: the Secret Service when one answers, else memory for this run,
    // announced once through the notice handler and the log. Never a plain file.
    static KeychainStore& shared();
    // Tests install their own store (not owned); null returns to the default.
    static void setShared(KeychainStore* store);
    static bool isUsingMemoryFallback();
    // Called once, on the thread that first used the store, when secrets fall back to memory.
    static void setFallbackNoticeHandler(std::function<void()> handler);
};

} // namespace platform
