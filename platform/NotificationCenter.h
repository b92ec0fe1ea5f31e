#pragma once

#include <QMutex>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantMap>

#include <functional>
#include <vector>

namespace platform {

struct Notification {
    QString name;
    const void* object = nullptr; // the sender, compared by identity only
    QVariantMap userInfo;
    QVariant objectValue; // an object that is a value (an identifier, a text); nothing filters on it
};

// Named notifications between parts of the process. A post reaches the observers on the
// poster's thread, synchronously, unless an observer asked to be called on its context's thread.
class NotificationCenter {
public:
    using Handler = std::function<void(const Notification&)>;
    enum class Delivery { Posting, Queued };

    static NotificationCenter& defaultCenter();

    // The observer lives as long as the context (which must not be null); an object filter
    // other than null only lets posts from that sender through. Returns a token for removal.
    quint64 addObserver(const QString& name, QObject* context, Handler handler,
                        const void* object = nullptr, Delivery delivery = Delivery::Posting);
    void removeObserver(quint64 token);
    void removeObservers(QObject* context);

    void post(const QString& name, const QVariantMap& userInfo = {}, const void* object = nullptr);
    void post(const Notification& notification);

private:
    struct Entry {
        quint64 token;
        QString name;
        QPointer<QObject> context;
        Handler handler;
        const void* object;
        Delivery delivery;
    };
    QMutex m_mutex;
    std::vector<Entry> m_entries;
    quint64 m_nextToken = 1;
};

} // namespace platform
