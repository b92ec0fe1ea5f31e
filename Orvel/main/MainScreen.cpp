/*
 * Builds the main page and keeps it in step with the app model: the model's signals land on small
 * slots that read the model again and push state, selection, notices and sheets into the child
 * widgets. The main rectangles come from frames(), a calculation without side effects, and place()
 * applies them after a resize or a change of layout. Whether m_globe exists is the record of the
 * current layout, so updateLayout() sets it before motion and placement read it. Clicks leave
 * through the callbacks or go straight to the model. Alerts and sheets wait until the page is
 * visible, which is why showEvent() asks for them again.
 */
#include "main/MainScreen.h"

#include "MacTheme.h"
#include "app/AppModel.h"
#include "breach/BreachScannerStore.h"
#include "globe/ServerGlobe.h"
#include "resources/L10n.h"
#include "resources/ShellImages.h"
#include "ui/Accessibility.h"
#include "ui/AlertPresenter.h"
#include "main/ConnectShield.h"
#include "ui/FlagView.h"
#include "ui/IconButtons.h"
#include "ui/ModalSheet.h"
#include "ui/ServerPillStyle.h"
#include "ui/StyledButton.h"
#include "ui/Tween.h"
#include "ultra/PersonalVPNSheets.h"

#include <Colors.h>
#include <ConnectionWave.h>
#include <DriftingMeshBackground.h>
#include <Fonts.h>

#include "catalogue/DedicatedIPs.h"
#include "platform/UserDefaults.h"

#include <QLabel>
#include <QPainter>
#include <QPainterPath>

#include <numbers>

namespace {

// Top bar and shield placement: the bar's padding and height, and the shield's top edge below
// the top of the page (the bar's padding and height included).
constexpr qreal kBarTop = 18.5;
constexpr qreal kBarSide = 15.5;
constexpr qreal kBarHeight = 44;
// Side of the square each bar button occupies; it is larger than the pictures inside (25 by 21 and
// 30 by 30), so there is room around them to click.
constexpr qreal kIconHit = 44;

// The shield button: a plain button the shield is drawn beneath (its glow reaches past the button).
struct PlainStyle final : ui::ButtonStyle {
    QSizeF frame;
    QSizeF size(const ui::ButtonContent&) const override { return frame; }
    void draw(QPainter&, const QRectF&, const ui::ButtonContent&, const ui::ButtonState&) const override { }
    QPainterPath hitShape(const QRectF& rect) const override
    {
        // The path is the circle inside the square, so the corners lie outside it: on a 200-point
        // shield the point (10, 10) is about 127 from the centre, past the radius of 100.
        QPainterPath path;
        path.addEllipse(rect);
        return path;
    }
};

// The page's colour with the drifting band at its top; the connection wave runs over it.
class Background final : public QWidget {
public:
    explicit Background(QWidget* parent) : QWidget(parent)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        // It covers the page: the window's own background beneath it is never drawn.
        setAttribute(Qt::WA_OpaquePaintEvent);
    }
    // A plain field: setting it does not repaint, so applyScheme() calls update() on the widget
    // afterwards. The same holds for the ring and tint fields of the classes below.
    QColor base;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        // The fill has to cover the whole rectangle: with WA_OpaquePaintEvent set, Qt does not
        // clear what was there before, and an unpainted pixel would keep stale content.
        painter.fillRect(rect(), base);
    }
};

// The red dot on the menu button: breaches wait for review. It shows no number.
class BreachDot final : public QWidget {
public:
    explicit BreachDot(QWidget* parent) : QWidget(parent)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setFixedSize(MainScreen::kBreachBadge, MainScreen::kBreachBadge);
    }
    QColor ring;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF dot(2, 2, 11, 11);
        painter.setPen(Qt::NoPen);
        painter.setBrush(MacTheme::red());
        painter.drawEllipse(dot);
        painter.setPen(QPen(ring, 2));
        painter.setBrush(Qt::NoBrush);
        // The ring is drawn inside the dot's edge. The dot's radius is 5.5; the ring's path has
        // radius 4.5 and a pen 2 wide, so it covers 3.5 to 5.5 and leaves a red centre 7 points
        // across.
        painter.drawEllipse(dot.adjusted(1, 1, -1, -1));
    }
};

