// The protection tab's cards: the address, the live traffic with its chart, the VPN settings
// (locked while a connection exists), threat protection and the ad blocker.
#include "menu/MenuHome.h"

#include "MacTheme.h"
#include "app/AppModel.h"
#include "menu/CryptoIDPicker.h"
#include "app/MenuExtras.h"
#include "menu/TrafficChart.h"
#include "resources/L10n.h"
#include "ui/BrandSwitch.h"
#include "ui/Effects.h"
#include "ui/MacFonts.h"
#include "ui/MenuGlyph.h"
#include "ui/MenuCard.h"
#include "ui/MenuRow.h"
#include "ui/MenuRowButton.h"
#include "ui/Spinner.h"
#include "ui/Symbols.h"
#include "ui/Text.h"
#include "ui/Tween.h"

#include <Fonts.h>

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QStackedLayout>
#include <QVBoxLayout>

#include <cmath>
#include <limits>

namespace {

constexpr int kAddressRowHeight = 40;
constexpr int kChoiceHeight = 34;
constexpr int kChartHeight = 52;
constexpr int kValueFadeMs = 200;
constexpr qreal kValueMinimumScale = 0.7;
constexpr double kRateWindow = 10;

// The arguments fill the %@ that keys such as "menuPerSecond %@" carry, so the marker is part of
// the lookup key.
QString text(const char* key, const QStringList& args = {})
{
    return L10n(QString::fromLatin1(key), l10n::localizable, args);
}

// Changes one role in a copy of the label's own palette, so the other roles stay as they are. The
// color is set for every color group, so the text does not turn gray by itself when the label is
// disabled.
void setTextColor(QLabel* label, const QColor& color)
{
    label->setForegroundRole(QPalette::WindowText);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
}

// A switch bound to one of the model's settings: it shows the setting and writes only the user's
// own flips back (through the model's setter).
ui::BrandSwitch* boundSwitch(MacTheme& theme, AppModel& model, const char* labelKey, bool (AppModel::*get)() const,
                             void (AppModel::*set)(bool), void (AppModel::*changed)(bool))
{
    // The label key also ends the object name, as in "menu.switch.pqTitle", so renaming a key
    // renames the switch for anything that finds it by name.
    auto* control = new ui::BrandSwitch(theme, text(labelKey));
    control->setObjectName(QStringLiteral("menu.switch.") + QString::fromLatin1(labelKey));
    control->setChecked((model.*get)());
    // clicked() comes from a click and not from setChecked(), so a value arriving from the model
    // is not written back to it. By then the switch has already flipped, and `on` is its new
    // state.
    QObject::connect(control, &QAbstractButton::clicked, &model, [&model, set](bool on) { (model.*set)(on); });
    // The control is the context object, so the connection ends with it. After a user's flip the
    // model's signal usually brings the value already shown, and the check then leaves the switch
    // alone.
    QObject::connect(&model, changed, control, [control](bool on) {
        if (control->isChecked() != on)
            control->setChecked(on);
    });
    return control;
}

// titleKey serves twice: as the row's title and as the label and object name of the switch at its
// end.
ui::MenuRow* switchRow(MacTheme& theme, AppModel& model, const char* symbol, const char* titleKey, const char* subtitleKey,
                       bool (AppModel::*get)() const, void (AppModel::*set)(bool), void (AppModel::*changed)(bool))
{
    return new ui::MenuRow(theme, QString::fromLatin1(symbol), {}, text(titleKey), text(subtitleKey), std::nullopt,
                           boundSwitch(theme, model, titleKey, get, set, changed));
}

// An address value: one selectable line that shrinks to 0.7 of its size before it is cut short.
class AddressValue final : public QLabel {
public:
    // Plain text keeps a looked-up value containing "<" from being read as markup. The Ignored
    // width policy keeps a long value from widening the row: the layout sets the width, and
    // refit() adapts the text to it.
    AddressValue()
    {
        setTextFormat(Qt::PlainText);
        setTextInteractionFlags(Qt::TextSelectableByMouse);
        setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    }
    // The full value is kept apart because QLabel::text() may hold only the shortened line. Read
    // it back with fullText().
    void setFullText(const QString& full)
    {
        m_full = full;
        refit();
    }
    QString fullText() const { return m_full; }

protected:
    // The fit depends on the width, so it is redone after each resize, from m_full and not from
    // the text on show. A value that was cut short therefore comes back whole once there is room.
    void resizeEvent(QResizeEvent* event) override
    {
        QLabel::resizeEvent(event);
        refit();
    }

private:
    // Picks font and text for the current width. With 200 px to fill, a value 280 px wide at full
    // size fits at 0.7 (196 px), while one of 300 px would still need 210 px and is cut. The
    // accessible name is the full value either way; the tooltip holds it only when the line was
    // cut.
    void refit()
    {
        ui::TextStyle style;
        style.font = MacFonts::rowText();
        style.lineLimit = 1;
        style.minimumScaleFactor = kValueMinimumScale;
        // The width can be 0 before the first layout, so at least 1 is passed.
        const ui::FitLabel::Fit fit = ui::FitLabel::fit(m_full, style, std::max(1, width()));
        setFont(fit.font);
        // value(0) gives an empty string when the fit has no lines, where indexing would be out of
        // range.
        QLabel::setText(fit.lines.value(0));
        setAccessibleName(m_full);
        ui::setPlainToolTip(this, fit.elided ? m_full : QString());
    }

