/*
 * Answers the voice intents from an AppModel watched through a QPointer. Queries and commands test
 * that pointer first, so once the model is destroyed they report signed out, disconnected and no
 * server, and commands do nothing. The lookup keeps one such view and replaces it when the running
 * model changes.
 */
#include "intents/AppModelIntents.h"

#include "app/AppModel.h"

#include <memory>

AppModelIntents::AppModelIntents(AppModel* model)
    : m_model(model)
{
}

bool AppModelIntents::isLoggedIn() const
{
    return m_model && m_model->isLoggedIn();
}

IntentModel::State AppModelIntents::state() const
{
    if (!m_model)
        return State::disconnected;
    switch (m_model->state()) {
    case ConnectionState::connected:
        return State::connected;
    case ConnectionState::connecting:
        return State::connecting;
    case ConnectionState::disconnected:
        break;
    }
    return State::disconnected;
}

std::optional<QString> AppModelIntents::selectedServerAddress() const
{
    if (!m_model || !m_model->selectedServer())
        return std::nullopt;
    return m_model->selectedServer()->address();
}

std::optional<QString> AppModelIntents::selectedServerTitle() const
{
    if (!m_model || !m_model->selectedServer())
        return std::nullopt;
    return m_model->selectedServer()->country();
}

bool AppModelIntents::connect(const std::optional<QString>& address)
{
    return m_model && m_model->connect(address);
}

void AppModelIntents::disconnectByUser()
{
    if (m_model)
        m_model->disconnect(analytics::DisconnectReason::user);
}

QCoro::Task<> AppModelIntents::waitForRestore()
{
    // This view may be replaced while the restore runs: nothing of it is touched afterwards.
    const QPointer<AppModel> model = m_model;
    // The local QPointer turns null if the model is destroyed during the first wait, hence the
    // second test below.
    if (model)
        co_await model->waitForRestore();
    // The selection and the rows come with the catalogue's stored list.
    if (model)
        co_await model->waitForServers();
}

IntentModelLookup AppModelIntents::lookup(std::function<AppModel*()> runningModel)
{
    // A std::function needs a copyable callable, which a captured unique_ptr would prevent;
    // through the shared_ptr all copies use one view.
    auto view = std::make_shared<std::unique_ptr<AppModelIntents>>();
    return [runningModel = std::move(runningModel), view]() -> IntentModel* {
        AppModel* model = runningModel();
        if (!model)
            return nullptr;
        // A destroyed model leaves model() null, so a successor at the same address still gets a
        // new view. Replacing the view invalidates pointers returned earlier.
        if (!*view || (*view)->model() != model)
            *view = std::make_unique<AppModelIntents>(model);
        return view->get();
    };
}
