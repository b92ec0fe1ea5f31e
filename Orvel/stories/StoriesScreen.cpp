/*
 * Plays a series of stories against a clock value, and paints the background, scene, progress bars
 * and logo itself while child widgets carry the caption, buttons and tap areas. Taps, swipes,
 * arrow keys, accessibility actions and the end-of-story wait all change a copy of the clock and
 * hand it to setClock, which renews the wait, switches the frame ticks and refreshes the caption
 * when the story changed. Pausing goes through syncPause, which merges the pointer hold, the hold
 * check box and the window's visibility. The caption's text has to be set before layoutChrome
 * runs, because its height decides the band that the scene is scaled to.
 */
#include "stories/StoriesScreen.h"

#include "MacTheme.h"
#include "app/AppModel.h"
#include "resources/L10n.h"
#include "resources/ShellImages.h"
#include "app/IntroStoryReporter.h"
#include "stories/IntroStoryScene.h"
#include "stories/StoryGlowBackground.h"
#include "stories/StoryTapZone.h"
#include "ui/LinkOpener.h"
#include "ui/Accessibility.h"
#include "ui/ActionButtonStyle.h"
#include "ui/Environment.h"
#include "ui/Keys.h"
#include "ui/ServerPillStyle.h"
#include "ui/StyledButton.h"
#include "ui/Text.h"

#include <Colors.h>
#include <DesktopSettings.h>
#include <Fonts.h>
#include <devices/DeviceUserCode.h>

#include "platform/Clock.h"
#include "platform/LowPowerMode.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QUrlQuery>

#include <algorithm>
#include <chrono>

namespace {

constexpr qreal kPillWidth = 280;
constexpr qreal kPillHeight = 44;
constexpr qreal kActionSpacing = 16;
constexpr qreal kTitleSize = 30;

// Website sections of the languages the site is written in; every other language reads "/".
QString siteSection(const QString& code)
{
    // Built once, on the first call. The section is not always the language code: cs reads /cz/,
    // ja /jp/, uk /ua/ and zh /cn/, so it can't be derived from the key.
    static const QHash<QString, QString> sections {
        {QStringLiteral("ar"), QStringLiteral("/ar/")}, {QStringLiteral("cs"), QStringLiteral("/cz/")},
        {QStringLiteral("de"), QStringLiteral("/de/")}, {QStringLiteral("es"), QStringLiteral("/es/")},
        {QStringLiteral("fa"), QStringLiteral("/fa/")}, {QStringLiteral("fr"), QStringLiteral("/fr/")},
        {QStringLiteral("it"), QStringLiteral("/it/")}, {QStringLiteral("ja"), QStringLiteral("/jp/")},
        {QStringLiteral("pl"), QStringLiteral("/pl/")}, {QStringLiteral("ru"), QStringLiteral("/ru/")},
        {QStringLiteral("tr"), QStringLiteral("/tr/")}, {QStringLiteral("uk"), QStringLiteral("/ua/")},
        {QStringLiteral("zh"), QStringLiteral("/cn/")},
    };
    return sections.value(code, QStringLiteral("/"));
}

// The opacity replaces the alpha of the base colour instead of multiplying it.
QColor ink(bool dark, double opacity = 1)
{
    QColor color = dark ? QColor(Qt::white) : design::Color::brandNavy().resolve(std::nullopt);
    color.setAlphaF(float(opacity));
    return color;
}

// Used both to measure the title and to paint it. The two must stay the same style, or the painted
// text would no longer fit the height that the layout reserved.
ui::TextStyle titleStyle(bool dark)
{
    ui::TextStyle style;
    style.font = design::Font::custom(QStringLiteral("Oswald-Light"), kTitleSize);
    style.color = ink(dark);
    style.alignment = Qt::AlignLeft | Qt::AlignTop;
    style.minimumScaleFactor = 0.7;
    return style;
}

// Like the title's style, shared by measuring and painting. A change of size or line spacing here
// alters the caption's height, and with it the room left for the scene.
ui::TextStyle bodyStyle(bool dark, int size)
{
    ui::TextStyle style;
    style.font = design::Font::system(size);
    style.color = ink(dark, dark ? 0.88 : 0.8);
    style.alignment = Qt::AlignLeft | Qt::AlignTop;
    style.minimumScaleFactor = 0.8;
    style.lineSpacing = 3;
    return style;
}

// The caption for assistive technology: title and body as its name, the position as its value,
// and the adjust actions.
class CaptionAccessible final : public QAccessibleWidget {
public:
    // The casts to StoryCaption in this class rely on captionFactory creating it for no other kind
    // of widget.
    explicit CaptionAccessible(StoryCaption* caption) : QAccessibleWidget(caption, QAccessible::StaticText) { }

