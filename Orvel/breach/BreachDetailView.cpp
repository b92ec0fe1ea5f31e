/*
 * Shows one breach of the store's report and keeps it current. Store and theme changes both lead
 * to refresh(), which looks the breach up by name, packs what is displayed into a Shown value and
 * rebuilds the content only if that value differs from the last. The review button changes nothing
 * in the view: it calls the store, and the result comes back through refresh(). As a sheet the
 * view paints a background and has a close button; as a page it has neither and accepts a top
 * clearance.
 */
#include "BreachDetailView.h"

#include "BreachCard.h"
#include "BreachChip.h"
#include "BreachDetailSections.h"
#include "BreachLetterTile.h"
#include "BreachPageParts.h"
#include "BreachScannerStore.h"
#include "BreachText.h"
#include "FlowLayout.h"

#include "MacTheme.h"
#include "resources/L10n.h"

#include <ui/Accessibility.h>
#include <ui/Shapes.h>
#include <ui/StyledButton.h>
#include <ui/Symbols.h>
#include <ui/Text.h>

#include <Colors.h>
#include <Fonts.h>

#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include <cmath>

namespace {

// Passes no value to resolve(), so callers choose between light and dark by picking a different
// colour.
QColor token(const design::Color& color)
{
    return color.resolve(std::nullopt);
}

// The brand's ink: navy on light, the pale ink on dark.
QColor ink(bool dark)
{
    return token(dark ? design::Color::brandNavyInk() : design::Color::brandNavy());
}

// The plain look of the review button: a full-width capsule, filled while the breach waits for
// review and outlined once reviewed; the outline is 1.5 points on dense screens.
struct ReviewButtonStyle final : ui::ButtonStyle {
    bool dark = false;
    bool reviewed = false;

    static constexpr qreal kMinimumHeight = 50;

    QSizeF size(const ui::ButtonContent& content) const override
    {
        // The text gets 20 points on either side. The height does not depend on the font.
        return {QFontMetricsF(content.font).horizontalAdvance(content.text) + 2 * 20, kMinimumHeight};
    }

    void draw(QPainter& painter, const QRectF& rect, const ui::ButtonContent& content, const ui::ButtonState& state) const override
    {
        painter.save();
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setOpacity(1 - (1 - ui::kPlainPressedOpacity) * state.press);
        const QPainterPath shape = ui::capsule(rect);
        // A reviewed button has no fill, so what lies behind shows through and its label has to
        // switch to the ink colour below.
        if (!reviewed)
            painter.fillPath(shape, ink(dark));
        const qreal scale = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
        ui::strokeInside(painter, ui::Shape::capsule(rect), QPen(ink(dark), scale >= 2 ? 1.5 : 1));
        // On the filled capsule the label must stand out from the ink: navy on the pale ink in
        // dark mode, white on navy in light mode.
        const QColor label = reviewed ? ink(dark) : (dark ? token(design::Color::brandNavy()) : QColor(Qt::white));
        painter.setPen(label);
        painter.setFont(content.font);
        painter.drawText(rect, Qt::AlignCenter | Qt::TextSingleLine, content.text);
        painter.restore();
    }

    QPainterPath hitShape(const QRectF& rect) const override { return ui::capsule(rect); }
};

// The sheet's close button: a cross on a pale disc with a hairline, in a 36-point frame.
struct CloseButtonStyle final : ui::ButtonStyle {
    bool dark = false;

    static constexpr qreal kSide = 36;
    static constexpr qreal kSymbol = 13;

    QSizeF size(const ui::ButtonContent&) const override { return {kSide, kSide}; }

    void draw(QPainter& painter, const QRectF& rect, const ui::ButtonContent&, const ui::ButtonState& state) const override
    {
        const BreachPalette palette(dark);
        painter.save();
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setOpacity(1 - (1 - ui::kPlainPressedOpacity) * state.press);
        QColor disc = Qt::white;
        disc.setAlphaF(dark ? 0.1f : 0.75f);
        // Without a pen drawEllipse() paints the bare disc; the hairline is added separately so
        // that it stays inside the edge.
        painter.setPen(Qt::NoPen);
        painter.setBrush(disc);
        painter.drawEllipse(rect);
        ui::strokeInside(painter, ui::Shape::ellipse(rect), QPen(palette.line(), 1));
        const QPointF centre = rect.center();
        // The cross is centred in the frame: with 36 points a side, its 13-point box runs from
        // 11.5 to 24.5 both ways.
        ui::Symbols::shared().draw(painter, QStringLiteral("xmark"),
                                   QRectF(centre.x() - kSymbol / 2, centre.y() - kSymbol / 2, kSymbol, kSymbol), palette.body());
        painter.restore();
    }

