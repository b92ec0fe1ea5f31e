/*
 * Holds the messages and dismissed identifiers of the signed-in account and decides which messages
 * may be seen now. A refresh posts the account's credentials, parses the answer and hands the list
 * to apply, which replaces the messages, signals and saves. The reading methods first call
 * syncAccount, which swaps in the saved state when the account has changed, and then filter
 * through visible. Showing and closing end in dismiss or in sets kept only in memory, depending on
 * how long the message is meant to stay.
 */
#include "InAppMessages.h"

#include "AppAnalytics.h"
#include "api/APIManager.h"
#include "api/APIRequest.h"
#include "api/MainBundle.h"
#include "api/SecureTransport.h"
#include "settings/EnvironmentController.h"
#include "settings/KeyChainController.h"
#include "resources/L10n.h"

#include "platform/BoundedReply.h"
#include "platform/Clock.h"
#include "platform/Keychain.h"
#include "platform/UserDefaults.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QNetworkAccessManager>
#include <QPointer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>

namespace {

// Identifiers that start with this are reported to analytics when shown and when closed.
const QString kBirthdayPrefix = QStringLiteral("bday16");
// A newly arrived identifier that starts with this makes apply call m_onIPChanged.
const QString kIPChangedPrefix = QStringLiteral("vodi-ip-changed");
const QString kFeedPath = QStringLiteral("/messages/v1/");
constexpr int kRequestTimeoutMs = 20000;

// The word a message's placement list must contain for its kind to be seen. What's New has none
// and gives an empty string; visible() drops that kind before asking.
QString placementName(InAppMessage::Kind kind)
{
    switch (kind) {
    case InAppMessage::Kind::celebration:
        return QStringLiteral("launch");
    case InAppMessage::Kind::card:
        return QStringLiteral("countries_top");
    case InAppMessage::Kind::menu:
        return QStringLiteral("menu");
    case InAppMessage::Kind::whatsNew:
        break;
    }
    return {};
}

// What is saved for one account. The dismissed identifiers run from oldest to newest, an order
// dismiss relies on when it drops the oldest.
struct Stored {
    QList<InAppMessage> messages;
    QStringList dismissed;

    // All or nothing: a single bad entry rejects the whole record. With "dismissed" holding "a"
    // and 3, the number makes the result none, and syncAccount starts empty.
    static std::optional<Stored> decode(const QByteArray& data)
    {
        const QJsonDocument document = QJsonDocument::fromJson(data);
        const QJsonValue messages = document.object().value(QLatin1String("messages"));
        const QJsonValue dismissed = document.object().value(QLatin1String("dismissed"));
        // Unreadable JSON gives a null document whose object is empty, so the lookups above are
        // harmless and the failure is caught here.
        if (!document.isObject() || !messages.isArray() || !dismissed.isArray())
            return std::nullopt;
        Stored stored;
        for (const QJsonValue& value : messages.toArray()) {
            const auto message = value.isObject() ? InAppMessage::fromStored(value.toObject()) : std::nullopt;
            if (!message)
                return std::nullopt;
            stored.messages.append(*message);
        }
        for (const QJsonValue& value : dismissed.toArray()) {
            if (!value.isString())
                return std::nullopt;
            stored.dismissed.append(value.toString());
        }
        return stored;
    }

    QByteArray encode() const
    {
        QJsonArray list;
        for (const InAppMessage& message : messages)
            list.append(message.toStored());
        const QJsonObject json {{QStringLiteral("messages"), list},
                                {QStringLiteral("dismissed"), QJsonArray::fromStringList(dismissed)}};
        return QJsonDocument(json).toJson(QJsonDocument::Compact);
    }
};

} // namespace

InAppMessages::InAppMessages(platform::UserDefaults& defaults, AccountSource account, QObject* parent)
    : QObject(parent)
    , m_onIPChanged([] { APIManager::refreshStoredAccountStatus(); })
    , m_defaults(defaults)
    , m_account(std::move(account))
{
    // Loads the saved state straight away; nothing can be connected yet, so the signals sent here
    // reach nobody.
    syncAccount();
}

InAppMessages& InAppMessages::shared()
{
    // Created on the first call and owned by the application object, which deletes it. Make the
    // first call after that object exists and none after it is gone.
    static InAppMessages* store = new InAppMessages(EnvironmentController::standardDefaults(),
                                                    [] { return EnvironmentController::username(); },
                                                    QCoreApplication::instance());
    return *store;
}

