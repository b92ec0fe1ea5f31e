#include "intents/VoiceIntents.h"

#include "intents/SiriText.h"

#include "platform/Clock.h"

#include <chrono>

namespace {
using namespace VoiceIntentTiming;
using State = IntentModel::State;

std::optional<QString> spokenSelectedName(const IntentModel* model)
{
    if (!model)
        return std::nullopt;
    const std::optional<QString> title = model->selectedServerTitle();
    if (!title)
        return std::nullopt;
    return LocationQuery::spokenName(*title);
}

IntentAnswer answer(const char* named, const char* unnamed, const std::optional<QString>& name)
{
    if (name && !name->isEmpty())
        return {SiriText::withName(named, *name), std::nullopt};
    return {SiriText::text(unnamed), std::nullopt};
}

// Waits for start-up to create the model and for its restore to finish; the model only when it
// is there and signed in.
QCoro::Task<IntentModel*> prepare(IntentModelLookup lookup)
{
    platform::Clock& clock = platform::Clock::shared();
    IntentModel* model = lookup();
    for (int look = 1; !model && look < modelLooks; ++look) {
        co_await clock.sleep(std::chrono::milliseconds(modelLookIntervalMs));
        model = lookup();
    }
    if (model) {
        co_await model->waitForRestore();
        model = lookup();
    }
    co_return model && model->isLoggedIn() ? model : nullptr;
}

QCoro::Task<IntentResult> connect(IntentModelLookup lookup, std::optional<LocationEntity> location)
{
    IntentModel* model = co_await prepare(lookup);
    if (!model)
        co_return SiriIntentError::signedOut();

    const State initial = model->state();
    if (initial == State::connected
        && (!location || model->selectedServerAddress() == location->id))
        co_return answer(SiriText::alreadyConnectedNamed, SiriText::connectedUnnamed, spokenSelectedName(model));
    const bool startedDisconnected = initial == State::disconnected;

    if (!model->connect(location ? std::optional<QString>(location->id) : std::nullopt)) {
        if (location)
            co_return SiriIntentError::unknownLocation();
        co_return SiriIntentError::noServer();
    }

    platform::Clock& clock = platform::Clock::shared();
    const qint64 start = clock.monotonicMs();
    bool connectingSeen = false;
    bool connectingSeenLastPoll = false;
    for (;;) {
        co_await clock.sleep(std::chrono::milliseconds(pollIntervalMs));
        model = lookup();
        const State state = model ? model->state() : State::disconnected;
        const std::optional<QString> name = spokenSelectedName(model);
        const qint64 elapsed = clock.monotonicMs() - start;
        switch (state) {
        case State::connecting:
            connectingSeen = connectingSeenLastPoll = true;
            if (elapsed < answerByMs)
                continue;
            co_return answer(SiriText::connectingNamed, SiriText::connectingUnnamed, name);
        case State::connected:
            if (connectingSeen || startedDisconnected || elapsed >= connectedWithoutConnectingMs)
                co_return answer(SiriText::connectedNamed, SiriText::connectedUnnamed, name);
            // Still the previous server's connection, before the switch shows.
            connectingSeen = connectingSeenLastPoll = false;
            continue;
        case State::disconnected:
            if (connectingSeenLastPoll || elapsed > disconnectedWithoutConnectingMs) {
                if (name)
                    co_return SiriIntentError::failed(name);
                co_return SiriIntentError::failed(location ? std::optional<QString>(location->name) : std::nullopt);
            }
            connectingSeenLastPoll = false;
            if (elapsed < answerByMs)
                continue;
            co_return answer(SiriText::connectingNamed, SiriText::connectingUnnamed, name);
        }
    }
}
}

QCoro::Task<IntentResult> ConnectVPNIntent::perform(IntentModelLookup model)
{
    co_return co_await connect(std::move(model), std::nullopt);
}

QCoro::Task<IntentResult> ConnectToLocationIntent::perform(IntentModelLookup model, LocationEntity location)
{
    co_return co_await connect(std::move(model), std::move(location));
}

QCoro::Task<IntentResult> DisconnectVPNIntent::perform(IntentModelLookup lookup)
{
    IntentModel* model = co_await prepare(lookup);
    if (!model)
        co_return SiriIntentError::signedOut();
    if (model->state() == State::disconnected)
        co_return IntentAnswer {SiriText::text(SiriText::notConnected), std::nullopt};
    model->disconnectByUser();
    co_return IntentAnswer {SiriText::text(SiriText::disconnected), std::nullopt};
}

QCoro::Task<IntentResult> VPNStatusIntent::perform(IntentModelLookup lookup)
{
    IntentModel* model = co_await prepare(lookup);
    if (!model)
        co_return SiriIntentError::signedOut();
    const std::optional<QString> name = spokenSelectedName(model);
    switch (model->state()) {
    case State::connected:
        co_return IntentAnswer {answer(SiriText::connectedNamed, SiriText::connectedUnnamed, name).dialog, true};
    case State::connecting:
        co_return IntentAnswer {answer(SiriText::connectingNamed, SiriText::connectingUnnamed, name).dialog, false};
    case State::disconnected:
        break;
    }
    co_return IntentAnswer {SiriText::text(SiriText::notConnected), false};
}