    QPainterPath hitShape(const QRectF& rect) const override
    {
        // The clickable area is the disc, so the corners of the square frame do not belong to it.
        QPainterPath path;
        path.addEllipse(rect);
        return path;
    }
};

ui::TextStyle noteStyle(qreal size, const QColor& color, Qt::Alignment alignment)
{
    ui::TextStyle style;
    style.font = design::Font::system(size);
    style.color = color;
    style.alignment = alignment | Qt::AlignTop;
    return style;
}

} // namespace

// The breach is identified by name and looked up again in each report, so no reference into an
// older report is held. An empty onClose is allowed; the close button then does nothing.
BreachDetailView::BreachDetailView(BreachScannerStore& store, const QString& name, MacTheme& theme, bool showsGrabber,
                                   bool isPage, const std::optional<QString>& email, std::function<void()> onClose,
                                   QWidget* parent)
    : QWidget(parent), m_store(&store), m_name(name), m_theme(&theme), m_showsGrabber(showsGrabber), m_isPage(isPage),
      m_email(email), m_onClose(std::move(onClose))
{
    m_scroll = new QScrollArea(this);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setFocusPolicy(Qt::NoFocus); // Tab goes to the controls inside, never to the pane
    // The content follows the width of the pane, so texts can wrap to it. This matters because the
    // horizontal bar is off and content that is too wide could not be scrolled to by one.
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The bar is merely hidden. It still holds the scroll position, which refresh() reads and
    // restores.
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Keeps the pane see-through, so the sheet background from paintEvent(), or whatever lies
    // behind a page, stays visible.
    m_scroll->viewport()->setAutoFillBackground(false);
    m_fill = new QVBoxLayout(this);
    m_fill->setContentsMargins(0, 0, 0, 0);
    m_fill->addWidget(m_scroll);

    if (!m_isPage) {
        m_close = new ui::StyledButton(theme, this);
        m_close->setStyleFor([](bool dark) {
            CloseButtonStyle style;
            style.dark = dark;
            return std::make_shared<const CloseButtonStyle>(style);
        });
        ui::accessibility(m_close, {L10n(QStringLiteral("closeAction"), l10n::menuLocalizable), {},
                                    QStringLiteral("breachScanner.detail.close")});
        m_close->setToolTip(m_close->accessibleName());
        connect(m_close, &QAbstractButton::clicked, this, [this] {
            if (m_onClose)
                m_onClose();
        });
        // The button is in no layout and overlaps the scroll area, so it must lie on top to be
        // seen and clicked.
        m_close->raise();
    }

    connect(&store, &BreachScannerStore::changed, this, &BreachDetailView::refresh);
    // refresh() rebuilds the content because Shown includes the dark flag; update() is needed as
    // well for the background and grabber, which the view paints itself.
    theme.follow(this, [this](design::OrvelColorScheme) {
        refresh();
        update();
    });
}

std::optional<BreachReport> BreachDetailView::report(const std::optional<BreachReport>& stored, const std::optional<QString>& email)
{
    if (!stored)
        return std::nullopt;
    // The report is narrowed to one address only if an address was given, the report lists
    // addresses and its limit is known and at least 2. With a limit of 1, or none, the whole
    // report is shown. The limit is tested for presence before it is read.
    if (email && !stored->emails.isEmpty() && stored->limit && *stored->limit >= 2)
        return stored->scoped(*email);
    return stored;
}

std::optional<BreachReport::Breach> BreachDetailView::breach(const std::optional<BreachReport>& report, const QString& name)
{
    if (!report)
        return std::nullopt;
    // The first entry with exactly this name wins. It is returned as a copy, so it stays valid
    // when the store replaces its report.
    for (const BreachReport::Breach& entry : report->breaches) {
        if (entry.name == name)
            return entry;
    }
    return std::nullopt;
}

