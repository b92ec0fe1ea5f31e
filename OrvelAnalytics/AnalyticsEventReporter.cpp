/*
 * Turns typed calls into a named event with a parameter map and hands it to reportEvent. Enum
 * values mostly become text through rawValue, while flags and counts go in as they are. An
 * optional argument adds its key only when it holds a value, and a few keys also depend on the
 * outcome being reported. Server names go through AnalyticsServer first, so that a personal
 * address is not sent as it stands. The four calls that take a build share the vodi helper, which
 * fills in their common fields.
 */
#include "AnalyticsEventReporter.h"

#include "session/AnalyticsServer.h"
#include "trackers/QuantumSafePromptRecord.h"

namespace analytics {

namespace {
// Keys are shared so that one meaning keeps one spelling across events: kReason, for instance,
// serves failed logins, failed connections, disconnects and protocol migrations. Changing a text
// here renames the key in every event that uses it.
const QString kFirstOpen = QStringLiteral("first_open");
const QString kSource = QStringLiteral("source");
const QString kArm = QStringLiteral("arm");
const QString kMethod = QStringLiteral("method");
const QString kReason = QStringLiteral("reason");
const QString kProtocol = QStringLiteral("protocol");
const QString kStealth = QStringLiteral("stealth");
const QString kServer = QStringLiteral("server");
const QString kDurationMs = QStringLiteral("duration_ms");
const QString kPq = QStringLiteral("pq");
const QString kFrom = QStringLiteral("from");
const QString kPlacement = QStringLiteral("placement");
const QString kBuild = QStringLiteral("build");
}

void AnalyticsEventReporter::appOpened(bool firstOpen)
{
    // The flag is sent for later opens too, as false, so the key is present in every such event.
    reportEvent(AnalyticsEvent::appOpened, AnalyticsParameters {{kFirstOpen, firstOpen}});
}

void AnalyticsEventReporter::onboardingSheetOpened(const QString& source, const QString& arm,
                                                   const std::optional<QString>& experiment)
{
    AnalyticsParameters parameters {{kSource, source}, {kArm, arm}};
    // Tests presence only: an experiment that holds an empty string is still sent, unlike an empty
    // error message in connectionFail.
    if (experiment)
        parameters.insert(QStringLiteral("experiment"), *experiment);
    reportEvent(AnalyticsEvent::onboardingSheetOpened, parameters);
}

void AnalyticsEventReporter::loginSucceeded(LoginMethod method)
{
    reportEvent(AnalyticsEvent::loginSucceeded, AnalyticsParameters {{kMethod, rawValue(method)}});
}

void AnalyticsEventReporter::loginFailed(LoginFailReason reason)
{
    reportEvent(AnalyticsEvent::loginFailed, AnalyticsParameters {{kReason, rawValue(reason)}});
}

void AnalyticsEventReporter::signOutPressed()
{
    reportEvent(AnalyticsEvent::signOutPressed);
}

void AnalyticsEventReporter::accountDeleted()
{
    reportEvent(AnalyticsEvent::accountDeleted);
}

void AnalyticsEventReporter::connectButtonPressed(ConnectSource source)
{
    reportEvent(AnalyticsEvent::connectButtonPressed, AnalyticsParameters {{kSource, rawValue(source)}});
}

void AnalyticsEventReporter::connectionSuccess(AnalyticsProtocol protocol, bool stealth, const QString& server,
                                               qint64 durationMs, std::optional<bool> profileRepair,
                                               std::optional<AnalyticsPQ> pq, std::optional<AnalyticsPQReason> pqReason)
{
    // These four keys are in every success event; what follows depends on what the caller knows.
    AnalyticsParameters parameters {{kProtocol, rawValue(protocol)},
                                    {kStealth, stealth},
                                    {kServer, AnalyticsServer::reported(server)},
                                    {kDurationMs, durationMs}};
    if (profileRepair)
        parameters.insert(QStringLiteral("profile_repair"), *profileRepair);
    // Without a pq value the given pqReason is dropped as well, since it only explains a fallback.
    if (pq) {
        parameters.insert(kPq, rawValue(*pq));
        // A fallback always carries a reason: with none given, notOffered is sent. For any other
        // pq value a given reason is ignored, so pq_reason never appears beside it.
        if (*pq == AnalyticsPQ::fallback)
            parameters.insert(QStringLiteral("pq_reason"), rawValue(pqReason.value_or(AnalyticsPQReason::notOffered)));
    }
    reportEvent(AnalyticsEvent::connectionSuccess, parameters);
}

void AnalyticsEventReporter::connectionFail(AnalyticsProtocol protocol, bool stealth, const QString& server,
                                            ConnectionFailReason reason, qint64 durationMs,
                                            const std::optional<QString>& errorMessage, std::optional<AnalyticsPQ> pq,
                                            std::optional<AnalyticsSpareLookup> spareLookup)
{
    // Worked out once because it decides two things: what stands in the server field, and whether
    // the address itself is handed to the masking of the error text.
    const bool personal = AnalyticsServer::isPersonalAddress(server);
    AnalyticsParameters parameters {{kProtocol, rawValue(protocol)},
                                    {kStealth, stealth},
                                    {kServer, personal ? AnalyticsServer::personal() : server},
                                    {kReason, rawValue(reason)},
                                    {kDurationMs, durationMs}};
    // An empty message counts as no message, so error_message is never sent without text from the
    // caller.
    if (errorMessage && !errorMessage->isEmpty()) {
        // Failure texts may name the server or a resolved address; a personal one must not leave.
        parameters.insert(QStringLiteral("error_message"),
                          AnalyticsServer::maskPersonalAddresses(*errorMessage, personal ? server : QString()));
    }
    // A fallback is left out of failures, so a missing pq here means either no value or a
    // fallback. connectionSuccess and disconnected do send it.
    if (pq && *pq != AnalyticsPQ::fallback)
        parameters.insert(kPq, rawValue(*pq));
    // The lookup result belongs to this one reason: it is ignored for other failures, and here a
    // missing one is sent as noAnswer, so the key is present whenever the server was unavailable.
    if (reason == ConnectionFailReason::serverUnavailable)
        parameters.insert(QStringLiteral("spare_lookup"), rawValue(spareLookup.value_or(AnalyticsSpareLookup::noAnswer)));
    reportEvent(AnalyticsEvent::connectionFail, parameters);
}

void AnalyticsEventReporter::disconnected(DisconnectReason reason, qint64 sessionSeconds, qint64 reconnects,
                                          std::optional<AnalyticsPQ> pq)
{
    // The session length is in seconds, while the connection events give milliseconds: a session
    // of 90 seconds is sent as 90, a connection attempt of 1.5 seconds as 1500.
    AnalyticsParameters parameters {{kReason, rawValue(reason)},
                                    {QStringLiteral("session_seconds"), sessionSeconds},
                                    {QStringLiteral("reconnects"), reconnects}};
    // Any value is sent, a fallback included, but without the reason that connectionSuccess adds.
    if (pq)
        parameters.insert(kPq, rawValue(*pq));
    reportEvent(AnalyticsEvent::disconnected, parameters);
}

void AnalyticsEventReporter::serverChanged(const QString& server, bool favorite)
{
    reportEvent(AnalyticsEvent::serverChanged,
                AnalyticsParameters {{kServer, AnalyticsServer::reported(server)}, {QStringLiteral("favorite"), favorite}});
}

void AnalyticsEventReporter::protocolChanged(AnalyticsProtocol protocol, bool stealth,
                                             std::optional<AnalyticsProtocol> from)
{
    AnalyticsParameters parameters {{kProtocol, rawValue(protocol)}, {kStealth, stealth}};
    // A missing key tells that the caller gave no previous protocol; nothing is put in its place.
    if (from)
        parameters.insert(kFrom, rawValue(*from));
    reportEvent(AnalyticsEvent::protocolChanged, parameters);
}

void AnalyticsEventReporter::protocolMigrated(AnalyticsProtocol from, AnalyticsProtocol to, bool hadStoredChoice,
                                              const QString& reason, std::optional<qint64> bucket,
                                              std::optional<qint64> share)
{
    // The arm is fixed to "moved" for this event, whereas onboardingSheetOpened takes it from the
    // caller. The reason is free text here and is sent unchanged.
    AnalyticsParameters parameters {{kFrom, rawValue(from)},
                                    {QStringLiteral("to"), rawValue(to)},
                                    {QStringLiteral("had_stored_choice"), hadStoredChoice},
                                    {kReason, reason},
                                    {kArm, "moved"}};
    // Bucket and share are independent of each other, and zero counts as a value: bucket 0 is sent
    // as 0, and only an unset one leaves the key out.
    if (bucket)
        parameters.insert(QStringLiteral("bucket"), *bucket);
    if (share)
        parameters.insert(QStringLiteral("share"), *share);
    reportEvent(AnalyticsEvent::protocolMigrated, parameters);
}

void AnalyticsEventReporter::favoriteToggled(const QString& server, bool on)
{
    reportEvent(AnalyticsEvent::favoriteToggled,
                AnalyticsParameters {{kServer, AnalyticsServer::reported(server)}, {QStringLiteral("on"), on}});
}

void AnalyticsEventReporter::featureToggled(AnalyticsFeature feature, bool on,
                                            std::optional<AnalyticsQuantumSafeSource> source)
{
    AnalyticsParameters parameters {{QStringLiteral("feature"), rawValue(feature)}, {QStringLiteral("on"), on}};
    // The source is not tied to a particular feature here; whichever feature is toggled, a given
    // source is sent.
    if (source)
        parameters.insert(kSource, rawValue(*source));
    reportEvent(AnalyticsEvent::featureToggled, parameters);
}

void AnalyticsEventReporter::quantumSafePromptShown(AnalyticsQuantumSafeSource source)
{
    // The record is asked before anything is built, and a source it does not call a first time
    // ends the call without an event. Callers can therefore report every showing and leave the
    // filtering to this method.
    if (!QuantumSafePromptRecord::shared().firstTime(source))
        return;
    reportEvent(AnalyticsEvent::quantumSafePromptShown, AnalyticsParameters {{kSource, rawValue(source)}});
}

void AnalyticsEventReporter::menuItemPressed(MenuItem item, std::optional<MenuOrigin> from)
{
    AnalyticsParameters parameters {{QStringLiteral("item"), rawValue(item)}};
    if (from)
        parameters.insert(kFrom, rawValue(*from));
    reportEvent(AnalyticsEvent::menuItemPressed, parameters);
}

void AnalyticsEventReporter::ratePromptAnswered(qint64 step, RatePromptReply reply)
{
    reportEvent(AnalyticsEvent::ratePromptAnswered,
                AnalyticsParameters {{QStringLiteral("step"), step}, {QStringLiteral("reply"), rawValue(reply)}});
}

void AnalyticsEventReporter::updatePromptShown(const QString& from, const QString& to)
{
    // Uses the same two version keys as updateInstalled, so a prompt and the installation that
    // follows can be matched by their version pair.
    reportEvent(AnalyticsEvent::updatePromptShown,
                AnalyticsParameters {{QStringLiteral("from_version"), from}, {QStringLiteral("to_version"), to}});
}

void AnalyticsEventReporter::updateInstalled(const QString& from, const QString& to)
{
    reportEvent(AnalyticsEvent::updateInstalled,
                AnalyticsParameters {{QStringLiteral("from_version"), from}, {QStringLiteral("to_version"), to}});
}

void AnalyticsEventReporter::bday16Shown(AnalyticsBuild build)
{
    // The placement is set here, not by the caller: both bday16 events use launch, both
    // vodiIPChange events use row.
    vodi(AnalyticsEvent::bday16Shown, MessagePlacement::launch, build, {});
}

void AnalyticsEventReporter::bday16Closed(AnalyticsBuild build, bool early)
{
    vodi(AnalyticsEvent::bday16Closed, MessagePlacement::launch, build, {{QStringLiteral("early"), early}});
}

void AnalyticsEventReporter::vodiIPChangeClicked(AnalyticsBuild build)
{
    vodi(AnalyticsEvent::vodiIPChangeClicked, MessagePlacement::row, build, {});
}

void AnalyticsEventReporter::vodiIPChangeConfirmed(AnalyticsBuild build, bool free)
{
    vodi(AnalyticsEvent::vodiIPChangeConfirmed, MessagePlacement::row, build, {{QStringLiteral("free"), free}});
}

void AnalyticsEventReporter::introStoryViewed(AnalyticsIntroStory story, qint64 index)
{
    // The index is sent as given, with no shift between counting from zero and counting from one.
    reportEvent(AnalyticsEvent::introStoryViewed,
                AnalyticsParameters {{QStringLiteral("story"), rawValue(story)}, {QStringLiteral("index"), index}});
}

void AnalyticsEventReporter::vodi(const AnalyticsEvent& event, MessagePlacement placement, AnalyticsBuild build,
                                  const AnalyticsParameters& extra)
{
    // The build is written out here instead of through rawValue: direct gives "direct", and every
    // other value gives "store", so a new build kind would be reported as "store" until it gets
    // its own case.
    AnalyticsParameters parameters {{kPlacement, rawValue(placement)},
                                    {kBuild, build == AnalyticsBuild::direct ? "direct" : "store"}};
    // An extra key named like a fixed one replaces the fixed value.
    for (auto it = extra.cbegin(); it != extra.cend(); ++it)
        parameters.insert(it.key(), it.value());
    reportEvent(event, parameters);
}

} // namespace analytics
