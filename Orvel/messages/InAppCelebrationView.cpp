/*
 * Runs a timed overlay that draws a message over a veil, counts down on a clock and reports its
 * end at most once. The first show records the start time, starts the ring's ticker and schedules
 * a one-second step, which tick() renews until the count is used up. A click, Escape, an assistive
 * press and the last tick all meet in finish(), where m_closed lets only the first one through;
 * cancel() sets the same flag and drops the callback. The ring is worked out from the start time
 * and the count from the ticks, so they share a clock but not a counter.
 */
#include "messages/InAppCelebrationView.h"

#include "messages/AnnouncementPicture.h"
#include "messages/InAppMessageColors.h"
#include "resources/L10n.h"
#include "resources/ShellImages.h"
#include "ui/Accessibility.h"
#include "ui/ConfettiBurst.h"
#include "ui/LoginConfettiOverlay.h"
#include "ui/Shapes.h"
#include "ui/Text.h"

#include <DesktopSettings.h>
#include <Fonts.h>

#include "platform/Clock.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QKeyEvent>
#include <QLinearGradient>
#include <QPainter>
#include <QRegularExpression>
#include <QVBoxLayout>

#include <chrono>
#include <utility>

namespace {

// The overlay as assistive technology sees it: a dialog named by its title that a press ends
// early, as a click anywhere on it does.
class CelebrationAccessible final : public QAccessibleWidget {
public:
    // The cast in doAction relies on the factory below, which makes this object for an
    // InAppCelebrationView only.
    explicit CelebrationAccessible(InAppCelebrationView* view) : QAccessibleWidget(view, QAccessible::Dialog) { }

    QStringList actionNames() const override { return QStringList {pressAction()} + QAccessibleWidget::actionNames(); }
    void doAction(const QString& action) override
    {
        // The press ends in finish(), so one that comes after the end does nothing.
        if (action == pressAction())
            static_cast<InAppCelebrationView*>(widget())->closeEarly();
        else
            QAccessibleWidget::doAction(action);
    }
};

// Qt asks the installed factories by class name, and null passes the question on to the others.
// The name must match this class exactly, which also makes the cast valid.
QAccessibleInterface* celebrationFactory(const QString& className, QObject* object)
{
    if (className == QLatin1String(InAppCelebrationView::staticMetaObject.className()) && object && object->isWidgetType())
        return new CelebrationAccessible(static_cast<InAppCelebrationView*>(object));
    return nullptr;
}

// The artwork name a celebration's picture goes by; only looked up for a checked identifier.
QString pictureName(const InAppMessage& message)
{
    return QStringLiteral("Celebration-") + message.id;
}

// A short rule between the body's two parts.
class RuleView final : public QWidget {
public:
    // The owner is kept by reference, as the rule is one of its descendants and goes with it. The
    // colour is read at each paint, so setDark() has nothing to set here.
    explicit RuleView(const InAppCelebrationView& owner) : m_owner(owner)
    {
        setFixedSize(40, 1);
        ui::hideFromAccessibility(this);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        QColor color = InAppCelebrationView::bodyColor(m_owner.isDark());
        color.setAlphaF(0.3f);
        painter.fillRect(rect(), color);
    }

private:
    const InAppCelebrationView& m_owner;
};

// The countdown ring, drawn from the owner's time.
class RingView final : public QWidget {
public:
    explicit RingView(const InAppCelebrationView& owner) : m_owner(owner)
    {
        setFixedSize(InAppCelebrationView::kRingSide, InAppCelebrationView::kRingSide);
        ui::hideFromAccessibility(this);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        // The share is asked for at paint time, so a late repaint still shows the right moment.
        InAppCelebrationView::drawRing(painter, QRectF(rect()), m_owner.ring(), m_owner.isDark());
    }

private:
    const InAppCelebrationView& m_owner;
};

ui::FitLabel* centredText(const QString& text, const QFont& font, const QColor& color)
{
    ui::TextStyle style;
    style.font = font;
    style.color = color;
    style.alignment = Qt::AlignHCenter | Qt::AlignTop;
    return new ui::FitLabel(text, style);
}

void recolour(ui::FitLabel* label, const QColor& color)
{
    ui::TextStyle style = label->textStyle();
    style.color = color;
    label->setTextStyle(style);
}

} // namespace