// The status word: a new word cross-fades over the old one (ease-in-out, the default length).
class StatusWord final : public QLabel {
public:
    explicit StatusWord(QWidget* parent) : QLabel(parent), m_fade(1.0, this)
    {
        setTextFormat(Qt::PlainText);
        setAlignment(Qt::AlignCenter);
        connect(&m_fade, &ui::Tween::valueChanged, this, [this] { update(); });
    }
    // Only one outgoing word is kept. A change in the middle of a fade starts over from the word
    // that was coming in, and setting the same word again leaves a running fade alone.
    void setWord(const QString& word)
    {
        if (word == text())
            return;
        m_previous = text();
        setText(word);
        // With no earlier word, or while hidden, there is nothing to fade from, so the value goes
        // straight to 1 and the next paint shows the settled word.
        if (m_previous.isEmpty() || !isVisible()) {
            m_fade.setValue(1.0);
            return;
        }
        m_fade.setValue(0.0);
        m_fade.animateTo(1.0);
    }

protected:
    void paintEvent(QPaintEvent* event) override
    {
        const qreal t = m_fade.value().toDouble();
        // A settled word is left to QLabel's own painting. The two-word drawing below is only for
        // the fade, and it sets font and colour itself because it bypasses the label.
        if (t >= 1.0) {
            QLabel::paintEvent(event);
            return;
        }
        QPainter painter(this);
        painter.setFont(font());
        painter.setPen(palette().color(QPalette::WindowText));
        // The two opacities add up to 1: at t = 0.25 the old word is drawn at 0.75 and the new one
        // at 0.25.
        painter.setOpacity(1 - t);
        painter.drawText(rect(), Qt::AlignCenter, m_previous);
        painter.setOpacity(t);
        painter.drawText(rect(), Qt::AlignCenter, text());
    }

private:
    ui::Tween m_fade;
    QString m_previous;
};

// The pill's chevron, a quarter turn from the picture's own direction.
class Chevron final : public QWidget {
public:
    explicit Chevron(QWidget* parent) : QWidget(parent)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setFixedSize(13, 22);
    }
    QColor tint;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // The origin moves to the widget's centre before the turn, since rotate() turns about the
        // origin; the picture is then drawn centred on that point.
        painter.translate(width() / 2.0, height() / 2.0);
        painter.rotate(90);
        const QSizeF picture(12.4, 22);
        ShellImages::artwork(QStringLiteral("pillChevron"))
            .draw(painter, QRectF(QPointF(-picture.width() / 2, -picture.height() / 2), picture), tint);
    }
};

// A rectangle of w by h centred across the given width, with its top edge as passed: width 400 and
// w 200 put the left edge at 100.
QRectF centred(qreal width, qreal top, qreal w, qreal h)
{
    return {(width - w) / 2, top, w, h};
}

PlainStyle shieldStyle(const QSizeF& frame)
{
    PlainStyle plain;
    plain.frame = frame;
    return plain;
}

} // namespace

MainScreen::Frames MainScreen::frames(const QSizeF& page, bool globeLayout, qreal topInset)
{
    Frames f;
    const qreal w = page.width();
    f.menuButton = QRectF(kBarSide, kBarTop, kIconHit, kIconHit);
    // The dot sits at the button's top-trailing corner (its whole frame, not the picture), moved
    // out by 8 points each way.
    f.breachBadge = QRectF(f.menuButton.right() - kBreachBadge + 8, f.menuButton.top() - 8, kBreachBadge, kBreachBadge);
    f.testIPButton = QRectF(w - kBarSide - kIconHit, kBarTop, kIconHit, kIconHit);
    const qreal shieldTop = globeLayout ? 291 : 131;
    const qreal shieldSize = globeLayout ? 180 : 200;
    f.shield = centred(w, shieldTop, shieldSize, shieldSize);
    f.status = centred(w, f.shield.bottom() + (globeLayout ? 2.5 : 10), w, 39);
    f.pill = centred(w, f.status.bottom() + (globeLayout ? 10 : 30), 300, 50);
    // The 50 taken off is the button's own height, so the first number is the gap left under it:
    // 40 beside the globe, 75 otherwise.
    f.connect = centred(w, page.height() - (globeLayout ? 40 : 75) - 50, 300, 50);
    f.meshBand = QRectF(0, 0, w, kMeshHeight);
    // The globe's fields keep their defaults in the plain layout. With no inset the ball spans 34
    // to 246 from the top (centre 140, radius 106), and its area ends at 303, 12 points below the
    // shield's top edge.
    if (globeLayout) {
        f.globeArea = QRectF(0, 0, w, 303 + topInset);
        f.globeCentre = QPointF(w / 2, topInset + 140);
        f.globeRadius = 106;
    }
    return f;
}

