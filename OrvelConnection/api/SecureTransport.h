#pragma once

#include <QUrl>

#include <qcoro/qcorotask.h>

#include <functional>

// TLS (Qt's backend plugin and OpenSSL: several libraries and milliseconds of loading) is set up
// when the first https request is about to go out, on a thread of its own, so the start does not
// load it and the GUI thread never waits for it. Main thread only.
class SecureTransport {
public:
    SecureTransport() = delete;

    // Runs then once a request to url can go out without setting TLS up on this thread: at once
    // for any other scheme or once TLS is set up, else when the set-up thread has finished.
    static void whenReadyFor(const QUrl& url, std::function<void()> then);
    // The same for a coroutine: resumes it on the main thread (true).
    static QCoro::Task<bool> readyFor(const QUrl& url);

    static bool isSetUp();

    // Holds the set-up back until released, https requests waiting for it as they do for the
    // set-up itself: the start keeps loading TLS out of the first frame.
    static void holdSetUp();
    static void releaseSetUp();
};
