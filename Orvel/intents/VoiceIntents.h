#pragma once

#include "intents/IntentModel.h"
#include "intents/LocationQuery.h"
#include "intents/SiriIntentError.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>
#include <variant>

// The answer of an action that did what it could: the text to speak or show, and for the status
// action whether the tunnel is connected.
struct IntentAnswer {
    QString dialog;
    std::optional<bool> value;

    friend bool operator==(const IntentAnswer& a, const IntentAnswer& b) { return a.dialog == b.dialog && a.value == b.value; }
};

using IntentResult = std::variant<IntentAnswer, SiriIntentError>;

// The voice-assistant actions. Each runs on the GUI thread, first waits for the central model (it
// may still be starting), drives it and answers. Waiting goes through the shared clock. The
// parameters are taken by value: an action keeps nothing of its caller while it waits.
struct ConnectVPNIntent {
    static QCoro::Task<IntentResult> perform(IntentModelLookup model);
};

struct ConnectToLocationIntent {
    static QCoro::Task<IntentResult> perform(IntentModelLookup model, LocationEntity location);
};

struct DisconnectVPNIntent {
    static QCoro::Task<IntentResult> perform(IntentModelLookup model);
};

// The value is true exactly when connected.
struct VPNStatusIntent {
    static QCoro::Task<IntentResult> perform(IntentModelLookup model);
};

namespace VoiceIntentTiming {
inline constexpr int modelLooks = 20;
inline constexpr int modelLookIntervalMs = 250;
inline constexpr int pollIntervalMs = 500;
inline constexpr int answerByMs = 20000;
inline constexpr int connectedWithoutConnectingMs = 4000;
inline constexpr int disconnectedWithoutConnectingMs = 8000;
}