    // Value and description give the same position text, so a reader that asks for either one
    // hears it. The position comes from the page's clock at the moment of asking, not from a copy
    // in the caption.
    QString text(QAccessible::Text t) const override
    {
        auto* caption = static_cast<StoryCaption*>(widget());
        switch (t) {
        case QAccessible::Name: return caption->title() + QLatin1Char('\n') + caption->body();
        case QAccessible::Value:
        case QAccessible::Description: return caption->screen().positionText();
        default: return {};
        }
    }
    QStringList actionNames() const override { return {increaseAction(), decreaseAction()}; }
    // Goes through the same methods as the arrow keys and taps. A name other than the two adjust
    // actions is ignored.
    void doAction(const QString& name) override
    {
        StoriesScreen& screen = static_cast<StoryCaption*>(widget())->screen();
        if (name == increaseAction())
            screen.showNext();
        else if (name == decreaseAction())
            screen.showPrevious();
    }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }
};

// Returning null for other objects lets Qt go on to its other factories. Qt takes ownership of the
// interface returned here.
QAccessibleInterface* captionFactory(const QString&, QObject* object)
{
    if (auto* caption = qobject_cast<StoryCaption*>(object))
        return new CaptionAccessible(caption);
    return nullptr;
}

} // namespace

// Members are initialised in the order the class declares them: m_options comes before m_time and
// m_clock, which read it, and m_time before m_clock and m_bornMs. The model, the theme and the
// clock in the options are kept by reference, so they must outlive the page.
StoriesScreen::StoriesScreen(AppModel& model, MacTheme& theme, std::function<void()> onLogin, Options options,
                             QWidget* parent)
    : QWidget(parent)
    , m_model(model)
    , m_theme(theme)
    , m_onLogin(std::move(onLogin))
    , m_options(std::move(options))
    , m_time(m_options.time ? *m_options.time : platform::Clock::shared())
    , m_clock(initialClock(m_options.clock, m_time.now()))
    , m_bornMs(m_time.monotonicMs())
    , m_frames(this, design::Ticker::Pauses(design::Ticker::Pause::LowPower))
{
    setObjectName(QStringLiteral("stories"));
    // Qt does not erase the background before a paint event, so drawPage must cover the whole
    // exposed part itself.
    setAttribute(Qt::WA_OpaquePaintEvent);

    // A static initialiser, so the factory is installed once per process however many pages are
    // created.
    static const bool factoryInstalled = [] {
        QAccessible::installFactory(captionFactory);
        return true;
    }();
    Q_UNUSED(factoryInstalled);

    // restyle and layoutChrome use the caption, the three zones and the login button without a
    // null check, so all of them must exist before a resize or theme change can reach the page.
    m_caption = new StoryCaption(*this, this);
    m_caption->setObjectName(QStringLiteral("stories.caption"));

    m_previousZone = new StoryTapZone(L10n(QStringLiteral("story_previous"), tableName), this);
    m_previousZone->setObjectName(QStringLiteral("stories.previous"));
    connect(m_previousZone, &QAbstractButton::clicked, this, &StoriesScreen::showPrevious);
    m_nextZone = new StoryTapZone(L10n(QStringLiteral("story_next"), tableName), this);
    m_nextZone->setObjectName(QStringLiteral("stories.next"));
    connect(m_nextZone, &QAbstractButton::clicked, this, &StoriesScreen::showNext);
    m_holdZone = new StoryTapZone(L10n(QStringLiteral("story_hold"), tableName), this);
    m_holdZone->setObjectName(QStringLiteral("stories.hold"));
    m_holdZone->setCheckable(true);
    // clicked carries the check state after the toggle, which arrives as the held argument.
    connect(m_holdZone, &QAbstractButton::clicked, this, &StoriesScreen::setHeldByChoice);

    // The secondary pill: Oswald Light 16, upper case.
    const auto pill = [this, &theme](const QString& text) {
        auto* button = new ui::StyledButton(theme, this);
        button->setStyleFor([](bool dark) {
            auto style = ui::ServerPillStyle::secondary(dark);
            style.width = kPillWidth;
            style.height = kPillHeight;
            return std::make_shared<ui::ServerPillStyle>(style);
        });
        button->setText(text);
        button->setFont(design::Font::custom(QStringLiteral("Oswald-Light"), 16));
        button->setUppercase(true);
        return button;
    };
    // The login pill takes precedence: with both flags set, the pill is the only button and
    // m_learnMoreButton stays null. That is why later code tests that pointer.
    if (m_options.actions.showsLoginPill) {
        m_loginButton = pill(L10n(QStringLiteral("intro_login"), tableName));
    } else {
        m_loginButton = new ui::StyledButton(theme, this);
        m_loginButton->setStyleFor([](bool dark) {
            return std::make_shared<ui::ActionButtonStyle>(ui::ActionButtonStyle::primary(dark, true));
        });
        m_loginButton->setText(L10n(QStringLiteral("loginAction")));
        if (m_options.actions.showsLearnMore) {
            m_learnMoreButton = pill(L10n(QStringLiteral("storiesLearnMore")));
            m_learnMoreButton->setObjectName(QStringLiteral("stories.learnMore"));
            connect(m_learnMoreButton, &QAbstractButton::clicked, this, &StoriesScreen::openLearnMore);
        }
    }
    m_loginButton->setObjectName(QStringLiteral("stories.login"));
    // The callback is called without a check, so the one passed to the constructor must not be
    // empty.
    connect(m_loginButton, &QAbstractButton::clicked, this, [this] { m_onLogin(); });
    // Return is the page's default action, wherever the focus is in the window.
    for (const int key : {int(Qt::Key_Return), int(Qt::Key_Enter)})
        ui::bindKey(this, QKeySequence(key), [this] { m_onLogin(); }, Qt::WindowShortcut);

    connect(&m_frames, &design::Ticker::tick, this, &StoriesScreen::advanceFrame);
    // Turns the ticker's hidden state into one of the reasons to pause, so the story's time stops
    // along with the frames.
    connect(&m_frames, &design::Ticker::hiddenChanged, this, [this](bool hidden) {
        m_windowVisible = !hidden;
        syncPause();
    });
    platform::LowPowerMode& lowPower = platform::LowPowerMode::shared();
    // The present state is set by hand because the signal connected below reports later changes.
    m_frames.setLowPower(lowPower.isOn());
    connect(&lowPower, &platform::LowPowerMode::isOnChanged, &m_frames, &design::Ticker::setLowPower);

    theme.follow(this, [this](design::OrvelColorScheme) { restyle(); });
    // Installed on the application so that the arrow keys work whichever widget has the focus. The
    // filter therefore sees the events of every window, and handleKey has to pick out this page's.
    qApp->installEventFilter(this);
    // The first clock did not come through setClock, so its wait has to be started here. The frame
    // ticks are switched on in showEvent.
    restartTiming();
}

