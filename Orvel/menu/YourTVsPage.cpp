/*
 * Mirrors a YourTVsModel as a menu page. The constructor connects the model's change signals to
 * showState, showNotice and askToConfirm, and each of these reads the model afresh instead of
 * taking a value from the signal. User input goes the other way: a show of the page or a press on
 * the try-again row calls load, and a press on a sign-out button calls askSignOut, with the
 * question put up when confirmingChanged arrives. The card and the notice label stay for the life
 * of the page, while the card's content is built anew at each state change.
 */
#include "menu/YourTVsPage.h"

#include "MacTheme.h"
#include "account/FootLinkStyle.h"
#include "resources/L10n.h"
#include "ui/AlertPresenter.h"
#include "ui/Environment.h"
#include "ui/MenuCard.h"
#include "ui/MenuGlyph.h"
#include "ui/MenuRow.h"
#include "ui/MenuRowButton.h"
#include "ui/SnapshotScroll.h"
#include "ui/Spinner.h"
#include "ui/StyledButton.h"
#include "ui/Text.h"

#include "devices/YourTVs.h"

#include <Fonts.h>

#include <QHBoxLayout>
#include <QShowEvent>
#include <QLabel>
#include <QVBoxLayout>

namespace {

QString text(const char* key, const QStringList& args = {})
{
    return L10n(QString::fromLatin1(key), l10n::localizable, args);
}

// The platform's name, and the day the television was last seen when known.
QString subtitle(const TVDevice& device)
{
    if (!device.lastSeen)
        return device.platformName();
    const QLocale locale = l10n::locale();
    // The local day is taken, not the stored one: 23:30 UTC is already 01:30 of the next day at
    // UTC+2.
    const QString day = locale.toString(device.lastSeen->toLocalTime().date(), l10n::mediumDateFormat(locale));
    return device.platformName() + QLatin1Char('\n') + text("tvs_lastSeen", {day});
}

} // namespace

YourTVsPage::YourTVsPage(MacTheme& theme, YourTVsModel* model, ui::AlertPresenter& alerts, std::function<void()> onBack,
                         QWidget* parent)
    : MenuSubPage(theme, std::move(onBack), parent), m_theme(theme), m_model(model), m_alerts(alerts)
{
    setObjectName(QStringLiteral("menu.yourTVsPage"));
    // As a child of the page the model is deleted with it. m_model is a QPointer, so it reads null
    // once the model is gone.
    model->setParent(this);
    m_card = new ui::MenuCard(theme, text("tvs_row"), 0);
    m_card->setObjectName(QStringLiteral("menu.tvs.card"));
    column()->addWidget(m_card);
    m_notice = ui::plainLabel({}, design::Font::system(11));
    m_notice->setObjectName(QStringLiteral("menu.tvs.notice"));
    m_notice->setWordWrap(true);
    m_notice->setContentsMargins(16, 0, 16, 0);
    QPalette palette = m_notice->palette();
    palette.setColor(QPalette::WindowText, MacTheme::red());
    m_notice->setPalette(palette);
    column()->addWidget(m_notice);

    connect(model, &YourTVsModel::stateChanged, this, &YourTVsPage::showState);
    connect(model, &YourTVsModel::noticeChanged, this, &YourTVsPage::showNotice);
    connect(model, &YourTVsModel::confirmingChanged, this, &YourTVsPage::askToConfirm);
    // Disabling a widget disables its children too, so one call on the scrolled widget covers
    // whatever it holds, also content added while the work is still running.
    connect(model, &YourTVsModel::isWorkingChanged, this, [this] { scrollView()->widget()->setEnabled(!m_model->isWorking()); });
    // The signals tell only of later changes, so what the model holds already is drawn once by
    // hand.
    showState();
    showNotice();
}

void YourTVsPage::showEvent(QShowEvent* event)
{
    MenuSubPage::showEvent(event);
    // A spontaneous show comes from the window system, as when a minimised window is restored, and
    // starts no new load.
    if (!event->spontaneous() && !ui::Environment::isSnapshotting(this))
        m_model->load();
}

