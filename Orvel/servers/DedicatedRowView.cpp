/*
 * Paints one dedicated entry's capsule and supplies its accessible texts. The constructor and
 * setEntry both lead to applyEntry, which stores a copy of the entry, looks up its flag and sets
 * the accessible name and description. Painting then combines that stored state with the theme,
 * the hover flag and the shared clock. Whether the row is the current one lives in the button's
 * checked state, which setCurrent sets and a click leaves alone because nextCheckState is empty.
 */
#include "servers/DedicatedRowView.h"

#include "MacTheme.h"
#include "resources/L10n.h"
#include "ui/ButtonAccessible.h"
#include "ui/FlagView.h"
#include "ui/MacFonts.h"
#include "ui/Shapes.h"
#include "ui/StyledButton.h"
#include "ui/Symbols.h"
#include "ultra/DedicatedIPStatusNote.h"

#include <Fonts.h>

#include "platform/Clock.h"

#include <QFontMetricsF>
#include <QPainter>

namespace {

// One line in the font, shrunk down to minimumScale before it is cut short at the tail.
void drawFitted(QPainter& painter, const QRectF& rect, const QString& text, QFont font, qreal minimumScale)
{
    // pointSizeF() is negative for a font set in pixels, so the size is read in the unit the font
    // uses and written back in that same unit.
    const qreal size = font.pointSizeF() > 0 ? font.pointSizeF() : font.pixelSize();
    const qreal natural = QFontMetricsF(font).horizontalAdvance(text);
    if (natural > rect.width() && natural > 0) {
        // In the row's 170-wide column a title 190 wide is scaled by about 0.89 and fits; one 340
        // wide would need 0.5, is held at 0.85 and loses its tail below.
        const qreal scale = std::max(minimumScale, rect.width() / natural);
        if (font.pointSizeF() > 0)
            font.setPointSizeF(size * scale);
        else
            font.setPixelSize(std::max(1, int(std::floor(size * scale))));
    }
    painter.setFont(font);
    // Measured with the shrunk font: text that now fits comes back from elidedText unchanged.
    painter.drawText(rect, Qt::AlignCenter | Qt::TextSingleLine,
                     QFontMetricsF(font).elidedText(text, Qt::ElideRight, rect.width()));
}

} // namespace

QColor DedicatedRowView::foreground(bool dark)
{
    return dark ? QColor(238, 242, 255) : QColor(32, 43, 81);
}

QColor DedicatedRowView::noteColor(bool dark)
{
    return dark ? QColor(169, 179, 211) : QColor(95, 95, 105);
}

QColor DedicatedRowView::fill(bool dark, bool pending, bool hovering)
{
    // Pending is tested before hovering, so a pending row looks the same under the pointer.
    QColor color = dark ? QColor(52, 70, 143) : QColor(225, 235, 254);
    if (pending)
        color.setAlphaF(dark ? 0.35f : 0.55f);
    else if (hovering)
        color.setAlphaF(0.85f);
    return color;
}

QString DedicatedRowView::accessibleLabel(const DedicatedIP& entry)
{
    // A pending row shows the pending text, which its description reads: its place names it.
    return entry.isPending() ? entry.title() : entry.displayName();
}

QString DedicatedRowView::accessibleDetail(const DedicatedIP& entry, const QDateTime& now)
{
    // The two conditions bind before the choice: an entry without an address reads as pending even
    // when it is not marked so.
    QString detail = entry.isPending() || entry.ip().isEmpty() ? L10n(QStringLiteral("dedicatedPending")) : entry.ip();
    if (const std::optional<QString> note = DedicatedIPStatusNote::statusNote(entry, now))
        detail += QStringLiteral(", ") + *note;
    return detail;
}

DedicatedRowView::DedicatedRowView(MacTheme& theme, const DedicatedIP& entry, bool isCurrent,
                                   std::function<void()> onSelect, QWidget* parent)
    : QAbstractButton(parent)
    , m_theme(theme)
{
    ui::ButtonAccessible::install();
    setFixedSize(kSize);
    setCheckable(true);
    setFocusPolicy(Qt::TabFocus);
    // The callback lives as long as the connection and is called without a test, so it must not be
    // empty.
    connect(this, &QAbstractButton::clicked, this, [onSelect = std::move(onSelect)] { onSelect(); });
    theme.follow(this, [this](design::OrvelColorScheme) { update(); });
    applyEntry(entry);
    setCurrent(isCurrent);
}

