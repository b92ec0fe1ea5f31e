#pragma once

#include "platform/Keychain.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>

// The meeting point of the keychain and its Secret Service module (OrvelSecretService), which alone
// links libsecret so that GLib's object and I/O libraries load at the first keychain call, not at
// start. The module cannot call into the program (the program exports nothing): whatever both sides
// use is defined here, inline.
namespace platform::secretservice {

// How long a keychain call waits for the service to answer. An unlock prompt waits for the user
// without limit: a person may come back after minutes.
inline constexpr std::chrono::milliseconds answerTimeout {10'000};
// How long a call may take before the app says it waits for the keychain.
inline constexpr std::chrono::milliseconds waitNoticeDelay {1'000};

// One call in progress, shared by the caller waiting for it and the module making it.
class SecretServiceCall {
public:
    // Any thread. The call then ends soon, answering nothing of use; a prompt it showed stays up.
    void cancel()
    {
        std::lock_guard lock(m_mutex);
        m_cancelled = true;
        if (m_cancelHook)
            m_cancelHook();
    }
    // Any thread: whether the call is waiting for the user to answer an unlock prompt.
    bool isWaitingOnUser() const { return m_waitingOnUser.load(); }

    // Module side. The hook runs at cancel(), or at once if that came first; an empty one ends that.
    // It runs under the call's lock, so once the hook is replaced no cancel() is still in it.
    void setCancelHook(std::function<void()> hook)
    {
        std::lock_guard lock(m_mutex);
        m_cancelHook = std::move(hook);
        if (m_cancelled && m_cancelHook)
            m_cancelHook();
    }
    void setWaitingOnUser(bool waiting)
    {
        m_waitingOnUser.store(waiting);
        if (waiting)
            m_prompted.store(true);
    }

    // Whether the call may ask the user to unlock (set by the caller before the call); a call that
    // may not answers a locked item or collection as interactionNotAllowed at once.
    bool mayPrompt() const { return m_mayPrompt.load(); }
    void setMayPrompt(bool may) { m_mayPrompt.store(may); }
    // Whether the call put an unlock prompt up at some point.
    bool prompted() const { return m_prompted.load(); }

private:
    std::mutex m_mutex;
    bool m_cancelled = false;
    std::function<void()> m_cancelHook;
    std::atomic<bool> m_waitingOnUser {false};
    std::atomic<bool> m_mayPrompt {true};
    std::atomic<bool> m_prompted {false};
};

// The Secret Service over libsecret. Calls come from one thread at a time; queries hold no
// persistent reference (the caller resolves it first).
class SecretServiceBackend {
public:
    virtual ~SecretServiceBackend() = default;
    // Whether the service answers (its collections are listed).
    virtual bool isAvailable(SecretServiceCall& call) = 0;
    // Drops the connection to the service, so that the next call reaches whichever one answers now.
    virtual void reconnect() = 0;
    virtual qint32 add(SecretServiceCall& call, const KeychainItem& item) = 0;
    virtual qint32 update(SecretServiceCall& call, const KeychainQuery& query, const QByteArray& data) = 0;
    virtual qint32 copy(SecretServiceCall& call, const KeychainQuery& query, KeychainItem* out) = 0;
    virtual qint32 remove(SecretServiceCall& call, const KeychainQuery& query) = 0;
};

// The module's one export: the backend, made at the first call and kept for the process.
using BackendEntry = SecretServiceBackend* (*)();
inline constexpr char moduleName[] = "OrvelSecretService";
inline constexpr char entryPoint[] = "orvelSecretServiceBackend";

} // namespace platform::secretservice
