/*
 * Defines the predefined events, one object each for the whole program, holding the exact text
 * that AnalyticsEventReporter passes to reportEvent.
 */
#include "AnalyticsEvent.h"

namespace analytics {

// These objects are constructed at start-up, in an order not fixed relative to globals of other
// source files, so the constructor of such a global must not read them. The literal is what gets
// sent: renaming a member changes nothing outside the program, while editing its text starts a
// different event.
const AnalyticsEvent AnalyticsEvent::appOpened(QStringLiteral("app_opened"));
const AnalyticsEvent AnalyticsEvent::onboardingSheetOpened(QStringLiteral("onboarding_sheet_opened"));
const AnalyticsEvent AnalyticsEvent::loginSucceeded(QStringLiteral("login_succeeded"));
const AnalyticsEvent AnalyticsEvent::loginFailed(QStringLiteral("login_failed"));
const AnalyticsEvent AnalyticsEvent::signOutPressed(QStringLiteral("sign_out_pressed"));
const AnalyticsEvent AnalyticsEvent::accountDeleted(QStringLiteral("account_deleted"));
const AnalyticsEvent AnalyticsEvent::connectButtonPressed(QStringLiteral("connect_button_pressed"));
const AnalyticsEvent AnalyticsEvent::connectionSuccess(QStringLiteral("connection_success"));
const AnalyticsEvent AnalyticsEvent::connectionFail(QStringLiteral("connection_fail"));
const AnalyticsEvent AnalyticsEvent::disconnected(QStringLiteral("disconnected"));
const AnalyticsEvent AnalyticsEvent::serverChanged(QStringLiteral("server_changed"));
const AnalyticsEvent AnalyticsEvent::protocolChanged(QStringLiteral("protocol_changed"));
// Carries both the old and the new protocol, whereas protocolChanged may go out without the old
// one.
const AnalyticsEvent AnalyticsEvent::protocolMigrated(QStringLiteral("protocol_migrated"));
const AnalyticsEvent AnalyticsEvent::favoriteToggled(QStringLiteral("favorite_toggled"));
const AnalyticsEvent AnalyticsEvent::featureToggled(QStringLiteral("feature_toggled"));
// Sent only when QuantumSafePromptRecord answers that this source is a first time.
const AnalyticsEvent AnalyticsEvent::quantumSafePromptShown(QStringLiteral("quantum_safe_prompt_shown"));
const AnalyticsEvent AnalyticsEvent::menuItemPressed(QStringLiteral("menu_item_pressed"));
const AnalyticsEvent AnalyticsEvent::ratePromptAnswered(QStringLiteral("rate_prompt_answered"));
// This event and the next three are sent through the reporter's vodi helper, which adds placement
// and build.
const AnalyticsEvent AnalyticsEvent::bday16Shown(QStringLiteral("bday16_shown"));
const AnalyticsEvent AnalyticsEvent::bday16Closed(QStringLiteral("bday16_closed"));
const AnalyticsEvent AnalyticsEvent::vodiIPChangeClicked(QStringLiteral("vodi_ip_change_clicked"));
const AnalyticsEvent AnalyticsEvent::vodiIPChangeConfirmed(QStringLiteral("vodi_ip_change_confirmed"));
const AnalyticsEvent AnalyticsEvent::updatePromptShown(QStringLiteral("update_prompt_shown"));
const AnalyticsEvent AnalyticsEvent::updateInstalled(QStringLiteral("update_installed"));
const AnalyticsEvent AnalyticsEvent::introStoryViewed(QStringLiteral("intro_story_viewed"));

} // namespace analytics