namespace {

// The request of postJSON; none when the base address and the path form no usable URL. Built
// outside the coroutine (GCC 12 and temporaries in coroutine bodies).
std::optional<QNetworkRequest> jsonRequest(const QString& path)
{
    const std::optional<QUrl> url = APIRequest::serviceUrl(path);
    if (!url)
        return std::nullopt;
    QNetworkRequest request =
        APIRequest::clientRequest(*url, {QStringLiteral("macos_direct"), InAppMessages::shortVersion(), true});
    request.setRawHeader("Accept-Language", InAppMessages::requestLanguage().toUtf8());
    // Counts time without any data moving, not the length of the whole exchange: 20 seconds of
    // silence abort it.
    request.setTransferTimeout(kRequestTimeoutMs);
    // Redirects are followed only to the same scheme, host and port, since the body carries the
    // user name and the hashed password.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::SameOriginRedirectPolicy);
    return request;
}

} // namespace

// The arguments are taken by value because the coroutine outlives the caller's expressions.
// Without a usable URL, or when the transfer fails, the reply has neither status nor body.
QCoro::Task<InAppMessages::JSONReply> InAppMessages::postJSON(QString path, QJsonObject body)
{
    const std::optional<QNetworkRequest> request = jsonRequest(path);
    if (!request)
        co_return JSONReply {};
    co_await SecureTransport::readyFor(request->url());
    QCoro::Task<platform::ReadReply> sending = platform::BoundedReply::send(
        *APIManager::session(), *request, "POST", QJsonDocument(body).toJson(QJsonDocument::Compact));
    platform::ReadReply reply = co_await std::move(sending);
    JSONReply result;
    if (!reply.failed()) {
        result.status = reply.status;
        result.body = std::move(reply.body);
    } else if (reply.failure != platform::ReadReply::Failure::transfer && reply.status) {
        // The service answered, but nothing of it can be read: an empty body, which reads as no answer.
        result.status = reply.status;
        // Set but empty: parseReply finds no object in it and returns none, so refresh leaves the
        // held messages alone.
        result.body = QByteArray();
    }
    co_return result;
}

// Reduces a localisation name to what the service is sent: empty or "C" gives "en", "pt_PT" gives
// "pt-BR", and "de_AT" is cut to "de".
QString InAppMessages::requestLanguage(const QString& localization)
{
    if (localization.isEmpty() || localization == QLatin1String("C"))
        return QStringLiteral("en");
    if (localization.startsWith(QLatin1String("pt")))
        return QStringLiteral("pt-BR");
    return localization.left(2);
}

QString InAppMessages::requestLanguage()
{
    // The language the app runs in, which the user may have chosen apart from the desktop's.
    return requestLanguage(l10n::language());
}

QString InAppMessages::shortVersion()
{
    return MainBundle::info().shortVersion.value_or(QString());
}

namespace {

// The keychain is read and the password hashed away from the GUI thread, which goes on meanwhile.
QCoro::Task<std::optional<QString>> hashedPasswordOf(QString username)
{
    // The lambda may refer to username because the parameter lives in this coroutine's frame,
    // which waits for the read to end.
    QCoro::Task<std::optional<QString>> read = platform::Keychain::askFor<std::optional<QString>>(
        [&] { return KeyChainController::passwordText(username); });
    const std::optional<QString> password = co_await read;
    if (!password)
        co_return std::nullopt;
    QCoro::Task<std::optional<QString>> hashing = APIManager::hashedPasswordAside(*password);
    co_return co_await hashing;
}

} // namespace

QCoro::Task<> InAppMessages::refresh()
{
    syncAccount();
    // One request at a time; a second call returns without waiting for the first.
    if (m_refreshing)
        co_return;
    const std::optional<QString> username = EnvironmentController::username();
    if (!username)
        co_return;
    // Already under way while the password is read and hashed: a refresh meanwhile returns at once.
    m_refreshing = true;
    // The store can be destroyed while this coroutine is suspended, so self is tested after each
    // wait before any member is touched.
    QPointer<InAppMessages> self(this);
    const std::optional<QString> hashed = co_await hashedPasswordOf(*username);
    if (!self)
        co_return;
    if (!hashed) {
        // Without this reset a missing password would block every later refresh.
        m_refreshing = false;
        co_return;
    }
    const QJsonObject body {{QStringLiteral("username"), *username},
                            {QStringLiteral("password"), *hashed},
                            {QStringLiteral("locale"), requestLanguage()}};
    QCoro::Task<JSONReply> request = postJSON(kFeedPath, body);
    const JSONReply reply = co_await request;
    if (!self)
        co_return;
    // Cleared before the checks below, so that none of their early returns leaves the store stuck
    // as refreshing.
    self->m_refreshing = false;
    // Another account signed in (or none) while the request was out: not this account's feed.
    if (self->m_account() != username)
        co_return;
    if (!reply.status || *reply.status < 200 || *reply.status > 299 || !reply.body)
        co_return;
    // None and an empty list differ: an unusable reply keeps the messages, while an empty list
    // from the service removes them all.
    if (const std::optional<QList<InAppMessage>> messages = parseReply(*reply.body))
        self->apply(*messages);
}

