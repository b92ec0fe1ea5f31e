#pragma once

#include "api/APIRequest.h"
#include "api/DataReply.h"
#include "api/Response.h"
#include "ultra/UltraServerPage.h"

#include <QJsonObject>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>
#include <utility>

class UltraAccount;

// What joining with an invite did.
struct UltraJoinResult {
    enum class Kind {
        created,             // a new login was made for the person who joined
        joinedExistingLogin, // the person joined with a login they had
    };
    Kind kind = Kind::joinedExistingLogin;
    QString username; // created only, as the service sent it
    QString password; // created only: keep it in the keychain, never log it

    static UltraJoinResult created(QString username, QString password)
    {
        return {Kind::created, std::move(username), std::move(password)};
    }
    static UltraJoinResult joinedExistingLogin() { return {}; }
    bool operator==(const UltraJoinResult&) const = default;
};

// The calls of the personal-server API ("/ultra/"): an owner reads and changes the page of a
// server (invites, members, ports, settings), a member leaves a server shared with them, an
// invited person checks an invitation and accepts it. Every call ends in a Response; the screens
// run over this interface so they can run over substitutes.
class UltraService {
public:
    virtual ~UltraService() = default;

    virtual QCoro::Task<Response<UltraServerPage>> serverPage() = 0;
    // The name is sent only when not empty.
    virtual QCoro::Task<Response<UltraInvite>> invite(QString email, std::optional<QString> name) = 0;
    virtual QCoro::Task<Response<UltraInvite>> resend(UltraInvite invite) = 0;
    virtual QCoro::Task<Response<NoValue>> cancel(UltraInvite invite) = 0;
    virtual QCoro::Task<Response<NoValue>> remove(UltraUser user) = 0;
    virtual QCoro::Task<Response<UltraPort>> openPort(UltraUser user, std::optional<qint64> port,
                                                      std::optional<qint64> portEnd, UltraPort::Proto proto,
                                                      qint64 cryptoId, std::optional<qint64> devicePort) = 0;
    virtual QCoro::Task<Response<NoValue>> close(UltraPort port) = 0;
    // Only the values given are sent; an empty text counts as given. Answers the server object.
    virtual QCoro::Task<Response<QJsonObject>> settings(std::optional<bool> p2p, std::optional<bool> threatProtection,
                                                        std::optional<QString> ownerName,
                                                        std::optional<QString> serverName) = 0;
    virtual QCoro::Task<Response<NoValue>> leave() = 0;
    // Without the account's credentials.
    virtual QCoro::Task<Response<UltraJoinPreview>> checkInvite(QString email, QString code) = 0;
    virtual QCoro::Task<Response<UltraJoinResult>> join(QString email, QString code) = 0;
};

// The client over the service API. `shared` speaks for the user's own personal server
// (UltraAccount::shared()), `seat` for one shared with the user (UltraAccount::seat()), and names
// that server in every call. Every call adds "locale" and "ultra", and (but for the two join
// calls) the user name and the hashed password; without credentials nothing is sent and the
// answer is wrongUsernameOrPassword. Only the body of a reply decides, never its HTTP status.
// Nothing is logged or retried; a failed call changes no state.
class LiveUltraService final : public UltraService {
public:
    using Credentials = std::function<std::optional<std::pair<QString, QString>>()>;
    using Store = std::function<UltraAccount&()>;

    // By default the stored credentials and the own account.
    explicit LiveUltraService(Credentials credentials = storedCredentials, Store store = {});

    static LiveUltraService& shared();
    static LiveUltraService& seat();
    // The signed-in user name and the hash of its keychain password; none when either is missing.
    static std::optional<std::pair<QString, QString>> storedCredentials();

    QCoro::Task<Response<UltraServerPage>> serverPage() override;
    QCoro::Task<Response<UltraInvite>> invite(QString email, std::optional<QString> name) override;
    QCoro::Task<Response<UltraInvite>> resend(UltraInvite invite) override;
    QCoro::Task<Response<NoValue>> cancel(UltraInvite invite) override;
    QCoro::Task<Response<NoValue>> remove(UltraUser user) override;
    QCoro::Task<Response<UltraPort>> openPort(UltraUser user, std::optional<qint64> port, std::optional<qint64> portEnd,
                                              UltraPort::Proto proto, qint64 cryptoId,
                                              std::optional<qint64> devicePort) override;
    QCoro::Task<Response<NoValue>> close(UltraPort port) override;
    QCoro::Task<Response<QJsonObject>> settings(std::optional<bool> p2p, std::optional<bool> threatProtection,
                                                std::optional<QString> ownerName,
                                                std::optional<QString> serverName) override;
    QCoro::Task<Response<NoValue>> leave() override;
    QCoro::Task<Response<UltraJoinPreview>> checkInvite(QString email, QString code) override;
    QCoro::Task<Response<UltraJoinResult>> join(QString email, QString code) override;

private:
    // The reading of a raw reply: no body is noConnection without an HTTP response and unknown
    // with one; a body that is not a JSON object, a reply not of status "success" and a reply the
    // reader cannot read are unknown; a refusal with code "1" is wrongUsernameOrPassword, any
    // other refusal is handed over whole.
    template <typename T>
    static Response<T> read(const DataReply& reply, const std::function<std::optional<T>(const QJsonObject&)>& reader);
    // Adds the common parameters, sends the call and reads its reply.
    template <typename T>
    QCoro::Task<Response<T>> call(UltraCall kind, QJsonObject parameters,
                                  std::function<std::optional<T>(const QJsonObject&)> reader);

    Credentials m_credentials;
    Store m_store;
};
