/*
 * Turns the account service's subscription and date texts into typed plan values, and picks the
 * localisation key for the plan's title. Both parsers return nothing for missing or unrecognised
 * text, and the title falls back to the general paid key when the plan or its cycle is unknown.
 */
#include "PlanInfo.h"

#include "platform/StrictReader.h"

#include <QDate>

std::optional<SubscriptionCycle> PlanInfo::cycleFrom(const std::optional<QString>& subscription)
{
    if (!subscription)
        return std::nullopt;
    // Case, hyphens and spaces are dropped so that spellings meet: "6 Months" becomes "6months",
    // which contains "6month".
    QString text = subscription->toLower();
    text.remove(QLatin1Char('-'));
    text.remove(QLatin1Char(' '));
    const auto has = [&text](const char* word) { return text.contains(QLatin1String(word)); };
    // Order matters: "36month" contains "6month", and both contain "month"; "3year" contains "year".
    if (has("semi"))
        return SubscriptionCycle::semiannual;
    if (has("36month"))
        return SubscriptionCycle::triennial;
    if (has("6month"))
        return SubscriptionCycle::semiannual;
    if (has("trien") || has("3year"))
        return SubscriptionCycle::triennial;
    if (has("month"))
        return SubscriptionCycle::monthly;
    // "semiannual" contains "annu" too, so this test must stay after the "semi" one.
    if (has("annu") || has("year"))
        return SubscriptionCycle::annual;
    return std::nullopt;
}

std::optional<QDateTime> PlanInfo::expirationDate(const std::optional<QString>& text)
{
    if (!text)
        return std::nullopt;
    const std::optional<QDate> day = platform::StrictReader::fullDate(*text);
    if (!day)
        return std::nullopt;
    return QDateTime(*day, QTime(0, 0), Qt::LocalTime);
}

QString planTitleKey(const std::optional<PlanInfo>& plan)
{
    if (!plan)
        return QStringLiteral("menuPlanPaid");
    if (plan->isTrial)
        return QStringLiteral("menuPlanTrial");
    // A trial has already returned, so its cycle has no effect here; an absent cycle counts as
    // none.
    switch (plan->cycle.value_or(SubscriptionCycle::none)) {
    case SubscriptionCycle::monthly:
        return QStringLiteral("menuPlanMonthly");
    case SubscriptionCycle::semiannual:
        return QStringLiteral("menuPlanSemiannual");
    case SubscriptionCycle::annual:
        return QStringLiteral("menuPlanAnnual");
    case SubscriptionCycle::triennial:
        return QStringLiteral("menuPlanTriennial");
    case SubscriptionCycle::none:
        break;
    }
    return QStringLiteral("menuPlanPaid");
}
