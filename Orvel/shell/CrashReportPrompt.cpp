/*
 * Creates the offer, drops it when there is nothing to ask, and otherwise shows a message box
 * whose answer leads to a send or a discard. The offer belongs to the application and not to the
 * box, which deletes itself on closing, so a send can go on after the box has gone.
 */
#include "shell/CrashReportPrompt.h"

#include "crash/CrashReportOffer.h"
#include "resources/L10n.h"

#include <session/AnalyticsEnvironment.h>

#include <QCoreApplication>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>

namespace {

QCoro::Task<> sendThenDrop(CrashReportOffer* offer)
{
    // The application may destroy the offer while the send is suspended, so it is looked at again
    // before it is touched.
    const QPointer<CrashReportOffer> guard(offer);
    co_await offer->send();
    if (guard)
        guard->deleteLater();
}

} // namespace

void CrashReportPrompt::offerIfAny(QWidget* parent)
{
    auto* offer = new CrashReportOffer(analytics::AnalyticsEnvironment::sendsEvents(), QCoreApplication::instance());
    if (!offer->isOffered()) {
        offer->deleteLater();
        return;
    }
    // Opened without a nested event loop: the start goes on while the offer waits for an answer.
    auto* box = new QMessageBox(parent);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setIcon(QMessageBox::Information);
    box->setTextFormat(Qt::PlainText);
    box->setText(L10n(QStringLiteral("crashReportTitle")));
    box->setInformativeText(L10n(QStringLiteral("crashReportMessage")));
    box->setDetailedText(offer->preview());
    QPushButton* send = box->addButton(L10n(QStringLiteral("crashReportSend")), QMessageBox::AcceptRole);
    box->addButton(L10n(QStringLiteral("crashReportDiscard")), QMessageBox::RejectRole);
    box->setDefaultButton(send);
    QObject::connect(box, &QMessageBox::finished, offer, [box, send, offer] {
        // Closing the box in another way than by the send button counts as a discard.
        if (box->clickedButton() == send) {
            sendThenDrop(offer);
            return;
        }
        offer->discard();
        offer->deleteLater();
    });
    box->open();
}
