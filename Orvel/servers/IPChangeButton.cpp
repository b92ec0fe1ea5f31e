/*
 * Takes the user through changing a dedicated entry's address. press asks for a quote, which leads
 * to a confirmation or a no-card notice; confirm places the order, and fail turns a refusal into
 * an alert, a page or the requested state. A running request, an ordered change and the account's
 * own changing state each make the control busy, and refresh must run after any of them changes,
 * because it brings the enabled state, name, arrow and busyChanged into line. The control can be
 * deleted while a request travels, so the coroutines check a QPointer after the wait.
 */
#include "servers/IPChangeButton.h"

#include "MacTheme.h"
#include "servers/IPChangeArrow.h"
#include "resources/L10n.h"
#include "ui/AlertPresenter.h"
#include "ui/ButtonAccessible.h"
#include "ui/Shapes.h"
#include "ui/StyledButton.h"

#include "AppAnalytics.h"
#include "api/APIManager.h"
#include "settings/EnvironmentController.h"

#include <QPainter>
#include <QPointer>

namespace {

QString localized(const char* key, const QStringList& args = {})
{
    return L10n(QString::fromLatin1(key), l10n::localizable, args);
}

} // namespace

QUrl IPChangeButton::fallbackPage()
{
    return PersonalVPNIPChange::defaultPaymentPage();
}

IPChangeButton::IPChangeButton(MacTheme& theme, ui::AlertPresenter& alerts, URLOpener openURL, const DedicatedIP& entry,
                               QWidget* parent)
    : QAbstractButton(parent)
    , m_theme(theme)
    , m_alerts(alerts)
    , m_openURL(std::move(openURL))
    , m_entry(entry)
    , m_arrow(new IPChangeArrow(theme, this))
{
    ui::ButtonAccessible::install();
    setFixedSize(kSize, kSize);
    setFocusPolicy(Qt::TabFocus);
    setToolTip(localized("dedicatedChangeIP"));
    setObjectName(QStringLiteral("serverList.dedicated.%1.changeIP").arg(entry.id()));
    // The arrow covers the whole button but lets mouse events through, so clicks and hover still
    // reach the button.
    m_arrow->setGeometry(rect());
    connect(this, &QAbstractButton::clicked, this, &IPChangeButton::press);
    theme.follow(this, [this](design::OrvelColorScheme) { update(); });
    // Set before the first refresh, so an entry that is already changing does not emit busyChanged
    // from the constructor.
    m_wasBusy = isBusy();
    refresh();
}

void IPChangeButton::setEntry(const DedicatedIP& entry)
{
    m_entry = entry;
    // An ordered change ends when the account has shown the entry changing and no longer does, or
    // when it gives a non-empty address other than the ordered one. A status that still has the
    // old address and no change under way, before any change was seen, leaves the arrow turning.
    if (m_requested) {
        if (entry.isChangingIP())
            m_sawChanging = true;
        else if (m_sawChanging || (!entry.ip().isEmpty() && entry.ip() != m_orderedIP))
            m_requested = false; // the change is over: the arrow stops
    }
    refresh();
}

void IPChangeButton::press()
{
    if (isBusy())
        return;
    analytics::AppAnalytics::shared()->vodiIPChangeClicked(analytics::AnalyticsBuild::direct);
    setRequesting(true);
    askPrice();
}

QCoro::Task<> IPChangeButton::askPrice()
{
    QPointer<IPChangeButton> self(this);
    QCoro::Task<Result<Quote, Failure>> call = PersonalVPNIPChange::quote(m_entry);
    // The control may be destroyed during this wait, so no member is touched until self has been
    // checked.
    const Result<Quote, Failure> result = co_await std::move(call);
    if (!self)
        co_return;
    // Cleared before any alert opens, since confirm refuses to order while a request is marked as
    // running.
    self->setRequesting(false);
    if (!result) {
        self->fail(result.error());
        co_return;
    }
    // Kept beyond this call: confirm needs a held quote, and fail takes its page and price from
    // it.
    self->m_quote = result.value();
    if (result.value().cardOnFile)
        self->showConfirmation();
    else
        self->showNotice({Notice::Kind::noCard, result.value().price, result.value().url});
}

