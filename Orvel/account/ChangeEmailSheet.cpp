#include "ChangeEmailSheet.h"

#include "resources/L10n.h"

#include <accounts/AccountEmailModel.h>

using StepKind = AccountEmailModel::StepKind;

ChangeEmailSheet::ChangeEmailSheet(MacTheme& theme, AccountEmailModel& model, bool needsWorkingEmail,
                                   std::function<void()> close, ui::AlertPresenter* alerts, QWidget* parent)
    : AccountStepSheet(theme, close, alerts, parent), m_model(&model), m_needsWorkingEmail(needsWorkingEmail),
      m_close(std::move(close))
{
    followFlow(model);
    for (auto changed : {&AccountEmailModel::emailChanged, &AccountEmailModel::currentEmailChanged})
        connect(&model, changed, this, &ChangeEmailSheet::refresh);
    rebuild();
}

void ChangeEmailSheet::addCodeBlock(std::function<void()> submit)
{
    const QPointer<AccountEmailModel> model = m_model;
    addField(QStringLiteral("restore_code_placeholder"), MacSheetField::Options::digitCode(),
             [model] { return model ? model->code() : QString(); },
             [model](const QString& text) { if (model) model->setCode(text); }, submit);
    addPrimary(QStringLiteral("email_change_confirm"), submit, true, [model] { return model && model->canSubmitCode(); });
    addSecondary(QStringLiteral("restore_code_resend"), [model] { if (model) model->resendCode(); });
}

void ChangeEmailSheet::setNeedsWorkingEmail(bool needs)
{
    if (std::exchange(m_needsWorkingEmail, needs) != needs)
        rebuild();
}

void ChangeEmailSheet::buildStep()
{
    if (!m_model)
        return;
    const QPointer<AccountEmailModel> model = m_model;
    const StepKind step = model->stepKind();
    setBack(step == StepKind::twoFactor ? std::function<void()>([model] { if (model) model->cancelTwoFactor(); })
                                        : std::function<void()>());
    const auto emailField = [this](std::function<QString()> value, std::function<void(const QString&)> edited,
                                          std::function<void()> submit) {
        addField(QStringLiteral("restore_email_placeholder"), MacSheetField::Options::plain(ui::MacFieldKind::email),
                 std::move(value), std::move(edited), submit);
        addPrimary(QStringLiteral("email_change_submit"), submit);
    };
    switch (step) {
    case StepKind::confirm:
        addTitle(QStringLiteral("email_change_prove_title"));
        addParagraph(L10n(QStringLiteral("email_change_confirm_body")));
        addPrimary(QStringLiteral("email_change_submit"), [model] { if (model) model->sendAccountCode(); });
        return;
    case StepKind::proveEmail:
        addTitle(QStringLiteral("email_change_prove_title"));
        addParagraph(L10n(QStringLiteral("email_change_prove_body")));
        emailField([model] { return model ? model->currentEmail() : QString(); },
                   [model](const QString& text) { if (model) model->setCurrentEmail(text); },
                   [model] { if (model) model->submitCurrentEmail(); });
        return;
    case StepKind::proveCode: {
        addTitle(QStringLiteral("restore_code_title"));
        const QString masked = model->maskedEmail();
        // Where the code went: the account's address on file, or the one the user typed.
        if (masked.isEmpty())
            addParagraph(L10n(QStringLiteral("email_change_code_body_account")));
        else if (!model->currentEmail().isEmpty())
            addParagraph(L10n(QStringLiteral("restore_code_body_ifAccount"), l10n::localizable, {masked}));
        else
            addParagraph(L10n(QStringLiteral("restore_code_body"), l10n::localizable, {masked}));
        addCodeBlock([model] { if (model) model->submitProofCode(); });
        return;
    }
    case StepKind::enterEmail:
        addTitle(m_needsWorkingEmail ? QStringLiteral("email_change_working_title") : QStringLiteral("email_change_title"));
        addParagraph(L10n(m_needsWorkingEmail ? QStringLiteral("email_change_working_body")
                                              : QStringLiteral("email_change_body")));
        emailField([model] { return model ? model->email() : QString(); },
                   [model](const QString& text) { if (model) model->setEmail(text); },
                   [model] { if (model) model->submitEmail(); });
        return;
    case StepKind::code:
        addTitle(QStringLiteral("restore_code_title"));
        addParagraph(L10n(QStringLiteral("restore_code_body"), l10n::localizable, {model->maskedEmail()}));
        addCodeBlock([model] { if (model) model->submitCode(); });
        return;
    case StepKind::done:
        addTitle(QStringLiteral("email_change_done_title"));
        addParagraph(L10n(QStringLiteral("email_change_done_body")));
        addPrimary(QStringLiteral("email_change_done_close"), m_close, false);
        return;
    case StepKind::twoFactor:
        addTwoFactor(model->twoFactor());
        return;
    }
}