QList<BreachDetailView::Fact> BreachDetailView::facts(const BreachReport::Breach& breach, const std::optional<BreachReport>& shown,
                                                      const std::optional<BreachReport>& stored)
{
    const auto text = [](const char* key) { return BreachText::lookup(QLatin1String(key)); };
    QList<Fact> rows;
    rows.append({text("breachBreachDate"), BreachReport::breachDayText(breach.breachDate)});
    // The number is written with the locale's grouping, unlike a chip's count: 1234567 reads
    // 1,234,567 in US English.
    rows.append({text("breachAccountsInIt"), l10n::locale().toString(breach.pwnCount)});
    // The addresses are counted in the stored report, so narrowing the shown one does not affect
    // the choice. With two or more, the breach's own addresses are listed one per line; otherwise
    // the shown report's address is used, and if that is empty the row is left out.
    if (stored && stored->emails.size() >= 2 && !breach.emails.isEmpty())
        rows.append({text("breachFoundFor"), breach.emails.join(QLatin1Char('\n'))});
    else if (shown && !shown->email.isEmpty())
        rows.append({text("breachFoundFor"), shown->email});
    // A time that cannot be parsed drops the row instead of showing an empty value.
    if (const auto found = BreachReport::parseDate(breach.foundAt))
        rows.append({text("breachFoundOn"), dateTimeText(*found)});
    return rows;
}

QList<BreachDetailView::Pill> BreachDetailView::pills(const BreachReport::Breach& breach, const BreachPalette& palette)
{
    QList<Pill> result;
    // The first pill is always either reviewed or new; the other two are added independently. A
    // new, sensitive, unverified breach gets three pills, a verified and not sensitive one just
    // the first.
    if (!breach.acknowledgedAt.isEmpty())
        result.append({QStringLiteral("breachReviewed"), palette.safeText(), palette.safeFill()});
    else
        result.append({QStringLiteral("breachNew"), palette.isDark() ? QColor(149, 185, 253) : token(design::Color::brandNavy()),
                       palette.newFill()});
    if (breach.sensitive)
        result.append({QStringLiteral("breachSensitive"), palette.warnText(), palette.warnFill()});
    if (!breach.verified)
        result.append({QStringLiteral("breachNotVerified"), palette.secondary(), palette.neutralFill()});
    return result;
}

QString BreachDetailView::reviewNote(const BreachReport::Breach& breach)
{
    // A non-empty acknowledgedAt is what counts as reviewed, here as in the pills and the button,
    // whether or not it can be parsed.
    if (breach.acknowledgedAt.isEmpty())
        return BreachText::lookup(QStringLiteral("breachReviewNote"));
    // An unreadable time still means reviewed, so the note then says "just now" in place of a
    // date.
    const auto date = BreachReport::parseDate(breach.acknowledgedAt);
    return BreachText::reviewedNote(date ? dateTimeText(*date) : BreachText::lookup(QStringLiteral("breachJustNow")));
}

QString BreachDetailView::dateTimeText(const QDateTime& date)
{
    const QLocale locale = l10n::locale();
    // Converted before date and time are split, because the day can change too: 23:30 UTC is 01:30
    // on the next day at UTC+2.
    const QDateTime local = date.toLocalTime();
    return BreachText::formatValues(QStringLiteral("breachDayAtTime"), {locale.toString(local.date(), l10n::mediumDateFormat(locale)),
                                                                        locale.toString(local.time(), QLocale::ShortFormat)});
}

design::OrvelColorScheme BreachDetailView::colorScheme() const
{
    return m_theme ? m_theme->scheme() : design::OrvelColorScheme(design::OrvelColorScheme::light);
}

BreachPalette BreachDetailView::breachPalette() const
{
    return BreachPalette(colorScheme() == design::OrvelColorScheme::dark);
}

std::optional<BreachReport> BreachDetailView::shownReport() const
{
    // Read from the store on each call and not cached, so callers see its present state. Without a
    // store there is no report.
    return m_store ? report(m_store->report(), m_email) : std::nullopt;
}

std::optional<BreachReport::Breach> BreachDetailView::shownBreach() const
{
    return breach(shownReport(), m_name);
}

QWidget* BreachDetailView::content() const
{
    // While no breach is shown the scroll area holds a blank widget, which is not passed off as
    // content.
    return m_shown ? m_scroll->widget() : nullptr;
}

void BreachDetailView::toggleReview()
{
    // The breach is looked up at the moment of the click, so the state to be reversed is the
    // store's current one. If it has gone from the report, the click does nothing.
    const auto shown = shownBreach();
    if (!m_store || !shown)
        return;
    // Nobody waits for the answer: the new state comes back in the store's report.
    m_store->ack(shown->acknowledgedAt.isEmpty(), shown->name, shown->emails);
}