StoriesScreen::StoriesScreen(AppModel& model, MacTheme& theme, std::function<void()> onLogin, QWidget* parent)
    : StoriesScreen(model, theme, std::move(onLogin), Options(), parent)
{
}

StoryClock StoriesScreen::initialClock(const std::optional<StoryClock>& clock, const QDateTime& now)
{
    if (clock)
        return *clock;
    StoryClock fresh;
    fresh.startedAt = now;
    return fresh;
}

QUrl StoriesScreen::learnMoreURL(const std::optional<QString>& language, const std::optional<QString>& storefront)
{
    // The first two letters decide: "zh-Hans" becomes "zh" and reads /cn/, while "pt-BR" becomes
    // "pt", has no section and reads /. No language at all counts as English.
    const QString code = language.value_or(QStringLiteral("en")).left(2).toLower();
    const QString section = code == QLatin1String("en") ? QStringLiteral("/") : siteSection(code);
    QUrl url(QStringLiteral("https://") + DeviceUserCode::siteHost() + section);
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("utm_source"), QStringLiteral("mac-direct"));
    query.addQueryItem(QStringLiteral("utm_medium"), QStringLiteral("app"));
    query.addQueryItem(QStringLiteral("utm_campaign"), QStringLiteral("stories-learn-more"));
    query.addQueryItem(QStringLiteral("src"), QStringLiteral("mac-app"));
    if (storefront)
        query.addQueryItem(QStringLiteral("storefront"), *storefront);
    url.setQuery(query);
    return url;
}

