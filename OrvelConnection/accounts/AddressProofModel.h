#pragma once

#include "accounts/AccountEmail.h"
#include "accounts/AccountFlow.h"

#include <QString>

#include <functional>
#include <memory>

// Proves control of one given address by a mailed code, apart from the change of address: mails
// the code, checks what the user types (answering a second factor when asked), and hands the
// proven account to `proved`. No steps: its phases are isWorking and twoFactor. Main thread.
class AddressProofModel : public AccountFlow {
    Q_OBJECT
    Q_PROPERTY(QString email READ email CONSTANT)

public:
    using Proved = std::function<void(const SignedInAccount& account)>;

    // The address is used exactly as given, not normalized.
    AddressProofModel(QString email, std::shared_ptr<AccountEmailService> service, Proved proved,
                      QObject* parent = nullptr);

    QString email() const { return m_email; }

    // Mails a code; `resent` says it is a repeated request, announced once the service sent it.
    void sendCode(bool resent);
    void submitCode();
    void cancelTwoFactor();

private:
    void showRefusal(const APIRefusal& refusal) override;
    void judge(const Response<SignedInAccount>& result);

    const QString m_email;
    std::shared_ptr<AccountEmailService> m_service;
    Proved m_proved;
};
