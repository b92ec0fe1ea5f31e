#pragma once

#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QString>

#include <optional>

namespace platform {
class UserDefaults;
}

// The personal-server account stores: `shared` for the user's own personal server (reply key
// "ultra"), `seat` for one shared with the user ("ultra_shared"). Sign-in and status replies are
// applied to both; refusal codes 61 and 62 end the access, 63 signs in again.
//
// The membership is kept as the service sent it until the personal-server records exist; the
// personal-server service completes this store (parsed memberships and their tunnel keys).
class UltraAccount : public QObject {
    Q_OBJECT

public:
    enum class AccessEnd { removed, ended }; // codes "61" and "62"
    Q_ENUM(AccessEnd)

    static UltraAccount& shared();
    static UltraAccount& seat();

    QString replyKey() const { return m_replyKey; }
    QString membershipKey() const { return QStringLiteral("ultraMembership") + m_suffix; }
    QString selectedIndexKey() const { return QStringLiteral("ultraSelectedCryptoId") + m_suffix; }
    static QString welcomeShownKey() { return QStringLiteral("ultraWelcomeShown"); }
    platform::UserDefaults& defaults() const;

    // The membership object held; none without a membership.
    std::optional<QJsonObject> membership() const { return m_membership; }
    // The owner's name of the server whose access ended last.
    std::optional<QString> endedOwnerName() const { return m_endedOwnerName; }

    // Applies a reply to the accounts (both when none are given), on the main thread (at once
    // when called there): a usable membership object is stored, a missing key clears the account,
    // anything else leaves it as it is.
    static void record(const QJsonObject& reply, const QList<UltraAccount*>& accounts = {});
    // "61"/"62" end the account's access (on the main thread, queued); "63" signs in again in
    // the background; none and other codes do nothing.
    static void recordError(const std::optional<QString>& code, UltraAccount& account);

    // Forgets the membership and deletes its tunnel keys.
    void clear();

Q_SIGNALS:
    void membershipChanged();
    void accessEnded(UltraAccount::AccessEnd end);

private:
    UltraAccount(QString replyKey, QString suffix, bool ownServer);
    void set(const QJsonObject& membership);
    void endAccess(AccessEnd end);
    // A membership the store can hold: a "server" object and the role owner or member.
    static bool isUsable(const QJsonObject& membership);

    QString m_replyKey;
    QString m_suffix;
    bool m_ownServer;
    std::optional<QJsonObject> m_membership;
    std::optional<QString> m_endedOwnerName;
};
