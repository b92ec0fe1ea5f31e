/*
 * Shows an announcement as one or two pages above a fixed strip of buttons and passes the user's
 * choice to a callback. Advancing raises the page index, and showPage then deletes the old page
 * and has buildPage make a new one; a tween fades it in and moves the dots. A page's colours are
 * fixed when it is built, so a scheme change rebuilds the page, while the buttons and dots pick
 * theirs by scheme when drawn. Clicks and keys end in the same two press methods, and the close
 * callback is emptied before it is called, so one screen reports at most once.
 */
#include "messages/WhatsNewScreen.h"

#include "MacTheme.h"
#include "app/AppModel.h"
#include "messages/AnnouncementPicture.h"
#include "messages/QuantumSafeCard.h"
#include "messages/QuantumSafeScreen.h"
#include "resources/L10n.h"
#include "ui/Accessibility.h"
#include "ui/FadeEffect.h"
#include "ui/HeadingLabel.h"
#include "ui/Environment.h"
#include "ui/Keys.h"
#include "ui/Shapes.h"
#include "ui/SnapshotScroll.h"
#include "ui/StyledButton.h"
#include "ui/Symbols.h"
#include "ui/Text.h"
#include "ui/Tween.h"

#include <DriftingMeshBackground.h>
#include <Fonts.h>
#include <Gradients.h>

#include <QHBoxLayout>
#include <QPainter>
#include <QShortcut>
#include <QShowEvent>
#include <QVBoxLayout>

#include <cmath>

namespace {

constexpr qreal kButtonHeight = 40;
constexpr qreal kSecondaryOutline = 1.5;
constexpr qreal kDotHeight = 8;
constexpr qreal kDotWidth = 8;
constexpr qreal kCurrentDotWidth = 18;
constexpr qreal kDotSpacing = 6;

// Blends channel by channel: t = 0 gives from, t = 1 gives to. Alpha is not carried over, so the
// result is opaque.
QColor mix(const QColor& from, const QColor& to, qreal t)
{
    return QColor::fromRgbF(float(from.redF() + (to.redF() - from.redF()) * t),
                            float(from.greenF() + (to.greenF() - from.greenF()) * t),
                            float(from.blueF() + (to.blueF() - from.blueF()) * t));
}

// The screen's buttons: a capsule at least 40 points high over the whole width, filled (primary)
// or outlined 1.5 points inside its edge (secondary), the text in 14-point semibold.
struct CapsuleButtonStyle final : ui::ButtonStyle {
    // Unset means that part is not painted: a primary button has only a fill, a secondary one only
    // an outline.
    std::optional<QColor> fill;
    std::optional<QColor> outline;
    QColor text;

