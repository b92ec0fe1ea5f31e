#pragma once

// The message store over the sandbox's standard defaults, and the stand-in's feed per account.

#include "messages/InAppMessages.h"
#include "settings/EnvironmentController.h"

#include "platform/UserDefaults.h"
#include "support/ServiceFixture.h"

#include <QJsonObject>

#include <memory>

// A store for whoever is signed in, as the app's shared one is; no status request on a new
// address-change message.
inline std::unique_ptr<InAppMessages> makeMessageStore()
{
    auto store = std::make_unique<InAppMessages>(platform::UserDefaults::standard(),
                                                 [] { return EnvironmentController::username(); });
    store->setOnIPChanged([] {});
    return store;
}

// Gives a fixture account another feed of fixtures/messages/.
inline void scriptMessageFeed(testbed::ServiceFixture& service, const QString& username, const QString& feed)
{
    QJsonObject record = testbed::ServiceFixture::fixtureAccount(username);
    record.insert(QStringLiteral("messages"), QJsonObject {{QStringLiteral("feed"), feed}});
    service.putAccount(record);
}
