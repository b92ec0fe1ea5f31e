#pragma once

#include "platform/Keychain.h"

#include <QMutex>
#include <QSet>
#include <QThread>

namespace testbed {

// Items of another store answered as the Secret Service answers them, from another process: the
// GUI thread asks it on the keychain's own side. Notes the threads that read it.
class FarKeychain final : public platform::KeychainStore {
public:
    explicit FarKeychain(platform::KeychainStore& items)
        : m_items(items)
    {
    }
    qint32 add(const platform::KeychainItem& item) override { return m_items.add(item); }
    qint32 update(const platform::KeychainQuery& query, const QByteArray& data) override { return m_items.update(query, data); }
    qint32 copy(const platform::KeychainQuery& query, platform::KeychainItem* out) override
    {
        {
            QMutexLocker lock(&m_mutex);
            m_readers.insert(QThread::currentThread());
        }
        return m_items.copy(query, out);
    }
    qint32 remove(const platform::KeychainQuery& query) override { return m_items.remove(query); }
    bool answersAtOnce() const override { return false; }

    QSet<QThread*> readers() const
    {
        QMutexLocker lock(&m_mutex);
        return m_readers;
    }

private:
    platform::KeychainStore& m_items;
    mutable QMutex m_mutex;
    QSet<QThread*> m_readers;
};

} // namespace testbed