void IPChangeButton::showConfirmation()
{
    // A quote without a price means a free change; the message and the confirm button both follow
    // this one value, so they agree.
    const std::optional<QString> price = m_quote->price;
    ui::Alert alert;
    alert.title = localized("ipChangeTitle");
    alert.message = price ? localized("ipChangePaidMessage %@ %@", {m_entry.displayName(), *price})
                          : localized("ipChangeFreeMessage %@", {m_entry.displayName()});
    // The alert may outlast the control, so its button holds a guarded pointer instead of this.
    QPointer<IPChangeButton> self(this);
    alert.buttons = {
        {localized("ipChangeCancel"), ui::AlertButton::Role::cancel, {}},
        {price ? localized("ipChangeConfirmPaid %@", {*price}) : localized("ipChangeConfirmFree"), ui::AlertButton::Role::defaultAction,
         [self] {
             if (self)
                 self->confirm();
         }},
    };
    m_alerts.present(window(), alert);
}

void IPChangeButton::confirm()
{
    // One order at a time: a second click while the first travels must not charge twice.
    if (!m_quote || m_requesting || m_requested)
        return;
    // The last argument is true for a free change.
    analytics::AppAnalytics::shared()->vodiIPChangeConfirmed(analytics::AnalyticsBuild::direct, !m_quote->price);
    setRequesting(true);
    order();
}

QCoro::Task<> IPChangeButton::order()
{
    QPointer<IPChangeButton> self(this);
    // Read before the wait, because setEntry may replace m_entry while the order travels. setEntry
    // compares later addresses with the one the order was placed for; a newer one stored here
    // would hide the change.
    const QString ip = m_entry.ip();
    QCoro::Task<std::optional<Failure>> call = PersonalVPNIPChange::confirm(m_entry);
    const std::optional<Failure> failure = co_await std::move(call);
    if (!self)
        co_return;
    self->setRequesting(false);
    if (failure) {
        self->fail(*failure);
        co_return;
    }
    self->m_orderedIP = ip;
    self->setRequested(true);
}

void IPChangeButton::fail(Failure failure)
{
    // The quote's own page if there is one, otherwise the general page; a refusal of the quote
    // itself can arrive with none held.
    const QUrl page = m_quote ? m_quote->url : fallbackPage();
    switch (failure) {
    case Failure::unavailable:
        showNotice({Notice::Kind::unavailable, std::nullopt, fallbackPage()});
        return;
    case Failure::notFound: {
        // The entry is gone or changed: a fresh account status corrects the list.
        APIManager::refreshStoredAccountStatus();
        showNotice({Notice::Kind::failed, std::nullopt, {}});
        return;
    }
    // This can also follow a quote that reported a card, so the price is passed on when it is
    // known.
    case Failure::noCard:
        showNotice({Notice::Kind::noCard, m_quote ? m_quote->price : std::nullopt, page});
        return;
    case Failure::declined:
        showNotice({Notice::Kind::declined, std::nullopt, page});
        return;
    case Failure::storeBuild:
        openPage(page);
        return;
    // Treated like an accepted order: the present address is remembered, so setEntry can tell when
    // the change is over.
    case Failure::alreadyRequested:
        m_orderedIP = m_entry.ip();
        setRequested(true);
        return;
    case Failure::noConnection:
    case Failure::failed:
        showNotice({Notice::Kind::failed, std::nullopt, {}});
        return;
    }
}