// A setting that was never stored counts as on.
bool MainScreen::globeShown()
{
    return platform::UserDefaults::standard().boolean(ServerGlobe::shownKey).value_or(true);
}

QString MainScreen::statusKey(ConnectionState state)
{
    // There is no default case, so a compiler that checks switches can point out a newly added
    // state. Disconnected leaves the switch and shares the final return.
    switch (state) {
    case ConnectionState::connecting: return QStringLiteral("statusConnecting");
    case ConnectionState::connected: return QStringLiteral("statusConnected");
    case ConnectionState::disconnected: break;
    }
    return QStringLiteral("statusDisconnected");
}

// Only the disconnected state gets the green look; connecting and connected share the other, since
// the button reads "disconnect" in both.
ui::ActionButtonStyle MainScreen::connectStyle(ConnectionState state, bool dark)
{
    QColor green = MacTheme::green();
    if (state == ConnectionState::disconnected) {
        if (dark) {
            // Tint and edge are separate copies because setAlphaF() changes the colour it is
            // called on: one green ends up at 16% and the other at 70%.
            QColor tint = green;
            tint.setAlphaF(0.16);
            QColor edge = green;
            edge.setAlphaF(0.7);
            return ui::ActionButtonStyle(tint, MacTheme::jade(), std::nullopt, edge, 300, 50, 20, true);
        }
        return ui::ActionButtonStyle(green, MacTheme::snow(), std::nullopt, std::nullopt, 300, 50, 20, true);
    }
    if (dark)
        return ui::ActionButtonStyle(Qt::transparent, MacTheme::snow(), MacTheme::snow(), std::nullopt, 300, 50, 20, true);
    return ui::ActionButtonStyle(MacTheme::rose(), MacTheme::snow(), std::nullopt, std::nullopt, 300, 50, 20, true);
}

