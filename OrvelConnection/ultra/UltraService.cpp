/*
 * Sends the personal-server calls and turns each reply into a typed Response. The public methods
 * choose the call kind, its parameters and a reader; call() adds the common parameters and, where
 * needed, the credentials, sends the request and passes the answer to read(), which sorts out
 * failures before the reader sees anything. Two long-lived instances differ in where they get
 * credentials and which account they serve. Readers run after the request, so they capture copies
 * and not the service itself.
 */
#include "ultra/UltraService.h"

#include "api/APIManager.h"
#include "settings/EnvironmentController.h"
#include "settings/KeyChainController.h"
#include "ultra/Ultra.h"
#include "ultra/UltraAccount.h"

#include "platform/Keychain.h"
#include "platform/MainThread.h"

#include <QPointer>

namespace {

// Checking and accepting an invite must work before the user has a login, so these two go out with
// just the email and code. A new call kind asks for credentials unless it is listed here.
bool needsCredentials(UltraCall kind)
{
    return kind != UltraCall::joinCheck && kind != UltraCall::join;
}

QJsonObject idParameter(const char* key, const QString& id)
{
    return {{QLatin1String(key), id}};
}

// For calls where success is the whole answer. It cannot fail, so the outcome rests on the checks
// in read().
std::optional<NoValue> nothingToRead(const QJsonObject&)
{
    return NoValue();
}

// Gives none when "invite" is not an object or has no id, and the call then ends as unknown
// despite its success status.
std::optional<UltraInvite> inviteOf(const QJsonObject& reply)
{
    const QJsonValue invite = reply.value(QStringLiteral("invite"));
    return invite.isObject() ? UltraInvite::from(invite.toObject()) : std::nullopt;
}

} // namespace

// The checks run from the outside in: body, JSON, refusal, status, then content. The reader
// therefore sees just objects marked as success.
template <typename T>
Response<T> LiveUltraService::read(const DataReply& reply, const std::function<std::optional<T>(const QJsonObject&)>& reader)
{
    // An empty body is split by whether a response came at all: an answer with nothing in it is
    // unknown, and no answer is a connection failure.
    if (reply.body.isEmpty())
        return reply.hasResponse() ? Response<T>::unknown() : Response<T>::noConnection();
    const std::optional<QJsonObject> object = reply.jsonObject();
    if (!object)
        return Response<T>::unknown();
    if (const std::optional<APIRefusal> refusal = APIRefusal::from(*object)) {
        // Code "1" is reported as wrong credentials so that callers can treat it apart; other
        // refusals keep their code and details.
        return refusal->code == QLatin1String("1") ? Response<T>::wrongUsernameOrPassword()
                                                   : Response<T>::refused(*refusal);
    }
    // A missing status, or one that is not a string, reads as empty text and so ends as unknown
    // too. Success is never assumed.
    if (object->value(QStringLiteral("status")).toString() != QLatin1String("success"))
        return Response<T>::unknown();
    std::optional<T> value = reader(*object);
    return value ? Response<T>::success(std::move(*value)) : Response<T>::unknown();
}

// An empty store falls back to the shared account. It is a function and not a reference, so the
// account is looked up at the time of a call, not when the service is built.
LiveUltraService::LiveUltraService(Credentials credentials, Store store)
    : m_credentials(std::move(credentials))
    , m_store(store ? std::move(store) : Store([]() -> UltraAccount& { return UltraAccount::shared(); }))
{
}

// Allocated once and never deleted, so it stays valid for calls still under way while the program
// shuts down.
LiveUltraService& LiveUltraService::shared()
{
    static LiveUltraService* service = new LiveUltraService();
    return *service;
}

// A separate instance tied to the seat account, with credentials read from the stored login. Using
// shared() in its place would act on the other account.
LiveUltraService& LiveUltraService::seat()
{
    static LiveUltraService* service =
        new LiveUltraService(storedCredentials, []() -> UltraAccount& { return UltraAccount::seat(); });
    return *service;
}

// All or nothing: a missing username, password or hash gives none, so no half-filled pair is sent.
// The password leaves here hashed, never as typed.
std::optional<std::pair<QString, QString>> LiveUltraService::storedCredentials()
{
    const std::optional<QString> username = EnvironmentController::username();
    if (!username)
        return std::nullopt;
    const std::optional<QString> password = KeyChainController::passwordText(*username);
    if (!password)
        return std::nullopt;
    const std::optional<QString> hash = APIManager::hashedPassword(*password);
    if (!hash)
        return std::nullopt;
    return std::make_pair(*username, *hash);
}

