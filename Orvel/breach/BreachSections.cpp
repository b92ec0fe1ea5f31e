/*
 * Builds the report's widgets for the breach scanner page: a card with the row for all breaches
 * and two collapsible sections, and the list of single breaches. Data flows one way: the report
 * and the page state are read while the widgets are built, and a click goes back to
 * BreachScannerPageState, not to the widgets. The open section comes from the state, while an
 * optional callback says how far each section is drawn open, so a half-open view can be built too.
 * The helpers that choose and order data classes make no widgets.
 */
#include "BreachSections.h"

#include "BreachChip.h"
#include "BreachDetailSections.h"
#include "BreachLetterTile.h"
#include "BreachPageParts.h"
#include "BreachRowButton.h"
#include "BreachScannerPageState.h"
#include "BreachText.h"
#include "BreachTip.h"
#include "FlowLayout.h"

#include "resources/L10n.h"

#include <ui/Accessibility.h>
#include <ui/RevealBox.h>
#include <ui/Stacks.h>

#include <Colors.h>

#include <QHBoxLayout>
#include <QMap>
#include <QPainter>
#include <QVBoxLayout>

#include <algorithm>

using Section = BreachScannerPageState::Section;

namespace {

// The dot beside an unreviewed breach's title.
class NewDot final : public QWidget {
public:
    explicit NewDot(const QColor& color) : m_color(color)
    {
        setFixedSize(7, 7);
        // The dot has no text, so its meaning is given to assistive tools here.
        ui::accessibility(this, {BreachText::lookup(QStringLiteral("breachNew")), {}, {}});
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // Without a pen the fill alone makes the dot; an outline would be centred on the edge and
        // half of it would fall outside the widget.
        painter.setPen(Qt::NoPen);
        painter.setBrush(m_color);
        painter.drawEllipse(QRectF(rect()));
    }

private:
    QColor m_color;
};

// The layout comes back without a parent. The caller has to put it into a container or another
// layout, which then takes ownership. Margins are set even when empty, because Qt would otherwise
// use the style's defaults.
QVBoxLayout* column(int spacing, const QMargins& margins = {})
{
    auto* stack = new QVBoxLayout;
    stack->setContentsMargins(margins);
    stack->setSpacing(spacing);
    return stack;
}

// A section's row: its title, then the trailing view at the far end.
QWidget* sectionRow(const QString& title, QWidget* trailing, const BreachPalette& palette)
{
    auto* row = new QHBoxLayout;
    row->setContentsMargins(16, 12, 16, 12);
    row->setSpacing(10);
    // The title has the stretch, so it takes the spare width and pushes the trailing view to the
    // far end.
    row->addWidget(breachparts::label(title, breachparts::text(14, palette.body(), QFont::Normal, Qt::AlignLeft, 1)), 1);
    row->addWidget(trailing, 0, Qt::AlignVCenter);
    return ui::container(row);
}

// The trailing view of the row for all breaches: the count, written with the locale's digits and
// grouping, and a chevron.
QWidget* countLabel(const BreachReport& report, const BreachPalette& palette)
{
    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    auto* count = breachparts::label(l10n::locale().toString(report.breaches.size()),
                                     breachparts::text(13, palette.secondary(), QFont::Normal, Qt::AlignRight, 1));
    ui::fixedSize(count);
    row->addWidget(count, 0, Qt::AlignVCenter);
    row->addWidget(new BreachSymbol(QStringLiteral("chevron.right"), 11, palette.secondary(), true), 0, Qt::AlignVCenter);
    return ui::container(row);
}

// A collapsible section's header: the chevron points down, and turns to point up as the section
// opens.
QWidget* sectionHeader(const char* titleKey, Section section, const char* identifier, bool hairline, double openness,
                       BreachScannerPageState& state, MacTheme& theme, const BreachPalette& palette)
{
    // This is the state's decision, while openness is how far the section is drawn. The two can
    // differ: a section that has just been closed may still be drawn partly open.
    const bool open = state.openSection() == section;
    auto* chevron = new BreachSymbol(QStringLiteral("chevron.down"), 11, palette.secondary());
    chevron->setObjectName(BreachSections::chevronName(section));
    // Half open, at 0.5, the chevron stands at 90 degrees.
    chevron->setTurn(180 * openness);
    const QString title = BreachText::lookup(QLatin1String(titleKey));
    auto* button = new BreachRowButton(theme, sectionRow(title, chevron, palette), title, QLatin1String(identifier));
    // Being checkable lets the button carry the open state as its checked state, which Qt also
    // reports to assistive tools.
    button->setCheckable(true);
    button->setChecked(open);
    // The state is the connection's context object, so the connection ends with it and the
    // captured reference is not used afterwards. The other click handlers here do the same.
    QObject::connect(button, &QAbstractButton::clicked, &state, [&state, section] { state.toggle(section); });
    QVBoxLayout* stack = column(0);
    stack->addWidget(button);
    // An open section draws its line below its content instead, so the header leaves it out to
    // avoid a second line between title and content.
    if (hairline && !open)
        stack->addWidget(new BreachHairline(palette.line()));
    return ui::container(stack);
}

// A section's content, shown as far as the section is open.
QWidget* revealed(QWidget* content, Section section, double openness)
{
    auto* box = new ui::RevealBox(content);
    box->setObjectName(BreachSections::revealName(section));
    box->setFraction(openness);
    return box;
}

// Builds one clickable row: letter tile, then title, subtitle and addresses in a column, then the
// month and a chevron. The addresses appear only when the caller asks for them and the breach has
// some.
QWidget* breachRow(const BreachReport::Breach& breach, bool showsDivider, bool showsAddresses, BreachScannerPageState& state,
                   MacTheme& theme, const BreachPalette& palette)
{
    // An empty acknowledgedAt is what marks a breach as unreviewed. It decides the bold title, the
    // dot and the extra spoken word together, so these three cannot disagree.
    const bool unreviewed = breach.acknowledgedAt.isEmpty();
    auto* titleRow = new QHBoxLayout;
    titleRow->setContentsMargins(0, 0, 0, 0);
    titleRow->setSpacing(6);
    titleRow->addWidget(breachparts::label(breach.title, breachparts::text(14, palette.body(), unreviewed ? QFont::DemiBold : QFont::Normal,
                                                                           Qt::AlignLeft, 1)));
    if (unreviewed)
        titleRow->addWidget(new NewDot(BreachSections::newDotColor(palette)), 0, Qt::AlignVCenter);
    titleRow->addStretch(1);

    QVBoxLayout* names = column(1);
    names->addLayout(titleRow);
    const QString subtitle = BreachSections::breachSubtitle(breach);
    // An empty subtitle gets no label, so it leaves no blank line in the row.
    if (!subtitle.isEmpty())
        names->addWidget(breachparts::label(subtitle, breachparts::text(12, palette.secondary(), QFont::Normal, Qt::AlignLeft, 2)));
    if (showsAddresses && !breach.emails.isEmpty())
        names->addWidget(BreachSections::breachAddressesLine(breach, palette));

    const QString month = BreachReport::breachMonthText(breach.breachDate);
    auto* date = breachparts::label(month, breachparts::text(12, palette.secondary(), QFont::Normal, Qt::AlignRight, 1));
    ui::fixedSize(date);

    auto* block = new QHBoxLayout;
    block->setContentsMargins(0, 9, 0, 9);
    block->setSpacing(8);
    block->addLayout(names, 1);
    block->addWidget(date, 0, Qt::AlignVCenter);
    block->addWidget(new BreachSymbol(QStringLiteral("chevron.right"), 11, palette.secondary(), true), 0, Qt::AlignVCenter);
    // The divider sits in the column beside the tile, so it begins at the text and does not run
    // under the tile.
    QVBoxLayout* lined = column(0);
    lined->addLayout(block);
    if (showsDivider)
        lined->addWidget(new BreachHairline(palette.line()));

    auto* row = new QHBoxLayout;
    row->setContentsMargins(16, 0, 16, 0);
    row->setSpacing(12);
    row->addWidget(new BreachLetterTile(breach.title, 34, palette), 0, Qt::AlignVCenter);
    row->addLayout(lined, 1);

    QStringList spoken {breach.title};
    if (unreviewed)
        spoken << BreachText::lookup(QStringLiteral("breachNew"));
    spoken << subtitle << month;
    // An empty QString compares equal to a null one, so this drops both kinds. A reviewed breach
    // without subtitle or month is spoken as its title alone, with no trailing commas.
    spoken.removeAll(QString());
    auto* button = new BreachRowButton(theme, ui::container(row), spoken.join(QStringLiteral(", ")),
                                       QStringLiteral("breachScanner.breach.") + breach.name);
    // The breach is captured by copy, because the report it came from may be gone by the time of
    // the click.
    QObject::connect(button, &QAbstractButton::clicked, &state, [&state, breach] { state.showBreach(breach); });
    return button;
}

} // namespace

