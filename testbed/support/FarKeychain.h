#pragma once

#include "platform/Keychain.h"

#include <QMutex>
#include <QSet>
#include <QThread>

#include <chrono>
#include <thread>

namespace testbed {

// Items of another store answered as the Secret Service answers them, from another process: the
// GUI thread asks it on the keychain's own side. Notes the threads that read it and, once told to
// watch, every thread that calls it at all; each call can be made to take a while.
class FarKeychain final : public platform::KeychainStore {
public:
    explicit FarKeychain(platform::KeychainStore& items)
        : m_items(items)
    {
    }
    qint32 add(const platform::KeychainItem& item) override { return called([&] { return m_items.add(item); }); }
    qint32 update(const platform::KeychainQuery& query, const QByteArray& data) override
    {
        return called([&] { return m_items.update(query, data); });
    }
    qint32 copy(const platform::KeychainQuery& query, platform::KeychainItem* out) override
    {
        {
            QMutexLocker lock(&m_mutex);
            m_readers.insert(QThread::currentThread());
        }
        return called([&] { return m_items.copy(query, out); });
    }
    qint32 remove(const platform::KeychainQuery& query) override { return called([&] { return m_items.remove(query); }); }
    bool answersAtOnce() const override { return false; }

    QSet<QThread*> readers() const
    {
        QMutexLocker lock(&m_mutex);
        return m_readers;
    }
    // From now on every call waits this long before it answers, and its thread is noted.
    void watch(std::chrono::milliseconds answerTime)
    {
        QMutexLocker lock(&m_mutex);
        m_watching = true;
        m_answerTime = answerTime;
        m_callers.clear();
    }
    QSet<QThread*> callers() const
    {
        QMutexLocker lock(&m_mutex);
        return m_callers;
    }

private:
    template <typename Call>
    qint32 called(Call call)
    {
        std::chrono::milliseconds wait {0};
        {
            QMutexLocker lock(&m_mutex);
            if (m_watching) {
                m_callers.insert(QThread::currentThread());
                wait = m_answerTime;
            }
        }
        std::this_thread::sleep_for(wait);
        return call();
    }

    platform::KeychainStore& m_items;
    mutable QMutex m_mutex;
    QSet<QThread*> m_readers;
    QSet<QThread*> m_callers;
    bool m_watching = false;
    std::chrono::milliseconds m_answerTime {0};
};

} // namespace testbed