MainScreen::MainScreen(AppModel& model, MacTheme& theme, ui::AlertPresenter& alerts, Callbacks callbacks,
                       BreachScannerStore* breaches, QWidget* parent)
    : QWidget(parent)
    , m_model(model)
    , m_theme(theme)
    , m_alerts(alerts)
    , m_callbacks(std::move(callbacks))
    , m_breaches(breaches)
{
    setObjectName(QStringLiteral("main.screen"));
    // The plain layout at the starting size supplies first values for the shield and the wave;
    // place() replaces them with the real ones.
    const Frames f = frames(QSizeF(400, 700), false);

    auto* background = new Background(this);
    m_background = background;
    m_mesh = new design::DriftingMeshBackground(design::MeshPalette::mainLight(), true, m_background);
    m_mesh->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_wave = new design::ConnectionWave(m_background, f.shield.center(), 100, QSizeF(400, 700), 0);
    // The effect works on the background and its child, the mesh band, as one picture. The shield,
    // buttons and labels are siblings of the background and stay out of the wave. The widget takes
    // ownership of the effect.
    m_background->setGraphicsEffect(m_wave);

    m_shield = new ui::ConnectShield(f.shield.width(), this);
    m_shield->setAttribute(Qt::WA_TransparentForMouseEvents);

    m_menuButton = new ui::ToolbarIconButton(theme, QStringLiteral("hamburgerIcon"), QSizeF(25, 21), MacTheme::navy(),
                                             QStringLiteral("menuHelp"), [this] { m_callbacks.onOpenSettings(); }, this);
    m_testIPButton = new ui::ToolbarIconButton(theme, QStringLiteral("menuTestIPIcon"), QSizeF(30, 30), MacTheme::navy(),
                                               QStringLiteral("testIPHelp"), [this] { m_callbacks.onOpenTestIP(); }, this);
    m_badge = new BreachDot(this);
    m_badge->hide();

    // Created after the shield, so it lies above it and receives the clicks the shield lets
    // through. It draws nothing of its own.
    m_shieldButton = new ui::StyledButton(theme, this);
    m_shieldButton->setButtonStyle(shieldStyle(f.shield.size()));
    m_shieldButton->setObjectName(QStringLiteral("main.shield"));
    connect(m_shieldButton, &QAbstractButton::clicked, this,
            [this] { m_model.toggleConnection(analytics::ConnectSource::button); });

    m_status = new StatusWord(this);
    m_status->setFont(design::Font::custom(QStringLiteral("Oswald-Light"), 26));
    m_status->setObjectName(QStringLiteral("main.status"));

    m_keychainLine = new QLabel(this);
    m_keychainLine->setObjectName(QStringLiteral("main.keychainWait"));
    m_keychainLine->setTextFormat(Qt::PlainText);
    m_keychainLine->setAlignment(Qt::AlignCenter);
    m_keychainLine->setFont(design::Font::system(12));
    m_keychainLine->hide();

    m_pill = new ui::StyledButton(theme, this);
    m_pill->setObjectName(QStringLiteral("main.serverPill"));
    m_pill->setFont(design::Font::custom(QStringLiteral("Oswald-Light"), 18));
    m_pill->setUppercase(true);
    m_pill->setTextFit(1.0, 48);
    m_pill->setToolTip(L10n(QStringLiteral("serverPillHelp")));
    m_pill->setStyleFor([](bool dark) {
        return std::make_shared<const ui::ServerPillStyle>(
            dark ? ui::ServerPillStyle(MacTheme::midnight(), MacTheme::indigo(), MacTheme::frost(), 300, 50)
                 : ui::ServerPillStyle(MacTheme::cloud(), MacTheme::haze(), MacTheme::charcoal(), 300, 50));
    });
    ui::accessibility(m_pill, {{}, L10n(QStringLiteral("serverPillHelp")), {}});
    connect(m_pill, &QAbstractButton::clicked, this, [this] { m_callbacks.onOpenServers(); });
    // Flag and chevron are children of the pill: they move with it, their positions are relative
    // to it, and both let clicks pass through to it.
    m_flag = new ui::FlagView(std::nullopt, 30, m_pill);
    m_flag->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_chevron = new Chevron(m_pill);

    m_connect = new ui::StyledButton(theme, this);
    m_connect->setObjectName(QStringLiteral("main.connect"));
    connect(m_connect, &QAbstractButton::clicked, this,
            [this] { m_model.toggleConnection(analytics::ConnectSource::button); });

    // Qt runs directly connected slots in the order they were connected. For one signal the page's
    // own update therefore comes before feedGlobe(), and a globe that updateLayout() has just
    // created is fed as well.
    connect(&model, &AppModel::stateChanged, this, &MainScreen::stateChanged);
    connect(&model, &AppModel::selectedServerChanged, this, &MainScreen::showSelection);
    connect(&model, &AppModel::serversChanged, this, &MainScreen::showSelection);
    connect(&model, &AppModel::serversChanged, this, &MainScreen::updateLayout);
    // The stored list's arrival may leave the rows as they were but ends the wait for them.
    connect(&model, &AppModel::rowsRebuilt, this, &MainScreen::showSelection);
    connect(&model, &AppModel::rowsRebuilt, this, &MainScreen::updateLayout);
    for (auto changed : {&AppModel::dedicatedIPsChanged, &AppModel::serversChanged})
        connect(&model, changed, this, &MainScreen::feedGlobe);
    connect(&model, &AppModel::selectedServerChanged, this, &MainScreen::feedGlobe);
    connect(&model, &AppModel::stateChanged, this, &MainScreen::feedGlobe);
    connect(&model, &AppModel::startingServerSettledChanged, this, &MainScreen::feedGlobe);
    // Several signals share one slot here and below. That works because the slots take nothing
    // from the signal and read the whole situation from the model, so it does not matter which one
    // arrives first.
    connect(&model, &AppModel::connectionErrorChanged, this, &MainScreen::updateAlert);
    connect(&model, &AppModel::keptForThisRunNoticeDue, this, &MainScreen::updateAlert);
    connect(&model, &AppModel::waitsForKeychainChanged, this, &MainScreen::showKeychainWait);
    connect(&model, &AppModel::keychainGoneChanged, this, &MainScreen::showKeychainWait);
    connect(&model, &AppModel::endedDedicatedIPChanged, this, &MainScreen::updateSheets);
    connect(&model, &AppModel::readyDedicatedIPChanged, this, &MainScreen::updateSheets);
    if (m_breaches)
        connect(m_breaches, &BreachScannerStore::changed, this, &MainScreen::showBreaches);
    theme.follow(this, [this](design::OrvelColorScheme) { applyScheme(); });

    // Gives size() a usable value before updateLayout() asks for globe inputs and places the
    // children.
    resize(400, 700);
    showState();
    showKeychainWait();
    showSelection();
    showBreaches();
    showKeychainWait();
    updateLayout();
    // Presented once the page is in its window.
    QMetaObject::invokeMethod(this, [this] {
        // Both return at once if the page is still hidden when this queued call runs; showEvent()
        // then makes the same two calls.
        updateAlert();
        updateSheets();
    }, Qt::QueuedConnection);
}

