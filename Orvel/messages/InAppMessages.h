#pragma once

#include "InAppMessage.h"

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

namespace platform {
class UserDefaults;
}

// The signed-in account's in-app messages: the feed and the identifiers the user dismissed,
// stored per account in the user defaults, with the show rules of the three places messages
// appear (the launch celebration, the server list's cards, the menu).
//
// Lives on the GUI thread. Every query and apply() first syncs to the account that is signed in
// now, so one account's feed or dismissals never show for another.
class InAppMessages : public QObject {
    Q_OBJECT

public:
    using AccountSource = std::function<std::optional<QString>()>;

    // What the service answered a JSON request: the HTTP status and the body; both none when
    // nothing was sent or the transfer failed. A reply too large or that does not unpack has an
    // empty body.
    struct JSONReply {
        std::optional<int> status;
        std::optional<QByteArray> body;
    };

    static constexpr int maxDismissed = 500;

    InAppMessages(platform::UserDefaults& defaults, AccountSource account, QObject* parent = nullptr);

    // The one store: over the standard defaults, for the user the settings store has signed in.
    static InAppMessages& shared();

    // Posts a JSON body to the service's base address joined with the path, with the client's
    // headers; never retries. Any status comes back as it is: the caller judges the reply. Plain
    // http only reaches a loopback base address, TLS errors are never ignored, and a redirect is
    // followed only within the same origin, so the credentials in a body never travel elsewhere.
    static QCoro::Task<JSONReply> postJSON(QString path, QJsonObject body);
    // The language the app sends as "Accept-Language" and "locale": the two-letter code of the
    // language the app runs in (l10n::language(), not the desktop's), "pt-BR" for any Portuguese,
    // "en" for none.
    static QString requestLanguage();
    static QString requestLanguage(const QString& localization);
    // The app's short version; empty when it has none.
    static QString shortVersion();

    // Fetches the signed-in account's feed and applies it, unless a refresh is running or no
    // user and password are stored. A reply that arrives after the account changed is dropped;
    // failures change nothing.
    QCoro::Task<> refresh();
    bool isRefreshing() const { return m_refreshing; }

    // The key of an account's stored state: "inAppMessages." and the SHA-256 of the lower-cased name.
    static QString storageKey(const QString& username);
    // Reads a feed reply; none when the bytes are not a feed at all (then nothing changes).
    static std::optional<QList<InAppMessage>> parseReply(const QByteArray& data);

    const QList<InAppMessage>& messages() const { return m_messages; }
    const QSet<QString>& dismissed() const { return m_dismissed; }
    const QSet<QString>& closedThisOpen() const { return m_closedThisOpen; }
    std::optional<QString> loadedFor() const { return m_loadedFor; }

    // Loads the state of the account signed in now when it is not the loaded one.
    void syncAccount();

    // The messages that may be shown now, in feed order.
    QList<InAppMessage> visible() const;
    std::optional<InAppMessage> celebration();
    QList<InAppMessage> cards();
    QList<InAppMessage> menuMessages();

    // A message came on screen: reports its first showing in this run and applies its show rule.
    void markShown(const InAppMessage& message);
    // A message was closed (early: by the user before its countdown ended).
    void close(const InAppMessage& message, bool early);
    // The same for a message a view took while shownFor was the loaded account; once another
    // account is signed in, nothing is recorded, so a dismissal never lands in its record.
    void closeShown(const InAppMessage& message, bool early, const std::optional<QString>& shownFor);
    // Makes a freshly fetched list the account's feed.
    void apply(const QList<InAppMessage>& fetched);

    // Run when a fetched feed brings a new address-change message.
    void setOnIPChanged(std::function<void()> action) { m_onIPChanged = std::move(action); }

Q_SIGNALS:
    void messagesChanged();
    void dismissedChanged();
    void closedThisOpenChanged();

private:
    bool holds(const QString& id) const;
    void dismiss(const QString& id);
    void save();
    void reportShown(const InAppMessage& message);

    std::function<void()> m_onIPChanged;
    QList<InAppMessage> m_messages;
    QSet<QString> m_dismissed;
    QStringList m_dismissedOrder;
    QSet<QString> m_shownThisRun;
    QSet<QString> m_reportedThisRun;
    QSet<QString> m_closedThisOpen;
    platform::UserDefaults& m_defaults;
    AccountSource m_account;
    std::optional<QString> m_loadedFor;
    bool m_refreshing = false;
};