    QString m_full;
};

// At rest (fully shown or gone) the widget draws without an effect.

} // namespace

// Adds the cards from top to bottom. Each content builder reads the model once for its first state
// and then connects its own widgets to the model's signals, so this method need not be run again
// when a setting changes.
void MenuHome::buildProtectionCards(QVBoxLayout* column)
{
    auto card = [this](const QString& title, QWidget* content) {
        auto* card = new ui::MenuCard(m_theme, title, 0);
        card->addContent(content);
        return card;
    };
    column->addWidget(card({}, addressRows()));
    auto* traffic = card(text("menuTrafficTitle"), trafficCardContent());
    traffic->setObjectName(QStringLiteral("menu.trafficCard"));
    traffic->setVisible(m_model.state() == ConnectionState::connected);
    // The card is hidden and not removed, so it keeps its place between the address and the
    // settings. Any state other than connected hides it, connecting included.
    connect(&m_model, &AppModel::stateChanged, traffic, [traffic](ConnectionState state) {
        traffic->setVisible(state == ConnectionState::connected);
    });
    column->addWidget(traffic);
    column->addWidget(card(text("menuVPNSettings"), vpnSettingsRows()));
    column->addWidget(card({}, threatProtectionRow()));
    column->addWidget(card({}, adBlockerRow()));
}

