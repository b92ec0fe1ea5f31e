#pragma once

#include "AnalyticsEvent.h"
#include "AnalyticsValue.h"
#include "Taxonomy.h"

#include <optional>

namespace analytics {

// Reports named events. Slot 1 is the one operation a reporter implements; the typed helpers
// below choose the event, the keys and the value conversions and all end there, so they work
// on every facade. A report never fails and never waits for the network.
//
// Implementations that override reportEvent should add `using AnalyticsEventReporter::reportEvent;`
// so the one-argument form stays visible.
class AnalyticsEventReporter {
public:
    virtual ~AnalyticsEventReporter() = default;

    // Slot 1. An absent map is sent without properties; an empty map as an empty one.
    virtual void reportEvent(const AnalyticsEvent& event, const std::optional<AnalyticsParameters>& parameters) = 0;

    // Slot 1 with an absent parameter map.
    void reportEvent(const AnalyticsEvent& event) { reportEvent(event, std::nullopt); }

    void appOpened(bool firstOpen);
    void onboardingSheetOpened(const QString& source, const QString& arm,
                               const std::optional<QString>& experiment = std::nullopt);
    void loginSucceeded(LoginMethod method);
    void loginFailed(LoginFailReason reason);
    void signOutPressed();
    void accountDeleted();
    void connectButtonPressed(ConnectSource source);
    // "pq_reason" is sent only with the `fallback` outcome ("not_offered" when no reason is given).
    void connectionSuccess(AnalyticsProtocol protocol, bool stealth, const QString& server, qint64 durationMs,
                           std::optional<bool> profileRepair = std::nullopt, std::optional<AnalyticsPQ> pq = std::nullopt,
                           std::optional<AnalyticsPQReason> pqReason = std::nullopt);
    // "pq" only for `on` and `off`; "spare_lookup" only for `serverUnavailable` ("no_answer" when
    // none is given); "error_message" only when not empty, with any personal server's address masked.
    void connectionFail(AnalyticsProtocol protocol, bool stealth, const QString& server, ConnectionFailReason reason,
                        qint64 durationMs, const std::optional<QString>& errorMessage = std::nullopt,
                        std::optional<AnalyticsPQ> pq = std::nullopt,
                        std::optional<AnalyticsSpareLookup> spareLookup = std::nullopt);
    void disconnected(DisconnectReason reason, qint64 sessionSeconds, qint64 reconnects,
                      std::optional<AnalyticsPQ> pq = std::nullopt);
    void serverChanged(const QString& server, bool favorite);
    void protocolChanged(AnalyticsProtocol protocol, bool stealth, std::optional<AnalyticsProtocol> from = std::nullopt);
    void protocolMigrated(AnalyticsProtocol from, AnalyticsProtocol to, bool hadStoredChoice, const QString& reason,
                          std::optional<qint64> bucket = std::nullopt, std::optional<qint64> share = std::nullopt);
    void favoriteToggled(const QString& server, bool on);
    void featureToggled(AnalyticsFeature feature, bool on,
                        std::optional<AnalyticsQuantumSafeSource> source = std::nullopt);
    // Sent only the first time per source and process run.
    void quantumSafePromptShown(AnalyticsQuantumSafeSource source);
    void menuItemPressed(MenuItem item, std::optional<MenuOrigin> from = std::nullopt);
    void ratePromptAnswered(qint64 step, RatePromptReply reply);
    void updatePromptShown(const QString& from, const QString& to);
    void updateInstalled(const QString& from, const QString& to);
    void bday16Shown(AnalyticsBuild build);
    void bday16Closed(AnalyticsBuild build, bool early);
    void vodiIPChangeClicked(AnalyticsBuild build);
    void vodiIPChangeConfirmed(AnalyticsBuild build, bool free);
    void introStoryViewed(AnalyticsIntroStory story, qint64 index);

private:
    void vodi(const AnalyticsEvent& event, MessagePlacement placement, AnalyticsBuild build,
              const AnalyticsParameters& extra);
};

} // namespace analytics
