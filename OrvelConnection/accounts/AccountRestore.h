#pragma once

#include "accounts/TwoFactorChallenge.h"
#include "api/APIRefusal.h"
#include "api/APIRequest.h"
#include "api/DataReply.h"
#include "api/Response.h"

#include <QJsonObject>
#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>
#include <variant>

// What a successful code check yields. The password is the account's own, as the service hands it
// back for the ordinary sign-in: a secret, never logged.
struct SignedInAccount {
    QString username;
    QString password;
    std::optional<QString> passwordTicket; // sets a new password without the old one

    // Both the user name and the password are non-empty.
    bool hasCredentials() const { return !username.isEmpty() && !password.isEmpty(); }
    bool operator==(const SignedInAccount&) const = default;
};

// The calls that work with a code mailed to the user. The models know the service only through
// this interface. Without a two-factor answer no second factor is sent.
class AccountRestoreService {
public:
    virtual ~AccountRestoreService() = default;

    // Checks a mailed code against the ticket an earlier request to the account's own address returned.
    virtual QCoro::Task<Response<SignedInAccount>> verifyWithTicket(QString code, QString ticket,
                                                                    std::optional<TwoFactorAnswer> twoFactor = std::nullopt) = 0;
    // Asks the service to mail a sign-in code to the address.
    virtual QCoro::Task<Response<bool>> requestCode(QString email) = 0;
    // Checks a code mailed to the address.
    virtual QCoro::Task<Response<SignedInAccount>> verifyWithEmail(QString code, QString email,
                                                                   std::optional<TwoFactorAnswer> twoFactor = std::nullopt) = 0;
    // Sets a new account password with a password ticket.
    virtual QCoro::Task<Response<bool>> setPassword(QString password, QString ticket) = 0;
};

// The service over the API client, and the common transport of every account call that goes
// through the restore sub-calls: send one call and classify its reply. Stateless.
class LiveAccountRestoreService : public AccountRestoreService {
public:
    // Why a reply is not a usable success object.
    struct Failure {
        enum class Kind { refused, noConnection, unknown };
        Kind kind = Kind::unknown;
        std::optional<APIRefusal> refusal; // kind refused

        template <typename T>
        Response<T> response() const
        {
            switch (kind) {
            case Kind::refused: return Response<T>::refused(*refusal);
            case Kind::noConnection: return Response<T>::noConnection();
            case Kind::unknown: break;
            }
            return Response<T>::unknown();
        }
    };
    using Classified = std::variant<QJsonObject, Failure>;

    QCoro::Task<Response<SignedInAccount>> verifyWithTicket(QString code, QString ticket,
                                                            std::optional<TwoFactorAnswer> twoFactor = std::nullopt) override;
    QCoro::Task<Response<bool>> requestCode(QString email) override;
    // Also sends "ultra": 1.
    QCoro::Task<Response<SignedInAccount>> verifyWithEmail(QString code, QString email,
                                                           std::optional<TwoFactorAnswer> twoFactor = std::nullopt) override;
    // The new password goes as typed: the service sets it.
    QCoro::Task<Response<bool>> setPassword(QString password, QString ticket) override;

    // The language code sent with code requests, "en" when the locale has none.
    static QString locale();

    // Sends the call with the parameters; the raw reply, on the main thread. Never fails by itself:
    // a transport failure is a reply without body and without HTTP response.
    static QCoro::Task<DataReply> post(RestoreCall call, QJsonObject parameters);
    // A refusal, no connection (no body and no response), unknown (anything else that is not an
    // object whose "status" is exactly "success"), or the success object.
    static Classified json(const DataReply& reply);

    // A code check's reply: the two-factor fields are absorbed first; then user name and password
    // (both texts), or "result" "no_service" with a ticket (empty credentials); else unknown.
    static Response<SignedInAccount> signedIn(const DataReply& reply);
    // success(true) when the success object's "result" is exactly the expected text; else unknown.
    static Response<bool> result(const QString& expected, const DataReply& reply);
};
