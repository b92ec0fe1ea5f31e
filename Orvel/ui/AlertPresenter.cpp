#include "AlertPresenter.h"

#include "shell/L10n.h"

#include <QAbstractButton>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>

namespace ui {

QList<AlertButton> Alert::shownButtons() const
{
    if (!buttons.isEmpty())
        return buttons;
    return {AlertButton {L10n(QStringLiteral("OK")), AlertButton::Role::defaultAction, {}}};
}

void DialogAlertPresenter::present(QWidget* window, const Alert& alert)
{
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
