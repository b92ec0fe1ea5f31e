#include "ultra/UltraAccount.h"

#include "settings/KeyChainController.h"
#include "ultra/UltraSignIn.h"

#include "platform/Keychain.h"
#include "platform/MainThread.h"
#include "platform/UserDefaults.h"

#include <QPointer>
#include <QRandomGenerator>

namespace {

platform::UserDefaults& standardDefaults()
{
    return platform::UserDefaults::standard();
}

UltraAccount*& sharedOverride()
{
    static UltraAccount* account = nullptr;
    return account;
}

UltraAccount*& seatOverride()
{
    static UltraAccount* account = nullptr;
    return account;
}

std::optional<UltraAccount::AccessEnd> accessEnd(const QString& code)
{
    if (code == QLatin1String("61"))
        return UltraAccount::AccessEnd::removed;
    if (code == QLatin1String("62"))
        return UltraAccount::AccessEnd::ended;
    return std::nullopt;
}

} // namespace

std::unique_ptr<UltraAccount> UltraAccount::overKeychain(Role role)
{
    // The keys are written and read on the keychain's side, in the order asked.
    if (role == Role::seat) {
        return std::make_unique<UltraAccount>(
            standardDefaults, QStringLiteral("ultra_shared"), QStringLiteral(".seat"),
            [](const std::optional<UltraTunnelKeys>& keys) {
                platform::Keychain::ask([keys] { KeyChainController::saveUltraSeatKeys(keys); });
            },
            [] { return KeyChainController::ultraSeatKeys(); });
    }
    return std::make_unique<UltraAccount>(
        standardDefaults, QStringLiteral("ultra"), QString(),
        [](const std::optional<UltraTunnelKeys>& keys) { platform::Keychain::ask([keys] { KeyChainController::saveUltraKeys(keys); }); },
        [] { return KeyChainController::ultraKeys(); });
}

UltraAccount& UltraAccount::shared()
{
    if (sharedOverride())
        return *sharedOverride();
    static UltraAccount* account = overKeychain(Role::own).release();
    return *account;
}

UltraAccount& UltraAccount::seat()
{
    if (seatOverride())
        return *seatOverride();
    static UltraAccount* account = overKeychain(Role::seat).release();
    return *account;
}

void UltraAccount::setShared(UltraAccount* account)
{
    sharedOverride() = account;
}

void UltraAccount::setSeat(UltraAccount* account)
{
    seatOverride() = account;
}

QList<UltraAccount*> UltraAccount::all()
{
    return {&shared(), &seat()};
}

bool UltraAccount::hasMembership()
{
    return shared().membership() || seat().membership();
}

UltraAccount* UltraAccount::store(const std::optional<QString>& entryId)
{
    if (!entryId)
        return nullptr;
    for (UltraAccount* account : all()) {
        if (account->membership() && account->membership()->server.entryId() == *entryId)
            return account;
    }
    return nullptr;
}

UltraAccount::UltraAccount(DefaultsSource defaults, QString replyKey, QString storageSuffix, SaveKeys saveKeys,
                           LoadKeys loadKeys, QObject* parent)
    : QObject(parent)
    , m_defaults(std::move(defaults))
    , m_replyKey(std::move(replyKey))
    , m_membershipKey(QStringLiteral("ultraMembership") + storageSuffix)
    , m_selectedIndexKey(QStringLiteral("ultraSelectedCryptoId") + storageSuffix)
    , m_saveKeys(std::move(saveKeys))
    , m_loadKeys(std::move(loadKeys))
{
    if (const std::optional<QByteArray> stored = this->defaults().data(m_membershipKey))
        m_membership = json::decode<UltraMembership>(*stored).toOptional();
    if (m_membership)
        readStoredKeys();
}

// The keys are read on the keychain's side; a reply that changes them meanwhile waits for them
// (it builds on the stored identity lists), and a clear meanwhile makes the read moot.
QCoro::Task<> UltraAccount::readStoredKeys()
{
    const QPointer<UltraAccount> self(this);
    const quint64 clears = m_clears;
    m_loadingKeys = true;
    QCoro::Task<std::optional<UltraTunnelKeys>> read = platform::Keychain::askFor<std::optional<UltraTunnelKeys>>(m_loadKeys);
    const std::optional<UltraTunnelKeys> loaded = co_await read;
    if (!self)
        co_return;
    m_loadingKeys = false;
    if (clears == m_clears && m_membership && loaded && m_keys != loaded) {
        m_keys = loaded;
        Q_EMIT keysChanged(m_keys);
    }
    for (const auto& change : std::exchange(m_changesAfterLoad, {}))
        change();
}

void UltraAccount::record(const QJsonObject& reply, const std::optional<QList<UltraAccount*>>& accounts)
{
    QList<QPointer<UltraAccount>> targets;
    for (UltraAccount* account : accounts.value_or(all()))
        targets.append(account);
    platform::onMainThread([reply, targets] {
        for (const QPointer<UltraAccount>& account : targets) {
            if (account)
                account->apply(reply);
        }
    });
}

void UltraAccount::recordError(const std::optional<QString>& code, UltraAccount& account)
{
    if (!code)
        return;
    if (*code == QLatin1String("63")) {
        // Runs detached; its own sign-in never starts another refresh (see UltraSignIn).
        UltraSignIn::again();
        return;
    }
    const std::optional<AccessEnd> end = accessEnd(*code);
    if (!end)
        return;
    QPointer<UltraAccount> target(&account);
    platform::asyncOnMainThread([target, end] {
        if (target)
            target->endAccess(*end);
    });
}

