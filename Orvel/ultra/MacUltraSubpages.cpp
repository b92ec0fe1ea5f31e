/*
 * Implements the pages under a personal server's row: one member's details, and forms for inviting
 * someone, opening a port and setting the owner's name. The member page is redrawn from the
 * model's page when its member changes, and hands port and removal actions on to the model or to a
 * sub-page. The forms work alike: each edit decides whether submitting is allowed, and submitting
 * marks the page busy, starts the call and leaves the rest to one shared coroutine. Pages can be
 * popped while a call runs, so the coroutines hold pages and models weakly and check them after
 * each wait that they act on.
 */
#include "ultra/MacUltraSubpages.h"

#include "MacTheme.h"
#include "ui/AlertPresenter.h"
#include "ui/MenuCard.h"
#include "ui/SnapshotTextField.h"
#include "ui/Text.h"
#include "ultra/MacUltraPortRows.h"
#include "ultra/UltraFormRules.h"
#include "ultra/UltraKitText.h"
#include "ultra/UltraModel.h"
#include "ultra/UltraText.h"
#include "ultra/UltraViewKit.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include <qcoro/qcorotask.h>

namespace {

// Shown where a value is absent, such as a name, a join date or the server's address.
const QString kDash = QStringLiteral("\u2013");

QString t(const char* key, const QStringList& values = {})
{
    return UltraText::lookup(QString::fromLatin1(key), values);
}

// The end of a form's submission: the page shows the outcome, and goes back after a success. A
// page popped meanwhile is left alone: going back then would leave the page under it.
QCoro::Task<> finishing(QPointer<UltraFormPage> page, QCoro::Task<std::optional<QString>> call, std::function<void()> back)
{
    const std::optional<QString> error = co_await std::move(call);
    if (!page)
        co_return;
    // The page leaves its busy state on failure too, so the user can correct the form and submit
    // again. An empty error is passed on as well, which replaces the text of an earlier attempt.
    page->setError(error);
    page->setWorking(false);
    if (!error && back)
        back();
}

// Turns the service's typed response into the optional text that finishing expects, where no text
// means success. The model must be alive on entry; user and values are copies, so the form may
// disappear while the request runs.
QCoro::Task<std::optional<QString>> openingPort(QPointer<UltraModel> model, UltraUser user, UltraFormRules::OpenPortValues values,
                                                UltraPort::Proto proto, qint64 device)
{
    QCoro::Task<Response<UltraPort>> call =
        model->service().openPort(user, values.port, values.portEnd, proto, device, values.devicePort);
    const Response<UltraPort> result = co_await std::move(call);
    // Without the model its messageFor cannot be asked, so the text comes from the static
    // failureText, which needs no instance.
    if (!model)
        co_return UltraModel::failureText(result);
    QCoro::Task<std::optional<QString>> text = model->messageFor(result);
    co_return co_await std::move(text);
}

// The model's remove returns no result, so success is read from its message being empty
// afterwards. Going back also requires the page to exist still, or the page under it would be
// popped instead.
QCoro::Task<> removing(QPointer<UltraModel> model, UltraUser user, QPointer<QWidget> page, std::function<void()> back)
{
    QCoro::Task<> call = model->remove(user);
    co_await std::move(call);
    if (model && !model->message() && page && back)
        back();
}

} // namespace

MacUltraUserPage::MacUltraUserPage(MacTheme& theme, UltraModel& model, const QString& userId,
                                   std::function<void(const MyServerSubpage&)> open, std::function<void()> back,
                                   ui::AlertPresenter& alerts, QWidget* parent)
    : MacUltraPage(theme, back, parent), m_model(&model), m_userId(userId), m_open(std::move(open)), m_back(back),
      m_alerts(alerts)
{
    setObjectName(QStringLiteral("ultra.userPage"));
    connect(&model, &UltraModel::pageChanged, this, &MacUltraUserPage::rebuild);
    new ultra::UltraMessageAlert(model, this, alerts);
    rebuild();
}

// Searches the current page on each call and returns a copy. The result is empty when the model is
// gone, no page is loaded or the member is no longer listed.
std::optional<UltraUser> MacUltraUserPage::user() const
{
    if (m_model && m_model->page()) {
        for (const UltraUser& user : m_model->page()->users) {
            if (user.id == m_userId)
                return user;
        }
    }
    return std::nullopt;
}

