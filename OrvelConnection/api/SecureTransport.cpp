#include "api/SecureTransport.h"

#include "api/APIManager.h"

#include "platform/MainThread.h"

#include <QSslConfiguration>
#include <QSslSocket>
#include <QThread>

#include <vector>

namespace {

struct SetUp {
    bool done = false;
    bool running = false;
    bool held = false;
    std::vector<std::function<void()>> waiting;
};

SetUp& setUp()
{
    static SetUp state;
    return state;
}

void startSetUp()
{
    SetUp& state = setUp();
    if (state.held || state.done || state.running || state.waiting.empty())
        return;
    state.running = true;
    QThread* thread = QThread::create([] {
        QSslSocket::supportsSsl();
        // The default configuration's ciphers and curves (an OpenSSL context of its own): the first
        // request would otherwise make it on the GUI thread.
        QSslConfiguration::defaultConfiguration();
    });
    // A quit meanwhile waits for it: the plugin loader and OpenSSL must not be torn down under it.
    QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, thread, [thread] { thread->wait(); });
    QObject::connect(thread, &QThread::finished, QCoreApplication::instance(), [thread] {
        thread->deleteLater();
        SetUp& state = setUp();
        state.done = true;
        state.running = false;
        // Each one may ask again (at once now): take the list first.
        const std::vector<std::function<void()>> waiting = std::exchange(state.waiting, {});
        for (const std::function<void()>& resume : waiting)
            resume();
    });
    thread->start();
}

} // namespace

bool SecureTransport::isSetUp()
{
    Q_ASSERT(platform::isMainThread());
    return setUp().done;
}

void SecureTransport::whenReadyFor(const QUrl& url, std::function<void()> then)
{
    Q_ASSERT(platform::isMainThread());
    SetUp& state = setUp();
    if (state.done || url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) != 0) {
        then();
        return;
    }
    state.waiting.push_back(std::move(then));
    startSetUp();
}

void SecureTransport::holdSetUp()
{
    Q_ASSERT(platform::isMainThread());
    setUp().held = true;
}

void SecureTransport::releaseSetUp()
{
    Q_ASSERT(platform::isMainThread());
    setUp().held = false;
    startSetUp();
}

QCoro::Task<bool> SecureTransport::readyFor(const QUrl& url)
{
    return apidetail::awaitCompletion<bool>([url](std::function<void(bool)> done) {
        whenReadyFor(url, [done] { done(true); });
    });
}
