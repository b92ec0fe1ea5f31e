/*
 * Shows the updater's state as a title, a message, a progress bar and up to two buttons. The
 * widgets are built once; after that each stateChanged signal runs refresh(), which derives
 * everything from the updater, so the dialog keeps no state of its own. Clicks go the other way,
 * into the updater, and their result returns as the next signal. refresh() hides the window on
 * idle but nothing here shows it, so that is left to the owner.
 */
#include "UpdatePromptDialog.h"

#include "DirectUpdater.h"

#include "api/MainBundle.h"
#include "ui/Accessibility.h"
#include "ui/Stacks.h"
#include "ui/Text.h"

#include <QProgressBar>
#include <QPushButton>

UpdatePromptDialog::UpdatePromptDialog(DirectUpdater& updater, QWidget* parent)
    : QWidget(parent, Qt::Dialog)
    , m_updater(updater)
{
    setWindowTitle(tr("Software Update"));
    QFont titleFont = font();
    titleFont.setBold(true);
    m_title = ui::plainLabel(QString(), titleFont);
    m_message = ui::plainLabel(QString());
    m_message->setWordWrap(true);
    m_progress = new QProgressBar;
    m_primary = new QPushButton;
    m_primary->setDefault(true);
    m_secondary = new QPushButton;
    ui::accessibility(m_title, {{}, {}, QStringLiteral("update.title")});
    ui::accessibility(m_message, {{}, {}, QStringLiteral("update.message")});
    ui::accessibility(m_progress, {tr("Download progress"), {}, QStringLiteral("update.progress")});
    ui::accessibility(m_primary, {{}, {}, QStringLiteral("update.primary")});
    ui::accessibility(m_secondary, {{}, {}, QStringLiteral("update.secondary")});
    ui::expand(m_message, Qt::Horizontal);
    ui::expand(m_progress, Qt::Horizontal);

    auto* layout = ui::vstack({m_title, m_message, m_progress,
                               ui::hstack({ui::StackItem::spacer(), m_secondary, m_primary})},
                              12, Qt::AlignLeft);
    ui::pad(layout, 20);
    setLayout(layout);
    setMinimumWidth(420);

    connect(m_primary, &QPushButton::clicked, this, &UpdatePromptDialog::primary);
    // Goes straight to dismiss(), as the second button reads Later or Cancel and both mean the
    // same to the updater.
    connect(m_secondary, &QPushButton::clicked, &m_updater, &DirectUpdater::dismiss);
    connect(&m_updater, &DirectUpdater::stateChanged, this, &UpdatePromptDialog::refresh);
    // Byte counts can exceed the bar's int range, so they are scaled to thousandths: 25,000,000 of
    // 80,000,000 gives 312. Without a known total the range becomes 0 to 0, which Qt draws as a
    // busy bar.
    connect(&m_updater, &DirectUpdater::downloadProgress, this, [this](qint64 received, qint64 total) {
        m_progress->setRange(0, total > 0 ? 1000 : 0);
        if (total > 0)
            m_progress->setValue(int(received * 1000 / total));
    });
    // The updater may already hold an offer or a failure, for which no further signal would come.
    refresh();
}

void UpdatePromptDialog::primary()
{
    switch (m_updater.state()) {
    case DirectUpdater::State::available:
        // The returned task is dropped on purpose: a QCoro task starts at once and runs on without
        // its handle, and the outcome arrives through stateChanged.
        m_updater.acceptUpdate();
        break;
    case DirectUpdater::State::readyToInstall:
        m_updater.installUpdate();
        break;
    // Reached from the states whose button says OK, where closing the prompt is all that is left
    // to do.
    default:
        m_updater.dismiss();
        break;
    }
}

void UpdatePromptDialog::refresh()
{
    using State = DirectUpdater::State;
    const State state = m_updater.state();
    const QString offered = m_updater.offeredUpdate() ? m_updater.offeredUpdate()->displayVersion : QString();
    const QString running = MainBundle::info().shortVersion.value_or(QString());
    // Depends on the app file as it is now, so the wording follows the same test that
    // acceptUpdate() makes on the click.
    const bool byPage = m_updater.installMode() == DirectUpdater::InstallMode::openDownloadPage;

    QString title;
    QString message;
    // The default serves the closing states: upToDate, installed, checkFailed and failed.
    QString primaryText = tr("OK");
    QString secondaryText;
    switch (state) {
    case State::idle:
        // Returns before the labels are touched, so the window does not flash empty texts while
        // closing.
        hide();
        return;
    case State::checking:
        title = tr("Checking for updates…");
        // An empty text hides a button further down. Both are hidden during a check, which
        // dismiss() would ignore anyway.
        primaryText = QString();
        break;
    case State::upToDate:
        title = tr("You're up to date");
        message = tr("Orvel %1 is the newest version.").arg(running);
        break;
    case State::available:
        title = tr("A new version of Orvel is available");
        message = byPage ? tr("Orvel %1 is available; you have %2. Download it from the Orvel website.").arg(offered, running)
                         : tr("Orvel %1 is available; you have %2.").arg(offered, running);
        primaryText = byPage ? tr("Open Download Page") : tr("Download Update");
        secondaryText = tr("Later");
        break;
    case State::downloading:
        title = tr("Downloading Orvel %1…").arg(offered);
        primaryText = QString();
        secondaryText = tr("Cancel");
        break;
    case State::readyToInstall:
        title = tr("Orvel %1 is ready to install").arg(offered);
        message = tr("The update was downloaded and its signature checked.");
        primaryText = tr("Install Update");
        secondaryText = tr("Later");
        break;
    case State::installed:
        title = tr("Orvel %1 is installed").arg(offered);
        message = tr("The new version starts the next time you open Orvel.");
        break;
    case State::checkFailed:
        title = tr("Orvel could not check for updates");
        message = m_updater.failure();
        break;
    case State::failed:
        title = tr("The update did not complete");
        message = m_updater.failure();
        break;
    }
    ui::setPlainText(m_title, title);
    ui::setPlainText(m_message, message);
    m_message->setVisible(!message.isEmpty());
    m_progress->setVisible(state == State::downloading || state == State::checking);
    // Runs on state changes only, so progress reports within one download do not reset the bar,
    // while a new download does not start with the last one's value.
    if (state == State::checking || state == State::downloading)
        m_progress->setRange(0, 0); // busy until the first progress report
    m_primary->setText(primaryText);
    m_primary->setVisible(!primaryText.isEmpty());
    m_secondary->setText(secondaryText);
    m_secondary->setVisible(!secondaryText.isEmpty());
}