MainScreen::~MainScreen()
{
    // Sheets belong to the window; a page that goes takes its notices with it.
    for (ui::ModalSheet* sheet : {m_endedSheet.data(), m_readySheet.data()}) {
        // The pointers are guarded, so a sheet that is already gone reads as null. Disconnecting
        // comes first because the sheets' handlers capture this page, and the sheet lives on until
        // the event loop deletes it.
        if (sheet) {
            sheet->disconnect();
            sheet->deleteLater();
        }
    }
}

// The wave runs only on the step from connecting to connected. A page that opens on an existing
// connection, or any other change of state, leaves it alone. The counter goes up each time so that
// every run hands the effect a new value.
void MainScreen::stateChanged(ConnectionState state)
{
    if (state == ConnectionState::connected && m_previousState == ConnectionState::connecting)
        m_wave->setTrigger(++m_waveTrigger);
    m_previousState = state;
    showState();
}

void MainScreen::showState()
{
    const ConnectionState state = m_model.state();
    const QString status = L10n(statusKey(state));
    // The member's declared type does not name the class, which is local to this file. The cast
    // holds because the constructor puts nothing but a StatusWord there; the casts in
    // applyScheme() rest on the same rule.
    static_cast<StatusWord*>(m_status)->setWord(status);
    m_shield->setState(state);
    // The shield is only a picture to assistive tools, so the button over it carries the status
    // word as its name.
    ui::accessibility(m_shieldButton, {status, L10n(QStringLiteral("actionToggleHint")), {}});
    m_connect->setText(L10n(state == ConnectionState::disconnected ? QStringLiteral("actionConnect")
                                                                   : QStringLiteral("actionDisconnect")));
    // The state is captured by value, so the style function goes on answering for the state shown
    // here, in either colour scheme, until the next showState() replaces it.
    m_connect->setStyleFor([state](bool dark) { return std::make_shared<const ui::ActionButtonStyle>(connectStyle(state, dark)); });
}

// Label and flag come from the selected row, but the connect button depends on the selected server
// alone. While a server is selected and has no row, the pill shows the "not selected" text and the
// button stays enabled.
void MainScreen::showSelection()
{
    const std::optional<ServerRow> row = m_model.selectedRow();
    m_pill->setText(row ? row->server.country() : L10n(QStringLiteral("serverNotSelected")));
    m_flag->setAssetName(row ? row->server.flagAssetName(&ui::FlagView::catalogueHasImage) : std::nullopt);
    m_connect->setEnabled(m_model.selectedServer().has_value());
}

void MainScreen::showBreaches()
{
    // The store is optional. Without one the test stops at the null pointer and the dot stays
    // hidden.
    m_badge->setVisible(m_breaches && showsBreachBadge(m_breaches->unreviewedCount()));
}

