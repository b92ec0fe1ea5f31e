#pragma once

#include "AccountStepSheet.h"

#include <QPointer>

class AccountRestoreModel;

// The sheet in which a user signs in with a code mailed to the account's address, over the
// flow's model: the address, the code (with a resend), a second factor when the account has one.
// The model hands the accepted account to the page; close drops the model.
class EmailCodeSignInSheet : public AccountStepSheet {
    Q_OBJECT
public:
    EmailCodeSignInSheet(MacTheme& theme, AccountRestoreModel& model, std::function<void()> close,
                         ui::AlertPresenter& alerts, QWidget* parent = nullptr);

private:
    void buildStep() override;

    QPointer<AccountRestoreModel> m_model;
};
