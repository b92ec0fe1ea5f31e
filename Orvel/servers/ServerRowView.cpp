/*
 * Draws one server as a capsule button with a second button, the heart, inside it. Row data,
 * hover, scrolling and the current mark are kept as plain fields; `look()` folds them into a
 * `Look`, from which the static `colors` and `heart` choose the appearance at paint time. The
 * heart holds no look of its own and asks its row. Changes that can show or hide the heart must go
 * through `refresh`, which sets its visibility and repaints both widgets.
 */
#include "servers/ServerRowView.h"

#include "MacTheme.h"
#include "ui/ButtonAccessible.h"
#include "resources/L10n.h"
#include "ui/Environment.h"
#include "ui/FlagView.h"
#include "ui/MacFonts.h"
#include "ui/Shapes.h"
#include "ui/StyledButton.h"
#include "ui/Symbols.h"

#include <QEnterEvent>
#include <QFontMetricsF>
#include <QPainter>

// The heart: a 24-point square that takes clicks everywhere, drawn from the row's state.
class ServerRowHeart final : public QAbstractButton {
public:
    explicit ServerRowHeart(ServerRowView* row) : QAbstractButton(row), m_row(row)
    {
        setFixedSize(24, 24);
        // Tab alone gives the heart focus; a click leaves the focus where it was.
        setFocusPolicy(Qt::TabFocus);
        setCursor(Qt::ArrowCursor);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        const ServerRowView::Heart look = m_row->heartLook();
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // The 16-point symbol sits 4 points in from each side of the 24-point square.
        ui::Symbols::shared().draw(painter, look.symbol, QRectF(4, 4, 16, 16), look.color);
        if (hasFocus())
            ui::drawFocusRing(painter, ui::Shape::ellipse(QRectF(rect())).path(), m_row->look().dark);
    }
    // Tab can reach the heart of a row that shows none: it shows while focused.
    void focusInEvent(QFocusEvent* event) override
    {
        QAbstractButton::focusInEvent(event);
        m_row->refresh();
    }
    void focusOutEvent(QFocusEvent* event) override
    {
        // Qt has already moved the focus by now, so `refresh` hides the heart unless the row
        // itself has the focus or another reason to show it.
        QAbstractButton::focusOutEvent(event);
        m_row->refresh();
    }
    void enterEvent(QEnterEvent* event) override
    {
        QAbstractButton::enterEvent(event);
        m_row->setHoveringHeart(true);
    }
    void leaveEvent(QEvent* event) override
    {
        QAbstractButton::leaveEvent(event);
        m_row->setHoveringHeart(false);
    }

private:
    ServerRowView* m_row;
};

ServerRowView::Colors ServerRowView::colors(const Look& look)
{
    // Hover wins over everything else. The current row is highlighted only in an unpinned list; a
    // pinned current row keeps its pinned colours.
    if (look.hot || (look.current && !look.pinned))
        return {MacTheme::skyBlue(), MacTheme::snow(), std::nullopt};
    if (look.pinned) {
        if (look.dark) {
            QColor edge = MacTheme::periwinkle();
            edge.setAlphaF(0.55f);
            return {MacTheme::midnight(), MacTheme::frost(), edge};
        }
        return {MacTheme::mint(), MacTheme::charcoal(), std::nullopt};
    }
    if (look.dark)
        return {MacTheme::midnight(), MacTheme::frost(), MacTheme::indigo()};
    return {MacTheme::snow(), MacTheme::charcoal(), MacTheme::haze()};
}

ServerRowView::Heart ServerRowView::heart(const Look& look, bool favourite, bool pointerOnHeart, bool scrolling)
{
    Heart h;
    h.shown = favourite || look.hot;
    // The pointer fills the heart in both schemes, but not while scrolling. Otherwise only a dark
    // favourite is filled: a favourite in the light scheme keeps the outline.
    if (pointerOnHeart && !scrolling)
        h.symbol = QStringLiteral("heart.fill");
    else if (look.dark && favourite)
        h.symbol = QStringLiteral("heart.fill");
    else
        h.symbol = QStringLiteral("heart");
    // Apart from the dark favourite part, this is the exact opposite of the first test in
    // `colors`, so periwinkle is never drawn on the sky blue capsule. Change the two together.
    if (look.dark && favourite && !look.hot && (look.pinned || !look.current))
        h.color = MacTheme::periwinkle();
    else
        h.color = colors(look).text;
    return h;
}

ServerRowView::ServerRowView(MacTheme& theme, const ServerRow& row, bool isPinned, bool isCurrent,
                             std::function<void()> onSelect, std::function<void()> onToggleFavourite, QWidget* parent)
    : QAbstractButton(parent)
    , m_theme(theme)
    , m_pinned(isPinned)
    , m_current(isCurrent)
    , m_heart(new ServerRowHeart(this))
{
    ui::ButtonAccessible::install();
    setFixedSize(kSize);
    // The check mark shows the current server and does not follow clicks: `nextCheckState` is
    // empty, so `setCurrent` alone changes it.
    setCheckable(true);
    setFocusPolicy(Qt::TabFocus);
    connect(this, &QAbstractButton::clicked, this, [onSelect = std::move(onSelect)] { onSelect(); });
    connect(m_heart, &QAbstractButton::clicked, this, [onToggleFavourite = std::move(onToggleFavourite)] {
        onToggleFavourite();
    });
    // 10 points from the right edge and centred in height: x = 250 - 10 - 24 = 216, y = (44 - 24)
    // / 2 = 10.
    m_heart->move(kSize.width() - 10 - 24, (kSize.height() - 24) / 2);
    // A repaint is enough, since the colours are worked out from the theme each time.
    theme.follow(this, [this](design::OrvelColorScheme) { update(); });
    // Not `setRow`, which would do nothing for a row equal to the default one and leave the texts
    // and the heart unset.
    applyRow(row);
    setCurrent(isCurrent);
}

