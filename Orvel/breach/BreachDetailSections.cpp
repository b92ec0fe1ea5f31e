/*
 * Builds the middle cards of the breach detail from report data. Each function first makes the
 * content widget, then wraps it in a BreachCard, which takes it over. The card is returned without
 * a parent, so the caller has to put it into a layout or otherwise own it. No state is kept here
 * and the cards do not follow later changes of the data, so a changed breach needs new cards.
 */
#include "BreachDetailSections.h"

#include "BreachCard.h"
#include "BreachChip.h"
#include "BreachText.h"
#include "BreachTip.h"
#include "FlowLayout.h"

#include <ui/Stacks.h>
#include <ui/Text.h>

#include <Fonts.h>

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

namespace {

// Callers pass the horizontal alignment alone; the top alignment is added here.
ui::TextStyle textStyle(qreal size, const QColor& color, Qt::Alignment horizontal, qreal lineSpacing = 0)
{
    ui::TextStyle style;
    style.font = design::Font::system(size);
    style.color = color;
    style.alignment = horizontal | Qt::AlignTop;
    style.lineSpacing = lineSpacing;
    return style;
}

// One row of the facts card: the label, and the value set against the trailing edge, with a
// hairline along the bottom unless it is the last row.
class FactRow final : public QWidget {
public:
    FactRow(const QString& label, const QString& value, const BreachPalette& palette, bool separated)
        : m_line(palette.line()), m_separated(separated)
    {
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(0, 12, 0, 12);
        row->setSpacing(12);
        auto* labelText = new ui::FitLabel(label, textStyle(15, palette.secondary(), Qt::AlignLeft));
        // The label keeps its one line (with a point to spare, as line breaking measures a hair
        // wider than the font's advances); a long value wraps instead.
        labelText->setFixedWidth(labelText->sizeHint().width() + 1);
        auto* valueText = new ui::FitLabel(value, textStyle(15, palette.body(), Qt::AlignRight));
        valueText->setObjectName(QStringLiteral("breachScanner.detail.factValue"));
        // Both texts are aligned to the top, so the label stays level with the first line of a
        // value that runs over several lines.
        row->addWidget(labelText, 0, Qt::AlignTop);
        // The gap takes the free width, never less than 8 points (plus the spacing either side).
        row->addSpacerItem(new QSpacerItem(8, 0, QSizePolicy::Expanding, QSizePolicy::Minimum));
        row->addWidget(valueText, 0, Qt::AlignTop);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        if (!m_separated)
            return;
        QPainter painter(this);
        // The line takes the last point of the row's height, inside the 12-point bottom margin, so
        // it does not touch the text.
        painter.fillRect(QRectF(0, height() - 1, width(), 1), m_line);
    }

private:
    QColor m_line;
    bool m_separated;
};

// Callers add their rows through layout() of the returned widget, so it must keep this stack as
// its layout.
QWidget* column(int spacing)
{
    auto* stack = new QVBoxLayout;
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(spacing);
    return ui::container(stack);
}

} // namespace

BreachCard* BreachDetailSections::factsCard(const QList<std::pair<QString, QString>>& facts, const BreachPalette& palette)
{
    // A row has a line below it only if another follows: of three facts, the first two get one.
    // With no facts the card is empty.
    QWidget* rows = column(0);
    for (qsizetype i = 0; i < facts.size(); ++i)
        rows->layout()->addWidget(new FactRow(facts.at(i).first, facts.at(i).second, palette, i + 1 < facts.size()));
    return new BreachCard(palette, std::nullopt, true, rows);
}

BreachCard* BreachDetailSections::exposedDataCard(const BreachReport::Breach& breach, const BreachPalette& palette)
{
    auto* flow = new FlowLayout(kChipSpacing);
    for (const QString& name : breach.dataClasses) {
        // Sensitivity is looked up by the name as sent, before translation; the localized chip
        // text would not match in other languages.
        const bool sensitive = BreachReport::sensitiveDataClasses().contains(name);
        flow->addWidget(new BreachChip(dataClassChipText(name), sensitive, palette, kChipSize));
    }
    return new BreachCard(palette, BreachText::lookup(QStringLiteral("breachWhatWasExposed")), true, ui::container(flow));
}

BreachCard* BreachDetailSections::whatHappenedCard(const BreachReport::Breach& breach, const BreachPalette& palette)
{
    auto* text = new ui::FitLabel(breach.description, textStyle(15, palette.body(), Qt::AlignLeft, 3));
    text->setObjectName(QStringLiteral("breachScanner.detail.description"));
    return new BreachCard(palette, BreachText::lookup(QStringLiteral("breachWhatHappened")), true, text);
}

BreachCard* BreachDetailSections::whatToDoCard(const BreachReport::Breach& breach, const BreachPalette& palette)
{
    QWidget* tips = column(BreachTip::kSpacing);
    // The tips are chosen from the whole breach, and each becomes a widget of its own in the order
    // given.
    for (const QString& tip : BreachTip::tips(breach))
        tips->layout()->addWidget(new BreachTip(tip, palette));
    return new BreachCard(palette, BreachText::lookup(QStringLiteral("breachWhatToDo")), true, tips);
}

QString BreachDetailSections::dataClassChipText(const QString& name)
{
    // The name serves as both key and fallback: "Passwords" is looked up as "dataClass.Passwords",
    // and if the table has no such entry the chip reads "Passwords".
    return BreachText::lookup(QStringLiteral("dataClass.") + name, name);
}