    QSizeF size(const ui::ButtonContent& content) const override
    {
        // The natural width leaves 40 points on each side of the text. The expanding size policy
        // set in capsuleButton lets the layout stretch it further.
        return {QFontMetricsF(content.font).horizontalAdvance(content.text) + 2 * kButtonHeight, kButtonHeight};
    }
    void draw(QPainter& painter, const QRectF& rect, const ui::ButtonContent& content,
              const ui::ButtonState& state) const override
    {
        painter.save();
        painter.setRenderHint(QPainter::Antialiasing);
        // Runs from 1 at rest to kPlainPressedOpacity when fully pressed, and dims fill, outline
        // and text alike because it is set before any of them is drawn.
        painter.setOpacity(1 - (1 - ui::kPlainPressedOpacity) * state.press);
        const QPainterPath shape = ui::capsule(rect);
        if (fill)
            painter.fillPath(shape, *fill);
        // The hover tint lies over the fill but under the outline and text, so those keep their
        // own colours.
        if (state.hover > 0)
            painter.fillPath(shape, ui::primaryLabel(state.dark, 0.05 * state.hover));
        if (outline)
            ui::strokeInside(painter, ui::Shape::capsule(rect), QPen(*outline, kSecondaryOutline));
        ui::TextStyle style;
        style.font = content.font;
        style.color = text;
        style.alignment = Qt::AlignCenter;
        style.lineLimit = 1;
        style.minimumScaleFactor = 0.8;
        // The text stays 20 points off each side, which is the radius of the rounded ends at a
        // height of 40.
        ui::FitLabel::draw(painter, content.text, style, rect.adjusted(kButtonHeight / 2, 0, -kButtonHeight / 2, 0));
        painter.restore();
    }
    // Matches the painted capsule, so the corners of the rectangle lie outside the button's hit
    // shape.
    QPainterPath hitShape(const QRectF& rect) const override { return ui::capsule(rect); }
    ui::Motion hoverMotion() const override { return {150, ui::Curve::easeOut()}; }
    ui::Motion pressMotion() const override { return {120, ui::Curve::easeOut()}; }
};

// The button is made without a parent; it gets one when the layout it is added to becomes part of
// the screen's layout.
ui::StyledButton* capsuleButton(MacTheme& theme, bool primary)
{
    auto* button = new ui::StyledButton(theme);
    button->setFont(design::Font::system(14, QFont::DemiBold));
    button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // The style is made from the scheme passed in, not from one captured here, so the button
    // follows a scheme change without being rebuilt.
    button->setStyleFor([primary](bool dark) {
        const WhatsNewScreen::Palette palette = WhatsNewScreen::Palette::of(dark);
        auto style = std::make_shared<CapsuleButtonStyle>();
        if (primary) {
            style->fill = palette.primaryFill;
            style->text = palette.primaryText;
        } else {
            QColor outline = palette.ink;
            outline.setAlphaF(0.6f);
            style->outline = outline;
            style->text = palette.ink;
        }
        return style;
    });
    return button;
}

// Sets up a word-wrapping label. A caller that needs a special label class passes its own, as the
// headline does; otherwise a plain one is made. The result has no parent until it is added to a
// layout.
QLabel* wrapped(const QString& text, const QFont& font, const QColor& color, Qt::Alignment alignment,
                QLabel* label = nullptr)
{
    if (!label)
        label = ui::plainLabel(text, font);
    label->setFont(font);
    label->setWordWrap(true);
    label->setAlignment(alignment);
    ui::setLabelColor(label, color);
    return label;
}

// The tag above the headline: the text on a tinted capsule.
class Chip final : public QLabel {
public:
    Chip(const QString& text, const WhatsNewScreen::Palette& palette) : m_fill(palette.tint)
    {
        ui::setPlainText(this, text);
        setFont(design::Font::system(11, QFont::DemiBold));
        // The margins count towards the label's size hint, and the fixed size policy holds it to
        // that hint, so the capsule is 10 points wider than the text on each side and 3 points
        // taller above and below.
        setContentsMargins(10, 3, 10, 3);
        ui::setLabelColor(this, palette.accent);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    }

protected:
    void paintEvent(QPaintEvent* event) override
    {
        {
            // The inner scope ends this painter before QLabel opens its own: a widget can't have
            // two active painters at once. The capsule has to come first so that the text lands on
            // top of it.
            QPainter painter(this);
            painter.setRenderHint(QPainter::Antialiasing);
            painter.fillPath(ui::capsule(QRectF(rect())), m_fill);
        }
        QLabel::paintEvent(event);
    }

private:
    QColor m_fill;
};

// A row's symbol on its tinted 30-point tile.
class RowIcon final : public QWidget {
public:
    RowIcon(const QString& symbol, const WhatsNewScreen::Palette& palette)
        : m_symbol(symbol), m_glyph(palette.accent), m_tile(palette.tint)
    {
        setFixedSize(30, 30);
        // The row's accessible name already speaks for the whole row, so the symbol would only be
        // noise.
        ui::hideFromAccessibility(this);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.fillPath(ui::continuousRoundedRect(QRectF(rect()), 8), m_tile);
        // Centres the symbol in the tile: 8 + 14 + 8 = 30.
        ui::Symbols::shared().draw(painter, m_symbol, QRectF(8, 8, 14, 14), m_glyph);
    }

private:
    QString m_symbol;
    QColor m_glyph;
    QColor m_tile;
};

// The card of feature rows: the rows one under the other, a separator under each but the last.
class RowsCard final : public QWidget {
public:
    RowsCard(const QList<WhatsNewAnnouncement::Row>& rows, const WhatsNewScreen::Palette& palette) : m_palette(palette)
    {
        setObjectName(QStringLiteral("whatsNew.rows"));
        auto* stack = new QVBoxLayout(this);
        // The side margins equal the inset paintEvent gives the surface, so the rows sit exactly
        // inside the painted card. Change both together.
        stack->setContentsMargins(QuantumSafeCard::kOuterInset, 4, QuantumSafeCard::kOuterInset, 4);
        stack->setSpacing(0);
        for (int i = 0; i < rows.size(); ++i) {
            auto* row = makeRow(rows[i], palette);
            row->setObjectName(QStringLiteral("whatsNew.row.%1").arg(i));
            stack->addWidget(row);
            // Kept in display order, because paintEvent places the separators from the rows'
            // laid-out geometry.
            m_rows << row;
        }
    }
    // The clamp covers an empty list: no rows give 0 separators, not -1; three rows give 2, as in
    // the paint loop.
    int separatorCount() const { return std::max(0, int(m_rows.size()) - 1); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        const QRectF surface = QRectF(rect()).adjusted(QuantumSafeCard::kOuterInset, 0, -QuantumSafeCard::kOuterInset, 0);
        QuantumSafeCard::drawSurface(painter, surface, m_palette.card, m_palette.line);
        for (int i = 0; i + 1 < m_rows.size(); ++i) {
            const QRect row = m_rows[i]->geometry();
            // The separator starts where the row's text does: 16 margin + 30 icon + 12 spacing =
            // 58, the value of kSeparatorInset. It runs on to the card's right edge.
            // QRect::bottom() is the row's last pixel line, so the separator is drawn within the
            // row, not below it.
            painter.fillRect(QRectF(row.left() + WhatsNewScreen::kSeparatorInset, row.bottom(),
                                    surface.right() - row.left() - WhatsNewScreen::kSeparatorInset, 1),
                             m_palette.line);
        }
    }

private:
    static QWidget* makeRow(const WhatsNewAnnouncement::Row& row, const WhatsNewScreen::Palette& palette)
    {
        auto* widget = new QWidget;
        auto* line = new QHBoxLayout(widget);
        line->setContentsMargins(16, 11, 16, 11);
        line->setSpacing(12);
        // Top alignment keeps the icon beside the title when the texts wrap to several lines.
        line->addWidget(new RowIcon(row.symbol, palette), 0, Qt::AlignTop);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(2);
        QLabel* title = wrapped(WhatsNewScreen::unbrokenHyphens(row.title), design::Font::system(14, QFont::DemiBold),
                                palette.ink, Qt::AlignLeft | Qt::AlignTop);
        ui::hideFromAccessibility(title);
        texts->addWidget(title);
        // Built from the original strings, so the spoken text keeps its ordinary hyphens. A title
        // "A" with a line "B" is read as "A, B"; an empty line adds neither the label nor the
        // comma.
        QString spoken = row.title;
        if (!row.line.isEmpty()) {
            QLabel* second = wrapped(WhatsNewScreen::unbrokenHyphens(row.line), design::Font::system(12), palette.secondary,
                                     Qt::AlignLeft | Qt::AlignTop);
            ui::hideFromAccessibility(second);
            texts->addWidget(second);
            spoken += QStringLiteral(", ") + row.line;
        }
        line->addLayout(texts, 1);
        // Read out as one element.
        widget->setAccessibleName(spoken);
        return widget;
    }

