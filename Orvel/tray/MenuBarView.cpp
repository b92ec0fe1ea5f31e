/*
 * Builds a tray panel from a lasting part, the header and connect button, and a changing part,
 * listed in m_dynamic, that is thrown away and built again. A connection state change goes
 * straight to showState(), which touches the lasting part; list, sign-in and selection changes
 * queue one rebuild() that covers both. While the panel is hidden, those changes and a new colour
 * scheme just set m_stale, and bringUpToDate() or showEvent() does the work on opening. Clicks go
 * the other way, to the model or to the callbacks in m_actions.
 */
#include "tray/MenuBarView.h"

#include "MacTheme.h"
#include "app/AppModel.h"
#include "main/MainScreen.h"
#include "resources/L10n.h"
#include "ui/Accessibility.h"
#include "ui/FlagView.h"
#include "ui/MacFonts.h"
#include "ui/StyledButton.h"
#include "ui/Symbols.h"
#include "ultra/MyServerPage.h"

#include <Fonts.h>

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace {

QColor primaryText(bool dark)
{
    return dark ? MacTheme::frost() : MacTheme::ink();
}

QColor secondaryText(bool dark)
{
    return dark ? MacTheme::slate() : MacTheme::gray();
}

QColor withAlpha(QColor color, qreal alpha)
{
    color.setAlphaF(alpha);
    return color;
}

// A row of the tray window: a flag or a symbol, the title, and the heart and check marks, over a
// rounded highlight that shows while pressed (0.12) or hovered and enabled (0.07). The highlight
// reaches 6 points past the content on the sides and 3 above and below; the row is as large as
// the highlight.
struct TrayRowStyle final : ui::ButtonStyle {
    static constexpr qreal kBleedX = 6;
    static constexpr qreal kBleedY = 3;
    static constexpr qreal kHeight = 18;

    std::optional<QString> flag; // a flag badge (its asset name may be none: the globe)
    QString symbol;              // else a symbol, 18 points wide
    bool heart = false;
    bool check = false;
    bool dark = false;
    bool middleElide = false; // names of personal servers are cut in the middle

    // With the current constants this gives 240 - 28 + 12 = 224 by 18 + 6 = 24 points.
    QSizeF size(const ui::ButtonContent&) const override
    {
        return {MenuBarView::kWidth - 2 * MenuBarView::kPadding + 2 * kBleedX, kHeight + 2 * kBleedY};
    }
    void draw(QPainter& painter, const QRectF& rect, const ui::ButtonContent& content,
              const ui::ButtonState& state) const override
    {
        painter.save();
        painter.setRenderHint(QPainter::Antialiasing);
        // A press wins over hover, and the two strengths are never added together.
        const qreal opacity = state.press > 0 ? 0.12 : (state.hover > 0 && state.enabled ? 0.07 : 0);
        if (opacity > 0) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(ui::primaryLabel(dark, opacity));
            painter.drawRoundedRect(rect, 6, 6);
        }
        const QRectF inner = rect.adjusted(kBleedX, kBleedY, -kBleedX, -kBleedY);
        qreal x = inner.left();
        const QColor text = primaryText(dark);
        // The symbol decides the kind of row: when it is empty the badge is drawn, even if flag
        // holds no value.
        if (symbol.isEmpty()) {
            painter.save();
            // The 9 is half of the badge's 18 points, which centres it vertically in the row.
            painter.translate(x, inner.center().y() - 9);
            ui::FlagView::draw(painter, {flag, 18, painter.device()->devicePixelRatioF(), dark});
            painter.restore();
        } else {
            ui::Symbols::shared().draw(painter, symbol, QRectF(x + 1, inner.center().y() - 7, 14, 14), text);
        }
        // Both kinds of row reserve an 18-point slot and an 8-point gap, so their titles line up.
        x += 18 + 8;
        // The marks are placed from the right edge inwards, and each one moves this limit left, so
        // the title gets what remains. With content 212 points wide, a title has 186 points
        // without marks and 212 - 26 - 19 - 18 = 149 with both.
        qreal right = inner.right();
        if (check) {
            ui::Symbols::shared().draw(painter, QStringLiteral("checkmark"), QRectF(right - 11, inner.center().y() - 5.5, 11, 11),
                                       MacTheme::green());
            right -= 11 + 8;
        }
        if (heart) {
            ui::Symbols::shared().draw(painter, QStringLiteral("heart.fill"), QRectF(right - 10, inner.center().y() - 5, 10, 10),
                                       withAlpha(secondaryText(dark), 0.7));
            right -= 10 + 8;
        }
        painter.setFont(content.font);
        painter.setPen(text);
        // The text box reaches 2 points past the content above and below, which gives the font
        // more height without making the row taller.
        const QRectF textRect(x, inner.top() - 2, right - x, inner.height() + 4);
        const Qt::TextElideMode elide = middleElide ? Qt::ElideMiddle : Qt::ElideRight;
        // The title is measured with the same font it is painted in, so the cut fits the width
        // left by the marks.
        painter.drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter,
                         QFontMetricsF(content.font).elidedText(content.text, elide, textRect.width()));
        painter.restore();
    }
};