void MainScreen::applyScheme()
{
    const bool dark = m_theme.isDark();
    static_cast<Background*>(m_background)->base = dark ? MacTheme::deepNavy() : QColor(Qt::white);
    m_mesh->setMeshPalette(dark ? design::MeshPalette::mainDark() : design::MeshPalette::mainLight());
    static_cast<BreachDot*>(m_badge)->ring = dark ? design::Color::brandDeepNavy().resolve(design::OrvelColorScheme::dark)
                                                  : QColor(Qt::white);
    const QColor tint = dark ? MacTheme::frost() : MacTheme::navy();
    m_menuButton->setTint(tint);
    m_testIPButton->setTint(tint);
    m_shield->setDark(dark);
    // The waiting line takes the status word's palette, so the two texts share one colour.
    QPalette palette = m_status->palette();
    palette.setColor(QPalette::WindowText, dark ? MacTheme::slate() : MacTheme::silver());
    m_status->setPalette(palette);
    m_keychainLine->setPalette(palette);
    m_flag->setDark(dark);
    static_cast<Chevron*>(m_chevron)->tint = dark ? MacTheme::slate() : MacTheme::gray();
    update();
    m_background->update();
    m_badge->update();
    m_chevron->update();
}

// Has to run after m_globe changes as well as after the page is enabled or disabled, since it
// reads both. The band stands still whenever the globe is there, which draws over the whole page.
void MainScreen::updateMotion()
{
    // The band drifts and the shield breathes only while the page is in use (the window being
    // shown is their own business).
    const bool inUse = isEnabled();
    m_mesh->setAnimating(inUse && !m_globe);
    m_shield->setBreathes(inUse);
}

bool MainScreen::globeLayout() const
{
    // The stored list being read keeps the layout it will have, rather than switching on arrival.
    return isGlobeLayout(globeShown(), !m_model.servers().isEmpty() || m_model.serversPending());
}

// Does nothing unless the wanted layout differs from the present one, so it can be called from any
// signal that might matter. On a switch it creates or deletes the globe first; the steps after it
// read m_globe, and place() has to move everything because the two layouts use different
// rectangles.
void MainScreen::updateLayout()
{
    const bool globe = globeLayout();
    if (globe == bool(m_globe))
        return;
    if (globe) {
        // Between the background and the column; it draws over the whole page.
        m_globe = new ServerGlobe(m_theme, globeInputs(), this);
        // A new child starts on top of its siblings. Moving it directly under the shield keeps the
        // shield, the buttons and the labels above the globe.
        m_globe->stackUnder(m_shield);
        m_globe->show();
    } else {
        // The member is already null while the globe is being destroyed, so a feedGlobe() call
        // reached from there would find no globe.
        delete std::exchange(m_globe, nullptr);
    }
    m_shield->setBesideGlobe(globe);
    updateMotion();
    place();
}

void MainScreen::feedGlobe()
{
    if (m_globe)
        m_globe->setInputs(globeInputs());
}

ServerGlobe::Inputs MainScreen::globeInputs()
{
    // The globe layout is asked for outright instead of through m_globe, because the first call
    // comes from updateLayout() while the globe is being constructed and m_globe is still null.
    const Frames f = frames(QSizeF(size()), true);
    ServerGlobe::Inputs in;
    in.rows = m_model.servers();
    // The servers kept for a start stand in until the list is read: the first frame shows the
    // remembered server's place, turned towards it.
    if (in.rows.isEmpty() && m_model.serversPending())
        in.rows = m_model.startRows();
    in.dedicated = m_model.dedicatedIPs();
    in.selected = m_model.selectedServer();
    in.state = m_model.state();
    in.area = f.globeArea;
    in.centre = f.globeCentre;
    in.radius = f.globeRadius;
    in.shield = f.shield;
    // Follows the page's enabled state, so changeEvent() has to feed the globe again when that
    // changes.
    in.takesKeys = isEnabled();
    in.startReady = m_model.startingServerSettled();
    in.onSelect = [this](const ServerRow& row) { m_model.select(row); };
    in.onToggleFavourite = [this](const ServerRow& row) { m_model.toggleFavourite(row); };
    return in;
}

