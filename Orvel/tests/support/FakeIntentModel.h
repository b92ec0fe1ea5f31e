#pragma once

#include "intents/IntentModel.h"

#include "platform/Clock.h"

#include <QHash>
#include <QObject>

#include <chrono>
#include <utility>
#include <vector>

// A central model for the voice intents whose state a test scripts on the shared (fake) clock.
class FakeIntentModel final : public IntentModel {
public:
    bool loggedIn = true;
    State current = State::disconnected;
    std::optional<QString> address;
    std::optional<QString> title;
    // The servers a connect may select, by address.
    QHash<QString, QString> titles;
    // Whether a connect without an address can start (a server is selected and all is well).
    bool connectStarts = true;
    int restoreMs = 0;
    // The state a started connect reaches, and after how many milliseconds.
    std::optional<std::pair<int, State>> afterConnect;

    std::vector<std::optional<QString>> connects;
    int disconnects = 0;

    void select(const QString& serverAddress, const QString& serverTitle)
    {
        titles.insert(serverAddress, serverTitle);
        address = serverAddress;
        title = serverTitle;
    }

    // Moves to the state that many milliseconds from now.
    void scheduleState(int afterMs, State state)
    {
        platform::Clock::shared().schedule(std::chrono::milliseconds(afterMs), &m_context, [this, state] { current = state; });
    }

    bool isLoggedIn() const override { return loggedIn; }
    State state() const override { return current; }
    std::optional<QString> selectedServerAddress() const override { return address; }
    std::optional<QString> selectedServerTitle() const override { return title; }

    bool connect(const std::optional<QString>& serverAddress) override
    {
        connects.push_back(serverAddress);
        if (serverAddress && !titles.contains(*serverAddress))
            return false;
        if (!serverAddress && !connectStarts)
            return false;
        if (serverAddress)
            select(*serverAddress, titles.value(*serverAddress));
        if (afterConnect)
            scheduleState(afterConnect->first, afterConnect->second);
        return true;
    }

    void disconnectByUser() override
    {
        ++disconnects;
        current = State::disconnected;
    }

    QCoro::Task<> waitForRestore() override
    {
        if (restoreMs > 0)
            co_await platform::Clock::shared().sleep(std::chrono::milliseconds(restoreMs));
    }

private:
    QObject m_context;
};