// The shorter side is tested first, so a page of 1000 by 720 gets 20 although it is under 750
// high. Of the narrower ones, 600 by 740 gets 15 and 600 by 760 gets 17.
int StoriesScreen::bodyFontSize(const QSizeF& backgroundSize)
{
    if (std::min(backgroundSize.width(), backgroundSize.height()) >= 700)
        return 20;
    return backgroundSize.height() < 750 ? 15 : 17;
}

qreal StoriesScreen::actionBottomPadding(const Actions& actions)
{
    return actions.showsLoginPill || actions.showsLearnMore ? 32 : 62;
}

QString StoriesScreen::positionText() const
{
    // The table's format is filled by the checked formatter: a placeholder without an argument
    // stays empty, never reads past the arguments.
    return L10n(QStringLiteral("story_position"), tableName,
                {QString::number(m_clock.index + 1), QString::number(m_clock.count)});
}

std::optional<StoryDrawingSpace> StoriesScreen::drawingSpace() const
{
    return StoryMetrics::drawingSpaceBetween(m_logoBottom, m_captionTop);
}

double StoriesScreen::sceneTime() const
{
    return m_clock.elapsed(now());
}

// Works on a copy, so that setClock can still compare the new clock with the current one and see
// whether the story changed.
void StoriesScreen::showNext()
{
    StoryClock next = m_clock;
    next.jump(next.nextIndex(), now());
    setClock(next);
}

void StoriesScreen::showPrevious()
{
    StoryClock previous = m_clock;
    // Going back stops at the first story: from index 0 it jumps to index 0 again and does not
    // wrap round to the last one.
    previous.jump(std::max<qint64>(previous.index - 1, 0), now());
    setClock(previous);
}

void StoriesScreen::openLearnMore()
{
    const QUrl url = learnMoreURL(l10n::language(), m_options.actions.storefront);
    // Tested before either way of opening, so a handler given in the options doesn't receive an
    // address that isOpenable turns down.
    if (!ui::LinkOpener::isOpenable(url))
        return;
    if (m_options.openURL)
        m_options.openURL(url);
    else
        ui::LinkOpener::open(url);
}

QDateTime StoriesScreen::now() const
{
    return m_time.now();
}

bool StoriesScreen::isDark() const
{
    return m_theme.isDark();
}

bool StoriesScreen::reduceMotion() const
{
    // Asked again each time the scene is drawn, so a changed setting takes effect with the next
    // repaint.
    return m_options.reduceMotion ? m_options.reduceMotion() : design::DesktopSettings::shared().reduceMotion();
}

// After construction, m_clock is assigned here and nowhere else. A change made around this method
// would leave the wait, the ticks and the caption on the old story.
void StoriesScreen::setClock(const StoryClock& clock)
{
    // An equal clock leaves the wait in progress alone.
    if (clock == m_clock)
        return;
    // Has to be worked out before the assignment below overwrites the old index.
    const bool moved = clock.index != m_clock.index;
    m_clock = clock;
    restartTiming();
    m_frames.setActive(!m_clock.isPaused());
    if (moved) {
        // A move made before the page is first shown is not reported; showEvent reports the story
        // that is current by then.
        if (m_appeared)
            report();
        // The new text can have another height, which moves the caption's top and so rescales the
        // scene.
        restyle();
    }
    update();
}