std::unique_ptr<UltraAccount> UltraAccount::stub(const std::optional<UltraMembership>& membership,
                                                 const std::optional<UltraTunnelKeys>& keys, const QString& suiteName,
                                                 const QString& replyKey)
{
    std::shared_ptr<platform::UserDefaults> suite = platform::UserDefaults::suite(suiteName);
    if (suite) {
        for (const QString& key : suite->keys())
            suite->remove(key);
    }
    DefaultsSource defaults = suite ? DefaultsSource([suite]() -> platform::UserDefaults& { return *suite; })
                                    : DefaultsSource(standardDefaults);
    auto box = std::make_shared<std::optional<UltraTunnelKeys>>(keys);
    auto account = std::make_unique<UltraAccount>(
        defaults, replyKey, QString(), [box](const std::optional<UltraTunnelKeys>& saved) { *box = saved; },
        [box] { return *box; });
    if (membership) {
        const auto crypto = keys ? std::optional<QList<UltraKey>>(keys->crypto) : std::nullopt;
        const auto obfs = keys ? std::optional<QList<UltraKey>>(keys->obfs) : std::nullopt;
        account->set(*membership, crypto, obfs);
    }
    return account;
}

bool UltraAccount::showsWelcome() const
{
    return isLimited() && defaults().boolean(welcomeShownKey) != true;
}

void UltraAccount::acknowledgeWelcome()
{
    defaults().set(welcomeShownKey, true);
    Q_EMIT membershipChanged(m_membership);
}

qint64 UltraAccount::selectedIndex() const
{
    if (m_keys)
        return m_keys->selectedIndex;
    return defaults().integer(m_selectedIndexKey).value_or(0);
}

void UltraAccount::select(qint64 index)
{
    if (m_loadingKeys) {
        m_changesAfterLoad.append([this, index] { select(index); });
        return;
    }
    defaults().set(m_selectedIndexKey, index);
    if (m_keys) {
        UltraTunnelKeys keys = *m_keys;
        keys.selectedIndex = index;
        store(keys);
    }
}

void UltraAccount::updateKeys(const QList<UltraKey>& crypto, const QList<UltraKey>& obfs)
{
    if (m_membership)
        set(*m_membership, crypto, obfs);
}

void UltraAccount::apply(const QJsonObject& reply)
{
    const QJsonValue value = reply.value(m_replyKey);
    if (value.isUndefined()) {
        clear();
        return;
    }
    if (!value.isObject())
        return;
    if (const std::optional<UltraMembership::Parsed> parsed = UltraMembership::from(value.toObject()))
        set(parsed->membership, parsed->crypto, parsed->obfs);
}

void UltraAccount::endAccess(const QString& code)
{
    if (const std::optional<AccessEnd> end = accessEnd(code))
        endAccess(*end);
}

void UltraAccount::endAccess(AccessEnd end)
{
    m_endedOwnerName = m_membership ? m_membership->server.ownerName : std::nullopt;
    clear();
    Q_EMIT accessEnded(end);
}

void UltraAccount::set(const UltraMembership& membership, const std::optional<QList<UltraKey>>& crypto,
                       const std::optional<QList<UltraKey>>& obfs)
{
    if (m_loadingKeys) {
        m_changesAfterLoad.append([this, membership, crypto, obfs] { set(membership, crypto, obfs); });
        return;
    }
    defaults().set(m_membershipKey, json::encode(membership));
    UltraTunnelKeys keys;
    keys.endpoints = membership.server.endpoints;
    keys.crypto = crypto ? *crypto : (m_keys ? m_keys->crypto : QList<UltraKey>());
    keys.obfs = obfs ? *obfs : (m_keys ? m_keys->obfs : QList<UltraKey>());
    if (const std::optional<qint64> stored = defaults().integer(m_selectedIndexKey)) {
        keys.selectedIndex = *stored;
    } else if (keys.crypto.size() >= 2) {
        // Each device picks its own pair, so devices of one account spread over the identities.
        keys.selectedIndex = QRandomGenerator::system()->bounded(qint64(keys.crypto.size()));
        defaults().set(m_selectedIndexKey, keys.selectedIndex);
    }
    store(keys);
    if (m_membership != membership) {
        m_membership = membership;
        Q_EMIT membershipChanged(m_membership);
    }
}

void UltraAccount::store(const UltraTunnelKeys& keys)
{
    m_saveKeys(keys);
    if (m_keys != keys) {
        m_keys = keys;
        Q_EMIT keysChanged(m_keys);
    }
}

void UltraAccount::clear()
{
    ++m_clears;
    m_changesAfterLoad.clear();
    defaults().remove(m_membershipKey);
    m_saveKeys(std::nullopt);
    if (m_keys) {
        m_keys.reset();
        Q_EMIT keysChanged(m_keys);
    }
    if (m_membership) {
        m_membership.reset();
        Q_EMIT membershipChanged(m_membership);
    }
}

void UltraAccount::reset()
{
    clear();
    defaults().remove(m_selectedIndexKey);
    defaults().remove(welcomeShownKey);
}

void UltraFeature::decorate(QJsonObject& parameters)
{
    parameters.insert(QStringLiteral("ultra"), 1);
}
