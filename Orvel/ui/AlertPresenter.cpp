#include "AlertPresenter.h"

#include "resources/L10n.h"

#include <QAbstractButton>
#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

namespace ui {

QList<AlertButton> Alert::shownButtons() const
{
    if (!buttons.isEmpty())
        return buttons;
    return {AlertButton {L10n(QStringLiteral("OK")), AlertButton::Role::defaultAction, {}}};
}

namespace {

// An alert with a text field: the title, the message, the field and the buttons, in a small
// window-modal dialog. Every button closes it after its action.
void presentWithField(QWidget* window, const Alert& alert)
{
    auto* dialog = new QDialog(window);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(Qt::WindowModal);
    auto* column = new QVBoxLayout(dialog);
    auto* title = new QLabel(alert.title);
    title->setTextFormat(Qt::PlainText);
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
    column->addWidget(title);
    if (!alert.message.isEmpty()) {
        auto* message = new QLabel(alert.message);
        message->setTextFormat(Qt::PlainText);
        message->setWordWrap(true);
        column->addWidget(message);
    }
    auto* field = new QLineEdit(alert.field->text);
    field->setPlaceholderText(alert.field->placeholder);
    field->setAccessibleName(alert.field->label);
    if (alert.field->edited)
        QObject::connect(field, &QLineEdit::textEdited, field, alert.field->edited);
    column->addWidget(field);
    auto* buttons = new QDialogButtonBox;
    for (const AlertButton& button : alert.shownButtons()) {
        QDialogButtonBox::ButtonRole role = QDialogButtonBox::ActionRole;
        if (button.role == AlertButton::Role::cancel)
            role = QDialogButtonBox::RejectRole;
        else if (button.role == AlertButton::Role::defaultAction)
            role = QDialogButtonBox::AcceptRole;
        else if (button.role == AlertButton::Role::destructive)
            role = QDialogButtonBox::DestructiveRole;
        QPushButton* made = buttons->addButton(button.title, role);
        if (button.role == AlertButton::Role::defaultAction)
            made->setDefault(true);
        const std::function<void()> action = button.action;
        QObject::connect(made, &QPushButton::clicked, dialog, [dialog, action] {
            if (action)
                action();
            dialog->done(QDialog::Accepted); // rejected stays for Escape and closing
        });
    }
    column->addWidget(buttons);
    // Escape and closing the window count as the cancel button.
    std::function<void()> cancel;
    for (const AlertButton& button : alert.shownButtons()) {
        if (button.role == AlertButton::Role::cancel)
            cancel = button.action;
    }
    QObject::connect(dialog, &QDialog::rejected, dialog, [cancel] {
        if (cancel)
            cancel();
    });
    dialog->open();
    field->setFocus();
}

} // namespace

void DialogAlertPresenter::present(QWidget* window, const Alert& alert)
{
    if (alert.field) {
        presentWithField(window, alert);
        return;
    }
    auto* box = new QMessageBox(window);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::WindowModal);
    box->setTextFormat(Qt::PlainText);
    box->setText(alert.title);
    box->setInformativeText(alert.message);
    // The box guesses the message's format; a message may be the service's text, shown as sent.
    if (auto* message = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel")))
        message->setTextFormat(Qt::PlainText);
    box->setIcon(QMessageBox::NoIcon);
    const QList<AlertButton> buttons = alert.shownButtons();
    QList<QAbstractButton*> made;
    for (const AlertButton& button : buttons) {
        QMessageBox::ButtonRole role = QMessageBox::ActionRole;
        switch (button.role) {
        case AlertButton::Role::normal:
            role = QMessageBox::ActionRole;
            break;
        case AlertButton::Role::defaultAction:
            role = QMessageBox::AcceptRole;
            break;
        case AlertButton::Role::cancel:
            role = QMessageBox::RejectRole;
            break;
        case AlertButton::Role::destructive:
            role = QMessageBox::DestructiveRole;
            break;
        }
        QPushButton* pushButton = box->addButton(button.title, role);
        if (button.role == AlertButton::Role::defaultAction)
            box->setDefaultButton(pushButton);
        if (button.role == AlertButton::Role::cancel)
            box->setEscapeButton(pushButton);
        made.append(pushButton);
    }
    QObject::connect(box, &QMessageBox::buttonClicked, box, [made, buttons](QAbstractButton* clicked) {
        const qsizetype index = made.indexOf(clicked);
        if (index >= 0 && buttons[index].action)
            buttons[index].action();
    });
    box->open();
}

} // namespace ui
