/*
 * Turns a breach report, its state and the focus flag into plain texts, colours and an arc
 * fraction, and builds no widgets. The state picks one set of values in make(), whose meta line
 * mostly comes from checkTimesText(). scheduleText() and canCheck() both take the next check date
 * from the caller, so passing both the same value keeps the button and the line under it in
 * agreement.
 */
#include "BreachHero.h"

#include "BreachText.h"

#include "resources/L10n.h"

namespace {

QString text(const char* key)
{
    return BreachText::lookup(QLatin1String(key));
}

} // namespace

const QString& BreachHero::ellipsis()
{
    static const QString text(QChar(0x2026));
    return text;
}

BreachHero BreachHero::make(const BreachReport& report, BreachReport::State state, bool focused, const BreachPalette& palette)
{
    using State = BreachReport::State;
    const int total = report.breachCount();
    const int open = report.unreviewedCount();
    // With several addresses or one in focus the check times are left out here, since
    // scheduleText() then gives a time of its own; the empty string drops the meta line.
    const QString common = report.emails.size() > 1 || focused ? QString() : checkTimesText(report);
    const QColor title = palette.title();
    const QColor secondary = palette.secondary();

    switch (state) {
    case State::off:
        return {text("breachOff"), text("breachHeroNoChecks"), palette.line(), 0, secondary, text("breachOff"), secondary,
                report.email.isEmpty() ? text("breachOffMetaNoAddress") : BreachText::offMeta(report.email)};
    case State::notChecked: {
        // Stays empty when focused. Otherwise a next check date that cannot be parsed falls back
        // to the "soon" text.
        QString meta;
        if (!focused) {
            const auto next = BreachReport::parseDate(report.watch.nextCheck);
            meta = next ? BreachText::firstCheck(BreachReport::relativeTimeText(*next)) : text("breachFirstCheckSoon");
        }
        return {ellipsis(), text("breachHeroNotChecked"), palette.line(), 0, title, text("breachNotChecked"), title, meta};
    }
    case State::checking:
        return {ellipsis(), text("breachHeroChecking"), palette.line(), 0, title, text("breachChecking"), title,
                text("breachCheckingMeta")};
    case State::failed:
        // A failed check still shows the count when the report holds breaches, and the test keeps
        // the division below from a zero divisor. With 1 of 4 open the number is 1 and the arc
        // 0.25; with 0 open the number takes the title colour instead of the alert one.
        if (total > 0)
            return {QString::number(open), text("breachHeroToReview"), BreachPalette::alertAccent(), qreal(open) / total,
                    open < 1 ? title : palette.alertText(), text("breachFailed"), secondary, common};
        return {QStringLiteral("!"), text("breachHeroFailed"), palette.line(), 0, secondary, text("breachFailed"), secondary, common};
    case State::noBreaches:
        return {QStringLiteral("0"), text("breachHeroBreaches"), BreachPalette::safeAccent(), 1, palette.safeText(),
                text("breachNoBreaches"), palette.safeText(), common};
    // The divisor is at least 1, so a total of 0 cannot divide by zero.
    case State::toReview:
        return {QString::number(open), text("breachHeroToReview"), BreachPalette::alertAccent(),
                qreal(open) / (total >= 2 ? total : 1), palette.alertText(), BreachText::foundIn(total), palette.alertText(),
                common};
    // Both states leave the switch for the return after it, which draws a full ring around the
    // total.
    case State::allReviewed:
    case State::ineligible:
        break;
    }
    return {QString::number(total), text("breachHeroAllReviewed"), BreachPalette::safeAccent(), 1, title,
            BreachText::foundIn(total), title, common};
}

QString BreachHero::checkTimesText(const BreachReport& report)
{
    QStringList parts;
    if (const auto checked = BreachReport::parseDate(report.watch.checkedAt))
        parts << BreachText::lastCheck(BreachReport::relativeTimeText(*checked));
    if (const auto next = BreachReport::parseDate(report.watch.nextCheck))
        parts << BreachText::nextCheck(BreachReport::relativeTimeText(*next));
    return parts.join(QStringLiteral(" \u00B7 "));
}

QString BreachHero::scheduleText(const BreachReport& report, BreachReport::State state, bool focused,
                                 const std::optional<QDateTime>& nextCheck)
{
    using State = BreachReport::State;
    // The order decides: off and checking win over focus, and focus wins over the count of
    // addresses.
    if (state == State::off)
        return text("breachSameSetting");
    if (state == State::checking)
        return text("breachCheckingNote");
    if (focused) {
        const auto checked = BreachReport::parseDate(report.watch.checkedAt);
        return checked ? BreachText::schedule(BreachReport::relativeTimeText(*checked)) : QString();
    }
    if (report.emails.size() >= 2) {
        // Without a last check date this falls through to the single-address texts below.
        if (const auto last = report.lastCheckedDate())
            return BreachText::schedule(BreachReport::relativeTimeText(*last));
    }
    if (!nextCheck)
        return text("breachOnceAnHour");
    return BreachText::nextPossible(l10n::locale().toString(nextCheck->toLocalTime().time(), QLocale::ShortFormat));
}

QString BreachHero::addressLine(const BreachReport& report)
{
    if (report.emails.size() < 2)
        return report.email;
    return BreachText::format(QStringLiteral("p15CountLine"), QList<qint64> {report.exposedAddressCount()});
}

bool BreachHero::canCheck(BreachReport::State state, const std::optional<QDateTime>& nextCheck, bool isSaving)
{
    // Only the presence of a date counts: one already in the past blocks the button too.
    return state != BreachReport::State::checking && !nextCheck && !isSaving;
}
