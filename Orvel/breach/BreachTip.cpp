/*
 * Picks advice for exposed data and draws a line of it beside a check mark. The three exposes
 * tests search the names of a breach's data classes, and tips, tipsForAll and leadTip turn their
 * answers into localised lines. The widget itself knows nothing of breaches: it shows whatever
 * text it is given.
 */
#include "BreachTip.h"

#include "BreachText.h"

#include <ui/Accessibility.h>
#include <ui/Symbols.h>
#include <ui/Text.h>

#include <Fonts.h>

#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QPainter>
#include <QRegularExpression>

#include <algorithm>
#include <cmath>
#include <functional>

namespace {

// The check mark, as tall as a line of its 17-point size so it sits on the text's first line.
class TipMark final : public QWidget {
public:
    explicit TipMark(QWidget* parent = nullptr) : QWidget(parent)
    {
        // Rounded up so that the fixed height never falls short of the font's line height.
        const int height = int(std::ceil(QFontMetricsF(design::Font::system(BreachTip::kSymbolSize)).height()));
        setFixedSize(int(BreachTip::kSymbolSize), height);
        // The mark is decoration; the advice is in the label.
        ui::hideFromAccessibility(this);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const qreal side = BreachTip::kSymbolSize;
        // Centres the square in the taller widget: at a height of 21, the 17-point symbol starts 2
        // below the top.
        const QRectF box(0, (height() - side) / 2, side, side);
        ui::Symbols::shared().draw(painter, QStringLiteral("checkmark.circle"), box, BreachPalette::safeAccent());
    }
};

// False for a breach without data classes, so none of the data-specific advice applies to it.
bool anyDataClass(const BreachReport::Breach& breach, const std::function<bool(const QString&)>& test)
{
    return std::any_of(breach.dataClasses.cbegin(), breach.dataClasses.cend(), test);
}

bool anyBreach(const QList<BreachReport::Breach>& breaches, bool (*test)(const BreachReport::Breach&))
{
    return std::any_of(breaches.cbegin(), breaches.cend(), test);
}

// Compares finished sentences, not keys, so two keys that resolve to the same text give one line.
// The first occurrence keeps its place.
void addOnce(QStringList& lines, const QString& line)
{
    if (!lines.contains(line))
        lines.append(line);
}

} // namespace

BreachTip::BreachTip(const QString& text, const BreachPalette& palette, QWidget* parent) : QWidget(parent)
{
    ui::TextStyle style;
    style.font = design::Font::system(15);
    style.color = palette.body();
    style.alignment = Qt::AlignLeft | Qt::AlignTop;
    style.lineSpacing = 2;
    // Created without a parent; adding it to the row, which is installed on this widget, hands
    // over ownership. m_label only refers to it.
    m_label = new ui::FitLabel(text, style);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(kSpacing);
    row->addWidget(new TipMark, 0, Qt::AlignTop);
    row->addWidget(m_label, 1);
}

QString BreachTip::text() const
{
    return m_label->text();
}

bool BreachTip::exposesPasswords(const BreachReport::Breach& breach)
{
    return anyDataClass(breach, [](const QString& name) { return name.contains(QLatin1String("password"), Qt::CaseInsensitive); });
}

bool BreachTip::exposesBanking(const BreachReport::Breach& breach)
{
    // Static so the pattern is compiled once, which also lets the lambda use it without a capture.
    // "Bank account numbers" and "Partial credit card data" both match.
    static const QRegularExpression banking(QStringLiteral("credit card|bank"), QRegularExpression::CaseInsensitiveOption);
    return anyDataClass(breach, [](const QString& name) { return banking.match(name).hasMatch(); });
}

bool BreachTip::exposesPhone(const BreachReport::Breach& breach)
{
    return anyDataClass(breach, [](const QString& name) { return name.contains(QLatin1String("phone"), Qt::CaseInsensitive); });
}

// Runs from the specific to the general. The phishing line has no condition, so the list is never
// empty; the two-step line names the domain and is left out when there is none.
QStringList BreachTip::tips(const BreachReport::Breach& breach)
{
    QStringList lines;
    if (exposesPasswords(breach))
        addOnce(lines, BreachText::tipChangePassword(breach.title));
    if (exposesBanking(breach))
        addOnce(lines, BreachText::lookup(QStringLiteral("breachTipBank")));
    if (exposesPhone(breach))
        addOnce(lines, BreachText::lookup(QStringLiteral("breachTipPhone")));
    addOnce(lines, BreachText::tipPhishing(breach.title));
    if (!breach.domain.isEmpty())
        addOnce(lines, BreachText::tipTwoStep(breach.domain));
    return lines;
}

// One matching breach is enough for a line, and the texts name no breach. The last two lines are
// added even for an empty list.
QStringList BreachTip::tipsForAll(const QList<BreachReport::Breach>& breaches)
{
    QStringList lines;
    if (anyBreach(breaches, &exposesPasswords))
        addOnce(lines, BreachText::lookup(QStringLiteral("breachTipChangePasswords")));
    if (anyBreach(breaches, &exposesBanking))
        addOnce(lines, BreachText::lookup(QStringLiteral("breachTipBank")));
    if (anyBreach(breaches, &exposesPhone))
        addOnce(lines, BreachText::lookup(QStringLiteral("breachTipPhone")));
    addOnce(lines, BreachText::lookup(QStringLiteral("breachTipPhishingAll")));
    addOnce(lines, BreachText::lookup(QStringLiteral("breachTipTwoStepAll")));
    return lines;
}

// Banking and phone data don't count here: a breach exposing only phone numbers gets the phishing
// line, though tips puts its phone line first.
QString BreachTip::leadTip(const BreachReport::Breach& breach)
{
    return exposesPasswords(breach) ? BreachText::tipChangePassword(breach.title) : BreachText::tipPhishing(breach.title);
}