// Uses the summary's counts in the order they came, and counts for itself only when the summary
// has none. Two breaches exposing Passwords and Phone numbers, and Passwords alone, give Passwords
// 2 and Phone numbers 1.
QList<BreachReport::DataClassCount> BreachSections::exposedDataClasses(const BreachReport& report)
{
    QList<BreachReport::DataClassCount> list = report.summary.dataClasses;
    if (list.isEmpty()) {
        QMap<QString, qint64> counts;
        for (const BreachReport::Breach& breach : report.breaches) {
            // A missing key starts at zero, so the first mention of a class makes it 1.
            for (const QString& name : breach.dataClasses)
                ++counts[name];
        }
        for (auto it = counts.cbegin(); it != counts.cend(); ++it)
            list.append({it.key(), it.value()});
        // The map hands the names in ascending order; a stable sort by count keeps that on ties.
        std::stable_sort(list.begin(), list.end(), [](const auto& a, const auto& b) { return a.count > b.count; });
    }
    // The cap holds for both sources, and it comes after the sort so that the classes with the
    // highest counts are the ones kept.
    if (list.size() > kMaxExposed)
        list.resize(kMaxExposed);
    return list;
}

// Names up to two exposed data classes, sensitive ones first, and sums up the rest. Within each
// group the breach's own order is kept. The result is empty when no name is left to show.
QString BreachSections::breachSubtitle(const BreachReport::Breach& breach)
{
    QStringList sensitive, other;
    for (const QString& name : breach.dataClasses) {
        // The sensitive test comes first, so "Email addresses" is left out only if it is not in
        // the sensitive set.
        if (BreachReport::sensitiveDataClasses().contains(name))
            sensitive << name;
        else if (name != QLatin1String("Email addresses"))
            other << name;
    }
    const QStringList names = sensitive + other;
    QStringList shown;
    // The first name goes through the chip's wording and the second through dataClassText().
    if (!names.isEmpty())
        shown << BreachDetailSections::dataClassChipText(names.at(0));
    if (names.size() > 1)
        shown << BreachReport::dataClassText(names.at(1));
    const QString joined = shown.join(QStringLiteral(", "));
    // Two names are already shown, so five names pass 3 to andMore(). Exactly two names are
    // returned as they are.
    return names.size() >= 3 ? BreachText::andMore(joined, names.size() - 2) : joined;
}

