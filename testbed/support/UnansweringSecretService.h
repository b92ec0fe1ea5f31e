#pragma once

#include <QDBusConnection>
#include <QDBusVirtualObject>
#include <QStringList>

namespace testbed {

class PrivateSessionBus;

// A Secret Service that never gives the answer a caller waits for, on the given private bus for
// the life of the object. Silent: it owns the service's name and answers nothing at all, like a
// hung daemon. Prompting: it answers up to the point where an unlock shows the user a prompt, and
// nobody ever answers that prompt. Declining: the user declines every prompt at once. Its handlers
// run on the thread of the object; destroyed, it leaves the bus as a daemon that died would.
class UnansweringSecretService final : public QDBusVirtualObject {
public:
    enum class Mode { silent, prompting, declining };
    UnansweringSecretService(const PrivateSessionBus& bus, Mode mode);
    ~UnansweringSecretService() override;

    bool isRunning() const { return m_running; }
    // The methods called so far ("GetAll", "SearchItems", "Unlock", "Prompt", "Dismiss", ...).
    QStringList calls() const { return m_calls; }

    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override;
    QString introspect(const QString&) const override { return {}; }

private:
    const Mode m_mode;
    QString m_connectionName;
    QDBusConnection m_connection;
    bool m_running = false;
    QStringList m_calls;
    int m_prompts = 0;
};

} // namespace testbed