// Parameters and reader are taken by value because a coroutine keeps its own copies across each
// co_await, whereas references to a caller's temporaries would dangle.
template <typename T>
QCoro::Task<Response<T>> LiveUltraService::call(UltraCall kind, QJsonObject parameters,
                                                std::function<std::optional<T>(const QJsonObject&)> reader)
{
    // A locale set by the caller wins; otherwise the current one is added.
    if (!parameters.contains(QStringLiteral("locale")))
        parameters.insert(QStringLiteral("locale"), APIManager::locale());
    parameters.insert(QStringLiteral("ultra"), 1);
    UltraAccount& account = m_store();
    // The shared account sends no server id. Another account names its server once it has a
    // membership; without one the request goes out with no "server", as there is no id to give.
    if (&account != &UltraAccount::shared() && account.membership())
        parameters.insert(QStringLiteral("server"), account.membership()->server.id);
    if (needsCredentials(kind)) {
        // Read (and hashed) on the keychain's side.
        QCoro::Task<std::optional<std::pair<QString, QString>>> read =
            platform::Keychain::askFor<std::optional<std::pair<QString, QString>>>(m_credentials);
        const std::optional<std::pair<QString, QString>> credentials = co_await read;
        // Nothing is sent without credentials. The caller sees the same result as for a rejected
        // login.
        if (!credentials)
            co_return Response<T>::wrongUsernameOrPassword();
        parameters.insert(QStringLiteral("username"), credentials->first);
        parameters.insert(QStringLiteral("password"), credentials->second);
    }
    // Nothing of this object is used once the request is out: the reply is read by the reader alone.
    const DataReply reply = co_await APIManager::send(APIRequest::ultra(kind, parameters));
    co_return read<T>(reply, reader);
}

// Besides returning the page, a successful reply also refreshes the account's tunnel identities as
// a side effect.
QCoro::Task<Response<UltraServerPage>> LiveUltraService::serverPage()
{
    // Copied so the reader can find the account without holding this service.
    const Store store = m_store;
    return call<UltraServerPage>(UltraCall::server, {}, [store](const QJsonObject& reply) {
        const std::optional<QList<UltraKey>> crypto = Ultra::keys(reply.value(QStringLiteral("cryptoids")));
        const std::optional<QList<UltraKey>> obfs = Ultra::keys(reply.value(QStringLiteral("obfsids")));
        // Both lists must be readable, or neither is applied, which keeps the two kinds in step.
        // An empty list counts as present and is passed on. They are read from the top level here,
        // while a membership has them inside "server".
        if (crypto && obfs) {
            QPointer<UltraAccount> account(&store());
            // The account is changed on the main thread, later than this point, so a caller must
            // not count on the new keys being in place when the page arrives. The QPointer turns
            // the update into nothing if the account is gone by then.
            platform::asyncOnMainThread([account, crypto, obfs] {
                if (account)
                    account->updateKeys(*crypto, *obfs);
            });
        }
        return UltraServerPage::from(reply);
    });
}

QCoro::Task<Response<UltraInvite>> LiveUltraService::invite(QString email, std::optional<QString> name)
{
    QJsonObject parameters {{QStringLiteral("email"), email}, {QStringLiteral("locale"), APIManager::locale()}};
    // An empty name is treated like no name and left out of the request.
    if (name && !name->isEmpty())
        parameters.insert(QStringLiteral("name"), *name);
    return call<UltraInvite>(UltraCall::inviteCreate, parameters, inviteOf);
}

// Just the id of the given invite is sent. The returned invite is the one from the reply and
// should replace the caller's copy.
QCoro::Task<Response<UltraInvite>> LiveUltraService::resend(UltraInvite invite)
{
    QJsonObject parameters = idParameter("invite", invite.id);
    parameters.insert(QStringLiteral("locale"), APIManager::locale());
    return call<UltraInvite>(UltraCall::inviteResend, parameters, inviteOf);
}

QCoro::Task<Response<NoValue>> LiveUltraService::cancel(UltraInvite invite)
{
    return call<NoValue>(UltraCall::inviteCancel, idParameter("invite", invite.id), nothingToRead);
}

QCoro::Task<Response<NoValue>> LiveUltraService::remove(UltraUser user)
{
    return call<NoValue>(UltraCall::userRemove, idParameter("user", user.id), nothingToRead);
}

QCoro::Task<Response<UltraPort>> LiveUltraService::openPort(UltraUser user, std::optional<qint64> port,
                                                            std::optional<qint64> portEnd, UltraPort::Proto proto,
                                                            qint64 cryptoId, std::optional<qint64> devicePort)
{
    // The user, protocol and identity are always sent. The port, range end and device port are
    // sent only when given, so an absent one is left for the server to settle rather than sent as
    // 0.
    QJsonObject parameters = idParameter("user", user.id);
    parameters.insert(QStringLiteral("proto"), rawValue(proto));
    parameters.insert(QStringLiteral("crypto_id"), cryptoId);
    if (port)
        parameters.insert(QStringLiteral("port"), *port);
    if (portEnd)
        parameters.insert(QStringLiteral("port_end"), *portEnd);
    if (devicePort)
        parameters.insert(QStringLiteral("device_port"), *devicePort);
    // The port actually opened comes from the reply, so callers should use that result and not the
    // numbers they asked for.
    return call<UltraPort>(UltraCall::portOpen, parameters, [](const QJsonObject& reply) -> std::optional<UltraPort> {
        const QJsonValue opened = reply.value(QStringLiteral("port"));
        return opened.isObject() ? UltraPort::from(opened.toObject()) : std::nullopt;
    });
}

