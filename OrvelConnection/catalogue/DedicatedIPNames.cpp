/*
 * Keeps two maps in the defaults, one from entry id to the user's name and one from entry id to
 * the time a name was sent. Nothing is cached here: each call reads its map afresh and writes it
 * back whole. reconcile() compares both maps with a list from the service and removes the names
 * that need no longer override it.
 */
#include "catalogue/DedicatedIPNames.h"

#include "catalogue/DedicatedIP.h"

#include "platform/UserDefaults.h"

namespace {

// A sent name stays the local override this long, unless the service reports it sooner.
constexpr qint64 kSentNameSeconds = 120;

std::function<platform::UserDefaults&()>& source()
{
    static std::function<platform::UserDefaults&()> current;
    return current;
}

QVariantMap dictionary(const QLatin1String& key)
{
    return DedicatedIPNames::defaults().dictionary(key).value_or(QVariantMap());
}

void store(const QLatin1String& key, const QVariantMap& map)
{
    DedicatedIPNames::defaults().set(key, map);
}

} // namespace

const QString DedicatedIPNames::useDefault = QString(QChar(0x0001));

platform::UserDefaults& DedicatedIPNames::defaults()
{
    return source() ? source()() : platform::UserDefaults::standard();
}

void DedicatedIPNames::setDefaults(std::function<platform::UserDefaults&()> defaults)
{
    source() = std::move(defaults);
}

std::optional<QString> DedicatedIPNames::name(const QString& id)
{
    const std::optional<QVariantMap> names = defaults().dictionary(namesKey);
    if (!names)
        return std::nullopt;
    const QVariant value = names->value(id);
    if (value.typeId() != QMetaType::QString)
        return std::nullopt;
    return value.toString();
}

void DedicatedIPNames::set(const std::optional<QString>& name, const QString& id)
{
    // The sent map is not touched, so a date already kept for this id goes on counting for the new
    // name.
    QVariantMap names = dictionary(namesKey);
    if (name && !name->isEmpty())
        names.insert(id, *name);
    else
        names.remove(id);
    store(namesKey, names);
}

void DedicatedIPNames::markSent(const QString& id, const QDateTime& date)
{
    QVariantMap sent = dictionary(sentKey);
    sent.insert(id, date);
    store(sentKey, sent);
}

void DedicatedIPNames::reconcile(const QList<DedicatedIP>& entries, const QDateTime& now)
{
    QVariantMap sent = dictionary(sentKey);
    if (sent.isEmpty())
        return;
    for (const DedicatedIP& entry : entries) {
        const QVariant when = sent.value(entry.id());
        if (when.typeId() != QMetaType::QDateTime)
            continue;
        std::optional<QString> local = name(entry.id());
        if (!local)
            continue;
        // The marker becomes none, so it matches a service that reports no name.
        if (*local == useDefault)
            local.reset();
        // Exactly 120,000 ms after sending the name still stays; at 120,001 ms it goes. A sent
        // date later than `now` gives a negative difference and keeps it.
        if (local == entry.serverName() || when.toDateTime().msecsTo(now) > kSentNameSeconds * 1000) {
            set(std::nullopt, entry.id());
            sent.remove(entry.id());
        }
    }
    store(sentKey, sent);
}

void DedicatedIPNames::removeAll()
{
    defaults().remove(namesKey);
    defaults().remove(sentKey);
}
