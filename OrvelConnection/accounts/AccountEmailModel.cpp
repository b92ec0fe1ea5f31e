/*
 * Moves the e-mail change sheet from step to step. A submit method clears the old notice, checks
 * its input and sends a request, and the reply either advances m_step or leaves a notice. The
 * proof yields a password ticket that the change request carries, and the code mailed to the new
 * address then completes the change. Which way the current address is being proved is held in
 * m_proofTicket and m_fellBack, which the code check, the resend and the restart consult. The
 * methods that mail a code return at once while the model is working.
 */
#include "accounts/AccountEmailModel.h"

#include "accounts/AccountEmailStatus.h"
#include "accounts/EmailRule.h"

#include "platform/Keychain.h"

#include <QPointer>

using Kind = AccountEmailModel::Notice::Kind;

// Without needsProof the flow starts at the new address and holds no password ticket, so the
// change request goes out without one; the service can still demand the proof, see showRefusal().
AccountEmailModel::AccountEmailModel(std::shared_ptr<AccountEmailService> service, bool needsProof,
                                     Credentials credentials, QObject* parent)
    : AccountFlow(parent)
    , m_service(std::move(service))
    , m_credentials(std::move(credentials))
    , m_step(Step::of(needsProof ? StepKind::confirm : StepKind::enterEmail))
{
}

// --- Published state ----------------------------------------------------------------------------

void AccountEmailModel::setEmailSuggestion(const std::optional<QString>& suggestion)
{
    assign(m_emailSuggestion, suggestion, &AccountEmailModel::emailSuggestionChanged);
}

void AccountEmailModel::setCurrentEmail(const QString& address)
{
    assignAddress(m_currentEmail, address, &AccountEmailModel::currentEmailChanged);
}

void AccountEmailModel::setEmail(const QString& address)
{
    assignAddress(m_email, address, &AccountEmailModel::emailChanged);
}

void AccountEmailModel::setStep(const Step& step)
{
    assign(m_step, step, &AccountEmailModel::stepChanged);
}

// --- Proof of the current address -----------------------------------------------------------------

void AccountEmailModel::sendAccountCode()
{
    sendAccountCode(Sending::first);
}

// The account's credentials are read on the keychain's side, the model working meanwhile.
QCoro::Task<> AccountEmailModel::withCredentials(std::function<void(const std::pair<QString, QString>&)> then)
{
    // The model can be destroyed while the credentials are being read. The pointer then becomes
    // null, and the coroutine must end without touching a member.
    QPointer<AccountEmailModel> self(this);
    setWorking(true);
    QCoro::Task<std::optional<std::pair<QString, QString>>> read =
        platform::Keychain::askSource<std::pair<QString, QString>>(m_credentials);
    const std::optional<std::pair<QString, QString>> credentials = co_await read;
    if (!self)
        co_return;
    if (!credentials) {
        // Without the account's credentials nothing can be asked: say so.
        setWorking(false);
        setNotice(Notice::of(Kind::unknown));
        co_return;
    }
    // The model is still marked as working here, so the callbacks start their request without
    // calling setWorking() themselves, unlike submitCurrentEmail() and submitProofCode().
    then(*credentials);
}

void AccountEmailModel::sendAccountCode(Sending sending)
{
    if (isWorking())
        return;
    setNotice(std::nullopt);
    withCredentials([this, sending](const std::pair<QString, QString>& credentials) {
        request<Response<AccountCodeAnswer>>(
            m_service->requestAccountCode(credentials.first, credentials.second),
            [this, sending](Response<AccountCodeAnswer> result) {
                if (result.isSuccess() && result.value().kind == AccountCodeAnswer::Kind::codeSent) {
                    // Keeping the ticket makes submitProofCode() check the code against it instead
                    // of against a typed address.
                    m_proofTicket = result.value().ticket;
                    setCode(QString());
                    setStep(Step::proveCode(result.value().maskedEmail));
                    if (sending == Sending::again)
                        setNotice(Notice::of(Kind::codeResent));
                    return;
                }
                // A success left at this point is needsEmail. A refusal of the input is treated
                // alike: the user has to type the current address. Other failures leave the step
                // as it is and are shown.
                if (result.isSuccess()
                    || (result.kind() == Response<AccountCodeAnswer>::Case::refused
                        && result.refusal().kind() == APIRefusal::Kind::input)) {
                    setStep(Step::of(StepKind::proveEmail));
                    return;
                }
                show(result);
            });
    });
}

void AccountEmailModel::submitCurrentEmail()
{
    submitCurrentEmail(Sending::first);
}