    WhatsNewScreen::Palette m_palette;
    QList<QWidget*> m_rows;
};

} // namespace

// The page dots: one capsule per page, the current one wide in the accent colour. The position
// runs between pages while the page turns.
class WhatsNewScreen::Dots final : public QWidget {
public:
    Dots(int count, MacTheme& theme) : m_count(count), m_theme(theme)
    {
        // Room for one wide dot and the rest narrow: two pages take 18 + 8 + 6 = 32 points. The
        // sum also holds during a turn, since one dot grows by as much as the other shrinks.
        setFixedSize(int(kCurrentDotWidth + (count - 1) * (kDotWidth + kDotSpacing)), int(kDotHeight));
        ui::hideFromAccessibility(this);
    }
    void setPosition(qreal position)
    {
        m_position = position;
        update();
    }
    static void draw(QPainter& painter, const QRectF& rect, int count, qreal position, const Palette& palette)
    {
        painter.save();
        painter.setRenderHint(QPainter::Antialiasing);
        qreal x = rect.left();
        for (int i = 0; i < count; ++i) {
            // How close the position is to this dot: 1 on it, 0 from a full page away. At position
            // 0.25 dot 0 gets 0.75 and is 15.5 points wide, dot 1 gets 0.25 and is 10.5; the
            // colour blends by the same share.
            const qreal current = std::max(0.0, 1 - std::abs(i - position));
            const qreal width = kDotWidth + (kCurrentDotWidth - kDotWidth) * current;
            painter.fillPath(ui::capsule(QRectF(x, rect.top(), width, kDotHeight)), mix(palette.dot, palette.accent, current));
            x += width + kDotSpacing;
        }
        painter.restore();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        // The palette is looked up at each paint, so after a scheme change a repaint is enough.
        draw(painter, QRectF(rect()), m_count, m_position, Palette::of(m_theme.isDark()));
    }

private:
    int m_count;
    MacTheme& m_theme;
    qreal m_position = 0;
};

