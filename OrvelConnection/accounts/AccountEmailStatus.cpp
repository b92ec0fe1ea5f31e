/*
 * Keeps the e-mail status of the account as text in the user defaults and translates it to and
 * from the enum. Text that matches no known value reads as no status. record() compares meanings
 * before it writes, so observers are notified only when the status really changes.
 */
#include "accounts/AccountEmailStatus.h"

#include "platform/MainThread.h"
#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"

namespace {
// The positions must match the enum's values, because both conversions cast between index and
// value: "bounced" is entry 3 and becomes Value(3). A further entry also needs the loop bound of 5
// raised.
const char* const kRawValues[] = {"confirmed", "unconfirmed", "placeholder", "bounced", "undeliverable"};
}

const QString AccountEmailStatus::defaultsKey = QStringLiteral("account.emailStatus");
const QString AccountEmailStatus::didChangeNotification = QStringLiteral("accountEmailStatusDidChange");

std::optional<AccountEmailStatus::Value> AccountEmailStatus::fromRawValue(const QString& text)
{
    for (int i = 0; i < 5; ++i) {
        if (text == QLatin1String(kRawValues[i]))
            return Value(i);
    }
    return std::nullopt;
}

QString AccountEmailStatus::rawValue(Value value)
{
    return QLatin1String(kRawValues[int(value)]);
}

bool AccountEmailStatus::needsWorkingEmail(Value value)
{
    return value == Value::placeholder || value == Value::bounced || value == Value::undeliverable;
}

std::optional<AccountEmailStatus::Value> AccountEmailStatus::current()
{
    const std::optional<QString> stored = platform::UserDefaults::standard().string(defaultsKey);
    return stored ? fromRawValue(*stored) : std::nullopt;
}

void AccountEmailStatus::record(const std::optional<QString>& value)
{
    platform::UserDefaults& defaults = platform::UserDefaults::standard();
    const std::optional<Value> next = value ? fromRawValue(*value) : std::nullopt;
    const std::optional<QString> stored = defaults.string(defaultsKey);
    if (!stored) {
        if (!next)
            return;
        defaults.set(defaultsKey, rawValue(*next));
    } else if (!next) {
        // Unreadable stored text already counts as no status, so it is left alone and nothing is
        // announced.
        if (!fromRawValue(*stored))
            return;
        defaults.remove(defaultsKey);
    } else {
        // With "confirmed" stored, recording "confirmed" stops here. Unreadable stored text gives
        // an empty optional, which differs from a known value and is overwritten.
        if (fromRawValue(*stored) == next)
            return;
        defaults.set(defaultsKey, rawValue(*next));
    }
    // Posted after the write, so observers that call current() can read the new status.
    platform::asyncOnMainThread([] { platform::NotificationCenter::defaultCenter().post(didChangeNotification); });
}

void AccountEmailStatus::clear()
{
    // Unlike record() with no value, this removes the status without notifying observers.
    platform::UserDefaults::standard().remove(defaultsKey);
}
