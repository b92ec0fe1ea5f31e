#include "ultra/MacUltraOwnerCards.h"

#include "MacTheme.h"
#include "ui/AlertPresenter.h"
#include "ui/BrandSwitch.h"
#include "ui/MenuCard.h"
#include "ui/Text.h"
#include "ultra/MacUltraPortRows.h"
#include "ultra/MacUltraTrafficBars.h"
#include "ultra/UltraKitText.h"
#include "ultra/UltraModel.h"
#include "ultra/UltraText.h"
#include "ultra/UltraViewKit.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace {

const QString kDash = QStringLiteral("\u2013");

QString t(const char* key, const QStringList& values = {})
{
    return UltraText::lookup(QString::fromLatin1(key), values);
}

// Hides the old body at once and deletes it later (it may be inside its own click handler),
// then puts a new, empty one in its place.
QVBoxLayout* freshBody(QPointer<QWidget>& body, QVBoxLayout* slot)
{
    if (body) {
        body->hide();
        body->deleteLater();
    }
    body = new QWidget;
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    slot->addWidget(body);
    return column;
}

QVBoxLayout* slotIn(ui::MenuCard* card)
{
    auto* holder = new QWidget;
    auto* slot = new QVBoxLayout(holder);
    slot->setContentsMargins(0, 0, 0, 0);
    slot->setSpacing(0);
    card->addContent(holder);
    return slot;
}

} // namespace

MacUltraOwnerCards::MacUltraOwnerCards(MacTheme& theme, UltraModel& model, std::function<void(const MyServerSubpage&)> open,
                                       ui::AlertPresenter& alerts, QWidget* parent)
    : QWidget(parent), m_theme(theme), m_model(&model), m_open(std::move(open)), m_alerts(alerts)
{
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(14);
    auto* members = new ui::MenuCard(theme, {}, 0);
    auto* ports = new ui::MenuCard(theme, {}, 0);
    auto* settings = new ui::MenuCard(theme, t("ultraServerSettings"), 0);
    auto* traffic = new ui::MenuCard(theme, {}, 0);
    buildMembers(members);
    buildPorts(ports);
    buildSettings(settings);
    buildTraffic(traffic);
    for (ui::MenuCard* card : {members, ports, settings, traffic})
        stack->addWidget(card);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    connect(&model, &UltraModel::pageChanged, this, &MacUltraOwnerCards::sync);
    connect(&model, &UltraModel::membershipChanged, this, &MacUltraOwnerCards::syncPorts);
    new ultra::UltraMessageAlert(model, this, alerts);
    sync();
}

QString MacUltraOwnerCards::invitationLine(const UltraInvite& invite)
{
    if (invite.isBlocked)
        return t("ultraInviteBlocked");
    const QString expiry = t("ultraNotJoinedYet %@", {UltraModel::shortDate(invite.expires).value_or(kDash)});
    return invite.name ? *invite.name + QStringLiteral(" \u00B7 ") + expiry : expiry;
}

QString MacUltraOwnerCards::memberTitle(const UltraUser& user)
{
    if (user.isYou)
        return t("ultraYou");
    return user.email ? *user.email : user.name.value_or(kDash);
}

void MacUltraOwnerCards::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (m_model)
        m_model->refresh();
}

void MacUltraOwnerCards::buildMembers(ui::MenuCard* card)
{
    m_membersHeader = new ultra::UltraCardHeader(m_theme, t("ultraUsers"), QString());
    card->addContent(m_membersHeader);
    m_memberRows = slotIn(card);
}

void MacUltraOwnerCards::buildPorts(ui::MenuCard* card)
{
    card->addContent(new ultra::UltraCardHeader(m_theme, t("ultraPortForwarding"), std::nullopt));
    auto* note = new ultra::CardNote(m_theme, QString(), std::nullopt, 4);
    m_portsNote = note->label();
    card->addContent(note);
    m_portRows = slotIn(card);
}

