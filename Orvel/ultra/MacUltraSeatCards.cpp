/*
 * Shows the user's own ports without any controls and offers to leave the server. The ports are
 * rebuilt from the model's page on every page signal, and showing the cards asks the model to
 * refresh. Leaving runs from the row through a confirmation into a coroutine, which puts the
 * outcome into the model's message and then calls didLeave on success. That path holds the model
 * and the callback but not the cards, so it can finish after they are deleted.
 */
#include "ultra/MacUltraSeatCards.h"

#include "ui/AlertPresenter.h"
#include "ui/MenuCard.h"
#include "ui/MenuRow.h"
#include "ui/MenuRowButton.h"
#include "ultra/UltraKitText.h"
#include "ultra/UltraModel.h"
#include "ultra/UltraText.h"
#include "ultra/UltraViewKit.h"

#include <QVBoxLayout>

#include <qcoro/qcorotask.h>

namespace {

QString t(const char* key)
{
    return UltraText::lookup(QString::fromLatin1(key));
}

// Parameters are taken by value because the coroutine outlives its caller's scope. The model must
// be alive on entry, as it is used before the first wait; afterwards it is checked again, and if
// it is gone neither the message is set nor didLeave run.
QCoro::Task<> leaving(QPointer<UltraModel> model, std::function<void()> didLeave)
{
    QCoro::Task<std::optional<QString>> call = model->leave();
    const std::optional<QString> failure = co_await std::move(call);
    if (!model)
        co_return;
    // Set on success as well, where the empty value clears an earlier message; the test below
    // depends on that.
    model->setMessage(failure);
    if (!model->message() && didLeave)
        didLeave();
}

} // namespace

MacUltraSeatCards::MacUltraSeatCards(MacTheme& theme, UltraModel& model, std::function<void()> didLeave,
                                     ui::AlertPresenter& alerts, QWidget* parent)
    : QWidget(parent), m_theme(theme), m_model(&model), m_didLeave(std::move(didLeave)), m_alerts(alerts)
{
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(14);
    auto* ports = new ui::MenuCard(theme, t("ultraYourPorts"), 0);
    ports->setObjectName(QStringLiteral("ultra.memberPorts"));
    auto* holder = new QWidget;
    // Only the content of this slot is replaced on a rebuild, so the note added under it keeps its
    // place in the card.
    m_portSlot = new QVBoxLayout(holder);
    m_portSlot->setContentsMargins(0, 0, 0, 0);
    m_portSlot->setSpacing(0);
    ports->addContent(holder);
    ports->addContent(new ultra::CardNote(theme, t("ultraAskOwnerPorts")));
    stack->addWidget(ports);

    auto* leaveCard = new ui::MenuCard(theme, {}, 0);
    auto* row = new ui::MenuRow(theme, QStringLiteral("rectangle.portrait.and.arrow.right"),
                                QStringLiteral("arrow.right.square"), t("ultraLeaveServer"), {}, std::nullopt, nullptr);
    m_leave = new ui::MenuRowButton(theme, row);
    m_leave->setObjectName(QStringLiteral("ultra.leave"));
    connect(m_leave, &QAbstractButton::clicked, this, &MacUltraSeatCards::confirmLeave);
    leaveCard->addContent(m_leave);
    stack->addWidget(leaveCard);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    connect(&model, &UltraModel::pageChanged, this, &MacUltraSeatCards::rebuildPorts);
    new ultra::UltraMessageAlert(model, this, alerts);
    // The signal reports later changes only, so the ports already known are shown by this first
    // call.
    rebuildPorts();
}

QList<QWidget*> MacUltraSeatCards::portRows() const
{
    return m_portRows;
}

void MacUltraSeatCards::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (m_model)
        m_model->refresh();
}

void MacUltraSeatCards::rebuildPorts()
{
    // The old body is hidden first since deleteLater takes effect only back in the event loop;
    // until then both bodies sit in the slot.
    if (m_portBody) {
        m_portBody->hide();
        m_portBody->deleteLater();
    }
    m_portRows.clear();
    m_portBody = new QWidget;
    auto* column = new QVBoxLayout(m_portBody);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    // Without a model or an entry for the user the list is empty, and the card is left with just
    // its note.
    const std::optional<UltraUser> you = m_model ? m_model->you() : std::nullopt;
    for (const UltraPort& port : you ? you->ports : QList<UltraPort>()) {
        auto* row = new ultra::UltraMacRow(m_theme, std::nullopt, UltraKitText::summaryLine(port),
                                           UltraKitText::blockedNote(port), std::nullopt, nullptr);
        column->addWidget(row);
        column->addWidget(ultra::divider(m_theme, 16));
        m_portRows.append(row);
    }
    m_portSlot->addWidget(m_portBody);
}

void MacUltraSeatCards::confirmLeave()
{
    if (!m_model)
        return;
    const std::optional<UltraMembership>& membership = m_model->membership();
    // Selects the alert's text; without a membership it counts as not limited and the plan wording
    // is shown.
    const bool limited = membership && membership->limited;
    QPointer<UltraModel> model = m_model;
    // Copied into a local so that the button's callback does not capture the cards, which may be
    // deleted while the alert is open.
    const std::function<void()> didLeave = m_didLeave;
    m_alerts.present(window(), ui::Alert {t("ultraLeaveTitle"), t(limited ? "ultraLeaveMessage" : "ultraLeaveMessagePlan"),
                                          {{t("ultraCancel"), ui::AlertButton::Role::cancel, {}},
                                           {t("ultraLeave"), ui::AlertButton::Role::destructive, [model, didLeave] {
                                                if (model)
                                                    leave(*model, didLeave);
                                            }}}});
}

void MacUltraSeatCards::leave(UltraModel& model, std::function<void()> didLeave)
{
    // The returned task is dropped on purpose: a QCoro task starts at once and keeps running
    // without its handle.
    leaving(QPointer<UltraModel>(&model), std::move(didLeave));
}
