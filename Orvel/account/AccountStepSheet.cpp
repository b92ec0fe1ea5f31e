#include "AccountStepSheet.h"

#include "MacTwoFactorView.h"
#include "resources/L10n.h"
#include "ui/AlertPresenter.h"
#include "ui/Keys.h"

#include <QShortcut>

#include <QTimer>
#include <QVBoxLayout>

AccountStepSheet::AccountStepSheet(MacTheme& theme, std::function<void()> close, ui::AlertPresenter* alerts,
                                   QWidget* parent)
    : MacAccountSheet(theme, {}, std::move(close), parent), m_sheetTheme(theme), m_alerts(alerts)
{
    if (!m_alerts) {
        m_dialogs = std::make_unique<ui::DialogAlertPresenter>();
        m_alerts = m_dialogs.get();
    }
    for (const auto key : {Qt::Key_Return, Qt::Key_Enter})
        m_returnKeys << ui::bindKey(this, QKeySequence(key), [this] { pressDefault(); });
}

AccountStepSheet::~AccountStepSheet() = default;

void AccountStepSheet::rebuild()
{
    clearParts();
    m_fields.clear();
    m_buttons.clear();
    m_stepField = nullptr;
    buildStep();
    // A field takes Return itself; a shortcut would swallow it.
    for (QShortcut* key : std::as_const(m_returnKeys))
        key->setEnabled(!m_stepField && !m_buttons.isEmpty());
    m_notice = new SheetNotice(m_sheetTheme);
    addPart(m_notice);
    m_notice->setNotice(m_noticeKey, m_noticeText, m_noticeGood);
    refresh();
    if (isVisible())
        focusStepField();
}

void AccountStepSheet::refresh()
{
    for (const BoundField& bound : std::as_const(m_fields)) {
        if (!bound.field)
            continue;
        QLineEdit* edit = bound.field->field();
        const QString value = bound.value();
        if (edit->text() != value)
            edit->setText(value);
    }
    for (const GatedButton& gated : std::as_const(m_buttons)) {
        if (!gated.button)
            continue;
        const bool working = gated.busy && m_working;
        gated.button->setWorking(working);
        // The busy button stays as it is (full strength, spinner) while the sheet is disabled.
        gated.button->setEnabled(working || !gated.enabledWhen || gated.enabledWhen());
    }
}

void AccountStepSheet::setWorking(bool working)
{
    if (m_working == working)
        return;
    m_working = working;
    // Everything goes quiet while a request runs, the close and back buttons and their keys too.
    setEnabled(!working);
    refresh();
    // Disabling took the focus away: the field has it back for the next try.
    if (!working && isVisible())
        focusStepField();
}

void AccountStepSheet::setNotice(const std::optional<QString>& key, const std::optional<QString>& serverText, bool isGood)
{
    m_noticeKey = key;
    m_noticeText = serverText;
    m_noticeGood = isGood;
    if (m_notice)
        m_notice->setNotice(key, serverText, isGood);
}

void AccountStepSheet::showFlowNotice(const AccountFlow& flow)
{
    const auto& notice = flow.notice();
    if (!notice)
        setNotice(std::nullopt, std::nullopt, false);
    else
        setNotice(notice->key(), notice->serverText(), notice->kind == AccountFlow::Notice::Kind::codeResent);
}

void AccountStepSheet::addTitle(const QString& key)
{
    addPart(new SheetTitle(m_sheetTheme, L10n(key)));
}

void AccountStepSheet::addParagraph(const QString& text)
{
    addPart(new SheetParagraph(m_sheetTheme, text));
}

MacSheetField* AccountStepSheet::addField(const QString& placeholder, MacSheetField::Options options,
                                          std::function<QString()> value, std::function<void(const QString&)> edited,
                                          std::function<void()> submit)
{
    auto* field = new MacSheetField(placeholder, std::move(options), std::move(submit));
    field->field()->setText(value());
    connect(field->field(), &QLineEdit::textEdited, this, [edited = std::move(edited)](const QString& text) { edited(text); });
    m_fields.append({field, std::move(value)});
    m_stepField = field;
    addPart(field);
    return field;
}

SheetPrimaryButton* AccountStepSheet::addPrimary(const QString& key, std::function<void()> action, bool busy,
                                                 std::function<bool()> enabledWhen)
{
    auto* button = new SheetPrimaryButton(m_sheetTheme, key, std::move(action));
    // The button's own padding above, besides the column's spacing.
    auto* padded = new QWidget;
    auto* padding = new QVBoxLayout(padded);
    padding->setContentsMargins(0, SheetPrimaryButton::kTopPadding, 0, 0);
    padding->addWidget(button, 0, Qt::AlignHCenter);
    addPart(padded);
    m_buttons.append({button, busy, std::move(enabledWhen)});
    return button;
}

SheetSecondaryButton* AccountStepSheet::addSecondary(const QString& key, std::function<void()> action)
{
    auto* button = new SheetSecondaryButton(m_sheetTheme, key, std::move(action));
    addPart(button);
    return button;
}

void AccountStepSheet::addTwoFactor(TwoFactorPromptModel* prompt)
{
    if (prompt)
        addPart(new MacTwoFactorView(m_sheetTheme, *prompt));
}

void AccountStepSheet::askSuggestion(const QString& suggestion, std::function<void()> accept,
                                     std::function<void()> decline)
{
    ui::Alert alert;
    alert.title = L10n(QStringLiteral("email_didYouMean"), l10n::localizable, {suggestion});
    alert.buttons = {ui::AlertButton {L10n(QStringLiteral("email_didYouMean_yes")), ui::AlertButton::Role::defaultAction,
                                      std::move(accept)},
                     ui::AlertButton {L10n(QStringLiteral("email_didYouMean_no")), ui::AlertButton::Role::normal,
                                      std::move(decline)}};
    m_alerts->present(window(), alert);
}

void AccountStepSheet::showEvent(QShowEvent* event)
{
    MacAccountSheet::showEvent(event);
    focusStepField();
}

void AccountStepSheet::pressDefault()
{
    if (m_buttons.isEmpty())
        return;
    SheetPrimaryButton* button = m_buttons.first().button;
    if (button && button->isEnabled() && !button->isWorking())
        button->click();
}

void AccountStepSheet::focusStepField()
{
    // Once the new parts are laid out and shown. A step without a field offers its main button.
    QTimer::singleShot(0, this, [this] {
        if (!isEnabled())
            return;
        if (m_stepField)
            m_stepField->setFocus(Qt::OtherFocusReason);
        else if (!m_buttons.isEmpty() && m_buttons.first().button)
            m_buttons.first().button->setFocus(Qt::OtherFocusReason);
    });
}