// The dark palette has its own light blue; the light one uses the brand navy.
QColor BreachSections::newDotColor(const BreachPalette& palette)
{
    return palette.isDark() ? QColor(149, 185, 253) : design::Color::brandNavy().resolve(std::nullopt);
}

// Every section other than exposed gets the whatToDo name, here and in chevronName(). A further
// collapsible section would need a branch of its own in both, or two widgets would share a name.
QString BreachSections::revealName(Section section)
{
    return section == Section::exposed ? QStringLiteral("breachScanner.exposed.reveal") : QStringLiteral("breachScanner.whatToDo.reveal");
}

QString BreachSections::chevronName(Section section)
{
    return section == Section::exposed ? QStringLiteral("breachScanner.exposed.chevron")
                                       : QStringLiteral("breachScanner.whatToDo.chevron");
}

// Builds the card from top to bottom: the row for all breaches, then each section's header
// followed by its content when needed. Clicks change only the state, so the card has to be built
// again to show another open section.
QWidget* BreachSections::sectionsCard(const BreachReport& report, BreachScannerPageState& state, MacTheme& theme,
                                      const BreachPalette& palette, const Openness& openness)
{
    const auto howOpen = [&](Section section) {
        // Without a callback a section is either fully open or fully closed, as the state says.
        return openness ? openness(section) : state.openSection() == section ? 1.0 : 0.0;
    };
    QVBoxLayout* stack = column(0);
    const QString allTitle = BreachText::lookup(QStringLiteral("breachAllBreaches"));
    auto* all = new BreachRowButton(theme, sectionRow(allTitle, countLabel(report, palette), palette), allTitle,
                                    QStringLiteral("breachScanner.allBreaches"));
    QObject::connect(all, &QAbstractButton::clicked, &state, [&state] { state.showAllBreaches(); });
    stack->addWidget(all);
    stack->addWidget(new BreachHairline(palette.line()));

    const double exposed = howOpen(Section::exposed);
    stack->addWidget(sectionHeader("breachWhatWasExposed", Section::exposed, "breachScanner.exposed", true, exposed, state,
                                   theme, palette));
    // Both tests are needed. A closing section is no longer open in the state but still has a
    // fraction above 0; one that starts to open is open in the state while its fraction is still
    // 0.
    if (exposed > 0 || state.openSection() == Section::exposed) {
        auto* flow = new FlowLayout(6);
        flow->setContentsMargins(16, 2, 16, 12);
        for (const BreachReport::DataClassCount& entry : exposedDataClasses(report))
            flow->addWidget(dataClassChip(entry.name, entry.count, palette));
        auto* chips = ui::container(flow);
        chips->setObjectName(QStringLiteral("breachScanner.exposed.content"));
        QVBoxLayout* lined = column(0);
        lined->addWidget(chips);
        // The line belongs to the revealed content, so it moves with the chips as the section
        // opens or closes.
        lined->addWidget(new BreachHairline(palette.line()));
        stack->addWidget(revealed(ui::container(lined), Section::exposed, exposed));
    }

    const double todo = howOpen(Section::todo);
    // No hairline is asked for here, as this is the card's last section and nothing follows that
    // it could separate.
    stack->addWidget(sectionHeader("breachWhatToDo", Section::todo, "breachScanner.whatToDo", false, todo, state, theme, palette));
    if (todo > 0 || state.openSection() == Section::todo) {
        QVBoxLayout* tips = column(8, QMargins(16, 0, 16, 12));
        for (const QString& tip : BreachTip::tipsForAll(report.breaches))
            tips->addWidget(new BreachTip(tip, palette));
        auto* content = ui::container(tips);
        content->setObjectName(QStringLiteral("breachScanner.whatToDo.content"));
        stack->addWidget(revealed(content, Section::todo, todo));
    }
    return ui::container(stack);
}