void MainScreen::updateAlert()
{
    // One alert at a time. A call made while one is up, or while the page is hidden, is dropped
    // without loss: the model still holds the error or notice, and the OK button or showEvent()
    // looks again.
    if (m_alertShown || !isVisible())
        return;
    ui::Alert alert;
    const std::optional<QString> error = m_model.connectionError();
    // An error goes before the notice. The notice is taken only as the last test, after it is
    // known to be due and the user to be logged in; otherwise it stays in the model for a later
    // call.
    if (error) {
        alert.title = L10n(QStringLiteral("errorTitle"));
        alert.message = *error;
    } else if (m_model.keptForThisRunNoticeIsDue() && m_model.isLoggedIn() && m_model.takeKeptForThisRunNotice()) {
        alert.title = L10n(QStringLiteral("login_passwordKept_title"));
        alert.message = AppModel::keptForThisRunMessage();
    } else {
        return;
    }
    m_alertShown = true;
    alert.buttons = {{L10n(QStringLiteral("okAction")), ui::AlertButton::Role::cancel, [self = QPointer(this), error] {
                          // The alert can outlive the page, so the handler holds a guarded pointer
                          // and stops if the page is gone.
                          if (!self)
                              return;
                          // Cleared before the model is touched: clearing the error may signal a
                          // change that comes back into updateAlert(), and with the flag still set
                          // that call would be dropped. If it already presents the next notice,
                          // the call at the end finds the flag set and returns.
                          self->m_alertShown = false;
                          if (error)
                              self->m_model.setConnectionError(std::nullopt);
                          // A notice held back meanwhile comes next.
                          self->updateAlert();
                      }}};
    m_alerts.present(window(), alert);
}

void MainScreen::showKeychainWait()
{
    // A service that went away ends the wait: the line then says what happens next.
    const bool gone = m_model.keychainGone() && !m_model.waitsForKeychain();
    // Waiting wins when both flags are set. With neither set the text is still the waiting one,
    // but the line below hides it.
    m_keychainLine->setText(L10n(gone ? QStringLiteral("keychainGone") : QStringLiteral("keychainWaiting")));
    m_keychainLine->setVisible(m_model.waitsForKeychain() || m_model.keychainGone());
}

// Brings the two sheets into line with the model's entries. The ended sheet has priority: while it
// is due, the ready sheet is taken down or held back, but its entry stays in the model and is
// shown by a later call, such as the one that follows when the ended entry changes.
void MainScreen::updateSheets()
{
    if (!isVisible())
        return;
    const bool dark = m_theme.isDark();
    const std::optional<DedicatedIP> ended = m_model.endedDedicatedIP();
    const std::optional<DedicatedIP> ready = m_model.readyDedicatedIP();

    // Closing a sheet whose entry is still set clears the entry and acknowledges it, once.
    auto clearEnded = [this] {
        // This runs both from the sheet itself and from its dismissal. The second run finds the
        // entry empty and stops here, so the acknowledgement is sent only once.
        if (!m_model.endedDedicatedIP())
            return;
        m_model.setEndedDedicatedIP(std::nullopt);
        DedicatedIPs::shared().acknowledgeEnded();
    };
    auto clearReady = [this] {
        if (!m_model.readyDedicatedIP())
            return;
        m_model.setReadyDedicatedIP(std::nullopt);
        DedicatedIPs::shared().acknowledgeReady();
    };

    // A sheet the model no longer asks for is taken down without counting as the user's dismissal.
    auto takeDown = [](QPointer<ui::ModalSheet>& sheet) {
        // The connections are cut before close(), because the dismissal handler would otherwise
        // clear and acknowledge an entry the user has not dealt with, for instance a ready sheet
        // pushed aside by an ended one.
        QObject::disconnect(sheet, &QDialog::finished, nullptr, nullptr);
        sheet->close();
        // Emptied at once, whenever the widget itself is deleted, so the checks further down see
        // that no sheet is up.
        sheet.clear();
    };
    if (!ended && m_endedSheet)
        takeDown(m_endedSheet);
    if ((!ready || ended) && m_readySheet)
        takeDown(m_readySheet);

    if (ended && !m_endedSheet) {
        std::optional<QString> selectedNow;
        // The country is passed only if the ended entry had been the selected one and some server
        // is selected now; otherwise the sheet gets no value.
        if (DedicatedIPs::shared().endedNoticeWasSelected() && m_model.selectedServer())
            selectedNow = m_model.selectedServer()->country();
        auto* sheet = new PersonalVPNEndedSheet(m_theme, *ended, selectedNow, dark, clearEnded);
        m_endedSheet = ui::ModalSheet::present(window(), sheet, sheet->accessibleName(), [this, clearEnded] {
            // The pointer is emptied before the entry is cleared. Clearing may lead straight back
            // into updateSheets(), which must not find the closing sheet and try to take it down.
            m_endedSheet.clear();
            clearEnded();
        });
    } else if (ready && !ended && !m_readySheet) {
        auto* sheet = new PersonalVPNReadySheet(m_theme, *ready, dark, [this] { m_model.connectReadyDedicatedIP(); }, clearReady);
        m_readySheet = ui::ModalSheet::present(window(), sheet, sheet->accessibleName(), [this, clearReady] {
            m_readySheet.clear();
            clearReady();
        });
    }
}

