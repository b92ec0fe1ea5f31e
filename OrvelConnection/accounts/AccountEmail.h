#pragma once

#include "accounts/AccountRestore.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

// What the service answers when asked to mail a proof code to the account's own address.
struct AccountCodeAnswer {
    enum class Kind {
        codeSent,   // a code was mailed; the ticket identifies this proof when the code is checked
        needsEmail, // the service has no address it can mail: the user must name the current one
    };
    Kind kind = Kind::needsEmail;
    QString maskedEmail; // codeSent: the address as the service chooses to show it (may be empty)
    QString ticket;      // codeSent: never empty

    static AccountCodeAnswer codeSent(QString maskedEmail, QString ticket)
    {
        return {Kind::codeSent, std::move(maskedEmail), std::move(ticket)};
    }
    static AccountCodeAnswer needsEmail() { return {}; }
    bool operator==(const AccountCodeAnswer&) const = default;
};

// The calls of an e-mail change: prove the current address (a code to the account's own address
// or to a typed one, then its check), request a code at the new address, confirm with that code.
// User names, addresses and codes are sent exactly as passed in; the password is sent hashed.
class AccountEmailService {
public:
    virtual ~AccountEmailService() = default;

    virtual QCoro::Task<Response<AccountCodeAnswer>> requestAccountCode(QString username, QString password) = 0;
    virtual QCoro::Task<Response<SignedInAccount>> verifyProofWithTicket(QString code, QString ticket,
                                                                         std::optional<TwoFactorAnswer> twoFactor) = 0;
    virtual QCoro::Task<Response<bool>> requestProofCode(QString email) = 0;
    virtual QCoro::Task<Response<SignedInAccount>> verifyProofWithEmail(QString code, QString email,
                                                                        std::optional<TwoFactorAnswer> twoFactor = std::nullopt) = 0;
    // On success, the address the confirmation code went to, as the service shows it.
    virtual QCoro::Task<Response<QString>> requestChange(QString email, QString username, QString password,
                                                         std::optional<QString> passwordTicket) = 0;
    virtual QCoro::Task<Response<bool>> confirmChange(QString code, QString username, QString password) = 0;
};

// The calls over the API client: the three proof calls are those of the e-mailed-code sign-in;
// the three that act on the signed-in account send its credentials. Stateless.
class LiveAccountEmailService : public AccountEmailService {
public:
    QCoro::Task<Response<AccountCodeAnswer>> requestAccountCode(QString username, QString password) override;
    QCoro::Task<Response<SignedInAccount>> verifyProofWithTicket(QString code, QString ticket,
                                                                 std::optional<TwoFactorAnswer> twoFactor) override;
    QCoro::Task<Response<bool>> requestProofCode(QString email) override;
    QCoro::Task<Response<SignedInAccount>> verifyProofWithEmail(QString code, QString email,
                                                                std::optional<TwoFactorAnswer> twoFactor = std::nullopt) override;
    // "password_ticket" is sent when a ticket is given, even an empty one.
    QCoro::Task<Response<QString>> requestChange(QString email, QString username, QString password,
                                                 std::optional<QString> passwordTicket) override;
    QCoro::Task<Response<bool>> confirmChange(QString code, QString username, QString password) override;

    // The account-code reply: "code_sent" with a non-empty "restore_ticket" (the shown "email",
    // empty when not text), or "needs_email" whatever else it holds; else unknown.
    static Response<AccountCodeAnswer> accountCode(const DataReply& reply);
    // The change request's reply: "code_sent" with the shown "email", else the address sent.
    static Response<QString> changeRequested(const DataReply& reply, const QString& sentAddress);

private:
    LiveAccountRestoreService restore;
};
