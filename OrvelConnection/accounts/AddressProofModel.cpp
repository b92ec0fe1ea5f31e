/*
 * Proves one fixed address in two rounds: the service mails a code, then checks the digits the
 * user types. A reply that asks for a second factor opens a prompt instead of ending the flow, and
 * the prompt's last reply goes through the same judge() as a direct one. The caller hears of the
 * result through m_proved, and just for an account that carries a password ticket; other outcomes
 * end as a notice.
 */
#include "accounts/AddressProofModel.h"

using Kind = AddressProofModel::Notice::Kind;

AddressProofModel::AddressProofModel(QString email, std::shared_ptr<AccountEmailService> service, Proved proved,
                                     QObject* parent)
    : AccountFlow(parent)
    , m_email(std::move(email))
    , m_service(std::move(service))
    , m_proved(std::move(proved))
{
}

void AddressProofModel::sendCode(bool resent)
{
    if (isWorking())
        return;
    setNotice(std::nullopt);
    setWorking(true);
    // A first send that succeeds leaves no notice; the repeated one says so, because nothing else
    // on the sheet would change.
    request<Response<bool>>(m_service->requestProofCode(m_email), [this, resent](Response<bool> result) {
        if (!result.isSuccess())
            show(result);
        else if (resent)
            setNotice(Notice::of(Kind::codeResent));
    });
}

void AddressProofModel::submitCode()
{
    if (!canSubmitCode())
        return;
    setNotice(std::nullopt);
    setWorking(true);
    // Copies for the prompt's later request: it must repeat the digits that met the challenge,
    // whatever the code field holds by then.
    const std::shared_ptr<AccountEmailService> service = m_service;
    const QString digits = codeDigits();
    const QString address = m_email;
    request<Response<SignedInAccount>>(
        m_service->verifyProofWithEmail(digits, address),
        [this, service, digits, address](Response<SignedInAccount> result) {
            // The challenge comes as a refusal, so it is looked for before judge(), which would
            // show it as an error.
            const std::optional<TwoFactorChallenge> challenge = challengeOf(result);
            if (!challenge) {
                judge(result);
                return;
            }
            setNotice(std::nullopt);
            openTwoFactor<AddressProofModel, SignedInAccount>(
                *challenge,
                [service, digits, address](TwoFactorAnswer answer) {
                    return service->verifyProofWithEmail(digits, address, std::move(answer));
                },
                [](AddressProofModel& model, const Response<SignedInAccount>& last) { model.judge(last); },
                [](AddressProofModel& model) {
                    model.setCode(QString());
                    model.setNotice(Notice::of(Kind::restoreExpired));
                });
        });
}

void AddressProofModel::judge(const Response<SignedInAccount>& result)
{
    if (!result.isSuccess()) {
        show(result);
        return;
    }
    // A proof without a password ticket proves nothing the caller can use.
    if (!result.value().passwordTicket) {
        setNotice(Notice::of(Kind::unknown));
        return;
    }
    if (m_proved)
        m_proved(result.value());
}

void AddressProofModel::cancelTwoFactor()
{
    beginFlow();
    setTwoFactor(nullptr);
    setCode(QString());
}

void AddressProofModel::showRefusal(const APIRefusal& refusal)
{
    switch (refusal.kind()) {
    case APIRefusal::Kind::rateLimited: setNotice(Notice::of(Kind::rateLimited)); return;
    case APIRefusal::Kind::wrongCode: setNotice(Notice::of(Kind::wrongCode)); return;
    case APIRefusal::Kind::restoreExpired:
        // The digits go with an expired code, while a wrong code stays in the field to be
        // corrected.
        setCode(QString());
        setNotice(Notice::of(Kind::restoreExpired));
        return;
    default: setNotice(Notice::described(refusal.description)); return;
    }
}