// A thin line across the window in the scheme's separator colour.
class Divider final : public QWidget {
public:
    Divider(bool dark, QWidget* parent) : QWidget(parent), m_dark(dark) { setFixedHeight(1); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), ui::primaryLabel(m_dark, 0.1));
    }

private:
    // Fixed for the divider's life; a new scheme reaches the panel as new dividers, made by
    // rebuild().
    bool m_dark;
};

// The status dot of the header.
class StatusDot final : public QWidget {
public:
    explicit StatusDot(QWidget* parent) : QWidget(parent) { setFixedSize(10, 10); }
    // Assigning this repaints nothing, so showState() calls update() after setting it.
    QColor color;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(color);
        painter.drawEllipse(QRectF(rect()));
    }
};

void setColor(QLabel* label, const QColor& color)
{
    // Changing a copy of the label's own palette keeps its other colour roles as they were.
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
}

} // namespace

QColor MenuBarView::statusColor(ConnectionState state, bool dark)
{
    switch (state) {
    case ConnectionState::connecting: return MacTheme::blue();
    case ConnectionState::connected: return MacTheme::green();
    case ConnectionState::disconnected: break;
    }
    // Disconnected leaves the switch by its break and ends here, with the secondary colour at 70%
    // opacity.
    return withAlpha(secondaryText(dark), 0.7);
}

ui::ActionButtonStyle MenuBarView::connectButtonStyle(ConnectionState state, bool dark)
{
    // The main screen's style for the same state is the base, so the two buttons differ here just
    // in size and font size; the width comes to 240 - 28 = 212.
    ui::ActionButtonStyle style = MainScreen::connectStyle(state, dark);
    style.width = kWidth - 2 * kPadding;
    style.height = 38;
    style.fontSize = 16;
    return style;
}