// Builds one row per entry of the table, each with a value and a spinner in the same cell. The
// value and spinner lists share the table's index, which showInfo and fade rely on.
QWidget* MenuHome::addressRows()
{
    struct Item {
        const char* title;
        QString IPInfo::*value;
    };
    // This must stay static: showInfo uses the table without capturing it and runs long after this
    // method has returned. The order here is the order of the rows.
    static const Item items[] {{"ipYourAddress", &IPInfo::ip},
                               {"testIPGeolocation", &IPInfo::location},
                               {"testIPProvider", &IPInfo::isp},
                               {"testIPStatus", &IPInfo::status}};

    auto* box = new QWidget;
    auto* rows = new QVBoxLayout(box);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(0);
    QList<AddressValue*> values;
    QList<ui::Spinner*> spinners;
    for (const Item& item : items) {
        // The list is empty only for the first row, so dividers come between rows and not above
        // the first.
        if (!values.isEmpty())
            rows->addWidget(new ui::MenuDivider(m_theme, 16));
        auto* row = new QWidget;
        row->setFixedHeight(kAddressRowHeight);
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(16, 0, 16, 0);
        line->setSpacing(0);
        QLabel* title = ui::menuLabel(m_theme, text(item.title), MacFonts::rowText(), ui::MenuTextRole::secondary);
        // The title keeps its size, and the cell with stretch 1 takes the rest, so in a narrow
        // panel it is the value that shrinks.
        title->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        line->addWidget(title);
        line->addSpacing(8);
        auto* value = new AddressValue;
        value->setObjectName(QStringLiteral("menu.address.") + QString::fromLatin1(item.title));
        m_theme.follow(value, [this, value](design::OrvelColorScheme) { setTextColor(value, ui::menuPrimaryText(m_theme.isDark())); });
        auto* spinner = new ui::Spinner(ui::menuSecondaryText(m_theme.isDark()), 16);
        m_theme.follow(spinner, [this, spinner](design::OrvelColorScheme) { spinner->setTint(ui::menuSecondaryText(m_theme.isDark())); });
        auto* cell = new QWidget;
        auto* stack = new QStackedLayout(cell);
        // StackAll keeps both widgets visible at once. The default mode shows only the current
        // one, and there would be nothing to cross-fade.
        stack->setStackingMode(QStackedLayout::StackAll);
        stack->addWidget(value);
        stack->addWidget(spinner);
        stack->setAlignment(spinner, Qt::AlignRight | Qt::AlignVCenter);
        line->addWidget(cell, 1);
        rows->addWidget(row);
        values << value;
        spinners << spinner;
    }

    // Without a lookup result all values become empty. The list is captured by value, but its
    // pointers belong to children of `box`; `box` is the connection's context, so this does not
    // run after they are gone.
    auto showInfo = [this, values] {
        const std::optional<IPInfo> info = m_model.ipInfo();
        for (qsizetype i = 0; i < values.size(); ++i)
            values[i]->setFullText(info ? (*info).*(items[i].value) : QString());
    };
    // The values and the spinners cross-fade while a lookup runs.
    auto* loading = new ui::Tween(m_model.isLoadingIP() ? 1.0 : 0.0, box);
    // The two opacities add up to 1: at 0.25 the values stand at 0.75 and the spinners at 0.25.
    auto fade = [values, spinners](const QVariant& v) {
        for (qsizetype i = 0; i < values.size(); ++i) {
            ui::setFadeOpacity(values[i], 1 - v.toReal());
            ui::setFadeOpacity(spinners[i], v.toReal());
        }
    };
    connect(loading, &ui::Tween::valueChanged, box, fade);
    connect(&m_model, &AppModel::isLoadingIPChanged, box, [loading](bool on) {
        loading->animateTo(on ? 1.0 : 0.0, kValueFadeMs, ui::Curve::easeOut());
    });
    connect(&m_model, &AppModel::ipInfoChanged, box, showInfo);
    showInfo();
    // Applied by hand because valueChanged reports later changes only; without this the spinners
    // would show at rest.
    fade(loading->value());
    return box;
}

QWidget* MenuHome::trafficCardContent()
{
    auto* box = new QWidget;
    auto* stack = new QVBoxLayout(box);
    stack->setContentsMargins(16, 6, 16, 12);
    stack->setSpacing(10);
    stack->addWidget(trafficColumns());
    auto* chart = new TrafficChart;
    // trafficChart() finds the chart by this name, so change both together.
    chart->setObjectName(QStringLiteral("menu.trafficChart"));
    chart->setFixedHeight(kChartHeight);
    // Green and blue are also the colors of the download and upload arrows in trafficColumns().
    // Only the third color depends on the scheme.
    m_theme.follow(chart, [this, chart](design::OrvelColorScheme) {
        chart->setColors(MacTheme::green(), MacTheme::blue(), m_theme.isDark() ? MacTheme::indigo() : MacTheme::haze());
    });
    MenuExtras& extras = m_model.extras();
    // `extras` is itself a reference, so the capture refers to the model's MenuExtras object and
    // stays valid after this method returns. The direct call below fills the chart before the
    // first trafficChanged.
    auto feed = [chart, &extras] { chart->setHistories(extras.download(), extras.upload()); };
    connect(&extras, &MenuExtras::trafficChanged, chart, feed);
    feed();
    stack->addWidget(chart);
    return box;
}