void MacUltraUserPage::rebuild()
{
    const std::optional<UltraUser> member = user();
    // A page signal that leaves this member equal keeps the widgets as they are. The check of
    // m_body lets the first call through even when no member is found, since both optionals are
    // empty then.
    if (m_body && member == m_shown)
        return;
    m_shown = member;
    if (m_body) {
        m_body->hide();
        m_body->deleteLater();
    }
    // These point into the body being discarded, so they are reset before the early return below;
    // the accessors then give null rather than widgets about to be deleted.
    m_memberRow = nullptr;
    m_devices = nullptr;
    m_month = nullptr;
    m_ports = nullptr;
    m_remove = nullptr;
    m_body = new QWidget;
    auto* column = new QVBoxLayout(m_body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(14);
    addContent(m_body);
    // A member who has gone leaves an empty page. m_shown is empty too, so the content is built
    // again if the member returns.
    if (!member)
        return;

    auto* card = new ui::MenuCard(m_theme, {}, 0);
    QWidget* dot = member->isConnected ? new ultra::ConnectedDot : nullptr;
    // The first that applies wins: the user's own row, then the email, then the name, then the
    // dash. A member with a name but no email is titled by the name.
    const QString title = member->isYou ? t("ultraYou") : (member->email ? *member->email : member->name.value_or(kDash));
    m_memberRow = new ultra::UltraMacRow(m_theme, ultra::Tile::letter(UltraKitText::initial(*member)), title,
                                         t("ultraJoined %@", {UltraModel::shortDate(member->joined).value_or(kDash)}),
                                         std::nullopt, dot);
    card->addContent(m_memberRow);
    card->addContent(ultra::divider(m_theme, 16));
    m_month = ultra::toneFigures(m_theme, ui::byteCount(member->monthBytes), 14, ultra::Tone::primary);
    card->addContent(new ultra::UltraMacRow(m_theme, std::nullopt, t("ultraThisMonthHeader"), std::nullopt, std::nullopt, m_month));
    column->addWidget(card);

    auto* devices = new ui::MenuCard(m_theme, t("ultraDevices"), 0);
    m_devices = new ultra::UltraMacRow(m_theme, ultra::Tile::symbol(QStringLiteral("key")),
                                       t("ultraIdsInUse %lld %lld", {QString::number(member->idsInUse), QString::number(kDevices)}),
                                       t("ultraIdsInUseLine"), std::nullopt, nullptr);
    devices->addContent(m_devices);
    column->addWidget(devices);

    auto* ports = new ui::MenuCard(m_theme, t("ultraPorts"), 0);
    const QString id = member->id;
    // The id is copied because the member is a local that ends with this call. Dereferencing
    // m_model is sound here: user() finds a member only through a live model.
    m_ports = new MacUltraPortRows(m_theme, *m_model, *member, [this, id] { m_open(MyServerSubpage::openPort(id)); }, m_alerts);
    ports->addContent(m_ports);
    column->addWidget(ports);

    // The user gets no removal card on their own page, and m_remove stays null.
    if (!member->isYou) {
        auto* removal = new ui::MenuCard(m_theme, {}, 0);
        auto* button = new ultra::UltraRowButton(
            m_theme, new ultra::UltraMacRow(m_theme, std::nullopt, t("ultraRemoveFromServer"), std::nullopt, ultra::Tone::red, nullptr),
            QStringLiteral("ultra.remove"));
        connect(button, &QAbstractButton::clicked, this, &MacUltraUserPage::confirmRemove);
        removal->addContent(button);
        m_remove = button;
        column->addWidget(removal);
    }
}

// The name in the question is fixed when the alert opens, and is empty if the member has already
// gone. The removal itself uses whatever user() returns when the button is pressed.
void MacUltraUserPage::confirmRemove()
{
    const std::optional<UltraUser> member = user();
    const QString named = member ? (member->email ? *member->email : member->name.value_or(QString())) : QString();
    // The alert can outlive this page, so its callback goes through a weak pointer and does
    // nothing once the page is deleted.
    QPointer<MacUltraUserPage> self(this);
    m_alerts.present(window(), ui::Alert {t("ultraRemoveTitle %@", {named}), t("ultraRemoveMessage"),
                                          {{t("ultraCancel"), ui::AlertButton::Role::cancel, {}},
                                           {t("ultraRemove"), ui::AlertButton::Role::destructive, [self] {
                                                // The member is looked up again: one gone meanwhile is not sent.
                                                const std::optional<UltraUser> now = self ? self->user() : std::nullopt;
                                                if (now)
                                                    removing(self->m_model, *now, QPointer<QWidget>(self.data()), self->m_back);
                                            }}}});
}

MacUltraInvitePage::MacUltraInvitePage(MacTheme& theme, UltraModel& model, std::function<void()> back, QWidget* parent)
    : UltraFormPage(theme, t("ultraInviteSomeone"), t("ultraInviteLine"), t("ultraSendInvite"), back,
                    [this] { submit(); }, parent),
      m_model(&model), m_back(back)
{
    m_email = new UltraMacField(theme, t("ultraEmail"), QStringLiteral("name@example.com"), ui::MacFieldKind::email, true,
                                QStringLiteral("ultra.inviteEmail"));
    m_name = new UltraMacField(theme, t("ultraInviteName"), QStringLiteral("ultraOptional"), std::nullopt, true,
                               QStringLiteral("ultra.inviteName"));
    addField(m_email);
    addField(m_name);
    connect(m_email, &UltraMacField::textChanged, this, &MacUltraInvitePage::update);
    // textChanged reports edits only; this call sets the button's first state, which is off
    // because an empty address has no "@".
    update();
}

void MacUltraInvitePage::update()
{
    // The "@" is looked for in the text as typed; the service judges the rest.
    setCanSubmit(m_email->text().contains(QLatin1Char('@')));
}

void MacUltraInvitePage::submit()
{
    if (!m_model)
        return;
    // The page is marked busy before the call is made: finishing clears that state, so the reverse
    // order could leave it busy if the call ended at once.
    setWorking(true);
    finishing(this, m_model->invite(UltraFormRules::withoutBlanks(m_email->text()), m_name->text()), m_back);
}

MacUltraOpenPortPage::MacUltraOpenPortPage(MacTheme& theme, UltraModel& model, const UltraUser& user, std::function<void()> back,
                                           QWidget* parent)
    : UltraFormPage(theme, t("ultraOpenPortTitle"),
                    t("ultraOpenPortLine %@", {model.membership() ? model.membership()->server.ip : kDash}),
                    t("ultraOpenPortButton"), back, [this] { submit(); }, parent),
      m_model(&model), m_user(user), m_back(back)
{
    // Stacks a label, an optional layout and then the parts in one widget, so that addField can
    // take them as a single field. The device group passes no label and puts its header row in the
    // layout, which places it above the segments.
    const auto group = [](QLabel* label, std::initializer_list<QWidget*> parts, QLayout* extra = nullptr) {
        auto* box = new QWidget;
        auto* column = new QVBoxLayout(box);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(5);
        if (label)
            column->addWidget(label);
        if (extra)
            column->addLayout(extra);
        for (QWidget* part : parts)
            column->addWidget(part);
        return box;
    };

    m_port = new UltraMacField(theme, t("ultraPortFrom"), QStringLiteral("ultraPortFrom"), std::nullopt, false,
                               QStringLiteral("ultra.portNumber"));
    m_portEnd = new UltraMacField(theme, t("ultraPortTo"), QStringLiteral("ultraPortTo"), std::nullopt, false,
                                  QStringLiteral("ultra.portEnd"));
    auto* range = new QHBoxLayout;
    range->setSpacing(10);
    range->addWidget(m_port);
    range->addWidget(m_portEnd);
    addField(group(formGroupLabel(theme, t("ultraPublicPort")), {}, range));

    m_proto = new UltraMacSegments(theme, {QStringLiteral("TCP"), QStringLiteral("UDP"), t("ultraBoth")});
    // The segment index is a position in kProtocols, so that list must keep the order of the
    // labels: TCP, UDP, both.
    m_proto->setSelectedIndex(int(kProtocols.indexOf(UltraPort::Proto::both)));
    addField(group(formGroupLabel(theme, t("ultraProtocol")), {m_proto}));

    m_device = new UltraMacSegments(theme, {QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3"), QStringLiteral("4"),
                                            QStringLiteral("5")});
    m_device->setObjectName(QStringLiteral("ultra.portDevice"));
    const qint64 first = UltraFormRules::initialDevice(user, model.keys());
    // Devices count from 1 and segments from 0, so device 3 selects index 2. A value outside 1 to
    // 5, such as 0 or 6, falls back to the first segment.
    m_device->setSelectedIndex(first >= 1 && first <= 5 ? int(first - 1) : 0);
    m_deviceLine = ultra::toneLabel(theme, QString(), 12, ultra::Tone::primary);
    auto* deviceHeader = new QHBoxLayout;
    deviceHeader->addWidget(formGroupLabel(theme, t("ultraDevice")));
    deviceHeader->addStretch(1);
    deviceHeader->addWidget(m_deviceLine);
    addField(group(nullptr, {m_device}, deviceHeader));

    m_devicePort = new UltraMacField(theme, t("ultraDevicePort"), QStringLiteral("ultraDevicePortPrompt"), std::nullopt, true,
                                     QStringLiteral("ultra.devicePort"));
    addField(m_devicePort);

    for (UltraMacField* field : {m_port, m_portEnd, m_devicePort}) {
        field->takeDigitsOnly();
        connect(field, &UltraMacField::textChanged, this, &MacUltraOpenPortPage::update);
    }
    // Choosing a device changes the line in the header, so it goes through the same update as the
    // text fields.
    connect(m_device, &UltraMacSegments::chosen, this, &MacUltraOpenPortPage::update);
    update();
}

// Recomputes both the device line and the button from the current input. The constructor calls it
// last because it reads all the fields, and the line starts out empty.
void MacUltraOpenPortPage::update()
{
    ui::setPlainText(m_deviceLine, t("ultraCryptoIdNumber %lld", {QString::number(device())}));
    setCanSubmit(UltraFormRules::canOpenPort(m_port->text(), m_portEnd->text(), m_devicePort->text()));
}

void MacUltraOpenPortPage::submit()
{
    if (!m_model)
        return;
    setWorking(true);
    // The fields are read once, before the request starts, so later edits do not affect it. The
    // conversion relies on update() having allowed the submission, as the input is not checked
    // again here.
    const UltraFormRules::OpenPortValues values =
        UltraFormRules::openPortValues(m_port->text(), m_portEnd->text(), m_devicePort->text());
    // The port is opened for the member given at construction; unlike the removal on the member
    // page, there is no new lookup on the model's page.
    finishing(this, openingPort(m_model, m_user, values, proto(), device()), m_back);
}

MacUltraOwnerNamePage::MacUltraOwnerNamePage(MacTheme& theme, UltraModel& model, std::function<void()> back, QWidget* parent)
    : UltraFormPage(theme, t("ultraYourName"), t("ultraYourNameLine"), t("ultraSave"), back, [this] { submit(); }, parent),
      m_model(&model), m_back(back)
{
    m_name = new UltraMacField(theme, t("ultraYourName"), QStringLiteral("ultraNotSet"), std::nullopt, false,
                               QStringLiteral("ultra.ownerNameField"));
    const std::optional<UltraServerPage>& page = model.page();
    // Starts from the name on the model's page, or empty when there is no page or no name. It is
    // read once, so a later page does not overwrite what is being typed.
    m_name->setText(page && page->ownerName ? *page->ownerName : QString());
    addField(m_name);
    const auto update = [this] { setCanSubmit(UltraFormRules::ownerNameFits(m_name->text())); };
    connect(m_name, &UltraMacField::textChanged, this, update);
    // The text was set before the signal was connected, so the button's state for the initial name
    // has to be worked out here.
    update();
}

void MacUltraOwnerNamePage::submit()
{
    if (!m_model)
        return;
    setWorking(true);
    // The name is passed on exactly as typed; an empty optional from the call means success and
    // takes the user back.
    finishing(this, m_model->setOwnerName(m_name->text()), m_back);
}
