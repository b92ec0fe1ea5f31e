/*
 * Shows the form for entering a two-factor code and ties it to a TwoFactorPromptModel. Typed text
 * goes into the model, and Return in the field and the button share one submit handler. The
 * model's change signals come back through refresh(), which sets the button, the enabled state,
 * the notice and the focus from the model's current state.
 */
#include "MacTwoFactorView.h"

#include "SheetParts.h"
#include "resources/L10n.h"

#include <accounts/TwoFactorPromptModel.h>

#include <QVBoxLayout>

MacTwoFactorView::MacTwoFactorView(MacTheme& theme, TwoFactorPromptModel& model, QWidget* parent)
    : QWidget(parent), m_model(&model)
{
    const auto submit = [this] {
        if (m_model)
            m_model->submit();
    };
    m_field = new MacSheetField(QStringLiteral("twofa_placeholder"), MacSheetField::Options::code(), submit);
    m_submit = new SheetPrimaryButton(theme, QStringLiteral("twofa_submit"), submit);
    m_notice = new SheetNotice(theme);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(16);
    layout->addWidget(new SheetTitle(theme, L10n(QStringLiteral("twofa_title"))));
    layout->addWidget(new SheetParagraph(theme, L10n(QStringLiteral("twofa_body"))));
    layout->addWidget(m_field, 0, Qt::AlignHCenter);
    layout->addWidget(new SheetParagraph(theme, L10n(QStringLiteral("twofa_backupHint")), false, true));
    // The button's own top padding, on top of the stack's spacing.
    auto* padded = new QWidget;
    auto* padding = new QVBoxLayout(padded);
    padding->setContentsMargins(0, SheetPrimaryButton::kTopPadding, 0, 0);
    padding->addWidget(m_submit, 0, Qt::AlignHCenter);
    layout->addWidget(padded);
    layout->addWidget(m_notice);

    QLineEdit* field = m_field->field();
    // textEdited reports only the user's edits, so the setText calls below do not write back to
    // the model.
    connect(field, &QLineEdit::textEdited, &model, [this](const QString& text) {
        if (m_model)
            m_model->setCode(text);
    });
    // The comparison skips the echo of the user's own typing; setting the same text again would
    // move the cursor to the end.
    connect(&model, &TwoFactorPromptModel::codeChanged, this, [this, field] {
        if (m_model && field->text() != m_model->code())
            field->setText(m_model->code());
    });
    connect(&model, &TwoFactorPromptModel::isWorkingChanged, this, &MacTwoFactorView::refresh);
    connect(&model, &TwoFactorPromptModel::canSubmitChanged, this, &MacTwoFactorView::refresh);
    connect(&model, &TwoFactorPromptModel::noticeChanged, this, &MacTwoFactorView::refresh);
    // The signals report only later changes, so the model's present state is copied in once here.
    field->setText(model.code());
    refresh();
}

void MacTwoFactorView::refresh()
{
    if (!m_model)
        return;
    const bool working = m_model->isWorking();
    m_submit->setWorking(working);
    m_submit->setEnabled(m_model->canSubmit() || working);
    // Disabling the view also blocks the field and the button, whatever the button's own flag
    // says.
    setEnabled(!working);
    // A closed notice passes its ready text as the second argument; other kinds pass a key.
    const auto& notice = m_model->notice();
    if (!notice)
        m_notice->setNotice(std::nullopt);
    else if (notice->kind == TwoFactorPromptModel::Notice::Kind::closed)
        m_notice->setNotice(std::nullopt, notice->text);
    else
        m_notice->setNotice(notice->key());
    // Disabling dropped the focus: the code field takes it back for the next try.
    if (!working && isVisible())
        m_field->setFocus(Qt::OtherFocusReason);
}

// The refresh() in the constructor runs before the view is visible and so skips the focus; it is
// given here.
void MacTwoFactorView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    m_field->setFocus(Qt::OtherFocusReason);
}