void AccountEmailModel::submitCurrentEmail(Sending sending)
{
    if (isWorking())
        return;
    setNotice(std::nullopt);
    if (!EmailRule::isValid(m_currentEmail)) {
        setNotice(Notice::of(Kind::invalidEmail));
        return;
    }
    const QString address = EmailRule::normalized(m_currentEmail);
    // A ticket takes precedence when the code is checked, so one left from an earlier account code
    // would be sent with a code that belongs to the typed address.
    m_proofTicket.reset();
    // Set before the reply and not cleared again: from now on a restarted proof returns to
    // proveEmail, even if this request fails.
    m_fellBack = true;
    setWorking(true);
    request<Response<bool>>(m_service->requestProofCode(address), [this, address, sending](Response<bool> result) {
        if (!result.isSuccess()) {
            show(result);
            return;
        }
        setCode(QString());
        setStep(Step::proveCode(address));
        if (sending == Sending::again)
            setNotice(Notice::of(Kind::codeResent));
    });
}

void AccountEmailModel::submitProofCode()
{
    if (!canSubmitCode() || m_step.kind != StepKind::proveCode)
        return;
    setNotice(std::nullopt);
    setWorking(true);
    const std::shared_ptr<AccountEmailService> service = m_service;
    // Code, address and ticket are copied now because the same proof is sent again with the
    // second-factor answer; edits made while the prompt is showing must not change it.
    const QString digits = codeDigits();
    const QString address = EmailRule::normalized(m_currentEmail);
    const std::optional<QString> ticket = m_proofTicket;
    // A code mailed to the account's own address is checked with its ticket, else with the address.
    const auto proof = [service, digits, address, ticket](std::optional<TwoFactorAnswer> answer) {
        return ticket ? service->verifyProofWithTicket(digits, *ticket, std::move(answer))
                      : service->verifyProofWithEmail(digits, address, std::move(answer));
    };
    request<Response<SignedInAccount>>(proof(std::nullopt), [this, proof](Response<SignedInAccount> result) {
        // A challenge is not the end of the proof: the same check has to be repeated with an
        // answer. Any other reply, good or bad, goes to proved().
        const std::optional<TwoFactorChallenge> challenge = challengeOf(result);
        if (!challenge) {
            proved(result);
            return;
        }
        setNotice(std::nullopt);
        // The first callback repeats the proof with the user's answer. The second puts back the
        // step saved before the prompt and then handles the final reply; this order matters, since
        // showRefusal() restarts an expired proof only when the step is proveCode. The third
        // starts the proof over and says that it expired.
        openTwoFactor<AccountEmailModel, SignedInAccount>(
            *challenge, [proof](TwoFactorAnswer answer) { return proof(std::move(answer)); },
            [before = m_step](AccountEmailModel& model, const Response<SignedInAccount>& last) {
                model.setStep(before);
                model.proved(last);
            },
            [](AccountEmailModel& model) {
                model.setCode(QString());
                model.restartProof();
                model.setNotice(Notice::of(Kind::restoreExpired));
            });
        // Must follow the call above, whose callback saves m_step as the step to return to; set
        // earlier, it would save twoFactor itself.
        setStep(Step::of(StepKind::twoFactor));
    });
}

void AccountEmailModel::proved(const Response<SignedInAccount>& result)
{
    if (!result.isSuccess()) {
        show(result);
        return;
    }
    // Only the password ticket matters from this sign-in. Without it the change request could not
    // show that the address was proved, so the step does not advance.
    if (!result.value().passwordTicket) {
        setNotice(Notice::of(Kind::unknown));
        return;
    }
    m_passwordTicket = result.value().passwordTicket;
    m_proofTicket.reset();
    setCode(QString());
    setStep(Step::of(StepKind::enterEmail));
}

// Returns to where the proof begins: proveEmail once the user has submitted a typed current
// address, otherwise confirm. The old ticket goes, so a new code cannot be paired with it.
void AccountEmailModel::restartProof()
{
    beginFlow();
    m_proofTicket.reset();
    setStep(Step::of(m_fellBack ? StepKind::proveEmail : StepKind::confirm));
}

void AccountEmailModel::cancelTwoFactor()
{
    // Outside the prompt a cancel is ignored, so one that comes late cannot throw away a finished
    // proof.
    if (m_step.kind != StepKind::twoFactor)
        return;
    setTwoFactor(nullptr);
    setCode(QString());
    restartProof();
}

// --- The new address ------------------------------------------------------------------------------

void AccountEmailModel::submitEmail()
{
    submitEmail(Sending::first);
}