// Lists the breaches in the report's order. An empty report gives an empty container.
QWidget* BreachSections::breachList(const BreachReport& report, BreachScannerPageState& state, MacTheme& theme,
                                    const BreachPalette& palette)
{
    QVBoxLayout* stack = column(0);
    // QList::last() must not be called on an empty list, hence the test. The name tells the last
    // row apart, which gets no divider.
    const QString lastName = report.breaches.isEmpty() ? QString() : report.breaches.last().name;
    for (const BreachReport::Breach& breach : report.breaches)
        stack->addWidget(breachRow(breach, breach.name != lastName, state.listsSeveralAddresses(), state, theme, palette));
    return ui::container(stack);
}

// The sensitive test uses the raw class name, not the wording shown on the chip. Without a count
// the chip is built from the name alone.
QWidget* BreachSections::dataClassChip(const QString& name, std::optional<qint64> count, const BreachPalette& palette)
{
    return new BreachChip(BreachDetailSections::dataClassChipText(name), BreachReport::sensitiveDataClasses().contains(name),
                          palette, 12, count);
}

// Joins the addresses on one line and shortens it in the middle, so the start of the first and the
// end of the last stay visible when space is short. A breach without addresses would give an empty
// label; breachRow() tests for that beforehand.
QWidget* BreachSections::breachAddressesLine(const BreachReport::Breach& breach, const BreachPalette& palette)
{
    ui::TextStyle style = breachparts::text(12, palette.secondary(), QFont::Normal, Qt::AlignLeft, 1);
    style.elide = Qt::ElideMiddle;
    return breachparts::label(breach.emails.join(QStringLiteral(", ")), style);
}
