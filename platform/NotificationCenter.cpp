#include "NotificationCenter.h"

#include <QMetaObject>

namespace platform {

NotificationCenter& NotificationCenter::defaultCenter()
{
    static NotificationCenter center;
    return center;
}

quint64 NotificationCenter::addObserver(const QString& name, QObject* context, Handler handler,
                                        const void* object, Delivery delivery)
{
    Q_ASSERT(context);
    QMutexLocker lock(&m_mutex);
    const quint64 token = m_nextToken++;
    m_entries.push_back(Entry {token, name, QPointer<QObject>(context), std::move(handler), object, delivery});
    return token;
}

void NotificationCenter::removeObserver(quint64 token)
{
    QMutexLocker lock(&m_mutex);
    std::erase_if(m_entries, [token](const Entry& e) { return e.token == token; });
}

void NotificationCenter::removeObservers(QObject* context)
{
    QMutexLocker lock(&m_mutex);
    std::erase_if(m_entries, [context](const Entry& e) { return e.context == context; });
}

void NotificationCenter::post(const QString& name, const QVariantMap& userInfo, const void* object)
{
    post(Notification {name, object, userInfo, {}});
}

void NotificationCenter::post(const Notification& note)
{
    std::vector<Entry> targets;
    {
        QMutexLocker lock(&m_mutex);
        std::erase_if(m_entries, [](const Entry& e) { return e.context.isNull(); });
        for (const Entry& e : m_entries) {
            if (e.name == note.name && (!e.object || e.object == note.object))
                targets.push_back(e);
        }
    }
    // Handlers run outside the lock so they may observe or post themselves.
    for (const Entry& e : targets) {
        QObject* context = e.context.data();
        if (!context)
            continue;
        if (e.delivery == Delivery::Queued) {
            QMetaObject::invokeMethod(context, [handler = e.handler, note] { handler(note); }, Qt::QueuedConnection);
            continue;
        }
        // A handler removed by an earlier handler of this post must not run.
        bool stillRegistered = false;
        {
            QMutexLocker lock(&m_mutex);
            stillRegistered = std::any_of(m_entries.begin(), m_entries.end(),
                                          [&](const Entry& x) { return x.token == e.token; });
        }
        if (stillRegistered)
            e.handler(note);
    }
}

} // namespace platform