void AccountEmailModel::submitEmail(Sending sending)
{
    if (isWorking())
        return;
    setNotice(std::nullopt);
    if (!EmailRule::isValid(m_email)) {
        setNotice(Notice::of(Kind::invalidEmail));
        return;
    }
    const QString address = EmailRule::normalized(m_email);
    // An empty optional equals no address, so the first submit is checked for a likely typing
    // error. If there is a suggestion, nothing is sent until the user answers it; both answers
    // store the address here and submit again. Changing the address to another one brings the
    // check back.
    if (m_suggestionAnsweredFor != address) {
        if (const std::optional<QString> suggested = EmailRule::suggestion(address)) {
            setEmailSuggestion(suggested);
            return;
        }
    }
    withCredentials([this, sending, address](const std::pair<QString, QString>& credentials) {
        request<Response<QString>>(
            m_service->requestChange(address, credentials.first, credentials.second, m_passwordTicket),
            [this, sending](Response<QString> result) {
                if (!result.isSuccess()) {
                    show(result);
                    return;
                }
                setCode(QString());
                // Shows the address as the service returned it, which may differ from the text in
                // m_email.
                setStep(Step::code(result.value()));
                if (sending == Sending::again)
                    setNotice(Notice::of(Kind::codeResent));
            });
    });
}

void AccountEmailModel::acceptSuggestion()
{
    if (!m_emailSuggestion)
        return;
    const QString suggested = *m_emailSuggestion;
    setEmail(suggested);
    setEmailSuggestion(std::nullopt);
    // Taken from m_email after it was replaced, so that submitEmail() finds the same address and
    // does not question the suggestion in turn.
    m_suggestionAnsweredFor = EmailRule::normalized(m_email);
    submitEmail();
}

void AccountEmailModel::declineSuggestion()
{
    setEmailSuggestion(std::nullopt);
    // Here m_email is still what the user typed, so that address is the one let through.
    m_suggestionAnsweredFor = EmailRule::normalized(m_email);
    submitEmail();
}

void AccountEmailModel::resendCode()
{
    // Each repeats the request that mailed the code now awaited; "code resent" shows only once the
    // service has mailed it again.
    switch (m_step.kind) {
    case StepKind::code:
        // The address was already accepted for the code now awaited; marking it as answered keeps
        // a resend from stopping at a suggestion without mailing anything.
        m_suggestionAnsweredFor = EmailRule::normalized(m_email);
        submitEmail(Sending::again);
        return;
    case StepKind::proveCode:
        // A ticket means the awaited code went to the account's own address, even if the user had
        // typed one in an earlier attempt. With no ticket and m_fellBack set, it went to the typed
        // address.
        if (m_proofTicket || !m_fellBack)
            sendAccountCode(Sending::again);
        else
            submitCurrentEmail(Sending::again);
        return;
    default:
        return;
    }
}

void AccountEmailModel::submitCode()
{
    if (!canSubmitCode() || m_step.kind != StepKind::code)
        return;
    setNotice(std::nullopt);
    withCredentials([this](const std::pair<QString, QString>& credentials) {
        request<Response<bool>>(m_service->confirmChange(codeDigits(), credentials.first, credentials.second),
                                [this](Response<bool> result) {
                                    // A failure keeps the step unless showRefusal() moves it, so
                                    // after a wrong code the user can enter another one right
                                    // here.
                                    if (!result.isSuccess()) {
                                        show(result);
                                        return;
                                    }
                                    // Updates the locally stored status at once, and record()
                                    // announces it if it changed.
                                    AccountEmailStatus::record(QStringLiteral("confirmed"));
                                    m_passwordTicket.reset();
                                    setStep(Step::of(StepKind::done));
                                });
    });
}

// --- Failures -------------------------------------------------------------------------------------

void AccountEmailModel::showRefusal(const APIRefusal& refusal)
{
    switch (refusal.kind()) {
    case APIRefusal::Kind::userExists: setNotice(Notice::of(Kind::emailInUse)); return;
    case APIRefusal::Kind::disposableEmail: setNotice(Notice::of(Kind::disposableEmail)); return;
    case APIRefusal::Kind::rateLimited: setNotice(Notice::of(Kind::rateLimited)); return;
    case APIRefusal::Kind::wrongCode: setNotice(Notice::of(Kind::wrongCode)); return;
    case APIRefusal::Kind::restoreExpired:
        // While a proof code is awaited, it is the proof that expired and must start over.
        // Otherwise the flow goes back to the new address, with the password ticket kept for the
        // next request.
        if (m_step.kind == StepKind::proveCode)
            restartProof();
        else
            setStep(Step::of(StepKind::enterEmail));
        setNotice(Notice::of(Kind::restoreExpired));
        return;
    case APIRefusal::Kind::proveAddress:
        // The service wants a proof, so a ticket still held is dropped and the flow turns back to
        // proving. This also brings a sheet that was opened without proof to the confirm step.
        m_passwordTicket.reset();
        setCode(QString());
        restartProof();
        setNotice(Notice::of(Kind::proveAddress));
        return;
    default: setNotice(Notice::described(refusal.description)); return;
    }
}