WhatsNewScreen::Palette WhatsNewScreen::Palette::of(bool dark)
{
    // Text, card and line colours are taken from the quantum-safe screen, so the rows card and the
    // quantum-safe card match on one page. Both branches below must set all the remaining fields.
    const QuantumSafeCard::Colors shared = QuantumSafeScreen::colors(dark);
    Palette p;
    p.ink = shared.ink;
    p.secondary = shared.secondary;
    p.card = shared.card;
    p.line = shared.line;
    if (dark) {
        p.accent = QColor(89, 171, 226);
        p.tint = QColor(33, 56, 102);
        p.dot = QColor(74, 83, 132);
        p.primaryFill = QColor(234, 238, 251);
        p.primaryText = QuantumSafeScreen::colors(false).ink; // the brand navy
    } else {
        p.accent = QColor(60, 141, 188);
        p.tint = QColor(232, 241, 247);
        p.dot = QColor(201, 208, 222);
        p.primaryFill = shared.ink;
        p.primaryText = Qt::white;
    }
    return p;
}

// The tween starts at 1, the value of a page that has fully arrived. The order in the body
// matters: showPage uses the buttons, the Escape shortcut and the page area, so it may run only
// once they exist.
WhatsNewScreen::WhatsNewScreen(AppModel& model, MacTheme& theme, WhatsNewAnnouncement announcement,
                               std::function<void()> onConfetti, OnClose onClose, QWidget* parent)
    : QWidget(parent)
    , m_model(model)
    , m_theme(theme)
    , m_announcement(std::move(announcement))
    , m_onConfetti(std::move(onConfetti))
    , m_onClose(std::move(onClose))
    , m_turn(new ui::Tween(1.0, this))
{
    setObjectName(QStringLiteral("whatsNewScreen"));
    // Not part of any layout: resizeEvent sizes it and showEvent puts it behind the other
    // children.
    m_background = new design::DriftingMeshBackground(design::MeshPalette::serverListLight(), false, this);
    m_background->setAttribute(Qt::WA_TransparentForMouseEvents);

    auto* host = new QWidget;
    m_pageArea = new QVBoxLayout(host);
    m_pageArea->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new ui::SnapshotScroll(host);
    scroll->setObjectName(QStringLiteral("whatsNew"));
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);

    auto* controls = new QVBoxLayout;
    controls->setContentsMargins(50, 4, 50, 24);
    controls->setSpacing(10);
    const int pages = pageCount(m_announcement);
    // With a single page m_dots stays null, which is why each later use checks it.
    if (pages >= 2) {
        m_dots = new Dots(pages, theme);
        controls->addWidget(m_dots, 0, Qt::AlignHCenter);
        controls->addSpacing(6);
    }
    m_primary = capsuleButton(theme, true);
    m_secondary = capsuleButton(theme, false);
    m_secondary->setObjectName(QStringLiteral("whatsNew.secondary"));
    m_secondary->setText(m_announcement.secondary);
    controls->addWidget(m_primary);
    controls->addWidget(m_secondary);
    connect(m_primary, &QAbstractButton::clicked, this, &WhatsNewScreen::pressPrimary);
    connect(m_secondary, &QAbstractButton::clicked, this, &WhatsNewScreen::pressSecondary);
    // Return and the keypad's Enter are separate keys in Qt. The window context makes them work
    // wherever the focus is in the window.
    for (auto key : {Qt::Key_Return, Qt::Key_Enter})
        ui::bindKey(this, QKeySequence(key), [this] { pressPrimary(); }, Qt::WindowShortcut);
    // Kept in a member so that showPage can switch it off on pages without a secondary button.
    m_escape = ui::bindKey(this, QKeySequence(Qt::Key_Escape), [this] { pressSecondary(); }, Qt::WindowShortcut);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(scroll, 1);
    column->addLayout(controls);

    // The page index has already advanced when the turn runs, so the dots travel from m_page - 1
    // to m_page: turning to page 1, t = 0.25 puts them at 0.25. A page rebuilt during the turn
    // carries no effect; then only the dots go on moving.
    connect(m_turn, &ui::Tween::valueChanged, this, [this](const QVariant& value) {
        const qreal t = value.toDouble();
        if (m_dots)
            m_dots->setPosition(m_page - 1 + t);
        if (auto* effect = m_content ? qobject_cast<QGraphicsOpacityEffect*>(m_content->graphicsEffect()) : nullptr)
            effect->setOpacity(t);
    });
    // Removing the effect also deletes it, and the settled page is painted directly again.
    connect(m_turn, &ui::Tween::finished, this, [this] {
        if (m_content)
            m_content->setGraphicsEffect(nullptr);
    });
    // applyScheme rebuilds a page only if there is one, so the first page is left to the check
    // below, whether or not following the theme calls back at once.
    theme.follow(this, [this](design::OrvelColorScheme) { applyScheme(); });
    if (!m_content)
        showPage();
}