void StoriesScreen::restartTiming()
{
    m_timing = std::make_unique<QObject>();
    const std::optional<double> remaining = m_clock.remaining(now());
    // Without a remaining time no wait is scheduled; the next setClock that changes the clock
    // comes back here.
    if (!remaining)
        return;
    // Cut down to whole milliseconds, so 2.5 s waits 2500 ms. A story already past its end, say at
    // -0.2 s, waits 0 ms instead of a negative time.
    const auto wait = std::chrono::milliseconds(qint64(std::max(0.0, *remaining) * 1000));
    m_time.schedule(wait, m_timing.get(), [this] {
        // Let go of the wait that fired before the next story's wait replaces it.
        m_timing.release()->deleteLater();
        // Leads through setClock back into restartTiming, which sets up the wait for the following
        // story. The context object was released first and is deleted later, so it is not
        // destroyed while its own callback runs.
        showNext();
    });
}

void StoriesScreen::setHeldByChoice(bool held)
{
    m_heldByChoice = held;
    // Keeps the check box in step when this is called directly instead of by a click. setChecked
    // does not emit clicked, so the call doesn't come back here.
    m_holdZone->setChecked(held);
    syncPause();
}

// All three reasons to pause must be gone before playback resumes. Letting go of the mouse while
// the hold box is checked, for example, keeps the story still.
void StoriesScreen::syncPause()
{
    StoryClock clock = m_clock;
    if (!m_isHolding && !m_heldByChoice && m_windowVisible)
        clock.resume(now());
    else
        clock.pause(now());
    setClock(clock);
}

void StoriesScreen::report()
{
    m_model.introStories().report(introStory::analyticsStory(story()));
}

void StoriesScreen::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // The rest belongs to the first show. Later hiding and showing arrives through the ticker's
    // hiddenChanged signal.
    if (m_appeared)
        return;
    m_appeared = true;
    m_windowVisible = !m_frames.isHidden();
    syncPause();
    // Needed besides syncPause: when that leaves the clock as it was, setClock returns early and
    // would not switch the ticks on.
    m_frames.setActive(!m_clock.isPaused());
    report();
}

void StoriesScreen::restyle()
{
    // The text and size go in before layoutChrome, which measures the caption to place it.
    m_caption->setStory(story(), isDark(), bodyFontSize(size()));
    if (m_learnMoreButton)
        m_learnMoreButton->setToolTip(learnMoreURL(l10n::language(), m_options.actions.storefront).host());
    layoutChrome();
    update();
}

void StoriesScreen::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // A full restyle and not just a new layout, since the body's font size depends on the page's
    // size.
    restyle();
}

// Works upwards from the bottom edge. On a page 700 high with 32 of padding and one button 44
// high, the button's top is at 624; a caption 100 high then starts at 624 - 24 - 100 = 500. The
// logo ends at 20 + 3 + 14 + 24 = 61, so the scene gets the band from 61 to 500.
void StoriesScreen::layoutChrome()
{
    const qreal w = width();
    const qreal h = height();
    // The action stack at the bottom: its buttons one above the other, centred.
    qreal bottom = h - actionBottomPadding(m_options.actions);
    QList<ui::StyledButton*> actions {m_loginButton};
    if (m_learnMoreButton)
        actions << m_learnMoreButton;
    qreal stackTop = bottom;
    // Walks the list backwards, so the last button lands at the bottom and the login button above
    // it.
    for (auto it = actions.rbegin(); it != actions.rend(); ++it) {
        const QSize size = (*it)->sizeHint();
        stackTop -= size.height();
        (*it)->setGeometry(QRect(QPoint(int((w - size.width()) / 2), int(stackTop)), size));
        stackTop -= kActionSpacing;
    }
    // Takes back the gap subtracted after the topmost button, so that stackTop is that button's
    // top edge.
    stackTop += kActionSpacing;

    const int captionWidth = int(std::max<qreal>(0, w - 2 * kMargin));
    const int captionHeight = m_caption->heightForWidth(captionWidth);
    const qreal captionY = stackTop - kCaptionBottomPadding - captionHeight;
    m_caption->setGeometry(QRect(int(kMargin), int(captionY), captionWidth, captionHeight));

    if (w > 0 && h > 0) {
        m_logoBottom = kTopPadding + kBarHeight + kBlockSpacing + kLogoHeight;
        m_captionTop = captionY;
    } else {
        // A page without area has no band, so drawingSpace must not go on using the edges of an
        // earlier layout.
        m_logoBottom.reset();
        m_captionTop.reset();
    }

    // The tap areas reach down to the actions, as the page's own taps do.
    const int tapBottom = int(stackTop);
    // The second zone starts where the first ends and takes the rounding remainder: at a width of
    // 800 they are 266 and 534 wide, without a gap.
    const int third = int(w / 3);
    m_previousZone->setGeometry(QRect(0, 0, third, tapBottom));
    m_nextZone->setGeometry(QRect(third, 0, int(w) - third, tapBottom));
    // Placed after the band's edges are stored, because sceneArea reads them through drawingSpace.
    m_holdZone->setGeometry(sceneArea());
}