QCoro::Task<Response<NoValue>> LiveUltraService::close(UltraPort port)
{
    return call<NoValue>(UltraCall::portClose, idParameter("port", port.id), nothingToRead);
}

// Sends just the settings that are given: none means leave unchanged, while false or an empty name
// is a real new value and does go out. Passing p2p false alone changes nothing else.
QCoro::Task<Response<QJsonObject>> LiveUltraService::settings(std::optional<bool> p2p,
                                                              std::optional<bool> threatProtection,
                                                              std::optional<QString> ownerName,
                                                              std::optional<QString> serverName)
{
    QJsonObject parameters;
    if (serverName)
        parameters.insert(QStringLiteral("server_name"), *serverName);
    if (p2p)
        parameters.insert(QStringLiteral("p2p"), *p2p);
    if (threatProtection)
        parameters.insert(QStringLiteral("threat_protection"), *threatProtection);
    if (ownerName)
        parameters.insert(QStringLiteral("owner_name"), *ownerName);
    // Returns the server object unparsed, so its reading is up to the caller.
    return call<QJsonObject>(UltraCall::settings, parameters, [](const QJsonObject& reply) -> std::optional<QJsonObject> {
        const QJsonValue server = reply.value(QStringLiteral("server"));
        return server.isObject() ? std::optional<QJsonObject>(server.toObject()) : std::nullopt;
    });
}

// Takes no server argument: which server is left follows from the credentials and, for an account
// other than the shared one, the server id added in call().
QCoro::Task<Response<NoValue>> LiveUltraService::leave()
{
    return call<NoValue>(UltraCall::leave, {}, nothingToRead);
}

QCoro::Task<Response<UltraJoinPreview>> LiveUltraService::checkInvite(QString email, QString code)
{
    const QJsonObject parameters {{QStringLiteral("email"), email}, {QStringLiteral("code"), code}};
    return call<UltraJoinPreview>(UltraCall::joinCheck, parameters,
                                  [](const QJsonObject& reply) -> std::optional<UltraJoinPreview> {
                                      // The title is the one value the preview cannot do without;
                                      // place, address and owner may be missing.
                                      const QJsonValue serverValue = reply.value(QStringLiteral("server"));
                                      if (!serverValue.isObject())
                                          return std::nullopt;
                                      const QJsonObject server = serverValue.toObject();
                                      const std::optional<QString> title = Ultra::text(server.value(QStringLiteral("title")));
                                      if (!title)
                                          return std::nullopt;
                                      // The values are in field order. Free seats and the login
                                      // mark come from the top level of the reply, the rest from
                                      // its server object.
                                      return UltraJoinPreview {
                                          *title,
                                          Ultra::text(server.value(QStringLiteral("country"))),
                                          Ultra::text(server.value(QStringLiteral("ip"))),
                                          Ultra::text(server.value(QStringLiteral("owner_name"))),
                                          Ultra::integer(reply.value(QStringLiteral("seats_left"))),
                                          Ultra::boolean(reply.value(QStringLiteral("has_login"))).value_or(false),
                                      };
                                  });
}

QCoro::Task<Response<UltraJoinResult>> LiveUltraService::join(QString email, QString code)
{
    const QJsonObject parameters {{QStringLiteral("email"), email}, {QStringLiteral("code"), code}};
    return call<UltraJoinResult>(UltraCall::join, parameters, [](const QJsonObject& reply) -> std::optional<UltraJoinResult> {
        const QJsonValue created = reply.value(QStringLiteral("created"));
        // Accepts true or the number 1. A missing value, false, 0 or the text "1" means that an
        // existing login joined.
        const bool isCreated = (created.isBool() && created.toBool()) || (created.isDouble() && created.toDouble() == 1);
        if (!isCreated)
            return UltraJoinResult::joinedExistingLogin();
        const QJsonValue username = reply.value(QStringLiteral("username"));
        const QJsonValue password = reply.value(QStringLiteral("password"));
        // A new login is useless without both values, so a reply lacking either ends as unknown
        // instead of a half-filled result.
        if (!username.isString() || !password.isString())
            return std::nullopt;
        return UltraJoinResult::created(username.toString(), password.toString());
    });
}
