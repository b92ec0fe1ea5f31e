#pragma once

#include <QDateTime>
#include <QString>

#include <optional>

// The billing cycle of a plan, as the analytics taxonomy names it.
enum class SubscriptionCycle { monthly, semiannual, annual, triennial, none };

// The account plan shown in the menu: trial flag, billing cycle and the day it runs until.
struct PlanInfo {
    bool isTrial = false;
    std::optional<SubscriptionCycle> cycle;
    // 00:00 local time of the day the plan runs until.
    std::optional<QDateTime> expiration;

    friend bool operator==(const PlanInfo&, const PlanInfo&) = default;

    // The cycle named by the service's subscription text ("6 months", "Semi-annual", "1 year"...);
    // none when the text is missing or names no known cycle.
    static std::optional<SubscriptionCycle> cycleFrom(const std::optional<QString>& subscription);
    // A "yyyy-MM-dd" day at 00:00 in the local time zone; none for any other text.
    static std::optional<QDateTime> expirationDate(const std::optional<QString>& text);
};

// Localisation key ("Localizable") of the plan row's title.
QString planTitleKey(const std::optional<PlanInfo>& plan);