// The horizontal padding must match the frame that drawPage gives the scene, or the repainted area
// would not cover what is drawn. At scale 1 with the centre at 300 it spans 38 to 506, cut to the
// page. Fractions are rounded outwards so that soft edges are included.
QRect StoriesScreen::sceneArea() const
{
    const QRectF frame = QRectF(rect()).adjusted(kScenePadding, 0, -kScenePadding, 0);
    const StoryMetrics metrics = IntroStoryScene::metrics(frame, drawingSpace());
    const double s = metrics.scale();
    const double centre = frame.top() + metrics.stageCenter().y();
    const QRectF reach(frame.left(), centre - kSceneReachUp * s, frame.width(), (kSceneReachUp + kSceneReachDown) * s);
    return reach.intersected(frame).toAlignedRect();
}

// With 8 stories on a page 840 wide, the row is 768; less 7 gaps of 4 it leaves 92.5 for each bar,
// and bar 1 starts at 36 + 96.5 = 132.5. The count is held at 1 or more to avoid dividing by zero.
// On a very narrow page the width can be negative, which drawPage checks for.
QRectF StoriesScreen::barTrack(qint64 i) const
{
    const qreal rowWidth = std::max<qreal>(0, width() - 2 * kMargin);
    const qint64 count = std::max<qint64>(1, m_clock.count);
    const qreal barWidth = (rowWidth - kBarSpacing * qreal(count - 1)) / qreal(count);
    return {kMargin + qreal(i) * (barWidth + kBarSpacing), kTopPadding, barWidth, kBarHeight};
}

int StoriesScreen::barEdge() const
{
    const QRectF track = barTrack(m_clock.index);
    const qreal fill = track.width() * m_clock.progress(m_clock.index, now());
    // The fill is clipped at a rectangle, which the raster engine rounds to whole device pixels.
    return fill > 0 ? int(std::lround((track.left() + fill) * devicePixelRatioF())) : -1;
}

void StoriesScreen::advanceFrame()
{
    update(sceneArea());
    const int edge = barEdge();
    // Saves repaints: a story of six seconds has up to 180 frames, but a bar 92.5 wide crosses
    // only about 93 columns at a pixel ratio of 1. The other bars change with the story, when
    // setClock repaints the whole page.
    if (edge != m_barEdge) {
        m_barEdge = edge;
        update(barTrack(m_clock.index).toAlignedRect());
    }
}

void StoriesScreen::paintEvent(QPaintEvent* event)
{
    QPainter painter(this);
    drawPage(painter, event->rect());
}

void StoriesScreen::drawPage(QPainter& painter) const
{
    drawPage(painter, rect());
}