WhatsNewScreen::~WhatsNewScreen() = default;

// Steps and a next page together still make two pages, not three.
int WhatsNewScreen::pageCount(const WhatsNewAnnouncement& announcement)
{
    return announcement.steps || announcement.next ? 2 : 1;
}

QString WhatsNewScreen::unbrokenHyphens(const QString& text)
{
    QString result = text;
    // U+2011 looks like a hyphen but is another character, so the result is for display; text to
    // be spoken or compared should come from the original.
    return result.replace(QLatin1Char('-'), QChar(0x2011));
}

// Serves the button and the Return keys alike. An empty m_onClose means the screen has already
// reported, so further presses do nothing.
void WhatsNewScreen::pressPrimary()
{
    if (!isEnabled() || !m_onClose)
        return;
    // With two pages, page 0 passes this test and advances; page 1 falls through and closes.
    if (m_page < pageCount(m_announcement) - 1) {
        ++m_page;
        showPage();
        if (isVisible() && !ui::Environment::isSnapshotting(this)) {
            // Has to follow showPage, which replaces m_content: an effect set earlier would go
            // with the old page. A hidden or snapshotted screen skips the fade and shows the new
            // page at once.
            m_content->setGraphicsEffect(new ui::FadeEffect(m_content));
            m_turn->setValue(0.0);
            m_turn->animateTo(1.0, kPageTurnMs, ui::Curve::easeInOut());
        } else if (m_dots) {
            m_dots->setPosition(m_page);
        }
        return;
    }
    // Reported once: the caller takes the screen away.
    OnClose done = std::exchange(m_onClose, nullptr);
    // The callback runs from a local and gets its own copy of the action, so no member is read
    // after it starts; the caller may take the screen away during the call.
    done(m_announcement.action);
}

void WhatsNewScreen::pressSecondary()
{
    // The same condition by which showPage shows the button and enables Escape; keep the two in
    // step.
    const bool offered = m_page + 1 == pageCount(m_announcement) && !m_announcement.secondary.isEmpty();
    if (!offered || !isEnabled() || !m_onClose)
        return;
    OnClose done = std::exchange(m_onClose, nullptr);
    done(std::nullopt);
}

// Brings the buttons, Escape, dots and content in line with m_page. It runs both for a page turn
// and for a scheme change, so it must not advance anything itself.
void WhatsNewScreen::showPage()
{
    const bool last = m_page + 1 == pageCount(m_announcement);
    m_primary->setObjectName(last ? QStringLiteral("whatsNew.action") : QStringLiteral("whatsNew.continue"));
    m_primary->setText(last ? m_announcement.actionLabel : L10n(QStringLiteral("wnContinue"), l10n::menuLocalizable));
    const bool secondary = last && !m_announcement.secondary.isEmpty();
    m_secondary->setVisible(secondary);
    m_escape->setEnabled(secondary);
    // During a turn the tween drives the dots; a scheme change at that moment would otherwise make
    // them jump to the end.
    if (m_dots && !m_turn->isRunning())
        m_dots->setPosition(m_page);
    // Deleted at once, not later, so the old page has left the layout before the new one is added.
    // On the first call the pointer is null and this does nothing.
    delete m_content;
    m_content = buildPage(m_theme.isDark());
    m_pageArea->addWidget(m_content);
}

