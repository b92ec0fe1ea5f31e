#pragma once

#include <QByteArray>
#include <QMutex>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <qcoro/qcorotask.h>

namespace platform {

// Status codes of secret-store calls; the values are the ones the connection library records.
namespace KeychainStatus {
constexpr qint32 success = 0;
constexpr qint32 unimplemented = -4;
constexpr qint32 param = -50;
constexpr qint32 notAvailable = -25291;
constexpr qint32 duplicateItem = -25299;
constexpr qint32 itemNotFound = -25300;
// The collection is locked and stays so (no one could be asked to unlock it, or the user declined).
constexpr qint32 interactionNotAllowed = -25308;
// The service has no default collection to store into (making one would ask for a new password).
constexpr qint32 noDefaultKeychain = -25307;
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
    // False for a store that waits for another process to answer.
    virtual bool answersAtOnce() const { return true; }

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
    std::vector<KeychainItem> items() const;

private:
    QMutex m_mutex;
    std::vector<KeychainItem> m_items;
};

// The desktop's Secret Service (GNOME Keyring, KWallet) through libsecret, which lives in a module
// of its own (OrvelSecretService, beside the program) loaded at the first call. Calls run on a
// thread of their own, one after the other, and the caller waits blocking: the GUI thread never
// calls here, it asks through Keychain::ask. A service that does not answer in time counts as none
// (notAvailable, on the shared clock). An unlock prompt is never withdrawn: the call waits for the
// user's answer for as long as the service is there, and answers notAvailable should it leave the
// bus meanwhile. Once the user declined an unlock prompt, no call prompts again until
// allowUnlockPrompt(). Without the module no Secret Service answers.
class SecretServiceKeychain final : public KeychainStore {
public:
    // Whether a Secret Service answers on the session bus.
    static bool isAvailable();
    // Forgets libsecret's connection to the service, so that the next call reaches whichever
    // service answers now (a restarted daemon has a new bus name and knows none of the old sessions).
    static void reconnect();
    // The user asked for something that needs the locked secrets (a connect): the next calls may
    // put the unlock prompt up again.
    static void allowUnlockPrompt();
    // Whether the last unlock prompt was declined (and none is allowed since).
    static bool unlockDeclined();
    // The unique bus name of the service that answers for the Secret Service now, empty for none.
    // Asks the bus: never on the GUI thread.
    static QString owner();
    qint32 add(const KeychainItem& item) override;
    qint32 update(const KeychainQuery& query, const QByteArray& data) override;
    qint32 copy(const KeychainQuery& query, KeychainItem* out) override;
    qint32 remove(const KeychainQuery& query) override;
    bool answersAtOnce() const override { return false; }
};

// Why secrets live in memory for this run.
enum class KeychainFallback {
    noService, // no Secret Service answers (none runs, or the one there went away)
    refused,   // it will not store (no default collection, or another refusal)
    locked,    // its collection stays locked
};

// The Secret Service while one answers, else memory until one answers again: when none answers at
// the first call, or when the one there goes away (what this run stored in it or read from it then
// lives on in memory). Once another process owns the service's name, the next call reaches it. An
// item the service will not store (its collection stays locked, it has no default collection, it
// refuses) is kept in memory for the run too, and found there first. Either is announced once
// through the notice, given when a secret first lives in memory only, with the reason kept. A
// locked item is reported as such, and an item memory lacks while no service answers as
// notAvailable: never as a missing one.
class FallbackKeychain final : public KeychainStore {
public:
    explicit FallbackKeychain(std::function<void()> notice);
    qint32 add(const KeychainItem& item) override;
    qint32 update(const KeychainQuery& query, const QByteArray& data) override;
    qint32 copy(const KeychainQuery& query, KeychainItem* out) override;
    qint32 remove(const KeychainQuery& query) override;
    bool answersAtOnce() const override { return false; }
    // Whether any secret lives in memory only, and why it first did.
    bool isUsingMemory() const;
    std::optional<KeychainFallback> fallbackReason() const;
    // Whether a service answers, reaching a new one when another process took the name since the
    // last went away.
    bool serviceAnswers();

private:
    // The service's status, or notAvailable when it went away during the call.
    qint32 run(const std::function<qint32(KeychainStore&)>& call);
    // Keeps a secret the service would not take in memory, and says why once.
    qint32 keep(const KeychainItem& item, qint32 serviceStatus);
    void announce(KeychainFallback reason);
    // Items this run stored in or read from the service, which outlive it in memory should it go.
    void remember(const KeychainItem& item);
    void serviceWentAway();

    mutable QMutex m_mutex;
    SecretServiceKeychain m_service;
    InMemoryKeychain m_memory;
    InMemoryKeychain m_seen;
    std::optional<bool> m_serviceGone;
    // The bus name of the service that went away (empty for none): only another one is tried.
    QString m_goneOwner;
    std::optional<KeychainFallback> m_reason;
    std::function<void()> m_notice;
};

class Keychain {
public:
    // The process's store: a FallbackKeychain, announcing its fall back to memory once through the
    // notice handler and the log. Never a plain file.
    static KeychainStore& shared();
    // Tests install their own store (not owned); null returns to the default.
    static void setShared(KeychainStore* store);
    static bool isUsingMemoryFallback();
    // Why the process's store first kept a secret in memory; none while it has not.
    static std::optional<KeychainFallback> memoryFallbackReason();
    // Called once, on the GUI thread, when secrets first fall back to memory.
    static void setFallbackNoticeHandler(std::function<void()> handler);
    // Told on the GUI thread when a call starts or stops waiting on the Secret Service for longer
    // than a moment, or on the user to answer its unlock prompt: the app then says it waits.
    static void setWaitingHandler(std::function<void(bool waiting)> handler);
    // Any thread: the keychain's side says whether a call waits (see above).
    static void reportWaiting(bool waiting);
    // Told on the GUI thread when the Secret Service the process's store used goes away (what it
    // holds is unknown now, not gone) and when one answers again: the app then reads afresh.
    static void setServiceGoneHandler(std::function<void(bool gone)> handler);
    static void reportServiceGone(bool gone);

    // Runs work that calls the process's store without the GUI thread waiting for the Secret
    // Service: asked from there, the work runs on a thread kept for it, one piece after the other in
    // the order asked, and the coroutine goes on on the GUI thread once it is done. Asked from any
    // other thread, or with an installed store that answers at once, it runs at once.
    static QCoro::Task<void> ask(std::function<void()> work);
    // The same for work that answers with a value.
    template <typename T>
    static QCoro::Task<T> askFor(std::function<T()> work);
    // askFor over a source that may be missing (a model made without one): none then.
    template <typename T>
    static QCoro::Task<std::optional<T>> askSource(std::function<std::optional<T>()> source);
    // Work asked aside after a hold waits, in order, until the release: the start keeps the
    // Secret Service's loading and calls out of its first frame.
    static void holdAsks();
    static void releaseAsks();
};

template <typename T>
QCoro::Task<T> Keychain::askFor(std::function<T()> work)
{
    std::optional<T> answer;
    QCoro::Task<> asked = ask([&answer, &work] { answer.emplace(work()); });
    co_await asked;
    co_return std::move(*answer);
}

template <typename T>
QCoro::Task<std::optional<T>> Keychain::askSource(std::function<std::optional<T>()> source)
{
    if (!source)
        co_return std::nullopt;
    co_return co_await askFor<std::optional<T>>(std::move(source));
}

} // namespace platform