// Serves both the paint event and the drawing of the whole page. Pieces that don't touch the given
// part are skipped, and the painter's state is saved and restored for the caller.
void StoriesScreen::drawPage(QPainter& painter, const QRect& part) const
{
    const bool dark = isDark();
    const QRectF area = rect();
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // The glow paints its base colour under it.
    StoryGlowBackground::draw(painter, StoryMetrics {area.size(), std::nullopt}, StoryTheme {dark, true}, part);

    if (part.intersects(sceneArea())) {
        IntroStoryScene::Inputs scene;
        scene.story = story();
        scene.time = sceneTime();
        scene.reduceMotion = reduceMotion();
        scene.drawingSpace = drawingSpace();
        scene.theme = StoryTheme {dark, false};
        // Counted from the page's creation on the monotonic clock, so neither a jump to another
        // story nor a pause sets it back, unlike the scene's time.
        scene.haloTime = (m_time.monotonicMs() - m_bornMs) / 1000.0;
        IntroStoryScene::draw(painter, area.adjusted(kScenePadding, 0, -kScenePadding, 0), scene);
    }

    // The progress row: passed stories full, later ones empty, the current one growing.
    const qreal rowWidth = std::max<qreal>(0, area.width() - 2 * kMargin);
    const qint64 count = std::max<qint64>(0, m_clock.count);
    // Skips the row when the gaps alone fill it: 8 stories need a page wider than 72 + 28 = 100.
    if (count > 0 && barTrack(0).width() > 0) {
        // Read once, so that every bar is drawn for the same moment.
        const QDateTime at = now();
        painter.setPen(Qt::NoPen);
        for (qint64 i = 0; i < count; ++i) {
            const QRectF track = barTrack(i);
            if (!part.intersects(track.toAlignedRect()))
                continue;
            painter.setBrush(ink(dark, dark ? 0.32 : 0.18));
            painter.drawRoundedRect(track, kBarHeight / 2, kBarHeight / 2);
            const qreal fill = track.width() * m_clock.progress(i, at);
            if (fill > 0) {
                QPainterPath bar;
                bar.addRoundedRect(track, kBarHeight / 2, kBarHeight / 2);
                painter.save();
                // The full rounded bar is filled through a clip, so its left end keeps its shape
                // at the smallest fill. A rounded rectangle as narrow as the fill would change
                // shape as it grows.
                painter.setClipRect(QRectF(track.topLeft(), QSizeF(fill, kBarHeight)));
                painter.fillPath(bar, ink(dark));
                painter.restore();
            }
        }
    }

    // The logo, leading, scaled to its height.
    const design::SvgArtwork& logo =
        ShellImages::sharedArtwork(dark ? QStringLiteral("storyLogoWhite") : QStringLiteral("storyLogo"));
    const qreal logoTop = kTopPadding + kBarHeight + kBlockSpacing;
    if (!logo.isNull() && rowWidth > 0 && part.intersects(QRectF(kMargin, logoTop, rowWidth, kLogoHeight).toAlignedRect())) {
        const QSizeF natural = logo.naturalSize();
        // A drawing of 200 by 40 becomes 120 wide at the height of 24. The width is capped at the
        // row, and a drawing without height gets 0 instead of a division by zero.
        const qreal logoWidth = natural.height() > 0 ? std::min(rowWidth, natural.width() * kLogoHeight / natural.height()) : 0;
        logo.draw(painter, QRectF(kMargin, logoTop, logoWidth, kLogoHeight));
    }
    painter.restore();
}

void StoriesScreen::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return QWidget::mousePressEvent(event);
    m_pressPoint = event->position();
    // The hold starts on the press itself, before it is known whether this will be a tap, a swipe
    // or a long hold. Qt's default double-click handler calls this method too, so the second click
    // of a quick pair counts as a press of its own.
    if (!m_pressedAt) {
        m_pressedAt = now();
        m_isHolding = true;
        syncPause();
    }
}

