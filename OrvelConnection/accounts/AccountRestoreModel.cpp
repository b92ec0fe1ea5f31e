/*
 * Drives sign-in with a mailed code. An address is checked and sent, the code is verified, a
 * second factor is asked for if the service wants one, and the account is then signed in or first
 * offered a new password. The step says where the user is, while m_codeEmail, m_passwordTicket and
 * m_pendingSignIn carry what later steps need. Replies come back through request(), which drops
 * those of an earlier flow; starting over, cancelling the second factor or entering another
 * address begins a new flow.
 */
#include "accounts/AccountRestoreModel.h"

#include "accounts/EmailRule.h"
#include "accounts/TypedText.h"

using Kind = AccountRestoreModel::Notice::Kind;

AccountRestoreModel::AccountRestoreModel(std::shared_ptr<AccountRestoreService> service, bool offersNewPassword,
                                         SignIn signIn, QObject* parent)
    : AccountFlow(parent)
    , m_service(std::move(service))
    , m_offersNewPassword(offersNewPassword)
    , m_signIn(std::move(signIn))
{
}

// --- Published state ----------------------------------------------------------------------------

void AccountRestoreModel::setEmailSuggestion(const std::optional<QString>& suggestion)
{
    assign(m_emailSuggestion, suggestion, &AccountRestoreModel::emailSuggestionChanged);
}

void AccountRestoreModel::setEmail(const QString& email)
{
    assignAddress(m_email, email, &AccountRestoreModel::emailChanged);
}

void AccountRestoreModel::setNewPassword(const QString& password)
{
    assign(m_newPassword, password, &AccountRestoreModel::newPasswordChanged);
}

void AccountRestoreModel::setStep(const Step& step)
{
    assign(m_step, step, &AccountRestoreModel::stepChanged);
}

void AccountRestoreModel::setCodeEmail(const std::optional<QString>& address)
{
    assign(m_codeEmail, address, &AccountRestoreModel::signsInByEmailChanged);
}

// --- Calls ----------------------------------------------------------------------------------------

void AccountRestoreModel::showRefusal(const APIRefusal& refusal)
{
    switch (refusal.kind()) {
    case APIRefusal::Kind::input: setNotice(Notice::of(Kind::invalidEmail)); return;
    case APIRefusal::Kind::userExists: setNotice(Notice::of(Kind::emailInUse)); return;
    case APIRefusal::Kind::disposableEmail: setNotice(Notice::of(Kind::disposableEmail)); return;
    case APIRefusal::Kind::rateLimited: setNotice(Notice::of(Kind::rateLimited)); return;
    case APIRefusal::Kind::wrongCode: setNotice(Notice::of(Kind::wrongCode)); return;
    case APIRefusal::Kind::restoreExpired:
        // Has to come before the notice is set, because startOver() clears the notice.
        startOver();
        setNotice(Notice::of(Kind::restoreExpired));
        return;
    default:
        setNotice(Notice::described(refusal.description));
        return;
    }
}

// False means either an invalid address, with a notice, or a suggestion that awaits an answer,
// without one. In the second case acceptSuggestion() or declineSuggestion() submits again.
bool AccountRestoreModel::checkEmail()
{
    setNotice(std::nullopt);
    if (!EmailRule::isValid(m_email)) {
        setNotice(Notice::of(Kind::invalidEmail));
        return false;
    }
    const QString normal = EmailRule::normalized(m_email);
    // An address the user has already answered for is not questioned twice. Without this,
    // declining would submit, find the same suggestion and ask again without end; a different
    // address is still checked.
    if (m_suggestionAnsweredFor == normal)
        return true;
    const std::optional<QString> suggested = EmailRule::suggestion(normal);
    if (!suggested)
        return true;
    setEmailSuggestion(suggested);
    return false;
}

void AccountRestoreModel::startEmailSignIn(const QString& email)
{
    // Needed although setEmail() can begin a flow too: it does so only for a different address,
    // and a late reply for the same one must be dropped as well.
    beginFlow();
    setEmail(email);
    setCode(QString());
    setNotice(std::nullopt);
    // Until a new code has been mailed, submitCode() and resendCode() do nothing.
    setCodeEmail(std::nullopt);
    setStep(Step::of(StepKind::emailSignIn));
}