void DedicatedRowView::setEntry(const DedicatedIP& entry)
{
    // An equal entry costs no flag lookup or repaint. The constructor calls applyEntry directly,
    // so its entry is applied even if it equals a default one.
    if (!(entry == m_entry))
        applyEntry(entry);
}

void DedicatedRowView::applyEntry(const DedicatedIP& entry)
{
    m_entry = entry;
    m_flag = entry.descriptor().flagAssetName(&ui::FlagView::catalogueHasImage);
    setAccessibleName(accessibleLabel(entry));
    setAccessibleDescription(accessibleDetail(entry, platform::Clock::shared().now()));
    update();
}

void DedicatedRowView::setCurrent(bool current)
{
    setChecked(current);
}

void DedicatedRowView::enterEvent(QEnterEvent* event)
{
    QAbstractButton::enterEvent(event);
    m_hovering = true;
    update();
}

void DedicatedRowView::leaveEvent(QEvent* event)
{
    QAbstractButton::leaveEvent(event);
    m_hovering = false;
    update();
}

bool DedicatedRowView::hitButton(const QPoint& pos) const
{
    // The pointer must be inside the painted capsule; the corners outside the round ends take no
    // click.
    return ui::Shape::capsule(QRectF(rect())).path().contains(pos);
}

void DedicatedRowView::paintEvent(QPaintEvent*)
{
    const bool dark = m_theme.isDark();
    const bool pending = m_entry.isPending();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(ui::Shape::capsule(QRectF(rect())).path(), fill(dark, pending, m_hovering));

    const std::optional<QString> note = DedicatedIPStatusNote::statusNote(m_entry, platform::Clock::shared().now());
    // Equal insets keep the text centred in the row. 40 a side clears the flag, which ends at
    // 32.5, and the change button, which takes the last 38.
    const QRectF column = QRectF(rect()).adjusted(40, 0, -40, 0);
    const QFont titleFont = MacFonts::light();
    const QFont noteFont = design::Font::system(10);
    const qreal titleHeight = QFontMetricsF(titleFont).height();
    const qreal noteHeight = note ? QFontMetricsF(noteFont).height() : 0;
    // Title and note are centred as one block with a gap of 1: heights of 16 and 12 make 29, so
    // the title starts at 7.5 in the 44-high row.
    const qreal total = titleHeight + (note ? 1 + noteHeight : 0);
    qreal y = (height() - total) / 2;

    QColor titleColor = foreground(dark);
    if (pending)
        titleColor.setAlphaF(0.7f);
    painter.setPen(titleColor);
    QFont title = titleFont;
    drawFitted(painter, QRectF(column.left(), y, column.width(), titleHeight),
               pending ? L10n(QStringLiteral("dedicatedPending")) : m_entry.displayName(), title, 0.85);
    if (note) {
        y += titleHeight + 1;
        painter.setPen(noteColor(dark));
        drawFitted(painter, QRectF(column.left(), y, column.width(), noteHeight), *note, noteFont, 0.9);
    }

    if (pending) {
        // The 16-wide clock is centred in a 24-wide frame that ends 12 before the edge: 250 - 12 -
        // 24 + 4 puts it at 218.
        ui::Symbols::shared().draw(painter, QStringLiteral("clock"), QRectF(width() - 12 - 24 + 4, (height() - 16) / 2.0, 16, 16),
                                   noteColor(dark));
    }
    ui::FlagView::Inputs flag;
    flag.assetName = m_flag;
    flag.size = 20;
    flag.displayScale = devicePixelRatioF();
    flag.isDark = dark;
    // The saved state keeps the flag's opacity and offset from reaching the focus ring drawn
    // afterwards.
    painter.save();
    painter.setOpacity(pending ? 0.6 : 1.0);
    painter.translate(12.5, (height() - 20) / 2.0);
    ui::FlagView::draw(painter, flag);
    painter.restore();
    if (hasFocus())
        ui::drawFocusRing(painter, ui::Shape::capsule(QRectF(rect())).path(), dark);
}