// m_clock is chosen from the member m_options, since the parameter has been moved from by then.
// This needs m_options to stay declared ahead of m_clock.
InAppCelebrationView::InAppCelebrationView(InAppMessage message, bool dark, std::function<void(bool)> onClose,
                                           QWidget* parent, Options options)
    : QWidget(parent)
    , m_message(std::move(message))
    , m_dark(dark)
    , m_onClose(std::move(onClose))
    , m_options(std::move(options))
    , m_clock(m_options.clock ? *m_options.clock : platform::Clock::shared())
{
    // The initialiser of a static runs once, so the first view installs the factory and later ones
    // do not add it again.
    static const bool installed = [] {
        QAccessible::installFactory(celebrationFactory);
        return true;
    }();
    Q_UNUSED(installed);
    // Without a title the body names the dialog; InAppMessage::from() accepts no message that
    // lacks both.
    ui::accessibility(this, {m_message.title.isEmpty() ? m_message.body : m_message.title, L10n(QStringLiteral("celebrationCloseHint")),
                             QStringLiteral("celebration.") + m_message.id});
    setFocusPolicy(Qt::StrongFocus);
    buildContent();
    if (m_message.confetti) {
        // Made after the content, so it lies above it, and it lets presses through to what is
        // beneath.
        m_confettiLayer = new QWidget(this);
        m_confettiLayer->setAttribute(Qt::WA_TransparentForMouseEvents);
        m_confettiLayer->setAttribute(Qt::WA_NoSystemBackground);
        ui::hideFromAccessibility(m_confettiLayer);
    }
}

// m_confetti is emptied before the delete, so an end callback coming from the delete finds no
// overlay and does not ask for a second deletion. Left to QWidget's own cleanup of children, the
// callback would run after this class's members are destroyed.
InAppCelebrationView::~InAppCelebrationView()
{
    // The overlay reports its end as it goes: while this view is still whole.
    delete std::exchange(m_confetti, nullptr).data();
}

void InAppCelebrationView::buildContent()
{
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(kSidePadding, kVerticalPadding, kSidePadding, kVerticalPadding);
    auto* content = new QWidget;
    content->setMaximumWidth(kMaxContentWidth);
    outer->addWidget(content, 0, Qt::AlignHCenter);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    // The stack's spacing lies between every two of its items, the flexible spaces included.
    bool first = true;
    int nextSpacing = kSpacing;
    // Each call first inserts the gap owed by the item before it, then sets the gap back to 18. A
    // caller changes the gap after an item by setting nextSpacing right after add(). With a
    // picture and a title the column runs: stretch, 18, picture, 16, title, 18, and so on. A null
    // item stands for a stretch.
    auto add = [&](QWidget* item) {
        if (!first)
            column->addSpacing(nextSpacing);
        first = false;
        nextSpacing = kSpacing;
        if (item)
            column->addWidget(item, 0, Qt::AlignHCenter);
        else
            column->addStretch(1);
    };

    add(nullptr);
    // Without artwork there is no picture widget and no gap for it. The test also means that
    // pictureName() below gets an identifier that has passed isPictureId().
    if (!picture(m_message).isNull()) {
        m_picture = new AnnouncementPicture(pictureName(m_message), QSize(kPictureWidth, kPictureHeight));
        add(m_picture);
        nextSpacing = kSpacing - 2; // the picture sits a little closer to the title
    }
    if (!m_message.title.isEmpty()) {
        m_title = centredText(m_message.title, design::Font::system(32, QFont::Bold), titleColor(m_dark));
        m_title->setAccessibleName(m_message.title);
        m_title->setAccessibleDescription(QStringLiteral("heading"));
        add(m_title);
        // add() centres an item at its preferred width. Clearing the alignment gives the label the
        // full column width to wrap in, and the text style still centres the lines.
        column->setAlignment(m_title, Qt::Alignment());
    }
    if (!m_message.body.isEmpty()) {
        // Split at the first line feed: the first part, a rule, and the rest as one text.
        const qsizetype cut = m_message.body.indexOf(QLatin1Char('\n'));
        // "A\nB\nC" becomes "A" and "B\nC": later line feeds stay inside the second part. A body
        // without any gives one part and no rule.
        QStringList parts {cut < 0 ? m_message.body : m_message.body.left(cut)};
        if (cut >= 0)
            parts << m_message.body.mid(cut + 1);
        auto* body = new QWidget;
        // The container carries the whole body for assistive technology and the parts are hidden
        // from it, so the text is not read twice.
        ui::accessibility(body, {m_message.body, {}, QStringLiteral("celebration.body")});
        auto* stack = new QVBoxLayout(body);
        stack->setContentsMargins(0, 0, 0, 0);
        stack->setSpacing(14);
        for (int i = 0; i < parts.size(); ++i) {
            if (i == 1) {
                m_rule = new RuleView(*this);
                stack->addWidget(m_rule, 0, Qt::AlignHCenter);
            }
            ui::FitLabel* part = centredText(parts.at(i), design::Font::system(17), bodyColor(m_dark));
            ui::hideFromAccessibility(part);
            m_bodyParts << part;
            stack->addWidget(part);
        }
        add(body);
        column->setAlignment(body, Qt::Alignment());
    }
    // This stretch weighs the same as the first, so the free height is shared equally above and
    // below the message, with the ring at the bottom.
    add(nullptr);
    m_ringView = new RingView(*this);
    add(m_ringView);
    m_ringTicker = new design::Ticker(m_ringView, {}, design::Ticker::kDefaultMaxFps, this);
    connect(m_ringTicker, &design::Ticker::tick, this, [this] {
        // The repaint is asked for before the ticker is stopped, so the empty ring is still drawn.
        m_ringView->update();
        if (ring() <= 0)
            m_ringTicker->setActive(false);
    });
}