void AccountRestoreModel::submitSignInEmail()
{
    if (isWorking() || !checkEmail())
        return;
    setWorking(true);
    const QString address = EmailRule::normalized(m_email);
    // The address is captured, so the code step names the one the code was mailed to rather than
    // whatever the field holds when the reply arrives.
    request<Response<bool>>(m_service->requestCode(address), [this, address](Response<bool> result) {
        if (!result.isSuccess()) {
            show(result);
            return;
        }
        setCodeEmail(address);
        setCode(QString());
        setStep(Step::code(address));
    });
}

void AccountRestoreModel::acceptSuggestion()
{
    if (!m_emailSuggestion)
        return;
    const QString suggested = *m_emailSuggestion;
    setEmail(suggested);
    setEmailSuggestion(std::nullopt);
    // Recorded after setEmail(), so the accepted address counts as answered and not the one it
    // replaced.
    m_suggestionAnsweredFor = EmailRule::normalized(m_email);
    if (m_step.kind == StepKind::emailSignIn)
        submitSignInEmail();
}

void AccountRestoreModel::declineSuggestion()
{
    setEmailSuggestion(std::nullopt);
    m_suggestionAnsweredFor = EmailRule::normalized(m_email);
    if (m_step.kind == StepKind::emailSignIn)
        submitSignInEmail();
}

void AccountRestoreModel::submitCode()
{
    // canSubmitCode() is also false while a call runs, so a second press does not send the code
    // twice.
    if (!canSubmitCode() || !m_codeEmail)
        return;
    setNotice(std::nullopt);
    setWorking(true);
    // Digits and address are fixed here because a second-factor prompt may repeat the check later,
    // when the code field could have been edited.
    const QString digits = codeDigits();
    const QString address = *m_codeEmail;
    request<Response<SignedInAccount>>(m_service->verifyWithEmail(digits, address),
                                       [this, digits, address](Response<SignedInAccount> result) {
                                           if (!askTwoFactor(result, digits, address))
                                               finish(result);
                                       });
}

// Opens the prompt and returns true when the result is a two-factor challenge; the outcome then
// reaches finish() through the prompt. Any other result returns false and is left to the caller.
bool AccountRestoreModel::askTwoFactor(const Response<SignedInAccount>& result, const QString& digits,
                                       const QString& address)
{
    const std::optional<TwoFactorChallenge> challenge = challengeOf(result);
    if (!challenge)
        return false;
    // If a prompt is already showing, the step saved first is kept; otherwise closing the new
    // prompt would lead back to the two-factor step itself.
    if (m_step.kind != StepKind::twoFactor)
        m_stepBeforeTwoFactor = m_step;
    setNotice(std::nullopt);
    // The repeated request holds the service itself and not the model, so it does not depend on
    // the model staying alive.
    const std::shared_ptr<AccountRestoreService> service = m_service;
    openTwoFactor<AccountRestoreModel, SignedInAccount>(
        *challenge,
        [service, digits, address](TwoFactorAnswer answer) {
            return service->verifyWithEmail(digits, address, std::move(answer));
        },
        [](AccountRestoreModel& model, const Response<SignedInAccount>& last) {
            // The earlier step is restored before finish(), which may move on to the password
            // step; the other way round, that move would be undone.
            model.setStep(model.m_stepBeforeTwoFactor.value_or(Step::of(StepKind::start)));
            model.m_stepBeforeTwoFactor.reset();
            // Keeps the model busy while the result is handled, as request() does for a direct
            // reply.
            model.setWorking(true);
            model.finish(last);
            model.setWorking(false);
        },
        [](AccountRestoreModel& model) {
            model.startOver();
            model.setNotice(Notice::of(Kind::restoreExpired));
        });
    // Set once the prompt is in place, so a view that reacts to the step change finds twoFactor()
    // filled.
    setStep(Step::of(StepKind::twoFactor));
    return true;
}