void StoriesScreen::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return QWidget::mouseReleaseEvent(event);
    const double held = m_pressedAt ? m_pressedAt->msecsTo(now()) / 1000.0 : 0.0;
    m_pressedAt.reset();
    // The hold ends before any move to another story, so the jump acts on a clock that is already
    // running again, unless another reason still keeps it paused.
    m_isHolding = false;
    syncPause();
    const QPointF moved = event->position() - m_pressPoint;
    const qreal dx = moved.x();
    const qreal dy = moved.y();
    // A swipe must be mainly sideways: (-60, 10) shows the next story, while (-60, 80) is neither
    // swipe nor tap and does nothing. A still press of 0.5 s is too long for a tap and just lets
    // playback go on.
    if (std::abs(dx) > kSwipeDistance && std::abs(dx) > std::abs(dy)) {
        if (dx < 0)
            showNext();
        else
            showPrevious();
    } else if (held < kTapSeconds && std::abs(dx) < kTapSlop && std::abs(dy) < kTapSlop) {
        if (event->position().x() < width() / 3.0)
            showPrevious();
        else
            showNext();
    }
}

bool StoriesScreen::eventFilter(QObject* watched, QEvent* event)
{
    // Returning true ends the event here, so the focused widget doesn't get the arrow key as well.
    if (event->type() == QEvent::KeyPress && handleKey(watched, static_cast<QKeyEvent*>(event)))
        return true;
    return QWidget::eventFilter(watched, event);
}

bool StoriesScreen::handleKey(QObject* watched, QKeyEvent* event)
{
    // Only keys for this page's window, while it is shown live (not drawn as a picture).
    auto* target = qobject_cast<QWidget*>(watched);
    // Qt also delivers a key press to the native window object, which is not a QWidget. The failed
    // cast lets that one pass, so a single press doesn't move two stories.
    if (!target || !isVisible() || target->window() != window() || ui::Environment::isSnapshotting(this))
        return false;
    // Shift and the keypad flag are left out on purpose of the test: macOS sets the keypad flag on
    // arrow keys, and testing for it would turn them away.
    if (event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))
        return false;
    if (event->key() == Qt::Key_Right) {
        showNext();
        return true;
    }
    if (event->key() == Qt::Key_Left) {
        showPrevious();
        return true;
    }
    return false;
}

StoryCaption::StoryCaption(StoriesScreen& screen, QWidget* parent) : QWidget(parent), m_screen(screen)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

// Does not resize the caption, so the caller has to lay the page out afterwards, as restyle does.
void StoryCaption::setStory(IntroStory story, bool isDark, int bodySize)
{
    m_title = L10n(introStory::titleKey(story), StoriesScreen::tableName);
    m_body = L10n(introStory::bodyKey(story), StoriesScreen::tableName);
    m_isDark = isDark;
    m_bodySize = bodySize;
    if (QAccessible::isActive()) {
        QAccessibleEvent changed(this, QAccessible::NameChanged);
        QAccessible::updateAccessibility(&changed);
        // Announces the position, which listeners read from the page's clock. setClock stores the
        // new clock before it calls restyle, so they get the new number.
        QAccessibleEvent value(this, QAccessible::DescriptionChanged);
        QAccessible::updateAccessibility(&value);
    }
    update();
}

// Must add up the same parts as paintEvent. Heights of 41.3 and 60.2 with the gap of 14 make
// 115.5, rounded up to 116 so that the last line is not cut.
int StoryCaption::heightForWidth(int width) const
{
    const auto title = ui::FitLabel::fit(m_title, titleStyle(m_isDark), width);
    const auto body = ui::FitLabel::fit(m_body, bodyStyle(m_isDark, m_bodySize), width);
    return int(std::ceil(title.height() + StoriesScreen::kBlockSpacing + body.height()));
}

void StoryCaption::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    const ui::TextStyle title = titleStyle(m_isDark);
    // Measured again at the actual width to find where the body starts. The body then takes all
    // the height that is left, including what the rounding up added.
    const qreal titleHeight = ui::FitLabel::fit(m_title, title, width()).height();
    ui::FitLabel::draw(painter, m_title, title, QRectF(0, 0, width(), titleHeight));
    const qreal bodyTop = titleHeight + StoriesScreen::kBlockSpacing;
    ui::FitLabel::draw(painter, m_body, bodyStyle(m_isDark, m_bodySize), QRectF(0, bodyTop, width(), height() - bodyTop));
}