void InAppCelebrationView::setDark(bool dark)
{
    if (dark == m_dark)
        return;
    m_dark = dark;
    if (m_title)
        recolour(m_title, titleColor(dark));
    for (ui::FitLabel* part : std::as_const(m_bodyParts))
        recolour(part, bodyColor(dark));
    // A repaint of the view includes the children lying in it, which is how the ring and the rule
    // get their new colours.
    update();
}

bool InAppCelebrationView::isPictureId(const QString& id)
{
    static const QRegularExpression safe(QStringLiteral("^[A-Za-z0-9._-]+$"));
    // The length is tested first, so the pattern runs on at most 100 characters. "spring.v2"
    // passes; "a/b" fails at the slash.
    return !id.isEmpty() && id.size() <= kPictureIdLimit && safe.match(id).hasMatch();
}

design::SvgArtwork InAppCelebrationView::picture(const InAppMessage& message)
{
    if (!isPictureId(message.id))
        return {};
    return ShellImages::sharedArtwork(pictureName(message));
}

qreal InAppCelebrationView::ring() const
{
    if (!m_started)
        return 1;
    // The division is done in qreal to keep the fraction: 1250 ms is 1.25 s, and 1 - 1.25 / 5
    // leaves 0.75. Past the fifth second the clamp holds the result at 0.
    const qreal elapsed = qreal(m_clock.monotonicMs() - m_startMs) / 1000;
    return std::clamp(1 - elapsed / kSeconds, 0.0, 1.0);
}

void InAppCelebrationView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Only the first show starts the countdown; hiding the view and showing it again neither
    // restarts nor extends it.
    if (std::exchange(m_started, true))
        return;
    // Must be set before the ticker runs, because ring() measures from it as soon as m_started is
    // true.
    m_startMs = m_clock.monotonicMs();
    setFocus(Qt::OtherFocusReason);
    m_ringTicker->setActive(true);
    if (m_remaining <= 0)
        finish(false);
    else
        m_clock.schedule(std::chrono::seconds(1), this, [this] { tick(); });
    if (m_confettiLayer && !m_closed)
        launchConfetti(size());
}

void InAppCelebrationView::tick()
{
    // A step scheduled before an early end can still arrive; it stops here and schedules no other.
    if (m_closed)
        return;
    // From 5 the first four ticks leave 4, 3, 2 and 1 and each schedules the next; the fifth
    // reaches 0 and ends the overlay.
    if (--m_remaining <= 0) {
        finish(false);
        return;
    }
    m_clock.schedule(std::chrono::seconds(1), this, [this] { tick(); });
}

void InAppCelebrationView::closeEarly()
{
    finish(true);
}

void InAppCelebrationView::cancel()
{
    // The flag turns a pending tick or a later press into nothing, and emptying m_onClose also
    // lets go of what the callback holds.
    m_closed = true;
    m_onClose = {};
    m_ringTicker->setActive(false);
}

void InAppCelebrationView::finish(bool early)
{
    // The flag is set before the callback runs, so a callback that calls closeEarly() does not
    // come round again.
    if (std::exchange(m_closed, true))
        return;
    // The ticker is stopped first, as it cannot be reached once the owner has deleted the view.
    // The callback runs from a local copy, because m_onClose would be destroyed along with the
    // view during the call.
    m_ringTicker->setActive(false);
    // The owner usually removes the overlay from here: nothing of this object is touched after.
    if (auto onClose = m_onClose)
        onClose(early);
}

