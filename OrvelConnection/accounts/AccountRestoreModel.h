#pragma once

#include "accounts/AccountFlow.h"
#include "accounts/AccountRestore.h"

#include <QString>

#include <functional>
#include <memory>
#include <optional>

// The sheet in which a user signs in with a code mailed to the account's address: the address,
// the six-digit code, a second factor when the account has one, optionally a new password; then
// the account's user name and password go to the signIn callback. Main thread.
//
// Its Notice (AccountFlow::Notice) is the notice type of every account model. A reply that
// arrives after startOver(), a new startEmailSignIn() or a change of the address is dropped.
class AccountRestoreModel : public AccountFlow {
    Q_OBJECT
    Q_PROPERTY(StepKind step READ stepKind NOTIFY stepChanged)
    Q_PROPERTY(QString maskedEmail READ maskedEmail NOTIFY stepChanged)
    Q_PROPERTY(QString emailSuggestion READ emailSuggestionText NOTIFY emailSuggestionChanged)
    Q_PROPERTY(QString email READ email WRITE setEmail NOTIFY emailChanged)
    Q_PROPERTY(QString newPassword READ newPassword WRITE setNewPassword NOTIFY newPasswordChanged)
    Q_PROPERTY(bool signsInByEmail READ signsInByEmail NOTIFY signsInByEmailChanged)

public:
    enum class StepKind {
        code,        // waiting for the mailed code; maskedEmail is where it went
        start,       // the sheet's first page
        emailSignIn, // waiting for the address to mail a code to
        setPassword, // a verified account waits; the user may set a new password or skip
        twoFactor,   // the second-factor prompt in twoFactor is showing
    };
    Q_ENUM(StepKind)

    struct Step {
        StepKind kind = StepKind::start;
        QString maskedEmail; // code only

        static Step code(QString maskedEmail) { return {StepKind::code, std::move(maskedEmail)}; }
        static Step of(StepKind kind) { return {kind, {}}; }
        bool operator==(const Step&) const = default;
    };

    using SignIn = std::function<void(const QString& username, const QString& password)>;

    // The accepted length of a new password, in characters, both ends included.
    static constexpr int minNewPasswordLength = 10;
    static constexpr int maxNewPasswordLength = 60;

    AccountRestoreModel(std::shared_ptr<AccountRestoreService> service, bool offersNewPassword, SignIn signIn,
                        QObject* parent = nullptr);

    const Step& step() const { return m_step; }
    StepKind stepKind() const { return m_step.kind; }
    QString maskedEmail() const { return m_step.maskedEmail; }
    const std::optional<QString>& emailSuggestion() const { return m_emailSuggestion; }
    QString emailSuggestionText() const { return m_emailSuggestion.value_or(QString()); }
    void setEmailSuggestion(const std::optional<QString>& suggestion);
    QString email() const { return m_email; }
    void setEmail(const QString& email);
    // A secret: never logged.
    QString newPassword() const { return m_newPassword; }
    void setNewPassword(const QString& password);
    // A sign-in code was sent in this sheet.
    bool signsInByEmail() const { return m_codeEmail.has_value(); }

    void startEmailSignIn(const QString& email);
    void submitSignInEmail();
    void acceptSuggestion();
    void declineSuggestion();
    void submitCode();
    void resendCode();
    void cancelTwoFactor();
    void submitNewPassword();
    void skipNewPassword();
    void startOver();

Q_SIGNALS:
    void stepChanged();
    void emailSuggestionChanged();
    void emailChanged();
    void newPasswordChanged();
    void signsInByEmailChanged();

private:
    void showRefusal(const APIRefusal& refusal) override;
    Notice::Kind invalidUsernameNotice() const override { return Notice::Kind::emailInUse; }
    bool checkEmail();
    void finish(const Response<SignedInAccount>& result);
    bool askTwoFactor(const Response<SignedInAccount>& result, const QString& digits, const QString& address);
    void signInWith(const SignedInAccount& account);
    void setStep(const Step& step);
    void setCodeEmail(const std::optional<QString>& address);

    std::shared_ptr<AccountRestoreService> m_service;
    bool m_offersNewPassword = false;
    SignIn m_signIn;

    Step m_step;
    std::optional<QString> m_emailSuggestion;
    QString m_email;
    QString m_newPassword;

    std::optional<Step> m_stepBeforeTwoFactor;
    std::optional<QString> m_codeEmail;
    std::optional<SignedInAccount> m_pendingSignIn;
    std::optional<QString> m_passwordTicket;
    std::optional<QString> m_suggestionAnsweredFor;
};
