#pragma once

#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

// What the voice intents use of the central model, and nothing more, so the actions can be run
// against a scripted model in tests. The app binds it to AppModel.
class IntentModel {
public:
    enum class State { disconnected, connecting, connected };

    virtual ~IntentModel() = default;

    virtual bool isLoggedIn() const = 0;
    virtual State state() const = 0;
    // The selected server's address and title ("Austria - Vienna"); none when nothing is selected.
    virtual std::optional<QString> selectedServerAddress() const = 0;
    virtual std::optional<QString> selectedServerTitle() const = 0;
    // Selects the server of that address (switching a running connection) and connects when
    // disconnected; without an address, connects the selected server when disconnected.
    // Whether a connect could be started.
    virtual bool connect(const std::optional<QString>& address) = 0;
    // Disconnects as the user asked for it.
    virtual void disconnectByUser() = 0;
    // Finishes once the start-up restore of the selected server and the tunnel status has (at once
    // when it is over or there is none).
    virtual QCoro::Task<> waitForRestore() = 0;
};

// Reads the running model afresh at every use; null when there is none (yet, or any more).
using IntentModelLookup = std::function<IntentModel*()>;