void BreachDetailView::refresh()
{
    // The local variable hides the method of the same name, hence the this->.
    const std::optional<BreachReport> shownReport = this->shownReport();
    const std::optional<BreachReport::Breach> found = breach(shownReport, m_name);
    // Stays empty when the breach is not in the report, which leads to a blank pane below.
    std::optional<Shown> next;
    if (found)
        next = Shown {*found, facts(*found, shownReport, m_store ? m_store->report() : std::nullopt), breachPalette().isDark()};
    // An equal value leaves the widgets alone, and with them focus and scroll position. The widget
    // test is for the first call: with no breach found both values are empty, yet the scroll area
    // still needs its blank widget.
    if (next == m_shown && m_scroll->widget())
        return;
    m_shown = next;
    // Taken before the swap. setWidget() deletes the old content, so pointers to widgets inside it
    // must not be kept across a refresh.
    const int offset = m_scroll->verticalScrollBar()->value();
    QWidget* built = m_shown ? buildContent(*m_shown) : new QWidget;
    m_scroll->setWidget(built);
    // The scroll area fills its widget's background by default; the view draws its own.
    built->setAutoFillBackground(false);
    // setValue() keeps to the bar's range, so if the new content is shorter the view ends up at
    // its bottom.
    m_scroll->verticalScrollBar()->setValue(offset);
}

QWidget* BreachDetailView::buildContent(const Shown& shown)
{
    const BreachReport::Breach& breach = shown.breach;
    const BreachPalette palette(shown.isDark);
    auto* stack = new QVBoxLayout;
    // The clearance already lies outside the scroll area, so it is taken off here: a clearance of
    // 20 makes this margin 20 smaller and the first row stays where it was. Once the clearance
    // exceeds kContentTop the margin stays at 0.
    stack->setContentsMargins(16, std::max(0, kContentTop - m_clearance), 16, 32);
    stack->setSpacing(16);
    stack->addWidget(buildHeader(breach, palette));
    stack->addWidget(buildPills(breach, palette));
    stack->addWidget(BreachDetailSections::factsCard(shown.facts, palette));
    stack->addWidget(BreachDetailSections::exposedDataCard(breach, palette));
    // Without a description the card is left out, as it would hold nothing but its title.
    if (!breach.description.isEmpty())
        stack->addWidget(BreachDetailSections::whatHappenedCard(breach, palette));
    stack->addWidget(BreachDetailSections::whatToDoCard(breach, palette));
    stack->addWidget(buildReviewButton(breach));
    stack->addWidget(breachparts::padded(new ui::FitLabel(reviewNote(breach), noteStyle(13, palette.secondary(), Qt::AlignHCenter)),
                            QMargins(12, 0, 12, 0)));
    stack->addWidget(breachparts::padded(new ui::FitLabel(BreachText::lookup(QStringLiteral("breachSource")),
                                             noteStyle(12, palette.secondary(), Qt::AlignHCenter)),
                            QMargins(12, 8, 12, 0)));
    // Takes up spare height in a tall window, so the sections stay together at the top.
    stack->addStretch(1);
    auto* content = new QWidget;
    // Installing the layout makes content the parent of the widgets added above, so they are all
    // deleted with it at the next rebuild.
    content->setLayout(stack);
    content->setObjectName(QStringLiteral("breachScanner.detail.content"));
    return content;
}

QWidget* BreachDetailView::buildHeader(const BreachReport::Breach& breach, const BreachPalette& palette)
{
    auto* names = new QVBoxLayout;
    names->setSpacing(2);
    names->setContentsMargins(0, 0, 0, 0);
    ui::TextStyle titleStyle = noteStyle(26, palette.title(), Qt::AlignLeft);
    // noteStyle() sets no weight, so the font is replaced by a semibold one of the same size.
    titleStyle.font = design::Font::system(26, QFont::DemiBold);
    auto* title = new ui::FitLabel(breach.title, titleStyle);
    title->setObjectName(QStringLiteral("breachScanner.detail.title"));
    names->addWidget(title);
    if (!breach.domain.isEmpty())
        names->addWidget(new ui::FitLabel(breach.domain, noteStyle(15, palette.secondary(), Qt::AlignLeft)));

    auto* row = new QHBoxLayout;
    row->setContentsMargins(4, 0, 4, 0);
    row->setSpacing(14);
    row->addWidget(new BreachLetterTile(breach.title, 56, palette), 0, Qt::AlignVCenter);
    // The names take all the width left beside the 56-point tile. With no domain the title stands
    // alone in this column.
    row->addLayout(names, 1);
    auto* header = new QWidget;
    header->setLayout(row);
    return header;
}

