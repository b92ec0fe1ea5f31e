#pragma once

#include "AccountStepSheet.h"

#include <QPointer>

class AccountEmailModel;

// The sheet through which the user changes the account's e-mail address (or adds a working one),
// over the flow's model: proof of the current address by a mailed code, the new address, its
// confirmation code, a second factor when the service asks, and the did-you-mean question.
class ChangeEmailSheet : public AccountStepSheet {
    Q_OBJECT
public:
    ChangeEmailSheet(MacTheme& theme, AccountEmailModel& model, bool needsWorkingEmail, std::function<void()> close,
                     ui::AlertPresenter* alerts = nullptr, QWidget* parent = nullptr);

    // The stored e-mail status changed while the sheet is open: its wording follows.
    void setNeedsWorkingEmail(bool needs);

private:
    void buildStep() override;
    // The code field, its confirm button and the resend button of the two code steps.
    void addCodeBlock(std::function<void()> submit);

    QPointer<AccountEmailModel> m_model;
    bool m_needsWorkingEmail;
    std::function<void()> m_close;
};