// Builds the download and upload columns in one loop. The table gives each column a history, from
// which the rate is taken, and a counter, from which the session total is read, both as pointers
// to members.
QWidget* MenuHome::trafficColumns()
{
    struct Column {
        const char* symbol;
        QColor color;
        const char* title;
        const TrafficHistory& (MenuExtras::*history)() const;
        qint64 TunnelTraffic::*counter;
        const char* id;
    };
    const Column columns[] {{"arrow.down", MacTheme::green(), "menuTrafficDownload", &MenuExtras::download, &TunnelTraffic::received, "download"},
                            {"arrow.up", MacTheme::blue(), "menuTrafficUpload", &MenuExtras::upload, &TunnelTraffic::sent, "upload"}};

    auto* box = new QWidget;
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    MenuExtras& extras = m_model.extras();
    for (const Column& column : columns) {
        auto* stack = new QVBoxLayout;
        stack->setSpacing(2);
        auto* label = new QHBoxLayout;
        label->setSpacing(5);
        label->addWidget(new ui::MenuGlyph(m_theme, QString::fromLatin1(column.symbol), column.color), 0, Qt::AlignVCenter);
        label->addWidget(ui::menuLabel(m_theme, text(column.title), design::Font::system(12), ui::MenuTextRole::secondary), 0, Qt::AlignVCenter);
        label->addStretch(1);
        stack->addLayout(label);
        QLabel* rate = ui::menuLabel(m_theme, {}, design::Font::system(17, QFont::DemiBold), ui::MenuTextRole::primary);
        rate->setObjectName(QStringLiteral("menu.traffic.%1.rate").arg(QLatin1String(column.id)));
        stack->addWidget(rate);
        QLabel* session = ui::menuLabel(m_theme, {}, design::Font::system(12), ui::MenuTextRole::secondary);
        session->setObjectName(QStringLiteral("menu.traffic.%1.session").arg(QLatin1String(column.id)));
        stack->addWidget(session);
        row->addLayout(stack);
        // Both spacers expand, so spare width is shared between the columns. The 12 asks for a gap
        // after the download column; nothing follows upload, so it asks for none.
        row->addItem(new QSpacerItem(column.counter == &TunnelTraffic::received ? 12 : 0, 0, QSizePolicy::Expanding));

        // `column` is captured by copy because the table is a local array that is gone when the
        // signal fires. Capturing it by reference would leave the lambda reading dead memory.
        auto show = [&extras, column, rate, session] {
            // Bytes per second over the last 10 s, never below 0, cut to whole bytes.
            const double perSecond = std::max(0.0, (extras.*column.history)().rate(kRateWindow));
            // qint64 ends near 9.22e18, and converting a larger double to it is undefined, so
            // rates from 9.2e18 up become the maximum. An ordinary rate just loses its fraction:
            // 1536.9 becomes 1536.
            const qint64 bytes = perSecond >= 9.2e18 ? std::numeric_limits<qint64>::max() : qint64(perSecond);
            rate->setText(text("menuPerSecond %@", {ui::byteCount(bytes, false)}));
            const std::optional<TunnelTraffic> counters = extras.session();
            // Without session counters the line is hidden and its old text stays in place unseen;
            // the next counters overwrite it.
            session->setVisible(counters.has_value());
            if (counters)
                session->setText(text("menuTrafficSession %@", {ui::byteCount((*counters).*column.counter, false)}));
        };
        connect(&extras, &MenuExtras::trafficChanged, rate, show);
        show();
    }
    return box;
}