MenuBarView::MenuBarView(AppModel& model, MacTheme& theme, Actions actions, QWidget* parent)
    : QWidget(parent)
    , m_model(model)
    , m_theme(theme)
    , m_actions(std::move(actions))
{
    setObjectName(QStringLiteral("tray.content"));
    setFixedWidth(kWidth);
    m_column = new QVBoxLayout(this);
    // The side margins are 14 - 6 = 8, so rows of 224 points fill the 240 and their content still
    // starts 14 points in. The header and the section titles add the 6 points back themselves.
    m_column->setContentsMargins(kPadding - int(TrayRowStyle::kBleedX), kPadding, kPadding - int(TrayRowStyle::kBleedX),
                                 kPadding);
    m_column->setSpacing(kSpacing);
    // Ties the panel's size to the layout's size hint, so its height follows the rows as they come
    // and go.
    m_column->setSizeConstraint(QLayout::SetFixedSize);

    auto* header = new QWidget(this);
    auto* headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(int(TrayRowStyle::kBleedX), 0, int(TrayRowStyle::kBleedX), 0);
    headerRow->setSpacing(10);
    m_dot = new StatusDot(header);
    m_title = new QLabel(header);
    m_title->setTextFormat(Qt::PlainText);
    m_title->setFont(design::Font::custom(QStringLiteral("Oswald-Light"), 20));
    m_title->setObjectName(QStringLiteral("tray.status"));
    m_subtitle = new QLabel(header);
    m_subtitle->setTextFormat(Qt::PlainText);
    m_subtitle->setFont(MacFonts::caption());
    auto* texts = new QVBoxLayout;
    texts->setSpacing(1);
    texts->addWidget(m_title);
    texts->addWidget(m_subtitle);
    headerRow->addWidget(m_dot, 0, Qt::AlignVCenter);
    headerRow->addLayout(texts);
    headerRow->addStretch(1);
    m_column->addWidget(header);

    m_connect = new ui::StyledButton(theme, this);
    m_connect->setObjectName(QStringLiteral("tray.connect"));
    connect(m_connect, &QAbstractButton::clicked, this, [this] { m_model.toggleConnection(analytics::ConnectSource::tray); });
    m_column->addWidget(m_connect, 0, Qt::AlignHCenter);

    // Merges a burst of signals into one rebuild: the first change posts a call, and later ones
    // find m_rebuildQueued already true and return. The hidden check must stay first; after the
    // exchange, a hidden panel would set the flag with no call posted to clear it, and later
    // changes would be dropped.
    auto queue = [this] {
        if (staleWhileHidden() || std::exchange(m_rebuildQueued, true))
            return;
        QMetaObject::invokeMethod(this, [this] {
            // Cleared before the work, so that a change signalled during rebuild() can queue
            // another one.
            m_rebuildQueued = false;
            rebuild();
        }, Qt::QueuedConnection);
    };
    for (auto signal : {&AppModel::serversChanged, &AppModel::favouritesChanged, &AppModel::recentsChanged,
                        &AppModel::dedicatedIPsChanged})
        connect(&model, signal, this, queue);
    connect(&model, &AppModel::isLoggedInChanged, this, queue);
    connect(&model, &AppModel::selectedServerChanged, this, queue);
    // No row shows the connection state, so the header and button are refreshed at once, even
    // while hidden, and the rows are left alone.
    connect(&model, &AppModel::stateChanged, this, [this] { showState(); });
    // Built now, and rebuilt on every change while shown.
    theme.follow(this, [this](design::OrvelColorScheme) {
        // The list is empty just until the first build, which therefore happens even while hidden.
        // rebuild() leaves at least a divider in it, so later scheme changes depend on
        // staleWhileHidden().
        if (m_dynamic.isEmpty() || !staleWhileHidden())
            rebuild();
    });
}

bool MenuBarView::staleWhileHidden()
{
    // A hidden panel (the tray's, most of the time) is rebuilt when it next opens: a long list
    // settling must not lay out rows nobody sees.
    if (isVisible())
        return false;
    // Asking has a side effect, so callers must skip their rebuild when the answer is true and
    // leave it to bringUpToDate().
    m_stale = true;
    return true;
}

void MenuBarView::bringUpToDate()
{
    // Without a noted change this does nothing, so a call by the host followed by showEvent()
    // doesn't build the rows twice.
    if (m_stale)
        rebuild();
}

void MenuBarView::showEvent(QShowEvent* event)
{
    bringUpToDate();
    QWidget::showEvent(event);
}

QStringList MenuBarView::rowNames() const
{
    QStringList names;
    for (QWidget* widget : m_dynamic) {
        // The connect button isn't in m_dynamic and so isn't listed. isVisibleTo() disregards
        // whether the panel itself is shown, so a hidden panel still gives its names.
        if (auto* row = qobject_cast<ui::StyledButton*>(widget); row && row->isVisibleTo(this))
            names << row->text();
    }
    return names;
}