void ServerRowView::setRow(const ServerRow& row)
{
    // A view bound again to an unchanged row skips the flag lookup, the texts and the repaint.
    if (row != m_row)
        applyRow(row);
}

void ServerRowView::applyRow(const ServerRow& row)
{
    m_row = row;
    // Looked up once for each row change and kept, so painting doesn't repeat it.
    m_flag = row.server.flagAssetName(&ui::FlagView::catalogueHasImage);
    setText(row.server.country());
    setAccessibleName(row.server.country());
    setAccessibleDescription(row.server.address());
    // The help names what a click would do, so a favourite gets the text for removing it.
    const QString help = L10n(row.isFavourite ? QStringLiteral("unfavouriteHelp") : QStringLiteral("favouriteHelp"));
    m_heart->setToolTip(help);
    m_heart->setAccessibleName(help);
    refresh();
}

void ServerRowView::setCurrent(bool current)
{
    m_current = current;
    // `setChecked` does not emit `clicked`, so marking a row as current never runs its select
    // action.
    setChecked(current);
    refresh();
}

void ServerRowView::setScrolling(bool scrolling)
{
    if (m_scrolling == scrolling)
        return;
    m_scrolling = scrolling;
    refresh();
}

ServerRowView::Look ServerRowView::look() const
{
    // In a snapshot the row at the environment's hovered address is drawn as if the pointer were
    // over it; a row with an empty address never is. Scrolling suppresses this hover too.
    const bool shotHover = ui::Environment::isSnapshotting(this)
        && ui::Environment::hoveredRowForShot(this) == m_row.server.address() && !m_row.server.address().isEmpty();
    return {m_theme.isDark(), (m_hovering || shotHover) && !m_scrolling, m_pinned, m_current};
}

ServerRowView::Heart ServerRowView::heartLook() const
{
    return heart(look(), m_row.isFavourite, m_hoveringHeart, m_scrolling);
}

void ServerRowView::refresh()
{
    // A keyboard user reaches the heart through the row: it shows while either has the focus.
    m_heart->setVisible(heartLook().shown || hasFocus() || m_heart->hasFocus());
    update();
    m_heart->update();
}

void ServerRowView::setHoveringHeart(bool hovering)
{
    m_hoveringHeart = hovering;
    // The pointer on the heart changes only its symbol, not whether it shows or how the capsule
    // looks, so the row needs no `refresh`.
    m_heart->update();
}

void ServerRowView::setPointer(const std::optional<QPoint>& pos)
{
    const bool hovering = pos && rect().contains(*pos);
    // Both are in the row's coordinates: the point (220, 20) is on the heart, which covers x 216
    // to 239 and y 10 to 33. A hidden heart counts too, as hovering the row is about to show it.
    // No position clears both flags.
    const bool onHeart = hovering && m_heart->geometry().contains(*pos);
    if (hovering == m_hovering && onHeart == m_hoveringHeart)
        return;
    m_hovering = hovering;
    m_hoveringHeart = onHeart;
    refresh();
}

void ServerRowView::enterEvent(QEnterEvent* event)
{
    QAbstractButton::enterEvent(event);
    m_hovering = true;
    refresh();
}

void ServerRowView::focusInEvent(QFocusEvent* event)
{
    QAbstractButton::focusInEvent(event);
    refresh();
}

void ServerRowView::focusOutEvent(QFocusEvent* event)
{
    QAbstractButton::focusOutEvent(event);
    refresh();
}

void ServerRowView::leaveEvent(QEvent* event)
{
    QAbstractButton::leaveEvent(event);
    m_hovering = false;
    // Qt sends the row no leave event when the pointer passes onto the heart, its child, so this
    // runs only when the pointer has left both.
    m_hoveringHeart = false;
    refresh();
}

bool ServerRowView::hitButton(const QPoint& pos) const
{
    // Clicks in the rectangle's corners outside the capsule don't press the row, although hover
    // counts the whole rectangle.
    return ui::Shape::capsule(QRectF(rect())).path().contains(pos);
}

void ServerRowView::paintEvent(QPaintEvent*)
{
    const Colors c = colors(look());
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const ui::Shape capsule = ui::Shape::capsule(QRectF(rect()));
    painter.fillPath(capsule.path(), c.fill);
    if (c.edge)
        ui::strokeInside(painter, capsule, QPen(*c.edge, 1));

    painter.setFont(MacFonts::light());
    painter.setPen(c.text);
    // Equal insets keep the name centred and clear of both neighbours: it has x 40 to 210, while
    // the flag ends at 30 and the heart starts at 216. Longer names are cut with an ellipsis.
    const QRectF textRect = QRectF(rect()).adjusted(40, 0, -40, 0);
    const QString name = QFontMetricsF(MacFonts::light()).elidedText(m_row.server.country(), Qt::ElideRight, textRect.width());
    painter.drawText(textRect, Qt::AlignCenter | Qt::TextSingleLine, name);

    ui::FlagView::Inputs flag;
    flag.assetName = m_flag;
    flag.size = 20;
    flag.displayScale = devicePixelRatioF();
    flag.isDark = m_theme.isDark();
    // The shift to the flag's place is undone before the focus ring, which is drawn in the row's
    // coordinates.
    painter.save();
    painter.translate(10, (height() - 20) / 2.0);
    ui::FlagView::draw(painter, flag);
    painter.restore();
    if (hasFocus())
        ui::drawFocusRing(painter, capsule.path(), m_theme.isDark());
}
