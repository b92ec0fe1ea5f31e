/*
 * Wraps an event name in a type of its own, so that events can be compared, used as hash keys and
 * passed to reportEvent without being confused with other strings.
 */
#pragma once

#include <QHashFunctions>
#include <QString>

namespace analytics {

// An event name exactly as it is sent ("app_opened"). Any string makes an event; the names the
// app reports are the static members.
struct AnalyticsEvent {
    QString rawValue;

    // Explicit, so a plain QString never turns into an event unnoticed; a name outside the list
    // below has to be wrapped on purpose.
    explicit AnalyticsEvent(QString name) : rawValue(std::move(name)) {}

    friend bool operator==(const AnalyticsEvent&, const AnalyticsEvent&) = default;
    // Hashes the same text that equality compares, so equal events get equal hashes for the same
    // seed. A field added to the struct would join the defaulted comparison but not this hash.
    friend size_t qHash(const AnalyticsEvent& event, size_t seed = 0) { return qHash(event.rawValue, seed); }

    // Only declared here, as the type is still incomplete inside its own body; each new name also
    // needs a definition in AnalyticsEvent.cpp.
    static const AnalyticsEvent appOpened;
    static const AnalyticsEvent onboardingSheetOpened;
    static const AnalyticsEvent loginSucceeded;
    static const AnalyticsEvent loginFailed;
    static const AnalyticsEvent signOutPressed;
    static const AnalyticsEvent accountDeleted;
    static const AnalyticsEvent connectButtonPressed;
    static const AnalyticsEvent connectionSuccess;
    static const AnalyticsEvent connectionFail;
    static const AnalyticsEvent disconnected;
    static const AnalyticsEvent serverChanged;
    static const AnalyticsEvent protocolChanged;
    static const AnalyticsEvent protocolMigrated;
    static const AnalyticsEvent favoriteToggled;
    static const AnalyticsEvent featureToggled;
    static const AnalyticsEvent quantumSafePromptShown;
    static const AnalyticsEvent menuItemPressed;
    static const AnalyticsEvent ratePromptAnswered;
    static const AnalyticsEvent bday16Shown;
    static const AnalyticsEvent bday16Closed;
    static const AnalyticsEvent vodiIPChangeClicked;
    static const AnalyticsEvent vodiIPChangeConfirmed;
    static const AnalyticsEvent updatePromptShown;
    static const AnalyticsEvent updateInstalled;
    static const AnalyticsEvent introStoryViewed;
};

} // namespace analytics
