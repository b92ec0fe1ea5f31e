#pragma once

#include "accounts/AccountEmail.h"
#include "accounts/AccountFlow.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>
#include <utility>

// The sheet in which a signed-in user changes (or adds) the account's e-mail address. Unless it
// opens without it, the user first proves the current address by a mailed code (to the address
// the account has, or to one the user types), which yields a password ticket; then the new
// address gets a code, and that code confirms the change. Main thread.
//
// A reply that arrives after the proof was started over, or after the address it was asked for
// was edited, is dropped.
class AccountEmailModel : public AccountFlow {
    Q_OBJECT
    Q_PROPERTY(StepKind step READ stepKind NOTIFY stepChanged)
    Q_PROPERTY(QString maskedEmail READ maskedEmail NOTIFY stepChanged)
    Q_PROPERTY(QString emailSuggestion READ emailSuggestionText NOTIFY emailSuggestionChanged)
    Q_PROPERTY(QString currentEmail READ currentEmail WRITE setCurrentEmail NOTIFY currentEmailChanged)
    Q_PROPERTY(QString email READ email WRITE setEmail NOTIFY emailChanged)

public:
    enum class StepKind {
        proveCode,  // a proof code went to the current address (maskedEmail); waiting for it
        code,       // a confirmation code went to the new address (maskedEmail); waiting for it
        confirm,    // first step with proof: a code is to be mailed to the account's address
        proveEmail, // the user types the current address a proof code is to go to
        enterEmail, // the user types the new address
        done,       // the change is confirmed
        twoFactor,  // the second-factor prompt in twoFactor is showing
    };
    Q_ENUM(StepKind)

    struct Step {
        StepKind kind = StepKind::confirm;
        QString maskedEmail; // proveCode and code only

        static Step proveCode(QString maskedEmail) { return {StepKind::proveCode, std::move(maskedEmail)}; }
        static Step code(QString maskedEmail) { return {StepKind::code, std::move(maskedEmail)}; }
        static Step of(StepKind kind) { return {kind, {}}; }
        bool operator==(const Step&) const = default;
    };

    // The stored user name and password of the account, or none. Asked each time a call needs them.
    using Credentials = std::function<std::optional<std::pair<QString, QString>>()>;

    AccountEmailModel(std::shared_ptr<AccountEmailService> service, bool needsProof, Credentials credentials,
                      QObject* parent = nullptr);

    const Step& step() const { return m_step; }
    StepKind stepKind() const { return m_step.kind; }
    QString maskedEmail() const { return m_step.maskedEmail; }
    const std::optional<QString>& emailSuggestion() const { return m_emailSuggestion; }
    QString emailSuggestionText() const { return m_emailSuggestion.value_or(QString()); }
    void setEmailSuggestion(const std::optional<QString>& suggestion);
    QString currentEmail() const { return m_currentEmail; }
    void setCurrentEmail(const QString& address);
    QString email() const { return m_email; }
    void setEmail(const QString& address);

    void sendAccountCode();
    void submitCurrentEmail();
    void submitProofCode();
    void submitEmail();
    void acceptSuggestion();
    void declineSuggestion();
    void resendCode();
    void submitCode();
    void cancelTwoFactor();

Q_SIGNALS:
    void stepChanged();
    void emailSuggestionChanged();
    void currentEmailChanged();
    void emailChanged();

private:
    // Each sending operation once more for resendCode(): then a success also says the code was resent.
    enum class Sending { first, again };

    QCoro::Task<> withCredentials(std::function<void(const std::pair<QString, QString>&)> then);
    void sendAccountCode(Sending sending);
    void submitCurrentEmail(Sending sending);
    void submitEmail(Sending sending);
    void showRefusal(const APIRefusal& refusal) override;
    void proved(const Response<SignedInAccount>& result);
    void restartProof();
    void setStep(const Step& step);

    std::shared_ptr<AccountEmailService> m_service;
    Credentials m_credentials;

    Step m_step;
    std::optional<QString> m_emailSuggestion;
    QString m_currentEmail;
    QString m_email;

    std::optional<QString> m_suggestionAnsweredFor;
    std::optional<QString> m_passwordTicket; // from a successful proof; sent with the change request
    std::optional<QString> m_proofTicket;    // of a proof code mailed to the account's own address
    bool m_fellBack = false;                 // the user had to type the current address
};
