// A paced window on a real X server: while the server has not taken its last large frame, a repaint
// waits in the event loop (which keeps turning) instead of in the paint, and comes once the server
// answers; small frames go out unasked; a window that goes while it waits is no trouble. The server is held by a second client's
// grab, so "not yet taken" lasts exactly as long as the test says. Shared-memory images are off, so
// Qt's own painting never waits on the held server and only the pacing is seen.
#include "shell/DisplayPacer.h"

#include <support/PrivateSessionBus.h>
#include <support/XvfbServer.h>

#include <QApplication>
#include <QPainter>
#include <QPointer>
#include <QTimer>
#include <QWindow>
#include <QtTest>

#include <xcb/xcb.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

namespace {

class CountingWindow final : public QWidget {
public:
    CountingWindow() { setAttribute(Qt::WA_OpaquePaintEvent); }

    int paints = 0;
    QColor colour = Qt::darkBlue;
    QColor painted;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter(this).fillRect(rect(), colour);
        painted = colour;
        ++paints;
    }
};

// A second client that can stop the server from serving anyone else.
class ServerGrab {
public:
    ServerGrab() : m_connection(xcb_connect(nullptr, nullptr)) {}
    ~ServerGrab() { xcb_disconnect(m_connection); }

    bool isConnected() const { return !xcb_connection_has_error(m_connection); }

    void hold()
    {
        xcb_grab_server(m_connection);
        roundTrip(); // the grab is in force once the server has answered after it
    }
    void release()
    {
        xcb_ungrab_server(m_connection);
        roundTrip();
    }

private:
    void roundTrip() { std::free(xcb_get_input_focus_reply(m_connection, xcb_get_input_focus(m_connection), nullptr)); }

    xcb_connection_t* m_connection;
};

// The test's frames are all small: every one counts as large here, or none does however slowly a
// busy machine draws it.
constexpr std::chrono::microseconds kEveryFrame {0};
constexpr std::chrono::microseconds kNoFrame = std::chrono::minutes(1);

DisplayPacer* pacerOf(QWidget& window)
{
    return window.findChild<DisplayPacer*>(QString(), Qt::FindDirectChildrenOnly);
}

// Shown, painted, and the server's answer for that frame in.
bool settle(CountingWindow& window)
{
    window.resize(120, 90);
    window.show();
    return QTest::qWaitFor([&] { return window.windowHandle()->isExposed() && window.paints > 0 && !pacerOf(window)->awaitsServer(); },
                           testbed::kPatienceMs);
}

} // namespace

class TestDisplayPacer : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void repaintWaitsForTheServerWithoutHoldingTheLoop()
    {
        CountingWindow window;
        QVERIFY(DisplayPacer::pace(&window, kEveryFrame));
        QVERIFY(settle(window));
        ServerGrab grab;
        QVERIFY(grab.isConnected());
        grab.hold();

        // The first frame goes out; the server cannot answer the question behind it.
        window.update();
        const int sent = window.paints + 1;
        QTRY_COMPARE(window.paints, sent);
        QVERIFY(pacerOf(window)->awaitsServer());

        // The next repaint waits, and the loop turns meanwhile.
        window.colour = Qt::darkRed;
        window.update();
        int turns = 0;
        QTimer ticker;
        connect(&ticker, &QTimer::timeout, [&] { ++turns; });
        ticker.start(5);
        QTRY_VERIFY(turns >= 10);
        QCOMPARE(window.paints, sent);

        // Answered, it paints what the window shows now, once.
        grab.release();
        QTRY_COMPARE(window.paints, sent + 1);
        QCOMPARE(window.painted, QColor(Qt::darkRed));
        QTRY_VERIFY(!pacerOf(window)->awaitsServer());
        const int turnsThen = turns;
        QTRY_VERIFY(turns >= turnsThen + 10);
        QCOMPARE(window.paints, sent + 1);
    }

    // Repaints that come while the server is free are not held.
    void freeServerPaintsEveryRequest()
    {
        CountingWindow window;
        QVERIFY(DisplayPacer::pace(&window, kEveryFrame));
        QVERIFY(settle(window));
        for (int i = 1; i <= 5; ++i) {
            const int before = window.paints;
            window.update();
            QTRY_COMPARE(window.paints, before + 1);
            QTRY_VERIFY(!pacerOf(window)->awaitsServer());
        }
    }

    // A frame drawn quickly is small: it goes out without asking the server, so the next is not
    // held even while the server is busy.
    void smallFramesGoOutUnasked()
    {
        CountingWindow window;
        QVERIFY(DisplayPacer::pace(&window, kNoFrame));
        QVERIFY(settle(window));
        ServerGrab grab;
        grab.hold();
        const int before = window.paints;
        window.update();
        QTRY_COMPARE(window.paints, before + 1);
        QCoreApplication::sendPostedEvents();
        QVERIFY(!pacerOf(window)->awaitsServer());
        grab.release();
    }

    void windowGoneWhileWaiting()
    {
        auto window = std::make_unique<CountingWindow>();
        QVERIFY(DisplayPacer::pace(window.get(), kEveryFrame));
        QVERIFY(settle(*window));
        ServerGrab grab;
        grab.hold();
        window->update();
        QTRY_VERIFY(pacerOf(*window)->awaitsServer());
        window->update();
        QPointer<DisplayPacer> pacer = pacerOf(*window);
        window.reset();
        QVERIFY(!pacer);
        grab.release();
        // The late answer is dropped; a new window is paced and paints as usual.
        CountingWindow next;
        QVERIFY(DisplayPacer::pace(&next, kEveryFrame));
        QVERIFY(settle(next));
    }

    void onlyTopLevelWindowsArePaced()
    {
        QWidget window;
        auto* child = new QWidget(&window);
        QVERIFY(!DisplayPacer::pace(child));
        QVERIFY(!DisplayPacer::pace(nullptr));
    }
};

int main(int argc, char** argv)
{
    XvfbServer display;
    QString error;
    if (!display.start(&error)) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 1;
    }
    display.hostPrograms();
    qputenv("QT_XCB_NO_MITSHM", "1");
    // The desktop integration Qt brings up on X11 talks to a session bus.
    testbed::PrivateSessionBus bus;
    QApplication app(argc, argv);
    TestDisplayPacer test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_display_pacer.moc"