void IPChangeButton::showNotice(const Notice& notice)
{
    // Holds the notice on show; the alert's buttons clear it through dismiss.
    m_notice = notice;
    QPointer<IPChangeButton> self(this);
    auto dismiss = [self] {
        if (self)
            self->m_notice.reset();
    };
    // The URL is copied because notice is a reference to the caller's temporary, which is gone by
    // the time the button is pressed.
    auto openPage = [self, dismiss, url = notice.url] {
        dismiss();
        if (self)
            self->openPage(url);
    };
    const ui::AlertButton cancel {localized("ipChangeCancel"), ui::AlertButton::Role::cancel, dismiss};
    const ui::AlertButton clientArea {localized("ipChangeOpenClientArea"), ui::AlertButton::Role::defaultAction, openPage};
    ui::Alert alert;
    switch (notice.kind) {
    case Notice::Kind::noCard:
        alert.title = localized("ipChangeNoCardTitle");
        alert.message = notice.price ? localized("ipChangeNoCardPriceMessage %@", {*notice.price}) : localized("ipChangeNoCardMessage");
        alert.buttons = {cancel, clientArea};
        break;
    case Notice::Kind::declined:
        alert.title = localized("ipChangeDeclinedTitle");
        alert.message = localized("ipChangeDeclinedMessage");
        alert.buttons = {cancel, clientArea};
        break;
    case Notice::Kind::unavailable:
        alert.title = localized("ipChangeUnavailableTitle");
        alert.message = localized("ipChangeUnavailableMessage");
        alert.buttons = {cancel, clientArea};
        break;
    case Notice::Kind::failed:
        alert.title = localized("ipChangeFailed");
        // A plain failure carries no page, so its single button just dismisses it.
        alert.buttons = {{localized("ipChangeOK"), ui::AlertButton::Role::cancel, dismiss}};
        break;
    }
    m_alerts.present(window(), alert);
}

void IPChangeButton::openPage(const QUrl& url)
{
    // Pages come from the service: only https ones go to the browser, and only on the user's word.
    if (url.scheme() == QLatin1String("https") && !url.host().isEmpty())
        m_openURL(url);
}

void IPChangeButton::setRequesting(bool requesting)
{
    m_requesting = requesting;
    refresh();
}

void IPChangeButton::setRequested(bool requested)
{
    m_requested = requested;
    // An entry already reported as changing counts as seen at once, so the next status without a
    // change ends the wait. Clearing the request clears this too.
    m_sawChanging = requested && m_entry.isChangingIP();
    refresh();
}

void IPChangeButton::refresh()
{
    const bool busy = isBusy();
    setEnabled(!busy);
    // One per dedicated row: the name says whose address it changes.
    setAccessibleName(busy ? localized("dedicatedIPChangeRequested") : localized("dedicatedChangeIPOf %@", {m_entry.displayName()}));
    m_arrow->setSpinning(busy);
    m_arrow->setHighlighted(m_hovering && !busy);
    update();
    // Signals on a change of state, not on every refresh. m_wasBusy is updated first, so a
    // listener that leads back into refresh does not cause a second signal.
    if (busy != m_wasBusy) {
        m_wasBusy = busy;
        Q_EMIT busyChanged(busy);
    }
}

void IPChangeButton::enterEvent(QEnterEvent* event)
{
    QAbstractButton::enterEvent(event);
    m_hovering = true;
    refresh();
}

void IPChangeButton::leaveEvent(QEvent* event)
{
    QAbstractButton::leaveEvent(event);
    m_hovering = false;
    refresh();
}

bool IPChangeButton::hitButton(const QPoint& pos) const
{
    // The corners of the square widget lie outside the circle and take no click.
    return ui::Shape::ellipse(QRectF(rect())).path().contains(pos);
}

void IPChangeButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPainterPath circle = ui::Shape::ellipse(QRectF(rect())).path();
    // Just the ground and the focus ring are painted here; the arrow is a child widget and draws
    // above them.
    if (m_hovering && !isBusy()) {
        QColor fill = m_theme.isDark() ? QColor(52, 70, 143) : QColor(32, 43, 81);
        fill.setAlphaF(m_theme.isDark() ? 0.9f : 0.08f);
        painter.fillPath(circle, fill);
    }
    if (hasFocus())
        ui::drawFocusRing(painter, circle, m_theme.isDark());
}