// The name is lowercased first, so "Anna" and "anna" share one entry, and hashed so that it does
// not appear in the key. The result is 14 characters of prefix and 64 hex digits.
QString InAppMessages::storageKey(const QString& username)
{
    const QByteArray digest = QCryptographicHash::hash(username.toLower().toUtf8(), QCryptographicHash::Sha256);
    return QStringLiteral("inAppMessages.") + QString::fromLatin1(digest.toHex());
}

// Unlike Stored::decode, this skips bad entries and keeps the rest; it returns none only if the
// data is not an object with a "messages" array. A list of message a, the number 7 and a second a
// yields just the first a.
std::optional<QList<InAppMessage>> InAppMessages::parseReply(const QByteArray& data)
{
    const QJsonDocument document = QJsonDocument::fromJson(data);
    const QJsonValue list = document.object().value(QLatin1String("messages"));
    if (!document.isObject() || !list.isArray())
        return std::nullopt;
    QList<InAppMessage> messages;
    QSet<QString> seen;
    for (const QJsonValue& value : list.toArray()) {
        if (!value.isObject())
            continue;
        auto message = InAppMessage::from(value.toObject());
        // The first message read with an identifier wins; a dropped one claims nothing.
        if (!message || seen.contains(message->id))
            continue;
        seen.insert(message->id);
        messages.append(std::move(*message));
    }
    return messages;
}

void InAppMessages::syncAccount()
{
    const std::optional<QString> account = m_account();
    // Makes the call cheap enough for each reader to begin with it.
    if (account == m_loadedFor)
        return;
    // Set before the first signal, because a slot that reads the store comes back into this method
    // and must find the account already current.
    m_loadedFor = account;
    m_shownThisRun.clear();
    m_closedThisOpen.clear();
    Q_EMIT closedThisOpenChanged();

    std::optional<Stored> stored;
    if (account) {
        const std::optional<QByteArray> data = m_defaults.data(storageKey(*account));
        if (data)
            stored = Stored::decode(*data);
    }
    if (stored) {
        m_messages = stored->messages;
        m_dismissedOrder = stored->dismissed;
        // The set answers lookups and the list keeps the age order; both hold the same
        // identifiers.
        m_dismissed = QSet<QString>(m_dismissedOrder.cbegin(), m_dismissedOrder.cend());
        Q_EMIT messagesChanged();
        Q_EMIT dismissedChanged();
        return;
    }
    // Reached when nobody is signed in or nothing readable was saved. Signals go out only for what
    // was not empty already.
    if (!m_messages.isEmpty()) {
        m_messages.clear();
        Q_EMIT messagesChanged();
    }
    if (!m_dismissed.isEmpty()) {
        m_dismissed.clear();
        Q_EMIT dismissedChanged();
    }
    m_dismissedOrder.clear();
}

QList<InAppMessage> InAppMessages::visible() const
{
    const QDateTime now = platform::Clock::shared().now();
    QList<InAppMessage> result;
    for (const InAppMessage& message : m_messages) {
        // Kind and placement must agree: a card whose placement lists only "menu" is seen nowhere.
        if (message.kind == InAppMessage::Kind::whatsNew || !message.placement.contains(placementName(message.kind)))
            continue;
        // Strict comparisons keep both bounds inclusive, so a message is still seen at the exact
        // instant it ends.
        if ((message.starts && now < *message.starts) || (message.ends && now > *message.ends))
            continue;
        // A "once" message is dismissed as soon as it is shown, yet stays on screen while its
        // identifier is in m_shownThisRun. That set is not saved, so after a restart the message
        // is gone.
        if (m_dismissed.contains(message.id) && !m_shownThisRun.contains(message.id))
            continue;
        if (m_closedThisOpen.contains(message.id))
            continue;
        result.append(message);
    }
    return result;
}

// Returns the first celebration in feed order, if several qualify.
std::optional<InAppMessage> InAppMessages::celebration()
{
    syncAccount();
    for (const InAppMessage& message : visible()) {
        if (message.kind == InAppMessage::Kind::celebration)
            return message;
    }
    return std::nullopt;
}

QList<InAppMessage> InAppMessages::cards()
{
    syncAccount();
    QList<InAppMessage> result = visible();
    result.removeIf([](const InAppMessage& m) { return m.kind != InAppMessage::Kind::card; });
    return result;
}