void YourTVsPage::showState()
{
    delete m_cardContent;
    // Adding a widget to the layout makes content its parent, so deleting content takes the rows,
    // dividers and buttons with it.
    auto* content = new QWidget;
    auto* rows = new QVBoxLayout(content);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(0);
    const YourTVsModel::State& state = m_model->state();
    switch (state.kind) {
    case YourTVsModel::StateKind::loading: {
        auto* spinner = new ui::Spinner(ui::menuSecondaryText(m_theme.isDark()), 16);
        spinner->setObjectName(QStringLiteral("menu.tvs.loading"));
        // The callback leaves the scheme it is given unused and asks the theme, so the tint comes
        // from the same expression as at construction.
        m_theme.follow(spinner, [this, spinner](design::OrvelColorScheme) { spinner->setTint(ui::menuSecondaryText(m_theme.isDark())); });
        content->setMinimumHeight(kMinimumStateHeight);
        rows->addWidget(spinner, 0, Qt::AlignCenter);
        break;
    }
    case YourTVsModel::StateKind::failed: {
        auto* row = new ui::MenuRow(m_theme, QStringLiteral("arrow.clockwise"), {}, text("restore_tryAgain"), {}, std::nullopt, nullptr);
        auto* button = new ui::MenuRowButton(m_theme, row);
        button->setObjectName(QStringLiteral("menu.tvs.tryAgain"));
        connect(button, &QAbstractButton::clicked, m_model, &YourTVsModel::load);
        rows->addWidget(button);
        break;
    }
    case YourTVsModel::StateKind::list:
        if (state.devices.isEmpty()) {
            QLabel* empty = ui::menuLabel(m_theme, text("tvs_empty"), design::Font::system(14), ui::MenuTextRole::secondary);
            empty->setObjectName(QStringLiteral("menu.tvs.empty"));
            empty->setWordWrap(true);
            empty->setContentsMargins(16, 0, 16, 0);
            content->setMinimumHeight(kMinimumStateHeight);
            rows->addWidget(empty, 1, Qt::AlignLeft | Qt::AlignVCenter);
        }
        for (const TVDevice& device : state.devices) {
            // A divider goes before each row but the first: three televisions give row, divider,
            // row, divider, row.
            if (rows->count() > 0)
                rows->addWidget(new ui::MenuDivider(m_theme, ui::MenuDivider::kRowInset));
            // Plain red text that signs this television out.
            auto* signOut = new ui::StyledButton(m_theme);
            signOut->setButtonStyle(FootLinkStyle(MacTheme::red()));
            signOut->setText(text("accountSignOut"));
            signOut->setFont(design::Font::system(13, QFont::DemiBold));
            // The visible text is the same on every row, so the spoken name adds the television's
            // own.
            signOut->setAccessibleName(text("accountSignOut") + QStringLiteral(" ") + device.name);
            signOut->setObjectName(QStringLiteral("menu.tvs.signOut.") + device.id);
            // The device is captured by value. The loop's reference points into the model's list,
            // which can change before the button is pressed.
            connect(signOut, &QAbstractButton::clicked, this, [this, device] { m_model->askSignOut(device); });
            // Only the exact platform word "tvos" gives "appletv"; any other value, unknown ones
            // included, falls back to "tv".
            auto* row = new ui::MenuRow(m_theme, device.platform == QLatin1String("tvos") ? QStringLiteral("appletv") : QStringLiteral("tv"),
                                        QStringLiteral("tv"), device.name, subtitle(device), std::nullopt, signOut);
            row->setObjectName(QStringLiteral("menu.tvs.row.") + device.id);
            rows->addWidget(row);
        }
        break;
    }
    m_card->addContent(content);
    m_cardContent = content;
}

void YourTVsPage::showNotice()
{
    const std::optional<YourTVsModel::Notice>& notice = m_model->notice();
    m_notice->setVisible(notice.has_value());
    if (!notice)
        return;
    const QString key = m_model->noticeKey();
    // A notice with a key is looked up in the app's strings; with an empty key the model's own
    // text is shown as it is.
    m_notice->setText(key.isEmpty() ? m_model->noticeText() : text(qPrintable(key)));
}

void YourTVsPage::askToConfirm()
{
    const std::optional<TVDevice>& device = m_model->confirming();
    // The signal also comes when confirming() is cleared, and then there is nothing to ask.
    // m_asking keeps a second question from going up over an open one.
    if (!device || m_asking)
        return;
    m_asking = true;
    // Whatever closes the question, the model hears cancel after the button's own action.
    QPointer<YourTVsModel> model = m_model;
    // The buttons' closures hold weak pointers instead of this, as the question may be answered
    // after the page and its model are gone.
    QPointer<YourTVsPage> page = this;
    // m_asking is reset before the model is told, so a new question raised from within
    // cancelSignOut() is not turned away.
    auto closed = [model, page] {
        if (page)
            page->m_asking = false;
        if (model)
            model->cancelSignOut();
    };
    ui::Alert alert;
    alert.title = text("tvs_signOut_title", {device->name});
    alert.message = text("tvs_signOut_body");
    alert.buttons = {{text("accountSignOut"), ui::AlertButton::Role::destructive, [model, closed] {
                          if (model)
                              model->confirmSignOut();
                          closed();
                      }},
                     {text("cancelAction"), ui::AlertButton::Role::cancel, closed}};
    m_alerts.present(window(), alert);
}
