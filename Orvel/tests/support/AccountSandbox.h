#pragma once

#include "settings/EnvironmentController.h"
#include "settings/KeyChainController.h"

#include "platform/Keychain.h"
#include "platform/UserDefaults.h"
#include "support/FarKeychain.h"
#include "support/ServiceFixture.h"
#include "support/TestHome.h"

// A throw-away home with an in-memory keychain and fresh settings stores, in which a test signs
// in as one of the service stand-in's fixture accounts. Create one per test function.
class AccountSandbox {
public:
    AccountSandbox()
    {
        platform::Keychain::setShared(&m_keychain);
        platform::UserDefaults::resetForTesting();
        EnvironmentController::resetForTesting();
    }
    ~AccountSandbox()
    {
        EnvironmentController::resetForTesting();
        platform::UserDefaults::resetForTesting();
        platform::Keychain::setShared(nullptr);
    }
    AccountSandbox(const AccountSandbox&) = delete;
    AccountSandbox& operator=(const AccountSandbox&) = delete;

    QString path() const { return m_home.path(); }
    // The same items from here on, answered as the Secret Service answers.
    void answerFromAfar() { platform::Keychain::setShared(&m_far); }
    testbed::FarKeychain& far() { return m_far; }

    // Stores the user name and the fixture account's password, as a sign-in does.
    static bool signIn(const QString& username)
    {
        EnvironmentController::setUsername(username);
        const QString password =
            testbed::ServiceFixture::fixtureAccount(username).value(QStringLiteral("password")).toString();
        return KeyChainController::setPassword(password, username);
    }

private:
    testbed::TestHome m_home;
    platform::InMemoryKeychain m_keychain;
    testbed::FarKeychain m_far {m_keychain};
};
