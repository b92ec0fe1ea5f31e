/*
 * Builds the breach page's two switches and the view shown when the first load fails. Each switch
 * is drawn from the values handed in, and a click is only passed on to the page state, so what it
 * shows changes when the card is built again from new values. The click handlers hold the page
 * state by reference, so it must outlive the widgets built here.
 */
#include "BreachSettingsCard.h"

#include "BreachButtonStyles.h"
#include "BreachPageParts.h"
#include "BreachRowButton.h"
#include "BreachScannerPageState.h"
#include "BreachText.h"

#include <ui/Accessibility.h>
#include <ui/BrandSwitch.h>
#include <ui/FadeEffect.h>
#include <ui/Stacks.h>

#include <Fonts.h>

#include <QHBoxLayout>
#include <QVBoxLayout>

#include <functional>

namespace {

// The looked-up title serves both as the visible label and as the switch's accessible name, so the
// two can't drift apart. The value is fixed for the life of the row.
QWidget* settingRow(const char* titleKey, const char* hintKey, const char* identifier, bool value, MacTheme& theme,
                    const BreachPalette& palette, std::function<void(bool)> change)
{
    const QString title = BreachText::lookup(QLatin1String(titleKey));
    auto* texts = new QVBoxLayout;
    texts->setContentsMargins(0, 0, 0, 0);
    texts->setSpacing(1);
    texts->addWidget(breachparts::label(title, breachparts::text(14, palette.body())));
    texts->addWidget(breachparts::label(BreachText::lookup(QLatin1String(hintKey)), breachparts::text(12, palette.secondary())));

    auto* toggle = new ui::BrandSwitch(theme, title);
    toggle->setChecked(value);
    ui::accessibility(toggle, {title, {}, QLatin1String(identifier)});
    // A click has already flipped a checkable button by the time clicked arrives, so the old value
    // is put back first and the wanted one is passed on. With value false, a click gives wanted
    // true, the switch returns to off and change(true) runs. setChecked doesn't emit clicked, so
    // this can't loop.
    QObject::connect(toggle, &QAbstractButton::clicked, toggle, [toggle, value, change](bool wanted) {
        // The switch follows the report, not the click: it stays until the service's answer.
        toggle->setChecked(value);
        change(wanted);
    });

    auto* row = new QHBoxLayout;
    row->setContentsMargins(16, 10, 16, 10);
    row->setSpacing(10);
    row->addLayout(texts, 1);
    row->addSpacing(8);
    row->addWidget(toggle, 0, Qt::AlignVCenter);
    return ui::container(row);
}

} // namespace

QWidget* BreachSettingsCard::settingsCard(bool enabled, const BreachReport& report, BreachScannerPageState& state,
                                          MacTheme& theme, const BreachPalette& palette)
{
    auto* stack = new QVBoxLayout;
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);
    stack->addWidget(settingRow("breachAutomaticChecks", "breachAutomaticChecksHint", "breachScanner.automaticChecks", enabled,
                                theme, palette, [&state](bool on) { state.setEnabled(on); }));
    stack->addWidget(new BreachHairline(palette.line()));
    QWidget* alerts = settingRow("breachEmailAlerts", "breachEmailAlertsHint", "breachScanner.emailAlerts",
                                 alertsShown(enabled, report), theme, palette, [&state](bool on) { state.setEmailAlerts(on); });
    // Disabling the row also disables the switch inside it, so no alerts change can be asked for
    // while automatic checks are off. The fade covers the texts as well, and the row takes
    // ownership of the effect.
    if (!enabled) {
        alerts->setEnabled(false);
        auto* dim = new ui::FadeEffect(alerts);
        dim->setOpacity(kDisabledOpacity);
        alerts->setGraphicsEffect(dim);
    }
    stack->addWidget(alerts);
    return ui::container(stack);
}

QWidget* BreachSettingsCard::loadFailedView(BreachScannerPageState& state, MacTheme& theme, const BreachPalette& palette)
{
    // The error is tested before its kind is read, as there may be none; that case gets the
    // general sentence, like every kind other than noConnection.
    const bool offline = state.store().lastError() && state.store().lastError()->kind == BreachScannerError::Kind::noConnection;
    auto* stack = new QVBoxLayout;
    stack->setContentsMargins(0, 14, 0, 14);
    stack->setSpacing(10);
    stack->addWidget(breachparts::label(BreachText::lookup(offline ? QStringLiteral("breachLoadFailedOffline")
                                                                   : QStringLiteral("breachLoadFailed")),
                                        breachparts::text(13, palette.body()), QStringLiteral("breachScanner.loadFailed")));
    auto* retry = new ui::StyledButton(theme);
    retry->setStyleFor([](bool dark) { return std::make_shared<const BreachCapsuleStyle>(BreachCapsuleStyle::outlined(dark, 34, 18)); });
    retry->setFont(design::Font::system(13, QFont::DemiBold));
    const QString text = BreachText::lookup(QStringLiteral("breachRetry"));
    retry->setText(text);
    ui::accessibility(retry, {text, {}, QStringLiteral("breachScanner.retry")});
    // With the state as context object, Qt drops the connection if the state goes first.
    QObject::connect(retry, &QAbstractButton::clicked, &state, [&state] { state.load(); });
    stack->addWidget(retry, 0, Qt::AlignLeft);
    return ui::container(stack);
}