void MacUltraOwnerCards::buildSettings(ui::MenuCard* card)
{
    m_ownerName = ultra::toneLabel(m_theme, QString(), 13, ultra::Tone::secondary);
    auto* nameTrailing = new QWidget;
    auto* nameRow = new QHBoxLayout(nameTrailing);
    nameRow->setContentsMargins(0, 0, 0, 0);
    nameRow->setSpacing(8);
    nameRow->addWidget(m_ownerName);
    nameRow->addWidget(ultra::chevron(m_theme));
    auto* name = new ultra::UltraRowButton(
        m_theme,
        new ultra::UltraMacRow(m_theme, ultra::Tile::symbol(QStringLiteral("person.text.rectangle")), t("ultraYourName"),
                               t("ultraYourNameLine"), std::nullopt, nameTrailing),
        QStringLiteral("ultra.ownerName"));
    connect(name, &QAbstractButton::clicked, this, [this] { m_open(MyServerSubpage::ownerName()); });
    card->addContent(name);
    card->addContent(ultra::divider(m_theme, 58));

    m_p2p = new ui::BrandSwitch(m_theme, t("ultraAllowP2P"));
    m_p2p->setObjectName(QStringLiteral("ultra.p2p"));
    connect(m_p2p, &QAbstractButton::clicked, this, [this](bool on) {
        if (m_model)
            m_model->setP2P(on);
    });
    card->addContent(new ultra::UltraMacRow(m_theme, ultra::Tile::symbol(QStringLiteral("arrow.down.left.arrow.up.right")),
                                            t("ultraAllowP2P"), t("ultraAllowP2PLine"), std::nullopt, m_p2p));
    card->addContent(ultra::divider(m_theme, 58));

    m_threat = new ui::BrandSwitch(m_theme, t("ultraThreatProtectionAll"));
    m_threat->setObjectName(QStringLiteral("ultra.threatProtection"));
    connect(m_threat, &QAbstractButton::clicked, this, [this](bool on) {
        if (m_model)
            m_model->setThreatProtection(on);
    });
    card->addContent(new ultra::UltraMacRow(m_theme, ultra::Tile::symbol(QStringLiteral("shield.lefthalf.filled")),
                                            t("ultraThreatProtectionAll"), t("ultraThreatProtectionAllLine"), std::nullopt,
                                            m_threat));
    m_settingsNoteSlot = slotIn(card);
}

void MacUltraOwnerCards::buildTraffic(ui::MenuCard* card)
{
    card->addContent(new ultra::UltraCardHeader(m_theme, t("ultraTraffic"), t("ultraThisMonthHeader")));
    m_total = ultra::toneFigures(m_theme, QString(), 22, ultra::Tone::primary, QFont::DemiBold);
    m_total->setContentsMargins(16, 0, 16, 0);
    card->addContent(m_total);
    auto* holder = new QWidget;
    auto* padded = new QVBoxLayout(holder);
    padded->setContentsMargins(16, 8, 16, 14);
    m_bars = new MacUltraTrafficBars(m_theme);
    padded->addWidget(m_bars);
    card->addContent(holder);
}

void MacUltraOwnerCards::sync()
{
    syncMembers();
    syncPorts();
    syncSettings();
    syncTraffic();
}

