/*
 * Answers from the text of the host where it can, and asks the resolver only about a well-formed
 * name that is no address literal. The lookup callback writes its result into a waiter owned by
 * the suspended coroutine, then emits the signal that resumes it. An installed override takes the
 * place of this resolver in shared().
 */
#include "HostReachability.h"

#include "SignalAwaiter.h"

#include <QHostAddress>
#include <QHostInfo>
#include <QPointer>
#include <QRegularExpression>

#include <atomic>

namespace platform {

namespace {
std::atomic<HostReachability*> g_override {nullptr};

// Carries the lookup's result back to the waiting coroutine.
class LookupWaiter : public QObject {
    Q_OBJECT
public:
    bool found = false;
Q_SIGNALS:
    void done();
};
}

HostReachability& HostReachability::shared()
{
    static ResolvingHostReachability resolving;
    HostReachability* r = g_override.load();
    return r ? *r : resolving;
}

void HostReachability::setShared(HostReachability* reachability)
{
    g_override.store(reachability);
}

bool ResolvingHostReachability::isUsableName(const QString& host)
{
    if (host.isEmpty() || host.size() > 253)
        return false;
    if (!QHostAddress(host).isNull())
        return true;
    // Each label has 1 to 63 characters (1 + 61 + 1) and no hyphen at either end: "a-b.example."
    // passes, "-a.example" does not.
    static const QRegularExpression label(
        QStringLiteral("^[A-Za-z0-9]([A-Za-z0-9-]{0,61}[A-Za-z0-9])?(\\.[A-Za-z0-9]([A-Za-z0-9-]{0,61}[A-Za-z0-9])?)*\\.?$"));
    return label.match(host).hasMatch();
}

QCoro::Task<bool> ResolvingHostReachability::isReachable(QString host)
{
    if (!isUsableName(host))
        co_return false;
    if (!QHostAddress(host).isNull())
        co_return true;
    auto waiter = std::make_unique<LookupWaiter>();
    QPointer<LookupWaiter> target(waiter.get());
    QHostInfo::lookupHost(host, waiter.get(), [target](const QHostInfo& info) {
        if (!target)
            return;
        // Set before the signal, because the resumed coroutine reads it and then destroys the
        // waiter.
        target->found = info.error() == QHostInfo::NoError && !info.addresses().isEmpty();
        Q_EMIT target->done();
    });
    SignalAwaiter done(waiter.get(), &LookupWaiter::done);
    co_await done;
    co_return waiter->found;
}

} // namespace platform

#include "HostReachability.moc"
