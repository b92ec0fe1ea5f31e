#pragma once

#include "intents/IntentModel.h"

#include <QPointer>

#include <functional>

class AppModel;

// The voice intents' view of the central model.
class AppModelIntents final : public IntentModel {
public:
    explicit AppModelIntents(AppModel* model);

    AppModel* model() const { return m_model; }

    bool isLoggedIn() const override;
    State state() const override;
    std::optional<QString> selectedServerAddress() const override;
    std::optional<QString> selectedServerTitle() const override;
    bool connect(const std::optional<QString>& address) override;
    void disconnectByUser() override;
    QCoro::Task<> waitForRestore() override;

    // The lookup the intent service runs with: whatever model runningModel yields at each look
    // (the delegate's weak reference in the app), none while there is none.
    static IntentModelLookup lookup(std::function<AppModel*()> runningModel);

private:
    QPointer<AppModel> m_model;
};