QStringList MenuBarView::sectionTitles() const
{
    QStringList titles;
    for (QWidget* widget : m_dynamic) {
        // The header's labels aren't in m_dynamic, so the labels found here are section titles, in
        // the upper case that addSection() gave them.
        if (auto* label = qobject_cast<QLabel*>(widget))
            titles << label->text();
    }
    return titles;
}

void MenuBarView::showState()
{
    const bool dark = m_theme.isDark();
    const ConnectionState state = m_model.state();
    // The cast holds because the constructor stores a StatusDot here; the member is a plain
    // QWidget pointer since that class is local to this file.
    static_cast<StatusDot*>(m_dot)->color = statusColor(state, dark);
    m_dot->update();
    m_title->setText(L10n(MainScreen::statusKey(state)));
    setColor(m_title, primaryText(dark));
    // Signed out, a server still selected in the model isn't shown, and hiding the subtitle gives
    // up its line in the header.
    const std::optional<ServerRow> selected = m_model.isLoggedIn() ? m_model.selectedRow() : std::nullopt;
    m_subtitle->setText(selected ? selected->server.country() : QString());
    m_subtitle->setVisible(selected.has_value());
    setColor(m_subtitle, secondaryText(dark));
    // Connecting counts with connected here: both show the disconnect text.
    m_connect->setText(L10n(state == ConnectionState::disconnected ? QStringLiteral("actionConnect")
                                                                   : QStringLiteral("actionDisconnect")));
    // The state is captured by value, while the scheme is passed in, so the button can ask for the
    // style of either scheme later.
    m_connect->setStyleFor([state](bool dark) { return std::make_shared<const ui::ActionButtonStyle>(connectButtonStyle(state, dark)); });
    m_connect->setEnabled(m_model.isLoggedIn() && m_model.selectedServer().has_value());
}

void MenuBarView::rebuild()
{
    m_stale = false;
    // Old widgets are hidden at once so that they don't show beside the new ones, but are deleted
    // later, from the event loop, so a row whose click is still being handled isn't destroyed
    // under it.
    for (QWidget* widget : std::exchange(m_dynamic, {})) {
        m_column->removeWidget(widget);
        widget->hide();
        widget->deleteLater();
    }
    // The header is refreshed as well, because a scheme change alters its colours and a new
    // selection its subtitle.
    showState();
    addDivider();
    // Signed in with two recent servers and no others, m_dynamic ends up with a divider, a title,
    // two rows, a divider and three closing rows, 8 widgets in all. Signed out, it holds one
    // divider and two rows.
    if (m_model.isLoggedIn()) {
        QList<ui::StyledButton*> personal;
        for (const DedicatedIP& entry : m_model.menuDedicatedIPs())
            personal << dedicatedRow(entry);
        addSection(L10n(QStringLiteral("tabPersonal"), l10n::menuLocalizable), personal);
        QList<ui::StyledButton*> recent;
        // Hearts pick out the favourites among the recent servers; in the favourites section they
        // are turned off.
        for (const ServerRow& row : m_model.menuRecentRows())
            recent << serverRow(row, true);
        addSection(L10n(QStringLiteral("recentSection")), recent);
        QList<ui::StyledButton*> favourites;
        for (const ServerRow& row : m_model.menuFavouriteRows())
            favourites << serverRow(row, false);
        addSection(L10n(QStringLiteral("favouritesSection")), favourites);
    }
    QList<ui::StyledButton*> rows;
    rows << trayRow(QStringLiteral("menuBarOpenWindow"), QStringLiteral("macwindow"), m_actions.openMainWindow);
    if (m_model.isLoggedIn())
        rows << trayRow(QStringLiteral("menuSettingsItem"), QStringLiteral("line.3.horizontal"), m_actions.openMenuScreen);
    rows << trayRow(QStringLiteral("menuBarQuit"), QStringLiteral("power"), m_actions.quit);
    for (ui::StyledButton* row : rows) {
        m_column->addWidget(row);
        m_dynamic << row;
    }
    update();
    // The window around the panel doesn't follow the new height by itself; a panel without a
    // parent has nothing to adjust.
    if (QWidget* host = parentWidget())
        host->adjustSize();
}

