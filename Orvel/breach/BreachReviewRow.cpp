#include "BreachReviewRow.h"

#include "BreachButtonStyles.h"
#include "BreachLetterTile.h"
#include "BreachPageParts.h"
#include "BreachScannerPageState.h"
#include "BreachSections.h"
#include "BreachText.h"
#include "BreachTip.h"
#include "ButtonPairLayout.h"
#include "FlowLayout.h"

#include <ui/Accessibility.h>
#include <ui/Stacks.h>

#include <Fonts.h>

#include <QHBoxLayout>
#include <QVBoxLayout>

namespace {

ui::StyledButton* actionButton(MacTheme& theme, const char* key, const char* identifier, bool filled)
{
    auto* button = new ui::StyledButton(theme);
    button->setStyleFor([filled](bool dark) {
        return std::make_shared<const BreachCapsuleStyle>(filled ? BreachCapsuleStyle::filled(dark)
                                                                 : BreachCapsuleStyle::outlined(dark, 36, 14));
    });
    button->setFont(design::Font::system(13, QFont::DemiBold));
    const QString text = BreachText::lookup(QLatin1String(key));
    button->setText(text);
    button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    ui::accessibility(button, {text, {}, QLatin1String(identifier)});
    return button;
}

} // namespace

QString BreachReviewRow::subtitle(const BreachReport::Breach& breach)
{
    return BreachText::monthAndAccounts(BreachReport::breachMonthText(breach.breachDate), BreachText::compactCount(breach.pwnCount));
}

QWidget* BreachReviewRow::make(const BreachReport::Breach& breach, BreachScannerPageState& state, MacTheme& theme,
                               const BreachPalette& palette)
{
    auto* names = new QVBoxLayout;
    names->setContentsMargins(0, 0, 0, 0);
    names->setSpacing(1);
    names->addWidget(breachparts::label(breach.title, breachparts::text(15, palette.title(), QFont::DemiBold),
                                        QStringLiteral("breachScanner.row.title")));
    names->addWidget(breachparts::label(subtitle(breach), breachparts::text(12, palette.secondary())));
    if (state.listsSeveralAddresses() && !breach.emails.isEmpty())
        names->addWidget(BreachSections::breachAddressesLine(breach, palette));

    auto* header = new QHBoxLayout;
    header->setContentsMargins(0, 0, 0, 0);
    header->setSpacing(12);
    header->addWidget(new BreachLetterTile(breach.title, 40, palette), 0, Qt::AlignVCenter);
    header->addLayout(names, 1);

    auto* chips = new FlowLayout(6);
    for (const QString& name : breach.dataClasses)
        chips->addWidget(BreachSections::dataClassChip(name, std::nullopt, palette));

    auto* actions = new ButtonPairLayout(8);
    ui::StyledButton* reviewed = actionButton(theme, "breachMarkReviewed", "breachScanner.markReviewed", true);
    QObject::connect(reviewed, &QAbstractButton::clicked, &state, [&state, breach] { state.markReviewed(breach); });
    ui::StyledButton* details = actionButton(theme, "breachDetails", "breachScanner.details", false);
    QObject::connect(details, &QAbstractButton::clicked, &state, [&state, breach] { state.showBreach(breach); });
    actions->addWidget(reviewed);
    actions->addWidget(details);

    auto* row = new QVBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);
    row->addLayout(header);
    row->addWidget(ui::container(chips));
    row->addWidget(new BreachTip(BreachTip::leadTip(breach), palette));
    row->addWidget(ui::container(actions));
    auto* view = ui::container(row);
    view->setObjectName(QStringLiteral("breachScanner.row"));
    return view;
}