void InAppCelebrationView::launchConfetti(const QSizeF& size)
{
    if (reduceMotion() || m_confetti || size.width() <= 0)
        return;
    ui::LoginConfettiShot shot = ui::LoginConfettiShot::make(
        ui::ConfettiBurst::make(size.width(), size.height(), kConfettiScale), m_clock.now());
    // Read before the shot is moved away. The end callback removes the overlay only while it still
    // carries this id, and uses deleteLater() because the overlay may still be running its own
    // code when it reports.
    const QUuid id = shot.id;
    m_confetti = new ui::LoginConfettiOverlay(std::move(shot), [this, id] {
        if (m_confetti && m_confetti->shot().id == id)
            m_confetti->deleteLater();
    }, m_confettiLayer, &m_clock);
    m_confetti->resize(m_confettiLayer->size());
    m_confetti->show();
}

bool InAppCelebrationView::reduceMotion() const
{
    return m_options.reduceMotion ? m_options.reduceMotion() : design::DesktopSettings::shared().reduceMotion();
}

void InAppCelebrationView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    if (m_confettiLayer) {
        // Qt delivers a pending resize before the first show, so the layer already covers the view
        // when showEvent() launches the confetti.
        m_confettiLayer->setGeometry(rect());
        m_confettiLayer->raise();
        if (m_confetti)
            m_confetti->resize(size());
    }
}

void InAppCelebrationView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    drawVeil(painter, QRectF(rect()), m_dark);
}

void InAppCelebrationView::mousePressEvent(QMouseEvent* event)
{
    // Accepted so that the press does not travel on to the parent widget. Nothing may follow
    // closeEarly() here, as the view can be gone by then.
    event->accept();
    closeEarly();
}

void InAppCelebrationView::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape) {
        closeEarly();
        return;
    }
    QWidget::keyPressEvent(event);
}

void InAppCelebrationView::drawVeil(QPainter& painter, const QRectF& rect, bool dark)
{
    QLinearGradient veil(rect.topLeft(), rect.bottomLeft());
    veil.setColorAt(0, dark ? InAppMessageColors::night() : QColor(Qt::white));
    veil.setColorAt(1, dark ? InAppMessageColors::tintDark() : InAppMessageColors::tintLight());
    painter.save();
    // The opacity applies to all later drawing with this painter, so save() and restore() keep it
    // from the caller.
    painter.setOpacity(kVeilOpacity);
    painter.fillRect(rect, veil);
    painter.restore();
}

void InAppCelebrationView::drawRing(QPainter& painter, const QRectF& rect, qreal ring, bool dark)
{
    const QColor base = dark ? InAppMessageColors::ice() : InAppMessageColors::navy();
    // A pen draws half its width on each side of the line. Moving in by 1.5 turns the 36 wide
    // frame into a 33 wide circle whose stroke just touches the edge.
    const QRectF circle = rect.adjusted(kRingWidth / 2, kRingWidth / 2, -kRingWidth / 2, -kRingWidth / 2);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(Qt::NoBrush);
    QColor track = base;
    track.setAlphaF(0.15f);
    painter.setPen(QPen(track, kRingWidth, Qt::SolidLine, Qt::FlatCap));
    painter.drawEllipse(circle);
    // Qt measures arcs in sixteenths of a degree, from three o'clock and counterclockwise. The
    // start 90 * 16 = 1440 is therefore the top, and a ring of 0.75 spans -4320, which is 270
    // degrees clockwise. At 0 the arc is left out, as its round cap could leave a dot.
    if (ring > 0) {
        QColor progress = base;
        progress.setAlphaF(0.6f);
        painter.setPen(QPen(progress, kRingWidth, Qt::SolidLine, Qt::RoundCap));
        // From the top, clockwise, over the share left.
        painter.drawArc(circle, 90 * 16, -int(std::round(std::clamp(ring, 0.0, 1.0) * 360 * 16)));
    }
    painter.restore();
}

QColor InAppCelebrationView::titleColor(bool dark)
{
    return dark ? InAppMessageColors::ice() : InAppMessageColors::navy();
}

QColor InAppCelebrationView::bodyColor(bool dark)
{
    return dark ? QColor(Qt::white) : InAppMessageColors::navy();
}