QWidget* BreachDetailView::buildPills(const BreachReport::Breach& breach, const BreachPalette& palette)
{
    auto* flow = new FlowLayout(6);
    flow->setContentsMargins(4, 0, 4, 0);
    for (const Pill& pill : pills(breach, palette)) {
        BreachChip::Look look;
        look.font = design::Font::system(13, QFont::DemiBold);
        look.text = pill.text;
        look.fill = pill.fill;
        look.horizontalPadding = 10;
        look.verticalPadding = 4;
        auto* chip = new BreachChip(BreachText::lookup(pill.key), look);
        // Built from the key and not the translated text, so the object name is the same in every
        // language.
        chip->setObjectName(QStringLiteral("breachScanner.detail.pill.") + pill.key);
        flow->addWidget(chip);
    }
    auto* pillsRow = new QWidget;
    pillsRow->setLayout(flow);
    return pillsRow;
}

QWidget* BreachDetailView::buildReviewButton(const BreachReport::Breach& breach)
{
    const bool reviewed = !breach.acknowledgedAt.isEmpty();
    auto* button = new ui::StyledButton(*m_theme);
    // The state is captured by value and cannot go stale: acknowledgedAt is part of the breach in
    // Shown, so a change of it brings a new button.
    button->setStyleFor([reviewed](bool dark) {
        ReviewButtonStyle style;
        style.dark = dark;
        style.reviewed = reviewed;
        return std::make_shared<const ReviewButtonStyle>(style);
    });
    button->setFont(design::Font::system(17, QFont::DemiBold));
    const QString text = BreachText::lookup(reviewed ? QStringLiteral("breachMarkNotReviewed") : QStringLiteral("breachMarkReviewed"));
    button->setText(text);
    ui::accessibility(button, {text, {}, QStringLiteral("breachScanner.detail.review")});
    // The button spans the column, while its height stays at the size hint.
    button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    connect(button, &QAbstractButton::clicked, this, &BreachDetailView::toggleReview);
    return button;
}

void BreachDetailView::setTopClearance(int points)
{
    // A sheet ignores the clearance, and an unchanged value is dropped before it can cause layout
    // work.
    if (!m_isPage || points == m_clearance)
        return;
    m_clearance = points;
    m_fill->setContentsMargins(0, points, 0, 0);
    // The content already built is adjusted in place, without a rebuild. The formula must match
    // the one in buildContent(), or the next refresh would shift the page. The blank widget has no
    // layout and is skipped.
    if (QWidget* built = m_scroll->widget(); built && built->layout()) {
        QMargins margins = built->layout()->contentsMargins();
        margins.setTop(std::max(0, kContentTop - points));
        built->layout()->setContentsMargins(margins);
    }
}

void BreachDetailView::placeCloseButton()
{
    if (!m_close)
        return;
    const QSize size = m_close->sizeHint();
    // Keeps 16 points to the right edge: in a view 500 wide, a 36-point button starts at x 448.
    m_close->setGeometry(width() - 16 - size.width(), 17, size.width(), size.height());
    m_close->raise();
}

void BreachDetailView::paintEvent(QPaintEvent*)
{
    // A page paints nothing itself and leaves the background to whatever contains it.
    if (m_isPage)
        return;
    QPainter painter(this);
    const BreachPalette palette = breachPalette();
    painter.fillRect(rect(), palette.sheetBackground());
    if (m_showsGrabber) {
        // The sheet's drag indicator, centred on its top edge.
        painter.setRenderHint(QPainter::Antialiasing);
        QColor grabber = palette.secondary();
        grabber.setAlphaF(0.35f);
        // In a view 500 wide the grabber starts at x 232. It covers y 6 to 11 and so ends above
        // the close button, which starts at 17.
        painter.fillPath(ui::capsule(QRectF((width() - 36) / 2.0, 6, 36, 5)), grabber);
    }
}

void BreachDetailView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // No layout manages the close button, so it has to be placed again after each resize to keep
    // to the right edge.
    placeCloseButton();
}