void MenuBarView::addSection(const QString& title, const QList<ui::StyledButton*>& rows)
{
    // An empty section leaves out its title and divider too, so two dividers never end up next to
    // each other.
    if (rows.isEmpty())
        return;
    auto* label = new QLabel(title.toUpper(), this);
    label->setTextFormat(Qt::PlainText);
    label->setFont(design::Font::system(11, QFont::DemiBold));
    label->setContentsMargins(int(TrayRowStyle::kBleedX), 0, 0, 0);
    setColor(label, secondaryText(m_theme.isDark()));
    m_column->addWidget(label);
    m_dynamic << label;
    for (ui::StyledButton* row : rows) {
        m_column->addWidget(row);
        m_dynamic << row;
    }
    addDivider();
}

void MenuBarView::addDivider()
{
    auto* divider = new Divider(m_theme.isDark(), this);
    divider->setContentsMargins(0, 0, 0, 0);
    // At 212 points and centred, the line spans the rows' content and not their wider highlight.
    divider->setFixedWidth(kWidth - 2 * kPadding);
    m_column->addWidget(divider, 0, Qt::AlignHCenter);
    m_dynamic << divider;
}

ui::StyledButton* MenuBarView::serverRow(const ServerRow& row, bool showsHeart)
{
    TrayRowStyle style;
    style.flag = row.server.flagAssetName(&ui::FlagView::catalogueHasImage);
    style.heart = showsHeart && row.isFavourite;
    const std::optional<ServerDescriptor> selected = m_model.selectedServer();
    // With nothing selected there is no check mark; otherwise the address decides, so the same
    // server can be checked in two sections.
    style.check = selected && selected->address() == row.server.address();
    style.dark = m_theme.isDark();
    auto* button = new ui::StyledButton(m_theme, this);
    button->setButtonStyle(style);
    button->setFont(design::Font::system(13));
    button->setText(row.server.country());
    button->setObjectName(QStringLiteral("tray.server.") + row.id());
    // The row is captured by value because the list it came from is gone by the time of a click.
    connect(button, &QAbstractButton::clicked, this, [this, row] { m_model.connect(row); });
    return button;
}

ui::StyledButton* MenuBarView::dedicatedRow(const DedicatedIP& entry)
{
    TrayRowStyle style;
    style.flag = entry.descriptor().flagAssetName(&ui::FlagView::catalogueHasImage);
    const std::optional<ServerDescriptor> selected = m_model.selectedServer();
    // Host names ignore case, so unlike in serverRow() this comparison does too.
    style.check = selected && selected->address().compare(entry.hostname(), Qt::CaseInsensitive) == 0;
    style.middleElide = true;
    style.dark = m_theme.isDark();
    auto* button = new ui::StyledButton(m_theme, this);
    button->setButtonStyle(style);
    button->setFont(design::Font::system(13));
    // A shared entry is titled by its location line, any other by its display name.
    button->setText(entry.isShared() ? MyServerPage::locationLine(entry) : entry.displayName());
    ui::accessibility(button, {{}, {}, QStringLiteral("tray.personal.") + entry.id()});
    connect(button, &QAbstractButton::clicked, this, [this, entry] { m_model.connect(entry); });
    return button;
}

// The key serves twice: for the localised title and for an object name, such as tray.menuBarQuit,
// that stays the same in every language.
ui::StyledButton* MenuBarView::trayRow(const QString& titleKey, const QString& symbol, std::function<void()> action)
{
    TrayRowStyle style;
    style.symbol = symbol;
    style.dark = m_theme.isDark();
    auto* button = new ui::StyledButton(m_theme, this);
    button->setButtonStyle(style);
    button->setFont(design::Font::system(13));
    button->setText(L10n(titleKey));
    button->setObjectName(QStringLiteral("tray.") + titleKey);
    connect(button, &QAbstractButton::clicked, this, [action = std::move(action)] {
        // A callback left empty in Actions makes the click do nothing, where calling it would
        // throw.
        if (action)
            action();
    });
    return button;
}