// Puts the rows in two groups. Those inside `locked` are disabled together by one call on their
// parent; auto-reconnect and auto-connect are added outside it and can be changed during a
// connection.
QWidget* MenuHome::vpnSettingsRows()
{
    auto* box = new QWidget;
    auto* rows = new QVBoxLayout(box);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(0);

    // What cannot change while a connection exists.
    auto* locked = new QWidget;
    locked->setObjectName(QStringLiteral("menu.lockedSettings"));
    auto* group = new QVBoxLayout(locked);
    group->setContentsMargins(0, 0, 0, 0);
    group->setSpacing(0);

    auto protocolTitle = [](MacProtocol protocol) {
        return text(protocol == MacProtocol::wireGuard ? "protocolWireGuard" : "protocolStealth");
    };
    auto* chevron = new ui::MenuGlyph(m_theme, QStringLiteral("chevron.down"), std::nullopt);
    // The blank subtitle is replaced by showProtocol() before this method returns.
    auto* protocolRow = new ui::MenuRow(m_theme, QStringLiteral("shield"), {}, protocolTitle(m_model.macProtocol()), QStringLiteral(" "),
                                        std::nullopt, chevron);
    auto* protocolButton = new ui::MenuRowButton(m_theme, protocolRow);
    protocolButton->setObjectName(QStringLiteral("menu.protocol"));
    // Only flips the state. The list and the chevron follow through choosingProtocolChanged, so
    // every way of opening or closing the list ends in showChoosing.
    connect(protocolButton, &QAbstractButton::clicked, this, [this] { setChoosingProtocol(!m_choosingProtocol); });
    group->addWidget(protocolButton);

    auto* choices = new QWidget;
    choices->setObjectName(QStringLiteral("menu.protocolChoices"));
    auto* choiceRows = new QVBoxLayout(choices);
    choiceRows->setContentsMargins(0, 0, 0, 0);
    choiceRows->setSpacing(0);
    QList<ui::MenuGlyph*> checks;
    // The check marks are collected in the order of allMacProtocols; showProtocol matches them to
    // protocols by index.
    for (MacProtocol protocol : allMacProtocols) {
        auto* choice = new ui::StyledButton(m_theme);
        choice->setButtonStyle(ui::MenuRowButtonStyle());
        choice->setFixedHeight(kChoiceHeight);
        choice->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        // The button has no text of its own, only a child label, so the name for assistive
        // technology is set here.
        choice->setAccessibleName(protocolTitle(protocol));
        choice->setObjectName(QStringLiteral("menu.protocolChoice.") + protocolTitle(protocol));
        auto* line = new QHBoxLayout(choice);
        line->setContentsMargins(ui::MenuDivider::kRowInset, 0, 16, 0);
        QLabel* name = ui::menuLabel(m_theme, protocolTitle(protocol), MacFonts::rowText(), ui::MenuTextRole::primary);
        // Lets a click on the name pass through the label to the button under it.
        name->setAttribute(Qt::WA_TransparentForMouseEvents);
        line->addWidget(name);
        line->addStretch(1);
        auto* check = new ui::MenuGlyph(m_theme, QStringLiteral("checkmark"), MacTheme::green());
        line->addWidget(check);
        checks << check;
        connect(choice, &QAbstractButton::clicked, this, [this, protocol] { choose(protocol); });
        choiceRows->addWidget(choice);
    }
    group->addWidget(choices);

    auto showProtocol = [this, protocolRow, protocolButton, checks, protocolTitle] {
        const MacProtocol current = m_model.macProtocol();
        protocolRow->titleLabel()->setText(protocolTitle(current));
        protocolRow->subtitleLabel()->setText(text(current == MacProtocol::wireGuard ? "protocolWireGuardSubtitle" : "protocolStealthSubtitle"));
        protocolButton->setAccessibleName(protocolTitle(current));
        // Exactly the mark at the current protocol's index shows: with the second protocol chosen,
        // checks[1] is visible and the others are hidden.
        for (qsizetype i = 0; i < checks.size(); ++i)
            checks[i]->setVisible(allMacProtocols[std::size_t(i)] == current);
    };
    auto showChoosing = [this, choices, chevron] {
        showRows(choices, m_choosingProtocol);
        chevron->setTurned(m_choosingProtocol);
    };
    connect(&m_model, &AppModel::macProtocolChanged, locked, showProtocol);
    connect(this, &MenuHome::choosingProtocolChanged, locked, showChoosing);
    showProtocol();
    showChoosing();

    // The identity row with its divider, only while the account has identities.
    auto* identity = new QWidget;
    auto* identityRows = new QVBoxLayout(identity);
    identityRows->setContentsMargins(0, 0, 0, 0);
    identityRows->setSpacing(0);
    identityRows->addWidget(new ui::MenuDivider(m_theme, ui::MenuDivider::kRowInset));
    identityRows->addWidget(new ui::MenuRow(m_theme, QStringLiteral("key"), {}, text("settingCryptoID"), {}, std::nullopt,
                                            new CryptoIDPicker(m_model, m_theme)));
    // Hiding the wrapper takes the divider away too, so no two dividers meet when there are no
    // identities.
    auto showIdentity = [this, identity] { identity->setVisible(!m_model.cryptoIDs().isEmpty()); };
    connect(&m_model, &AppModel::cryptoIDsChanged, identity, showIdentity);
    showIdentity();
    group->addWidget(identity);

    group->addWidget(new ui::MenuDivider(m_theme, ui::MenuDivider::kRowInset));
    group->addWidget(switchRow(m_theme, m_model, "atom", "pqTitle", "pqHint", &AppModel::postQuantum, &AppModel::setPostQuantum,
                               &AppModel::postQuantumChanged));
    group->addWidget(new ui::MenuDivider(m_theme, ui::MenuDivider::kRowInset));
    group->addWidget(switchRow(m_theme, m_model, "network", "menuLocalConnections", "menuLocalConnectionsHint",
                               &AppModel::bypassLocalNetworks, &AppModel::setBypassLocalNetworks, &AppModel::bypassLocalNetworksChanged));
    rows->addWidget(locked);

    // Kept outside `locked`, so the notice is not disabled along with the rows it explains.
    QLabel* notice = ui::menuLabel(m_theme, text("settingsLockedWhileConnected"), MacFonts::detail(), ui::MenuTextRole::secondary);
    notice->setObjectName(QStringLiteral("menu.lockedNotice"));
    notice->setWordWrap(true);
    notice->setContentsMargins(ui::MenuDivider::kRowInset, 0, 16, 8);
    rows->addWidget(notice);

    rows->addWidget(new ui::MenuDivider(m_theme, ui::MenuDivider::kRowInset));
    rows->addWidget(switchRow(m_theme, m_model, "arrow.clockwise", "settingAutoReconnect", "settingAutoReconnectSubtitle",
                              &AppModel::alwaysOn, &AppModel::setAlwaysOn, &AppModel::alwaysOnChanged));
    rows->addWidget(new ui::MenuDivider(m_theme, ui::MenuDivider::kRowInset));
    rows->addWidget(switchRow(m_theme, m_model, "power", "settingAutoConnect", "settingAutoConnectSubtitle", &AppModel::autoConnect,
                              &AppModel::setAutoConnect, &AppModel::autoConnectChanged));

    // Locked while connecting and while connected; the rows dim themselves, the choices with them.
    auto lock = [this, locked, choices, notice] {
        const bool on = m_model.state() != ConnectionState::disconnected;
        locked->setEnabled(!on);
        ui::dimWhileDisabled(choices);
        notice->setVisible(on);
    };
    connect(&m_model, &AppModel::stateChanged, locked, lock);
    lock();
    return box;
}

