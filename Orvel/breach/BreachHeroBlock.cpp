/*
 * Builds the top block of the breach page once, in the constructor, from the report and the store
 * as they are at that moment. BreachHero supplies the values; the ring keeps a copy of them and
 * paints them, while labels and a button are stacked below it. Nothing here updates the block
 * later, so a changed report or palette needs a new one. Clicks go to the page state, which must
 * be alive while the block is being built.
 */
#include "BreachHeroBlock.h"

#include "BreachButtonStyles.h"
#include "BreachPageParts.h"
#include "BreachRadar.h"
#include "BreachScannerPageState.h"
#include "BreachText.h"

#include <ui/Accessibility.h>
#include <ui/StyledButton.h>

#include <Fonts.h>

#include <QFontMetricsF>
#include <QPainter>
#include <QVBoxLayout>

#include <cmath>

namespace {

QWidget* centredLine(const QString& text, const ui::TextStyle& style, const QMargins& margins, const QString& identifier = {})
{
    return breachparts::padded(breachparts::label(text, style, identifier), margins);
}

} // namespace

BreachHeroRing::BreachHeroRing(const BreachHero& hero, bool checking, const BreachPalette& palette, QWidget* parent)
    : QWidget(parent), m_hero(hero), m_checking(checking), m_palette(palette)
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setObjectName(QStringLiteral("breachScanner.ring"));
    // The ellipsis carries no meaning when read aloud, so the label then stands alone; otherwise
    // the name is number and label, as one phrase.
    setAccessibleName(hero.number == BreachHero::ellipsis() ? hero.label : hero.number + QLatin1Char(' ') + hero.label);
    // The radar exists only during a check, as a child that this ring owns; elsewhere the pointer
    // stays null and must be tested.
    if (checking)
        m_radar = new BreachRadar(kSide, kLineWidth, palette, this);
}

QSize BreachHeroRing::sizeHint() const
{
    // The pen is centred on the circle's edge, so half of its 9 falls outside the square. The
    // padding of 6 holds those 4.5, which makes the side 144 + 12 = 156.
    const int side = int(kSide + 2 * kPadding);
    return {side, side};
}

void BreachHeroRing::resizeEvent(QResizeEvent*)
{
    // No layout manages the radar, so it is centred by hand at its own preferred size on every
    // resize.
    if (m_radar) {
        const QSize size = m_radar->sizeHint();
        m_radar->setGeometry((width() - size.width()) / 2, (height() - size.height()) / 2, size.width(), size.height());
    }
}

QFont BreachHeroRing::numberFont(const QString& number, qreal width)
{
    QFont font = number == BreachHero::ellipsis() ? design::Font::system(46, QFont::DemiBold)
                                                  : design::Font::custom(QStringLiteral("Oswald-Light"), 54);
    const qreal needed = QFontMetricsF(font).horizontalAdvance(number);
    // The second test guards the division. A number 130 wide in a width of 104 gives a scale of
    // 0.8, and a pixel size of 54 becomes 43. Rounding down keeps the result from growing past the
    // width; a number needing less than half size still overflows.
    if (needed > width && needed > 0) {
        const qreal scale = std::max(0.5, width / needed);
        font.setPixelSize(std::max(1, int(std::floor(font.pixelSize() * scale))));
    }
    return font;
}

// Takes everything it paints from its arguments, so it needs no widget, and puts the painter back
// as it found it. The track goes first so that the arc covers it.
void BreachHeroRing::draw(QPainter& painter, const QRectF& square, const BreachHero& hero, bool checking,
                          const BreachPalette& palette)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(palette.line(), kLineWidth, Qt::SolidLine, Qt::FlatCap));
    painter.drawEllipse(square);
    // An empty arc is skipped, as the round caps could leave a dot at the top.
    if (hero.fraction > 0) {
        painter.setPen(QPen(hero.ring, kLineWidth, Qt::SolidLine, Qt::RoundCap));
        // Qt's angles run counter-clockwise from three o'clock in sixteenths of a degree.
        painter.drawArc(square, 90 * 16, -int(std::round(std::clamp(hero.fraction, 0.0, 1.0) * 360 * 16)));
    }
    if (!checking) {
        // Insets of 20 keep the text off the ring: a square of 144 leaves 104 for the number and
        // the label.
        const QRectF inner = square.adjusted(20, 0, -20, 0);
        const QFont numberFont = BreachHeroRing::numberFont(hero.number, inner.width());
        const QFont labelFont = design::Font::system(13);
        const QFontMetricsF numberMetrics(numberFont), labelMetrics(labelFont);
        // The label wraps rather than being cut: a line it cannot fill goes on below.
        const int labelFlags = Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap;
        // Measured with the same font, width and flags as the drawing below, so the height matches
        // the wrapped lines.
        const qreal labelHeight =
            labelMetrics.boundingRect(QRectF(0, 0, inner.width(), square.height()), labelFlags, hero.label).height();
        const qreal total = numberMetrics.height() + 3 + labelHeight;
        // Number, gap of 3 and label are centred as one block, so a label that wraps moves the
        // number up.
        const qreal top = square.center().y() - total / 2;
        painter.setFont(numberFont);
        painter.setPen(hero.ink);
        painter.drawText(QRectF(inner.left(), top, inner.width(), numberMetrics.height()), Qt::AlignCenter | Qt::TextSingleLine,
                         hero.number);
        painter.setFont(labelFont);
        painter.setPen(palette.secondary());
        painter.drawText(QRectF(inner.left(), top + numberMetrics.height() + 3, inner.width(), labelHeight), labelFlags,
                         hero.label);
    }
    painter.restore();
}

