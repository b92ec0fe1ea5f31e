#pragma once

#include "intents/VoiceIntents.h"

#include <memory>
#include <optional>

// Starts an action and keeps its result once it is in, so a test can move the clock in between.
namespace intenttest {

using Outcome = std::shared_ptr<std::optional<IntentResult>>;

inline QCoro::Task<> collect(QCoro::Task<IntentResult> action, Outcome outcome)
{
    *outcome = co_await std::move(action);
}

inline Outcome run(QCoro::Task<IntentResult> action)
{
    auto outcome = std::make_shared<std::optional<IntentResult>>();
    collect(std::move(action), outcome);
    return outcome;
}

} // namespace intenttest