void MainScreen::place()
{
    const Frames f = frames(QSizeF(size()), bool(m_globe));
    m_background->setGeometry(rect());
    if (m_globe)
        m_globe->setGeometry(rect());
    m_mesh->setGeometry(f.meshBand.toRect());
    m_wave->setOrigin(f.shield.center());
    m_wave->setSize(QSizeF(size()));
    // toAlignedRect() grows outward to whole pixels, so nothing of the 44-point square is lost:
    // 15.5 to 59.5 across becomes 15 to 60.
    m_menuButton->setGeometry(f.menuButton.toAlignedRect());
    m_testIPButton->setGeometry(f.testIPButton.toAlignedRect());
    m_badge->move(f.breachBadge.topLeft().toPoint());
    m_shield->setSize(f.shield.width());
    const int margin = ui::ConnectShield::glowMargin(f.shield.width());
    // The widget is larger than the shield by the glow's margin on all four sides, while the
    // button below gets the bare square, so the glow does not take clicks.
    m_shield->setGeometry(f.shield.toRect().adjusted(-margin, -margin, margin, margin));
    m_shieldButton->setButtonStyle(shieldStyle(f.shield.size()));
    m_shieldButton->setGeometry(f.shield.toRect());
    m_status->setGeometry(f.status.toRect());
    // Over the word's empty foot (the globe leaves only 10 points between the word and the pill):
    // the line's capitals start a few pixels under the word's baseline, not against it.
    const QFontMetricsF word(m_status->font());
    const qreal baseline = f.status.top() + (f.status.height() - word.height()) / 2 + word.ascent();
    const QFontMetricsF line(m_keychainLine->font());
    // The top of the capitals lies at ascent minus cap height below the line's top, and that
    // distance is taken off so they start 6 points under the word's baseline. With an ascent of 12
    // and capitals 9 high, the label's box starts 3 points under the baseline.
    const qreal lineTop = baseline + 6 - (line.ascent() - line.capHeight());
    m_keychainLine->setGeometry(QRectF(f.status.left(), lineTop, f.status.width(), line.height()).toAlignedRect());
    m_pill->setGeometry(f.pill.toRect());
    m_flag->move(10, int((f.pill.height() - 30) / 2));
    // Relative to the pill: in a pill of 300 by 50 the 13 by 22 chevron lands at (273, 14), 14
    // points from the right edge, and the flag at (10, 10).
    m_chevron->move(int(f.pill.width() - 14 - m_chevron->width()), int((f.pill.height() - m_chevron->height()) / 2));
    m_connect->setGeometry(f.connect.toRect());
    // The globe's area, centre and shield rectangle depend on the page's size, so it needs fresh
    // inputs after every placement.
    feedGlobe();
}

void MainScreen::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    place();
}

void MainScreen::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::EnabledChange) {
        // The menu's globe switch is turned while the menu covers the page.
        updateLayout();
        // updateLayout() returns early when the layout stays the same, so motion and the globe's
        // inputs are refreshed here in any case; both depend on isEnabled().
        updateMotion();
        feedGlobe();
    }
}

void MainScreen::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // The stored globe setting may have changed while the page was hidden, so the layout is
    // checked again on every show.
    updateLayout();
    if (m_breaches)
        m_breaches->load();
    // Anything that came due while the page was hidden was put off by the visibility test in these
    // two, and is presented now.
    updateAlert();
    updateSheets();
}