void MacUltraOwnerCards::syncMembers()
{
    const std::optional<UltraServerPage> page = m_model ? m_model->page() : std::nullopt;
    const QList<UltraUser> users = m_model ? m_model->sortedUsers() : QList<UltraUser>();
    m_membersHeader->setTrailing(t("ultraSeats %lld %lld", {QString::number(page ? page->users.size() : 1),
                                                             QString::number(page ? page->seats : 6)}));
    QVBoxLayout* column = freshBody(m_memberBody, m_memberRows);
    for (const UltraUser& user : users) {
        auto* trailing = new QWidget;
        auto* marks = new QHBoxLayout(trailing);
        marks->setContentsMargins(0, 0, 0, 0);
        marks->setSpacing(10);
        if (user.isConnected)
            marks->addWidget(new ultra::ConnectedDot);
        marks->addWidget(ultra::chevron(m_theme));
        const QString subtitle = user.isYou
            ? user.email.value_or(QString())
            : t("ultraThisMonth %@", {ui::byteCount(user.monthBytes)});
        auto* row = new ultra::UltraRowButton(m_theme,
                                              new ultra::UltraMacRow(m_theme, ultra::Tile::letter(UltraKitText::initial(user)),
                                                                     memberTitle(user), subtitle, std::nullopt, trailing),
                                              QStringLiteral("ultra.user.") + user.id);
        const QString id = user.id;
        connect(row, &QAbstractButton::clicked, this, [this, id] { m_open(MyServerSubpage::user(id)); });
        column->addWidget(row);
        column->addWidget(ultra::divider(m_theme, 58));
    }
    for (const UltraInvite& invite : page ? page->invites : QList<UltraInvite>()) {
        auto* row = new ultra::UltraRowButton(m_theme,
                                              new ultra::UltraMacRow(m_theme, ultra::Tile::symbol(QStringLiteral("envelope")),
                                                                     invite.email, invitationLine(invite), std::nullopt, nullptr),
                                              QStringLiteral("ultra.invite.") + invite.id);
        connect(row, &QAbstractButton::clicked, this, [this, invite] { showInviteActions(invite); });
        column->addWidget(row);
        column->addWidget(ultra::divider(m_theme, 58));
    }
    const qint64 left = page ? page->invitesLeft.value_or(0) : 0;
    QLabel* count = ultra::toneLabel(m_theme, left < 1 ? t("ultraNoInvitesLeft") : t("ultraInvitesLeft %lld", {QString::number(left)}),
                                     12, ultra::Tone::secondary);
    m_inviteRow = new ultra::UltraRowButton(
        m_theme,
        new ultra::UltraMacRow(m_theme, ultra::Tile::symbol(QStringLiteral("plus")), t("ultraInviteSomeone"), std::nullopt,
                               left < 1 ? ultra::Tone::secondary : ultra::Tone::accent, count),
        QStringLiteral("ultra.invite"));
    // Disabled only at exactly none left, as the service counts.
    m_inviteRow->setEnabled(left != 0);
    connect(m_inviteRow, &QAbstractButton::clicked, this, [this] { m_open(MyServerSubpage::invite()); });
    column->addWidget(m_inviteRow);
}

void MacUltraOwnerCards::syncPorts()
{
    const std::optional<UltraMembership>& membership = m_model->membership();
    ui::setPlainText(m_portsNote, t("ultraPortsLine %@", {membership ? membership->server.ip : kDash}));
    const std::optional<UltraUser> you = m_model->you();
    const QString shownId = you ? you->id : QString();
    // The rows follow the page themselves; they are built anew only for another member.
    if (m_portBody && shownId == m_portUser)
        return;
    m_portUser = shownId;
    QVBoxLayout* column = freshBody(m_portBody, m_portRows);
    if (!you)
        return;
    column->addWidget(ultra::divider(m_theme, 16));
    column->addWidget(new MacUltraPortRows(m_theme, *m_model, *you,
                                           [this, shownId] { m_open(MyServerSubpage::openPort(shownId)); }, m_alerts));
}

void MacUltraOwnerCards::syncSettings()
{
    const std::optional<UltraServerPage>& page = m_model->page();
    ui::setPlainText(m_ownerName, page && page->ownerName ? *page->ownerName : t("ultraNotSet"));
    m_p2p->setChecked(page && page->p2p);
    m_threat->setChecked(page && page->threatProtection);
    QVBoxLayout* column = freshBody(m_settingsNoteBody, m_settingsNoteSlot);
    m_settingsNote = nullptr;
    if (page && (page->refused || page->applying)) {
        column->addWidget(ultra::divider(m_theme, 16));
        m_settingsNote = new ultra::CardNote(m_theme, t(page->refused ? "ultraRefused" : "ultraApplying"));
        column->addWidget(m_settingsNote);
    }
}

void MacUltraOwnerCards::syncTraffic()
{
    const std::optional<UltraServerPage>& page = m_model->page();
    ui::setPlainText(m_total, ui::byteCount(page ? page->monthBytes.value_or(0) : 0));
    m_bars->setUsers(m_model->sortedUsers());
}

void MacUltraOwnerCards::showInviteActions(const UltraInvite& invite)
{
    QPointer<UltraModel> model = m_model;
    m_alerts.present(window(), ui::Alert {invite.email, {},
                                          {{t("ultraSendCodeAgain"), ui::AlertButton::Role::normal,
                                            [model, invite] {
                                                if (model)
                                                    model->resend(invite);
                                            }},
                                           {t("ultraCancelInvite"), ui::AlertButton::Role::destructive,
                                            [model, invite] {
                                                if (model)
                                                    model->cancel(invite);
                                            }},
                                           {t("ultraCancel"), ui::AlertButton::Role::cancel, {}}}});
}