// Disabling the row also disables the switch inside it. The switch still follows the model
// meanwhile, because setChecked() works on a disabled button.
QWidget* MenuHome::threatProtectionRow()
{
    ui::MenuRow* row = switchRow(m_theme, m_model, "checkmark.shield", "settingThreatProtection", "menuThreatProtectionHint",
                                 &AppModel::threatProtection, &AppModel::setThreatProtection, &AppModel::threatProtectionChanged);
    auto lock = [this, row] { row->setEnabled(m_model.state() == ConnectionState::disconnected); };
    connect(&m_model, &AppModel::stateChanged, row, lock);
    lock();
    return row;
}

// Uses the same rule as threat protection: changeable only while disconnected, with the state read
// once here and then followed.
QWidget* MenuHome::adBlockerRow()
{
    ui::MenuRow* row = switchRow(m_theme, m_model, "xmark.octagon", "menuAdBlocker", "menuAdBlockerHint", &AppModel::adBlocker,
                                 &AppModel::setAdBlocker, &AppModel::adBlockerChanged);
    auto lock = [this, row] { row->setEnabled(m_model.state() == ConnectionState::disconnected); };
    connect(&m_model, &AppModel::stateChanged, row, lock);
    lock();
    return row;
}

// Signals real changes only, so listeners are not run again when the list is already in the wanted
// state.
void MenuHome::setChoosingProtocol(bool choosing)
{
    if (choosing == m_choosingProtocol)
        return;
    m_choosingProtocol = choosing;
    Q_EMIT choosingProtocolChanged(choosing);
}

// The check marks and the row's title are not touched here; they follow the model's
// macProtocolChanged. Choosing the current protocol again still closes the list.
void MenuHome::choose(MacProtocol protocol)
{
    m_model.setMacProtocol(protocol);
    setChoosingProtocol(false);
}

// Null until trafficCardContent() has built the chart and it sits under this widget.
TrafficChart* MenuHome::trafficChart() const
{
    return findChild<TrafficChart*>(QStringLiteral("menu.trafficChart"));
}