void BreachHeroRing::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const QRectF square((width() - kSide) / 2, (height() - kSide) / 2, kSide, kSide);
    draw(painter, square, m_hero, m_checking, m_palette);
}

BreachHeroBlock::BreachHeroBlock(const BreachReport& report, bool focused, BreachScannerPageState& state, MacTheme& theme,
                                 const BreachPalette& palette, QWidget* parent)
    : QWidget(parent)
{
    using State = BreachReport::State;
    const State reportState = report.state();
    const BreachScannerStore& store = state.store();
    // Read once and used for both the button and the schedule line, so the two cannot disagree.
    const std::optional<QDateTime> nextCheck = store.nextCheckDate();
    m_hero = BreachHero::make(report, reportState, focused, palette);
    setObjectName(QStringLiteral("breachScanner.hero"));

    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 6);
    stack->setSpacing(6);
    m_ring = new BreachHeroRing(m_hero, reportState == State::checking, palette);
    stack->addWidget(m_ring, 0, Qt::AlignHCenter);

    ui::TextStyle word = breachparts::text(22, m_hero.wordColor, QFont::Normal, Qt::AlignHCenter);
    word.font = design::Font::custom(QStringLiteral("Oswald-Light"), 22);
    word.tracking = 0.2;
    stack->addWidget(centredLine(m_hero.word, word, QMargins(0, 8, 0, 0), QStringLiteral("breachScanner.status")));

    const QString address = BreachHero::addressLine(report);
    if (!address.isEmpty()) {
        ui::TextStyle style = breachparts::text(12, palette.secondary(), QFont::Normal, Qt::AlignHCenter, 1);
        // Cutting in the middle keeps both the start of a long address and its domain's end
        // visible.
        style.elide = Qt::ElideMiddle;
        stack->addWidget(centredLine(address, style, QMargins(0, -2, 0, 0),
                                     report.emails.size() >= 2 ? QStringLiteral("breachScanner.countLine") : QString()));
    }

    auto* action = new ui::StyledButton(theme);
    const bool off = reportState == State::off;
    // Switching on waits only for a running save; the next check date matters just for checking.
    const bool enabled = off ? !store.isSaving() : BreachHero::canCheck(reportState, nextCheck, store.isSaving());
    // The style captures the enabled flag by value, so calling setEnabled() later would not change
    // its colours.
    action->setStyleFor([enabled](bool dark) {
        return std::make_shared<const BreachCapsuleStyle>(BreachCapsuleStyle::action(dark, enabled));
    });
    action->setFont(design::Font::system(14, QFont::DemiBold));
    const QString actionText = BreachText::lookup(off ? QStringLiteral("breachSwitchOn") : QStringLiteral("breachCheckNow"));
    action->setText(actionText);
    action->setEnabled(enabled);
    ui::accessibility(action, {actionText, {}, off ? QStringLiteral("breachScanner.switchOn") : QStringLiteral("breachScanner.checkNow")});
    // The page state is the connection's context because the lambda holds a reference to it: once
    // the state is destroyed, a click no longer reaches the lambda. The off flag is a copy, so a
    // click does what the button's text says.
    QObject::connect(action, &QAbstractButton::clicked, &state, [&state, off] {
        if (off)
            state.setEnabled(true);
        else
            state.checkNow();
    });
    // The layout adds its own spacing of 6 here, so 10 more gives a gap of 16.
    stack->addSpacing(16 - 6);
    stack->addWidget(action, 0, Qt::AlignHCenter);

    const QString schedule = BreachHero::scheduleText(report, reportState, focused, nextCheck);
    // A focused report without a readable check date gives no schedule text, and then no empty row
    // is added.
    if (!schedule.isEmpty())
        stack->addWidget(centredLine(schedule, breachparts::text(11, palette.secondary(), QFont::Normal, Qt::AlignHCenter),
                                     QMargins(0, 2, 0, 0), QStringLiteral("breachScanner.schedule")));
    if (!m_hero.meta.isEmpty()) {
        ui::TextStyle meta = breachparts::text(11, palette.secondary(), QFont::Normal, Qt::AlignHCenter);
        meta.lineSpacing = 2;
        stack->addWidget(centredLine(m_hero.meta, meta, QMargins(20, 0, 20, 0), QStringLiteral("breachScanner.meta")));
    }
}
