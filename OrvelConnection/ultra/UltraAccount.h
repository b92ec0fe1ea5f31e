#pragma once

#include "ultra/UltraMembership.h"
#include "ultra/UltraTunnelKeys.h"

#include <QJsonObject>

#include <qcoro/qcorotask.h>
#include <QList>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace platform {
class UserDefaults;
}

// What the client knows of one personal-server membership of the signed-in user: the
// membership, its tunnel keys, the identity pair this device uses, and whether access just ended.
//
// Two process-wide instances: `shared`, the account's own membership (reply key "ultra"; owner
// or member), and `seat`, a seat in a server another account shares with the user
// ("ultra_shared"). The membership lives in the standard defaults; the tunnel keys hold private
// keys and live in the keychain only, written at once whenever they change (the tunnel reads them
// from there). Keys are held only together with a membership. Lives on the main thread.
class UltraAccount : public QObject {
    Q_OBJECT

public:
    // How access ended; the values are the service's error codes.
    enum class AccessEnd {
        removed, // "61": the user was removed from the server
        ended,   // "62": the personal server ended
    };
    Q_ENUM(AccessEnd)

    using DefaultsSource = std::function<platform::UserDefaults&()>;
    using SaveKeys = std::function<void(const std::optional<UltraTunnelKeys>&)>;
    using LoadKeys = std::function<std::optional<UltraTunnelKeys>()>;

    static constexpr QLatin1String welcomeShownKey {"ultraWelcomeShown"};

    // The two instances, created on first use over the standard defaults and the keychain items
    // "orvel.ultraKeys" and "orvel.ultraSeatKeys". Replaceable (tests); null restores the default.
    static UltraAccount& shared();
    static UltraAccount& seat();
    // A fresh instance of the kind shared or seat is, over the standard defaults and the
    // keychain; its stored keys arrive once the keychain has answered.
    enum class Role { own, seat };
    static std::unique_ptr<UltraAccount> overKeychain(Role role);
    static void setShared(UltraAccount* account);
    static void setSeat(UltraAccount* account);
    // [shared, seat].
    static QList<UltraAccount*> all();
    static bool hasMembership();
    // The first of shared and seat whose membership's server has this entry id ("ultra-" + id).
    static UltraAccount* store(const std::optional<QString>& entryId);

    // Applies an account reply to the accounts (shared and seat when none are given), on the
    // main thread (at once when called there, else queued): a usable membership object is
    // stored with its keys, a missing key clears the account, anything else leaves it unchanged.
    static void record(const QJsonObject& reply, const std::optional<QList<UltraAccount*>>& accounts = std::nullopt);
    // The error code of a refused account reply: "61" and "62" end the access (queued on the main
    // thread), "63" signs in again in the background; none and other codes do nothing.
    static void recordError(const std::optional<QString>& code, UltraAccount& account);

    // A self-contained instance over the named defaults suite, which is emptied first, with keys
    // kept in memory (previews and tests).
    static std::unique_ptr<UltraAccount> stub(const std::optional<UltraMembership>& membership,
                                              const std::optional<UltraTunnelKeys>& keys, const QString& suiteName,
                                              const QString& replyKey);

    // The membership is read from defaults under "ultraMembership" + suffix, and the keys (only
    // with a membership) through loadKeys.
    UltraAccount(DefaultsSource defaults, QString replyKey, QString storageSuffix, SaveKeys saveKeys, LoadKeys loadKeys,
                 QObject* parent = nullptr);

    QString replyKey() const { return m_replyKey; }
    QString membershipKey() const { return m_membershipKey; }
    QString selectedIndexKey() const { return m_selectedIndexKey; }
    platform::UserDefaults& defaults() const { return m_defaults(); }

    std::optional<UltraMembership> membership() const { return m_membership; }
    std::optional<UltraTunnelKeys> keys() const { return m_keys; }
    // The owner's name of the server whose access ended last.
    std::optional<QString> endedOwnerName() const { return m_endedOwnerName; }

    bool isOwner() const { return m_membership && m_membership->isOwner(); }
    bool isLimited() const { return m_membership && m_membership->limited; }
    // A limited membership whose welcome was not acknowledged yet.
    bool showsWelcome() const;
    void acknowledgeWelcome();

    // The identity pair this device uses: the keys' index, else the stored one, else 0.
    qint64 selectedIndex() const;
    void select(qint64 index);
    // Replaces the identity lists of the membership held; nothing without one.
    void updateKeys(const QList<UltraKey>& crypto, const QList<UltraKey>& obfs);

    // record() for this account alone, at once.
    void apply(const QJsonObject& reply);
    // The access end of a "61" or "62" code, at once; other codes do nothing.
    void endAccess(const QString& code);
    // Forgets the membership and deletes the tunnel keys from the keychain.
    void clear();
    // clear(), and the chosen identity index and the welcome flag go too (sign-out).
    void reset();

Q_SIGNALS:
    // Published after the keys of the same change; again when the welcome was acknowledged.
    void membershipChanged(const std::optional<UltraMembership>& membership);
    void keysChanged(const std::optional<UltraTunnelKeys>& keys);
    void accessEnded(UltraAccount::AccessEnd end);

private:
    void set(const UltraMembership& membership, const std::optional<QList<UltraKey>>& crypto,
             const std::optional<QList<UltraKey>>& obfs);
    void store(const UltraTunnelKeys& keys);
    void endAccess(AccessEnd end);
    QCoro::Task<> readStoredKeys();

    DefaultsSource m_defaults;
    QString m_replyKey;
    QString m_membershipKey;
    QString m_selectedIndexKey;
    SaveKeys m_saveKeys;
    LoadKeys m_loadKeys;
    std::optional<UltraMembership> m_membership;
    std::optional<UltraTunnelKeys> m_keys;
    std::optional<QString> m_endedOwnerName;
    // While the stored keys are being read: the changes that build on them wait, in order.
    bool m_loadingKeys = false;
    QList<std::function<void()>> m_changesAfterLoad;
    quint64 m_clears = 0;
};

// Feature switches of the personal-server service.
namespace UltraFeature {

// Sets "ultra" to 1 in request parameters.
void decorate(QJsonObject& parameters);

// Empty while the own membership is limited to its personal server; otherwise the list.
template <typename T>
QList<T> fleetShown(const QList<T>& list)
{
    return UltraAccount::shared().isLimited() ? QList<T>() : list;
}

} // namespace UltraFeature