void AccountRestoreModel::finish(const Response<SignedInAccount>& result)
{
    if (!result.isSuccess()) {
        show(result);
        return;
    }
    const SignedInAccount& account = result.value();
    // This is how a "no_service" reply arrives: a success with a ticket but empty user name and
    // password.
    if (!account.hasCredentials()) {
        setNotice(Notice::of(Kind::noService));
        return;
    }
    // The sign-in is held back here until submitNewPassword() or skipNewPassword() releases it.
    if (m_offersNewPassword && account.passwordTicket) {
        m_pendingSignIn = account;
        m_passwordTicket = account.passwordTicket;
        setNewPassword(QString());
        setNotice(std::nullopt);
        setStep(Step::of(StepKind::setPassword));
        return;
    }
    signInWith(account);
}

void AccountRestoreModel::signInWith(const SignedInAccount& account)
{
    if (m_signIn)
        m_signIn(account.username, account.password);
}

void AccountRestoreModel::resendCode()
{
    if (isWorking() || !m_codeEmail)
        return;
    setWorking(true);
    // Mails to the address of the last code, not to the text now in the address field.
    request<Response<bool>>(m_service->requestCode(*m_codeEmail), [this](Response<bool> result) {
        // Only a code the service says it sent is announced as sent again.
        if (result.isSuccess())
            setNotice(Notice::of(Kind::codeResent));
        else
            show(result);
    });
}

void AccountRestoreModel::cancelTwoFactor()
{
    if (m_step.kind != StepKind::twoFactor)
        return;
    // Ends the flow the prompt was opened in, so an answer still on its way cannot reach finish()
    // after the user has cancelled.
    beginFlow();
    setTwoFactor(nullptr);
    setStep(m_stepBeforeTwoFactor.value_or(Step::of(StepKind::start)));
    m_stepBeforeTwoFactor.reset();
}

void AccountRestoreModel::submitNewPassword()
{
    if (isWorking() || !m_passwordTicket)
        return;
    setNotice(std::nullopt);
    // Checked here so that a password out of range never leaves the machine.
    const int length = TypedText::characterCount(m_newPassword);
    if (length < minNewPasswordLength || length > maxNewPasswordLength) {
        setNotice(Notice::of(Kind::newPasswordLength));
        return;
    }
    setWorking(true);
    request<Response<bool>>(m_service->setPassword(m_newPassword, *m_passwordTicket), [this](Response<bool> result) {
        // Out-of-range input, rate limiting and a lost connection keep the user on the password
        // step to try again. Success and the remaining failures both run on to skipNewPassword().
        if (result.kind() == Response<bool>::Case::refused) {
            const APIRefusal::Kind kind = result.refusal().kind();
            if (kind == APIRefusal::Kind::input) {
                setNotice(Notice::of(Kind::newPasswordLength));
                return;
            }
            if (kind == APIRefusal::Kind::rateLimited) {
                setNotice(Notice::of(Kind::rateLimited));
                return;
            }
        } else if (result.kind() == Response<bool>::Case::noConnection) {
            setNotice(Notice::of(Kind::noConnection));
            return;
        }
        // A password that could not be set does not keep the verified user from signing in.
        skipNewPassword();
    });
}

void AccountRestoreModel::skipNewPassword()
{
    // A setPassword reply that gets here after the user has already skipped finds nothing pending
    // and signs in no second time.
    if (!m_pendingSignIn)
        return;
    // Copied and cleared before the callback runs, so a call back into the model from there finds
    // neither a pending sign-in nor a ticket.
    const SignedInAccount account = *m_pendingSignIn;
    m_pendingSignIn.reset();
    m_passwordTicket.reset();
    signInWith(account);
}

void AccountRestoreModel::startOver()
{
    beginFlow();
    setTwoFactor(nullptr);
    m_stepBeforeTwoFactor.reset();
    // Read before m_codeEmail is cleared below: if a code had been mailed, the user returns to the
    // address step, otherwise to the start. Clearing it first would lead to the start every time.
    setStep(Step::of(m_codeEmail ? StepKind::emailSignIn : StepKind::start));
    setNotice(std::nullopt);
    setCode(QString());
    setCodeEmail(std::nullopt);
}