QList<InAppMessage> InAppMessages::menuMessages()
{
    syncAccount();
    QList<InAppMessage> result = visible();
    result.removeIf([](const InAppMessage& m) { return m.kind != InAppMessage::Kind::menu; });
    return result;
}

bool InAppMessages::holds(const QString& id) const
{
    return std::any_of(m_messages.cbegin(), m_messages.cend(), [&id](const InAppMessage& m) { return m.id == id; });
}

void InAppMessages::markShown(const InAppMessage& message)
{
    // Reported once per identifier and run; syncAccount does not clear this set, so a change of
    // account does not cause a second report.
    if (!m_reportedThisRun.contains(message.id)) {
        m_reportedThisRun.insert(message.id);
        reportShown(message);
    }
    // A message of an account that is no longer loaded changes nothing for the one that is.
    if (!holds(message.id))
        return;
    // Other messages are not dismissed by being shown: "untilClosed" waits for close, and "always"
    // is never added to the dismissed ones.
    if (message.show != InAppMessage::Show::once || m_dismissed.contains(message.id))
        return;
    // Must precede dismiss, whose signal makes listeners read visible(); otherwise the card would
    // vanish the moment it appeared.
    m_shownThisRun.insert(message.id);
    dismiss(message.id);
}

void InAppMessages::reportShown(const InAppMessage& message)
{
    if (message.id.startsWith(kBirthdayPrefix))
        analytics::AppAnalytics::shared()->bday16Shown(analytics::AnalyticsBuild::direct);
}

void InAppMessages::close(const InAppMessage& message, bool early)
{
    if (message.id.startsWith(kBirthdayPrefix))
        analytics::AppAnalytics::shared()->bday16Closed(analytics::AnalyticsBuild::direct, early);
    if (!holds(message.id))
        return;
    // Ends the stay on screen that markShown granted to a "once" message.
    m_shownThisRun.remove(message.id);
    // Closing such a message is remembered in memory only and nothing is saved.
    if (message.show == InAppMessage::Show::always) {
        m_closedThisOpen.insert(message.id);
        Q_EMIT closedThisOpenChanged();
        return;
    }
    if (m_dismissed.contains(message.id)) {
        // A "once" message dismissed when it was shown: no longer kept on screen.
        Q_EMIT dismissedChanged();
        // No save is needed, as dismiss already wrote this identifier when the message was shown.
        return;
    }
    dismiss(message.id);
}

void InAppMessages::closeShown(const InAppMessage& message, bool early, const std::optional<QString>& shownFor)
{
    syncAccount();
    // Two accounts can hold the same identifier, so holds() alone could not tell that the card
    // belonged to the earlier one. In that case nothing is reported or changed.
    if (m_loadedFor != shownFor)
        return;
    close(message, early);
}

void InAppMessages::dismiss(const QString& id)
{
    // Keeps duplicates out of the list, so removing its oldest entry from the set never drops an
    // identifier that is still listed.
    if (m_dismissed.contains(id))
        return;
    m_dismissed.insert(id);
    m_dismissedOrder.append(id);
    // With the list full, adding one makes maxDismissed + 1 entries, and the one at the front
    // leaves both containers.
    while (m_dismissedOrder.size() > maxDismissed)
        m_dismissed.remove(m_dismissedOrder.takeFirst());
    Q_EMIT dismissedChanged();
    save();
}

void InAppMessages::save()
{
    if (!m_loadedFor)
        return;
    // Both lists are written whole each time, under the account they were loaded for rather than
    // the one signed in at this moment.
    m_defaults.set(storageKey(*m_loadedFor), Stored {m_messages, m_dismissedOrder}.encode());
}

void InAppMessages::apply(const QList<InAppMessage>& fetched)
{
    syncAccount();
    // An unchanged feed causes no signal, no write and no rebuilt cards.
    if (fetched == m_messages)
        return;
    // The identifiers are gathered before m_messages is replaced, since only the old list tells
    // which arrivals are new.
    QSet<QString> held;
    for (const InAppMessage& message : m_messages)
        held.insert(message.id);
    for (const InAppMessage& message : fetched) {
        // The hook runs at most once per feed, however many such messages are new, and not for one
        // already held.
        if (message.id.startsWith(kIPChangedPrefix) && !held.contains(message.id)) {
            if (m_onIPChanged)
                m_onIPChanged();
            break;
        }
    }
    // The dismissed identifiers are left as they are, so a message that leaves the feed and
    // returns is still dismissed.
    m_messages = fetched;
    Q_EMIT messagesChanged();
    save();
}
