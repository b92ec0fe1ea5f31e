/*
 * Ties each closed set of analytics values to the strings that are sent for it. An enumerator's
 * position is the index of its string in TaxonomyTraits: rawValue() goes from position to string,
 * and fromRawValue() searches the strings and turns the position found back into an enumerator.
 * fromTaxonomyValue() builds on that search and settles what an unknown string means for five of
 * the sets. The enumerators therefore have to keep their implicit numbering from 0, and both lists
 * must change together.
 */
#pragma once

#include <QString>
#include <QStringView>

#include <array>
#include <concepts>
#include <cstddef>
#include <optional>

namespace analytics {

// The closed value sets sent as parameter and property values. Each value is sent as its raw
// value (a snake_case string); rawValue() and fromRawValue() convert, an unknown string giving
// no value.

enum class AnalyticsPlatform { ios, tvos, macos, visionos };
enum class AnalyticsChannel { appStore, macDirect };
enum class AnalyticsFormFactor { phone, tablet, tv, desktop, headset };
// wireguard is also the result for a string that names no known protocol, so a reading of it does
// not prove that the input said "wireguard".
enum class AnalyticsProtocol { wireguard, amneziawg, ikev2, ipsec, openvpn, l2tp };
enum class ConnectSource { button, widget, tray, serverPick, controlCenter, shortcut };
// unknown is the fallback when a reason string is not recognised. It is not the last entry, so
// code must not treat it as an end marker.
enum class ConnectionFailReason {
    permission, noNetwork, resolve, timeout, handshake, busy, cancelled, serviceNotRunning, saveError,
    unavailable, unknown, serverUnavailable
};
enum class AnalyticsSpareLookup { noneNow, dailyLimit, noAnswer };
enum class DisconnectReason { user, error, system, signOut, appQuit };
// `automatic` sends "auto" (a C++ keyword).
enum class LoginMethod { password, automatic, signup, restore, emailCode, qr };
enum class LoginFailReason { credentials, expired, network, server, rateLimited, legacy };
enum class AnalyticsQuantumSafeSource { whatsNew, eventLink, settings };
enum class AnalyticsFeature {
    threatProtection, dbs, alwaysOn, autoConnect, allowLan, darkTheme, startMinimized, autostart, bypassLocal,
    adBlocker, globe, connectSound, quantumSafe
};
enum class AnalyticsPQ { on, fallback, off };
enum class AnalyticsPQReason { timeout, noService, error, notOffered };
enum class MenuItem {
    protocols, moreProtocols, testIp, myProfile, chatAi, support, knowledgeBase, rate, l2tpInstructions,
    openvpnInstructions, dbs, threatProtection, createAccount, addWidget, checkUpdates, emailCodeSignIn, changeEmail
};
// Sets may share strings: "menu" belongs both here and to MenuOrigin, and "support" to MenuItem
// and RatePromptReply. A raw string can only be read back when the wanted enumeration is known.
enum class MessagePlacement { launch, countriesTop, menu, row };
enum class AnalyticsBuild { store, direct };
enum class MenuOrigin { menu, login, main, tray };
enum class RatePromptReply { yes, no, rate, later, support, ignored };
enum class AnalyticsTheme { system, light, dark };
enum class AnalyticsIntroStory { connect, stealth, quantum, locations, threats, breach, devices, since2010 };

// Raw values in declaration order of each enumeration.
template <typename E> struct TaxonomyTraits;

// Stores the strings of one enumeration as a constexpr array whose length follows from the
// arguments. The primary template stays undefined, so an enumeration without such a line fails the
// TaxonomyEnum concept instead of compiling with no strings.
#define ORVEL_TAXONOMY_RAW_VALUES(Enum, ...)                                                       \
    template <> struct TaxonomyTraits<Enum> {                                                      \
        static constexpr std::array rawValues {__VA_ARGS__};                                       \
    };

// The compiler does not compare these lists with the enumerations. Two swapped strings would send
// wrong values without an error, and a missing one would leave the last enumerator indexing past
// the array. A new value goes at the same place in both lists.
ORVEL_TAXONOMY_RAW_VALUES(AnalyticsPlatform, "ios", "tvos", "macos", "visionos")
ORVEL_TAXONOMY_RAW_VALUES(AnalyticsChannel, "app_store", "mac_direct")
ORVEL_TAXONOMY_RAW_VALUES(AnalyticsFormFactor, "phone", "tablet", "tv", "desktop", "headset")
ORVEL_TAXONOMY_RAW_VALUES(AnalyticsProtocol, "wireguard", "amneziawg", "ikev2", "ipsec", "openvpn", "l2tp")
ORVEL_TAXONOMY_RAW_VALUES(ConnectSource, "button", "widget", "tray", "server_pick", "control_center", "shortcut")
ORVEL_TAXONOMY_RAW_VALUES(ConnectionFailReason, "permission", "no_network", "resolve", "timeout", "handshake", "busy",
                          "cancelled", "service_not_running", "save_error", "unavailable", "unknown",
                          "server_unavailable")
ORVEL_TAXONOMY_RAW_VALUES(AnalyticsSpareLookup, "none_now", "daily_limit", "no_answer")
ORVEL_TAXONOMY_RAW_VALUES(DisconnectReason, "user", "error", "system", "sign_out", "app_quit")
ORVEL_TAXONOMY_RAW_VALUES(LoginMethod, "password", "auto", "signup", "restore", "email_code", "qr")
ORVEL_TAXONOMY_RAW_VALUES(LoginFailReason, "credentials", "expired", "network", "server", "rate_limited", "legacy")
ORVEL_TAXONOMY_RAW_VALUES(AnalyticsQuantumSafeSource, "whats_new", "event_link", "settings")
ORVEL_TAXONOMY_RAW_VALUES(AnalyticsFeature, "threat_protection", "dbs", "always_on", "auto_connect", "allow_lan",
                          "dark_theme", "start_minimized", "autostart", "bypass_local", "ad_blocker", "globe",
                          "connect_sound", "quantum_safe")
ORVEL_TAXONOMY_RAW_VALUES(AnalyticsPQ, "on", "fallback", "off")
ORVEL_TAXONOMY_RAW_VALUES(AnalyticsPQReason, "timeout", "no_service", "error", "not_offered")
ORVEL_TAXONOMY_RAW_VALUES(MenuItem, "protocols", "more_protocols", "test_ip", "my_profile", "chat_ai", "support",
                          "knowledge_base", "rate", "l2tp_instructions", "openvpn_instructions", "dbs",
                          "threat_protection", "create_account", "add_widget", "check_updates", "email_code_sign_in",
                          "change_email")
ORVEL_TAXONOMY_RAW_VALUES(MessagePlacement, "launch", "countries_top", "menu", "row")
ORVEL_TAXONOMY_RAW_VALUES(AnalyticsBuild, "store", "direct")
ORVEL_TAXONOMY_RAW_VALUES(MenuOrigin, "menu", "login", "main", "tray")
ORVEL_TAXONOMY_RAW_VALUES(RatePromptReply, "yes", "no", "rate", "later", "support", "ignored")
ORVEL_TAXONOMY_RAW_VALUES(AnalyticsTheme, "system", "light", "dark")
ORVEL_TAXONOMY_RAW_VALUES(AnalyticsIntroStory, "connect", "stealth", "quantum", "locations", "threats", "breach",
                          "devices", "since_2010")

#undef ORVEL_TAXONOMY_RAW_VALUES

template <typename E>
concept TaxonomyEnum = requires { TaxonomyTraits<E>::rawValues; };

// Counts the strings, not the enumerators, so it is right only while the two lists match;
// caseCount<AnalyticsPQ>() is 3.
template <TaxonomyEnum E>
constexpr std::size_t caseCount() { return TaxonomyTraits<E>::rawValues.size(); }

// Looks the string up by position: LoginMethod::emailCode is the fifth enumerator, so index 4
// gives "email_code". There is no range check, so the value must be a declared enumerator and not
// a number cast to the type.
template <TaxonomyEnum E>
QString rawValue(E value)
{
    return QString::fromLatin1(TaxonomyTraits<E>::rawValues[static_cast<std::size_t>(value)]);
}

// Exact, case-sensitive match of a raw value.
template <TaxonomyEnum E>
std::optional<E> fromRawValue(QStringView raw)
{
    const auto& values = TaxonomyTraits<E>::rawValues;
    for (std::size_t i = 0; i < values.size(); ++i) {
        // No trimming or case folding takes place: "app_store" gives appStore, while "App_Store"
        // and "appStore" give nothing.
        if (raw == QLatin1String(values[i]))
            return static_cast<E>(i);
    }
    return std::nullopt;
}

// Readings of strings that other parts of the system produce for analytics (connection-type
// names, failure reasons, spare-lookup and post-quantum outcomes). The protocol and the failure
// reason always give a value, falling back to `wireguard` and `unknown`; the other three give
// none for an absent or unknown string.
template <typename E>
concept TaxonomyWithFallback = std::same_as<E, AnalyticsProtocol> || std::same_as<E, ConnectionFailReason>;
// Shares no enumeration with TaxonomyWithFallback, so naming E selects exactly one of the two
// fromTaxonomyValue() overloads. E cannot be deduced from the string, so callers have to write it
// out.
template <typename E>
concept TaxonomyOptional =
    std::same_as<E, AnalyticsSpareLookup> || std::same_as<E, AnalyticsPQ> || std::same_as<E, AnalyticsPQReason>;

// Reading "OpenVPN" as a protocol gives wireguard, because the match is case-sensitive and the
// fallback steps in. Callers that must notice an unknown string need fromRawValue() instead.
template <TaxonomyWithFallback E>
E fromTaxonomyValue(QStringView value)
{
    // The test has to be made at compile time: the branch not taken is discarded, and it would not
    // compile because one enumeration does not convert to the other.
    if constexpr (std::same_as<E, AnalyticsProtocol>)
        return fromRawValue<E>(value).value_or(AnalyticsProtocol::wireguard);
    else
        return fromRawValue<E>(value).value_or(ConnectionFailReason::unknown);
}

template <TaxonomyOptional E>
std::optional<E> fromTaxonomyValue(const std::optional<QString>& value)
{
    // Needed before the dereference below. The result does not show whether the string was absent
    // or merely unknown.
    if (!value)
        return std::nullopt;
    return fromRawValue<E>(*value);
}

} // namespace analytics
