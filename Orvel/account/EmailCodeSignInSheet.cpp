#include "EmailCodeSignInSheet.h"

#include "resources/L10n.h"

#include <accounts/AccountRestoreModel.h>

using StepKind = AccountRestoreModel::StepKind;

EmailCodeSignInSheet::EmailCodeSignInSheet(MacTheme& theme, AccountRestoreModel& model, std::function<void()> close,
                                           ui::AlertPresenter& alerts, QWidget* parent)
    : AccountStepSheet(theme, std::move(close), &alerts, parent), m_model(&model)
{
    followFlow(model);
    connect(&model, &AccountRestoreModel::emailChanged, this, &EmailCodeSignInSheet::refresh);
    rebuild();
}

void EmailCodeSignInSheet::buildStep()
{
    if (!m_model)
        return;
    const QPointer<AccountRestoreModel> model = m_model;
    const StepKind step = model->stepKind();
    setBack(step == StepKind::twoFactor ? std::function<void()>([model] { if (model) model->cancelTwoFactor(); })
                                        : std::function<void()>());
    switch (step) {
    case StepKind::emailSignIn: {
        const auto submit = [model] { if (model) model->submitSignInEmail(); };
        addTitle(QStringLiteral("restore_emailSignIn_title"));
        addParagraph(L10n(QStringLiteral("restore_emailSignIn_body")));
        addField(QStringLiteral("restore_email_placeholder"), MacSheetField::Options::plain(ui::MacFieldKind::email),
                 [model] { return model ? model->email() : QString(); },
                 [model](const QString& text) { if (model) model->setEmail(text); }, submit);
        addPrimary(QStringLiteral("restore_addEmail_submit"), submit);
        return;
    }
    case StepKind::code: {
        const auto submit = [model] { if (model) model->submitCode(); };
        addTitle(QStringLiteral("restore_code_title"));
        const QString body = model->signsInByEmail() ? QStringLiteral("restore_code_body_ifAccount")
                                                     : QStringLiteral("restore_code_body");
        addParagraph(L10n(body, l10n::localizable, {model->maskedEmail()}));
        addField(QStringLiteral("restore_code_placeholder"), MacSheetField::Options::digitCode(),
                 [model] { return model ? model->code() : QString(); },
                 [model](const QString& text) { if (model) model->setCode(text); }, submit);
        addPrimary(QStringLiteral("restore_code_submit"), submit, true,
                   [model] { return model && model->canSubmitCode(); });
        addSecondary(QStringLiteral("restore_code_resend"), [model] { if (model) model->resendCode(); });
        return;
    }
    case StepKind::twoFactor:
        addTwoFactor(model->twoFactor());
        return;
    case StepKind::start:
    case StepKind::setPassword:
        // Not offered from the sign-in page: the notice line alone.
        return;
    }
}