// Returns a page without a parent; showPage hands it to the page area's layout, which gives it
// one.
QWidget* WhatsNewScreen::buildPage(bool dark)
{
    const Palette palette = Palette::of(dark);
    auto* page = new QWidget;
    auto* stack = new QVBoxLayout(page);
    stack->setContentsMargins(0, 48, 0, 12);
    stack->setSpacing(0);
    const WhatsNewAnnouncement& a = m_announcement;
    // A steps page counts as a page but has no drawing: the second page shows the next page only.
    if (m_page > 0 && !a.next) {
        stack->addStretch(1);
        return page;
    }
    // Past the check above, a page other than the first is sure to have a.next, which the
    // dereferences below rely on.
    const bool first = m_page == 0;
    // Remote pictures are never loaded: their frame stays clear.
    const QString picture = first ? a.picture.assetName() : a.next->picture.assetName();
    stack->addWidget(new AnnouncementPicture(picture, kPictureFrame), 0, Qt::AlignHCenter);
    // The tag comes from the announcement itself, so the next page repeats it; picture, headline
    // and rows are that page's own.
    if (!a.chip.isEmpty()) {
        stack->addSpacing(14);
        auto* chip = new Chip(a.chip, palette);
        chip->setObjectName(QStringLiteral("whatsNew.chip"));
        stack->addWidget(chip, 0, Qt::AlignHCenter);
    }
    const QString headlineText = unbrokenHyphens(first ? a.headline : a.next->headline);
    QLabel* headline = wrapped(headlineText, design::Font::custom(QStringLiteral("Oswald-Light"), 24), palette.ink,
                               Qt::AlignHCenter | Qt::AlignTop, new ui::HeadingLabel(headlineText));
    headline->setObjectName(QStringLiteral("whatsNew.headline"));
    headline->setContentsMargins(24, 10, 24, 0);
    stack->addWidget(headline);
    if (first && !a.body.isEmpty()) {
        QLabel* body = wrapped(a.body, design::Font::system(13), palette.secondary, Qt::AlignHCenter | Qt::AlignTop);
        body->setObjectName(QStringLiteral("whatsNew.body"));
        body->setContentsMargins(32, 6, 32, 0);
        stack->addWidget(body);
    }
    stack->addSpacing(18);
    stack->addWidget(new RowsCard(first ? a.rows : a.next->rows, palette));
    // Built anew with each rebuild of the first page. It gets the page's own colours, and
    // m_onConfetti is passed without a move so that it is still there for the next rebuild.
    if (first && a.quantumSwitch) {
        stack->addSpacing(12);
        stack->addWidget(new QuantumSafeCard(m_model, m_theme, analytics::AnalyticsQuantumSafeSource::whatsNew,
                                             {palette.ink, palette.secondary, palette.card, palette.line}, m_onConfetti));
    }
    // Takes up spare height, so a short page stays at the top.
    stack->addStretch(1);
    return page;
}

// Spontaneous show events come from the window system, for example when a minimised window is
// restored; they are not counted as a new showing of the prompt.
void WhatsNewScreen::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    m_background->lower();
    // The first page reports the quantum-safe prompt each time it comes on screen.
    if (!event->spontaneous() && m_page == 0 && m_announcement.quantumSwitch && m_model.analytics())
        m_model.analytics()->quantumSafePromptShown(analytics::AnalyticsQuantumSafeSource::whatsNew);
}

void WhatsNewScreen::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    m_background->setGeometry(rect());
}

// Only the mesh and the page need new colours pushed to them. A page takes its palette when built,
// so it is replaced as a whole, at the same page index.
void WhatsNewScreen::applyScheme()
{
    const bool dark = m_theme.isDark();
    m_background->setMeshPalette(dark ? design::MeshPalette::serverListDark() : design::MeshPalette::serverListLight());
    if (m_content)
        showPage();
    if (m_dots)
        m_dots->update();
}
