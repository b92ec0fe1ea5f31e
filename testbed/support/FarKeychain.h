#pragma once

#include "platform/Keychain.h"

#include <QCoreApplication>
#include <QMutex>
#include <QSet>
#include <QThread>
#include <QWaitCondition>

#include <chrono>
#include <thread>

namespace testbed {

// Items of another store answered as the Secret Service answers them, from another process: the
// GUI thread asks it on the keychain's own side. Notes the threads that read it and, once told to
// watch, every thread that calls it at all; each call can be made to take a while, or held until
// released.
class FarKeychain final : public platform::KeychainStore {
public:
    explicit FarKeychain(platform::KeychainStore& items)
        : m_items(items)
    {
    }
    // A call still held is let go and ends before the items it reads go.
    ~FarKeychain() override
    {
        release();
        QMutexLocker lock(&m_mutex);
        while (m_inside > 0)
            m_changed.wait(&m_mutex);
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
    // From now on every call is watched and waits until release(). A call on the application's
    // own thread is noted but answers at once: the test fails on it instead of hanging.
    void hold()
    {
        QMutexLocker lock(&m_mutex);
        m_watching = true;
        m_held = true;
        m_callers.clear();
    }
    void release()
    {
        QMutexLocker lock(&m_mutex);
        m_held = false;
        m_changed.wakeAll();
    }
    // How many calls wait for the release.
    int waiting() const
    {
        QMutexLocker lock(&m_mutex);
        return m_waiting;
    }

private:
    template <typename Call>
    qint32 called(Call call)
    {
        std::chrono::milliseconds wait {0};
        {
            QMutexLocker lock(&m_mutex);
            ++m_inside;
            if (m_watching) {
                m_callers.insert(QThread::currentThread());
                wait = m_answerTime;
            }
            const QCoreApplication* app = QCoreApplication::instance();
            if (m_held && !(app && app->thread() == QThread::currentThread())) {
                ++m_waiting;
                while (m_held)
                    m_changed.wait(&m_mutex);
                --m_waiting;
            }
        }
        std::this_thread::sleep_for(wait);
        const qint32 status = call();
        QMutexLocker lock(&m_mutex);
        --m_inside;
        m_changed.wakeAll();
        return status;
    }

    platform::KeychainStore& m_items;
    mutable QMutex m_mutex;
    QSet<QThread*> m_readers;
    QSet<QThread*> m_callers;
    QWaitCondition m_changed;
    bool m_watching = false;
    bool m_held = false;
    int m_waiting = 0;
    int m_inside = 0;
    std::chrono::milliseconds m_answerTime {0};
};

} // namespace testbed
