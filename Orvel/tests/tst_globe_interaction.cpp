// The globe in the hand: drags move it by the pan scale, flings coast and stop, the turn back
// comes 2 s after the last move and faces the selected place, zoom clamps and keeps its anchor,
// the key map, picking with its reaches and depth rule, crowds zoomed into, double clicks, the
// context menu, the cursor, the favourites tour (once, after the window's opening and the
// confetti, cut short by any input), and no task resuming on a globe that has gone. Time is the
// fake clock's; events go through the same handlers as real ones.
#include "support/AccountSandbox.h"
#include "support/KitThemes.h"

#include "globe/GlobeInputView.h"
#include "globe/GlobeScene.h"
#include "globe/ServerGlobe.h"
#include "resources/L10n.h"
#include "ui/LoginConfettiOverlay.h"

#include "platform/Clock.h"
#include "platform/UserDefaults.h"

#include <QMenu>
#include <QMouseEvent>
#include <QScreen>
#include <QtTest>

#include <cmath>
#include <functional>
#include <numbers>

namespace {

constexpr double kPerPoint = 180 / std::numbers::pi / 100; // degrees a point spans at radius 100, zoom 1

ServerDescriptor city(const QString& title, const QString& address, const QString& flag)
{
    return ServerDescriptor(title, address, QStringLiteral("https://flags.test/%1.png").arg(flag), address, false,
                            QStringLiteral("key"));
}

QList<ServerRow> rows(const QStringList& favourites = {})
{
    QList<ServerRow> result;
    for (const ServerDescriptor& server :
         {city(QStringLiteral("Germany - Frankfurt"), QStringLiteral("de.test"), QStringLiteral("Germany")),
          city(QStringLiteral("France - Paris"), QStringLiteral("fr.test"), QStringLiteral("France")),
          city(QStringLiteral("United Kingdom - London"), QStringLiteral("uk.test"), QStringLiteral("United_Kingdom")),
          city(QStringLiteral("United States - New York"), QStringLiteral("us.test"), QStringLiteral("United_States")),
          city(QStringLiteral("Japan - Tokyo"), QStringLiteral("jp.test"), QStringLiteral("Japan")),
          city(QStringLiteral("Australia - Sydney"), QStringLiteral("au.test"), QStringLiteral("Australia"))})
        result.append({server, favourites.contains(server.address())});
    return result;
}

DedicatedIP dedicatedAt(double latitude, double longitude)
{
    DedicatedIP::Fields fields;
    fields.id = QStringLiteral("7");
    fields.title = QStringLiteral("Spain - Madrid");
    fields.flag = QStringLiteral("Spain");
    fields.hostname = QStringLiteral("es.personal.test");
    fields.ip = QStringLiteral("198.51.100.7");
    fields.latitude = latitude;
    fields.longitude = longitude;
    return DedicatedIP(fields);
}

// A globe alone on a page, on the fake clock, with the selection and the choices recorded.
struct Globe {
    AccountSandbox sandbox;
    platform::ScopedFakeClock clock;
    KitThemes themes;
    QWidget page;
    QList<ServerRow> chosen;
    QList<ServerRow> toggled;
    std::unique_ptr<ServerGlobe> globe;

    explicit Globe(const QString& selected = QStringLiteral("de.test"), QList<ServerRow> list = rows(),
                   QList<DedicatedIP> dedicated = {}, bool tourPending = false, bool startReady = true)
    {
        platform::UserDefaults::standard().set(ServerGlobe::tourPendingKey, tourPending);
        page.resize(400, 700);
        ServerGlobe::Inputs in;
        in.rows = std::move(list);
        in.dedicated = std::move(dedicated);
        for (const ServerRow& row : std::as_const(in.rows)) {
            if (row.server.address() == selected)
                in.selected = row.server;
        }
        in.area = QRectF(0, 0, 400, 303);
        in.centre = QPointF(200, 140);
        in.radius = 100;
        in.shield = QRectF(110, 291, 180, 180);
        in.startReady = startReady;
        in.onSelect = [this](const ServerRow& row) { chosen.append(row); };
        in.onToggleFavourite = [this](const ServerRow& row) { toggled.append(row); };
        globe = std::make_unique<ServerGlobe>(themes.light, in, &page);
        globe->setGeometry(page.rect());
        page.show();
    }
    ServerGlobe& operator*() { return *globe; }
    ServerGlobe* operator->() { return globe.get(); }
    GlobeInputView* view() { return globe->inputView(); }
    void advance(int ms) { clock.clock.advance(std::chrono::milliseconds(ms)); }
    // Advances in frames of 50 ms until the condition holds (at most 20 s).
    bool until(const std::function<bool()>& condition)
    {
        for (int i = 0; i < 400 && !condition(); ++i)
            advance(50);
        return condition();
    }
    // Where a place's badge is drawn, if it has one.
    std::optional<QPointF> markAt(const QString& id)
    {
        const std::optional<GlobePlace> home = globe->selectedPlace();
        for (const GlobeScene::FlagMark& mark : GlobeScene::flagMarks(globe->places(), home ? std::optional(home->id()) : std::nullopt,
                                                                      globe->projection(), globe->zoom())) {
            if (mark.place.id() == id)
                return mark.point;
        }
        return std::nullopt;
    }
    // Where a place is drawn now.
    QPointF at(const QString& id)
    {
        for (const GlobePlace& place : globe->places()) {
            if (place.id() == id) {
                const GlobeProjection::Point p = globe->projection().project(place.pin.place);
                return {p.x, p.y};
            }
        }
        return {};
    }
    void mouse(QEvent::Type type, QPointF point, ulong time, Qt::MouseButton button = Qt::LeftButton)
    {
        const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(button);
        QMouseEvent event(type, point, view()->mapToGlobal(point), type == QEvent::MouseMove ? Qt::NoButton : button, held,
                          Qt::NoModifier);
        event.setTimestamp(time);
        QCoreApplication::sendEvent(view(), &event);
    }
};

double latitudeOf(const GlobeVector& v)
{
    return std::asin(v.z) * 180 / std::numbers::pi;
}

} // namespace

class TestGlobeInteraction : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void dragMovesTheSurface();
    void flingCoastsAndTurnsBack();
    void flingThresholdAndCap();
    void zoomClampsAndKeepsItsAnchor();
    void keys_data();
    void keys();
    void keysPassOn();
    void pickingReachesAndDepth();
    void clicksSelectZoomAndReset();
    void wheelAndGestures();
    void contextMenu();
    void hoverAndCursor();
    void drawnWhereItAnswersInItsWindow();
    void disabledTakesNothing();
    void favouritesTour();
    void tourWaitsAndCanBeCut();
    void nothingRunsAfterTheGlobeWent();
};

void TestGlobeInteraction::dragMovesTheSurface()
{
    Globe g;
    const double lat = g->latitude(), lon = g->longitude();
    // Below the 3-point threshold nothing moves; past it the first pan carries the whole way.
    g.mouse(QEvent::MouseButtonPress, {150, 120}, 1000);
    g.mouse(QEvent::MouseMove, {152, 121}, 1010);
    QCOMPARE(g->longitude(), lon);
    QVERIFY(!g.view()->isDragging());
    g.mouse(QEvent::MouseMove, {250, 120}, 1020);
    QVERIFY(g.view()->isDragging());
    QCOMPARE(g->longitude(), lon - 100 * kPerPoint);
    QCOMPARE(g.view()->cursor().shape(), Qt::ClosedHandCursor);
    // Down raises the latitude, never above 75; no turn back is due while dragging.
    g.mouse(QEvent::MouseMove, {250, 220}, 1030);
    QCOMPARE(g->latitude(), std::min(75.0, lat + 100 * kPerPoint));
    QVERIFY(!g->turnBack() || g->turnBack()->isCancelled());
    // Held still 0.05 s before the release: no fling, the turn back is scheduled.
    g.mouse(QEvent::MouseButtonRelease, {250, 220}, 1080);
    QVERIFY(!g->coasting());
    QVERIFY(g->turnBack() && !g->turnBack()->isCancelled());
    QVERIFY(g.chosen.isEmpty()); // a drag is no click
    QCOMPARE(g.view()->cursor().shape(), Qt::OpenHandCursor);

    // The longitude is never wrapped; with zoom x radius below 1 point the scale stays 180/pi.
    for (int i = 0; i < 5; ++i)
        g->pan(-200, 0, true);
    QVERIFY(g->longitude() > 180);
    ServerGlobe::Inputs tiny = g->inputs();
    tiny.radius = 0.5;
    g->setInputs(tiny);
    QCOMPARE(g->panScale(), 180 / std::numbers::pi);
}

void TestGlobeInteraction::flingCoastsAndTurnsBack()
{
    Globe g;
    const GlobeVector home = g->selectedPlace()->pin.place;
    const double lon = g->longitude();
    // A flick: 40 points in the last 0.05 s, released at once: 800 pt/s to the left.
    g.mouse(QEvent::MouseButtonPress, {300, 150}, 1000);
    g.mouse(QEvent::MouseMove, {280, 150}, 1950);
    g.mouse(QEvent::MouseMove, {240, 150}, 1990);
    g.mouse(QEvent::MouseButtonRelease, {240, 150}, 2000);
    QVERIFY(g->coasting() && !g->coasting()->isCancelled());
    const double released = g->longitude();
    QCOMPARE(released, lon + 60 * kPerPoint);
    // It coasts east (the surface keeps going left), slowing, and stops by itself.
    g.advance(160);
    const double early = g->longitude() - released;
    QVERIFY(early > 0);
    g.advance(160);
    QVERIFY(g->longitude() - released - early < early); // slower
    g.advance(2500);
    const double stopped = g->longitude();
    g.advance(16 * 5);
    QCOMPARE(g->longitude(), stopped);
    // The cap: 400 degrees a second at zoom 1, decaying with 0.35 s in steps of 16 ms: about 143
    // degrees in all.
    QVERIFY(stopped - released < 400 * 0.016 / (1 - std::exp(-0.016 / 0.35)));
    // 2 s after the stop the globe turns back to the selected place.
    QVERIFY(g->turnBack());
    g.advance(2000);
    QCOMPARE(g->latitude(), 0.8 * latitudeOf(home));
    QCOMPARE(std::fmod(g->longitude() + 3600, 360.0), std::fmod(std::atan2(home.y, home.x) * 180 / std::numbers::pi + 3600, 360.0));

    // Hiding the window while coasting stops it for good, with no turn back.
    g->fling(-2000, 0);
    g.advance(50);
    g->windowVisibilityChanged(false);
    QVERIFY(g->coasting()->isCancelled());
    const double hiddenAt = g->longitude();
    g.advance(3000);
    QCOMPARE(g->longitude(), hiddenAt);
    g->windowVisibilityChanged(true);
    g.advance(3000);
    QCOMPARE(g->longitude(), hiddenAt);
}

void TestGlobeInteraction::flingThresholdAndCap()
{
    Globe g;
    // Exactly 60 pt/s does not coast; it schedules the turn back.
    g->fling(60, 0);
    QVERIFY(!g->coasting());
    QVERIFY(g->turnBack() && !g->turnBack()->isCancelled());
    // While hidden no fling coasts.
    g->windowVisibilityChanged(false);
    g->fling(5000, 0);
    QVERIFY(!g->coasting());
    g->windowVisibilityChanged(true);
    // At zoom 2 no speed passes 200 degrees a second: the first 16 ms step moves 3.2 at most.
    g->zoom(2, std::nullopt, false);
    const double lon = g->longitude();
    g->fling(1e6, 0);
    g.advance(16);
    QVERIFY(std::abs(g->longitude() - lon) <= 200 * 0.016 + 1e-9);
    QVERIFY(std::abs(g->longitude() - lon) > 200 * 0.016 * 0.9);
}

void TestGlobeInteraction::zoomClampsAndKeepsItsAnchor()
{
    Globe g;
    g->zoom(20, std::nullopt, false);
    QCOMPARE(g->zoom(), 12.0);
    g->zoom(0.001, std::nullopt, false);
    QCOMPARE(g->zoom(), 1.0);
    // Outside the disc the centre stays; a change of 1e-6 or less changes nothing but restarts the turn back.
    const double lat = g->latitude(), lon = g->longitude();
    g->zoom(2, QPointF(395, 5), false);
    QCOMPARE(std::tuple(g->zoom(), g->latitude(), g->longitude()), std::tuple(2.0, lat, lon));
    g.advance(1500);
    g->zoom(1 + 1e-9, QPointF(200, 140), false);
    g.advance(1500);
    QCOMPARE(std::tuple(g->latitude(), g->longitude()), std::tuple(lat, lon)); // not turned yet
    g->zoom(0.5, std::nullopt, false);

    // From 1 to 2 with the anchor 40 degrees along the equator the centre moves 20 towards it,
    // and back from 2 to 1 at the same surface point 20 away again.
    g->aim(GlobeVector::fromCoordinate(0, 0));
    g->zoom(1, std::nullopt, false);
    QCOMPARE(g->zoom(), 1.0);
    ServerGlobe::Inputs in = g->inputs();
    g->setInputs(in);
    const double x = 200 + 100 * std::sin(40 * std::numbers::pi / 180);
    g->zoom(2, QPointF(x, 140), false);
    QVERIFY(std::abs(g->longitude() - 20) < 1e-9);
    QVERIFY(std::abs(g->latitude()) < 1e-9);
    const QPointF anchorNow(200 + 200 * std::sin(20 * std::numbers::pi / 180), 140);
    g->zoom(0.5, anchorNow, false);
    QVERIFY(std::abs(g->longitude()) < 1e-9);

    // Keys zoom with an animation of 0.35 s: the state holds the end, the scene eases over.
    g->handleKey(GlobeKey::zoomIn);
    QCOMPARE(g->zoom(), 1.6);
    QCOMPARE(g->scene()->inputs().zoom, 1.0);
    g.advance(400);
    QTRY_COMPARE(g->scene()->inputs().zoom, 1.6);
}

void TestGlobeInteraction::keys_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<double>("zoom");
    QTest::addColumn<double>("latitude");  // change
    QTest::addColumn<double>("longitude"); // change
    QTest::addColumn<double>("zoomAfter");
    QTest::newRow("left") << int(Qt::Key_Left) << 4.0 << 0.0 << -3.0 << 4.0;
    QTest::newRow("right") << int(Qt::Key_Right) << 1.0 << 0.0 << 12.0 << 1.0;
    QTest::newRow("up") << int(Qt::Key_Up) << 2.0 << 6.0 << 0.0 << 2.0;
    QTest::newRow("down") << int(Qt::Key_Down) << 1.0 << -12.0 << 0.0 << 1.0;
    QTest::newRow("plus") << int(Qt::Key_Plus) << 2.0 << 0.0 << 0.0 << 3.2;
    QTest::newRow("equal") << int(Qt::Key_Equal) << 10.0 << 0.0 << 0.0 << 12.0;
    QTest::newRow("minus") << int(Qt::Key_Minus) << 1.6 << 0.0 << 0.0 << 1.0;
    QTest::newRow("underscore") << int(Qt::Key_Underscore) << 1.0 << 0.0 << 0.0 << 1.0;
}

void TestGlobeInteraction::keys()
{
    QFETCH(int, key);
    QFETCH(double, zoom);
    QFETCH(double, latitude);
    QFETCH(double, longitude);
    QFETCH(double, zoomAfter);
    Globe g;
    g->aim(GlobeVector::fromCoordinate(10, 20));
    g->zoom(zoom, std::nullopt, false);
    const double lat = g->latitude(), lon = g->longitude();
    // Typed into the window, as the desktop delivers it.
    QTest::keyClick(g.page.windowHandle(), Qt::Key(key));
    QCOMPARE(g->zoom(), zoomAfter);
    QVERIFY(std::abs(g->latitude() - (lat + latitude)) < 1e-9);
    QVERIFY(std::abs(g->longitude() - (lon + longitude)) < 1e-9);
    QVERIFY(g->turnBack() && !g->turnBack()->isCancelled());
}

void TestGlobeInteraction::keysPassOn()
{
    Globe g;
    // up and down stop at the limits.
    g->aim(GlobeVector::fromCoordinate(90, 0));
    g->zoom(1.2, std::nullopt, false);
    QVERIFY(g->handleKey(GlobeKey::up));
    QCOMPARE(g->latitude(), 75.0);
    const double lon = g->longitude();
    // With Ctrl, Alt or Meta held the key is the window's; Shift does not count.
    QCOMPARE(GlobeInputView::keyFor(Qt::Key_Left, Qt::ControlModifier, {}), std::nullopt);
    QCOMPARE(GlobeInputView::keyFor(Qt::Key_Left, Qt::AltModifier, {}), std::nullopt);
    QCOMPARE(GlobeInputView::keyFor(Qt::Key_Plus, Qt::ShiftModifier, QStringLiteral("+")), std::optional(GlobeKey::zoomIn));
    QCOMPARE(GlobeInputView::keyFor(Qt::Key_Enter, Qt::KeypadModifier, {}), std::optional(GlobeKey::choose));
    QCOMPARE(GlobeInputView::keyFor(Qt::Key_0, Qt::NoModifier, QStringLiteral("0")), std::optional(GlobeKey::home));
    QCOMPARE(GlobeInputView::keyFor(Qt::Key_A, Qt::NoModifier, QStringLiteral("a")), std::nullopt);
    QTest::keyClick(g.page.windowHandle(), Qt::Key_Left, Qt::ControlModifier);
    QCOMPARE(g->longitude(), lon);
    // Return with nothing hovered is not used: the key goes on to the window.
    QVERIFY(!g->handleKey(GlobeKey::choose));
    // A globe that takes no keys lets them all pass.
    ServerGlobe::Inputs in = g->inputs();
    in.takesKeys = false;
    g->setInputs(in);
    QTest::keyClick(g.page.windowHandle(), Qt::Key_Left);
    QCOMPARE(g->longitude(), lon);
    // Home: magnification 1 and the turn to the selected place.
    in.takesKeys = true;
    g->setInputs(in);
    g->zoom(5, std::nullopt, false);
    QTest::keyClick(g.page.windowHandle(), Qt::Key_0);
    QCOMPARE(g->zoom(), 1.0);
    QCOMPARE(g->latitude(), 0.8 * latitudeOf(g->selectedPlace()->pin.place));
}

void TestGlobeInteraction::pickingReachesAndDepth()
{
    // Paris selected; London and Frankfurt around it.
    Globe g(QStringLiteral("fr.test"), rows(), {dedicatedAt(40.4, -3.7)});
    g->aim(GlobeVector::fromCoordinate(48, 2));
    g->zoom(6, std::nullopt, false);
    const QPointF paris = g.at(QStringLiteral("fr.test"));
    const QPointF frankfurt = g.at(QStringLiteral("de.test"));
    // The selected place reaches 18 points, a place with a badge 14.
    QCOMPARE(g->hitTest(paris + QPointF(0, 18))->id(), QStringLiteral("fr.test"));
    QVERIFY(!g->hitTest(paris + QPointF(0, 18.5)) || g->hitTest(paris + QPointF(0, 18.5))->id() != QStringLiteral("fr.test"));
    QCOMPARE(g->hitTest(frankfurt + QPointF(14, 0))->id(), QStringLiteral("de.test"));
    QVERIFY(!g->hitTest(frankfurt + QPointF(14.5, 0)));
    // The dedicated IP is hit at its badge, wherever the layout moved it.
    const std::optional<QPointF> madrid = g.markAt(QStringLiteral("es.personal.test"));
    QVERIFY(madrid);
    QCOMPARE(g->hitTest(*madrid)->id(), QStringLiteral("es.personal.test"));
    // Between two places within reach the nearer wins (London has no badge beside Paris at 3).
    g->zoom(0.5, std::nullopt, false);
    QVERIFY(!g.markAt(QStringLiteral("uk.test")));
    const QPointF between = g.at(QStringLiteral("uk.test")) + (g.at(QStringLiteral("fr.test")) - g.at(QStringLiteral("uk.test"))) * 0.35;
    QCOMPARE(g->hitTest(between)->id(), QStringLiteral("uk.test"));
    QCOMPARE(g->hitTest(between + (g.at(QStringLiteral("fr.test")) - between) * 0.5)->id(), QStringLiteral("fr.test"));
    // Real clicks on two places this close pick exactly the one under the pointer.
    for (const QString& id : {QStringLiteral("uk.test"), QStringLiteral("fr.test"), QStringLiteral("uk.test")}) {
        QTest::mouseClick(g.view(), Qt::LeftButton, {}, g.at(id).toPoint());
        QCOMPARE(g.chosen.last().server.address(), id);
    }

    // Without a badge (zoom 1) a place reaches 7 points; behind the rim nothing is hit.
    g->zoom(0.1, std::nullopt, false);
    g->aim(GlobeVector::fromCoordinate(0, 140));
    const QPointF tokyo = g.at(QStringLiteral("jp.test"));
    QCOMPARE(g->hitTest(tokyo + QPointF(7, 0))->id(), QStringLiteral("jp.test"));
    QVERIFY(!g->hitTest(tokyo + QPointF(7.5, 0)));
    g->aim(GlobeVector::fromCoordinate(0, -40));
    QVERIFY(!g->hitTest(g.at(QStringLiteral("jp.test"))));

    // The disc and a 4-point rim are claimed; beyond it only where a place is hit.
    QVERIFY(g->claimsPoint(QPointF(200 + 104, 140)));
    QVERIFY(!g->claimsPoint(QPointF(200 + 105, 140)));
}

void TestGlobeInteraction::clicksSelectZoomAndReset()
{
    Globe g(QStringLiteral("de.test"));
    g->aim(GlobeVector::fromCoordinate(50, 5));
    // A click on a place selects its row, through the overlay as a real click does.
    const QPointF london = g.at(QStringLiteral("uk.test"));
    QTest::mouseClick(g.view(), Qt::LeftButton, {}, london.toPoint());
    QCOMPARE(g.chosen.size(), 1);
    QCOMPARE(g.chosen.last().server.address(), QStringLiteral("uk.test"));

    // A click between crowded places zooms in by 2.5 around the point; empty sea does nothing.
    const QPointF crowd = (g.at(QStringLiteral("fr.test")) + g.at(QStringLiteral("uk.test"))) / 2 + QPointF(-7, 3);
    QVERIFY(!g->hitTest(crowd));
    QVERIFY(g->crowded(crowd));
    g->click(crowd, 1);
    QCOMPARE(g->zoom(), 2.5);
    g->zoom(0.1, std::nullopt, false);
    g->click(QPointF(200, 235), 1); // far south in the Atlantic
    QCOMPARE(g->zoom(), 1.0);
    QCOMPARE(g.chosen.size(), 1);

    // A double click zooms by 2.5 (clamped at 12); at 11.88 or more it goes back to 1 and home.
    g->zoom(6, std::nullopt, false);
    QTest::mouseDClick(g.page.windowHandle(), Qt::LeftButton, {}, QPoint(200, 235));
    QCOMPARE(g->zoom(), 12.0);
    g->click(QPointF(200, 235), 2);
    QCOMPARE(g->zoom(), 1.0);
    QCOMPARE(g->latitude(), 0.8 * latitudeOf(g->selectedPlace()->pin.place));
    // With no place under the pointer Return does nothing; hovered, it chooses.
    g->hover(g.at(QStringLiteral("de.test")));
    QCOMPARE(g->hovered(), std::optional(QStringLiteral("de.test")));
    QTest::keyClick(g.page.windowHandle(), Qt::Key_Return);
    QCOMPARE(g.chosen.last().server.address(), QStringLiteral("de.test"));
}

void TestGlobeInteraction::wheelAndGestures()
{
    Globe g;
    const auto wheel = [&](QPoint pixels, QPoint angle, bool inverted = false) {
        QWheelEvent event(QPointF(200, 140), g.view()->mapToGlobal(QPointF(200, 140)), pixels, angle, Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, inverted);
        QCoreApplication::sendEvent(g.view(), &event);
    };
    wheel({}, {0, 120});
    QCOMPARE(g->zoom(), 1.15);
    wheel({}, {0, -120});
    QVERIFY(std::abs(g->zoom() - 1) < 1e-9);
    wheel({}, {0, -120}, true);
    QCOMPARE(g->zoom(), 1.15);
    wheel({}, {120, 0}); // a wheel's sideways step does nothing
    QCOMPARE(g->zoom(), 1.15);
    // A touchpad's precise deltas pan and never zoom; the turn back follows.
    const double lon = g->longitude();
    wheel({10, 0}, {10, 0});
    QCOMPARE(g->zoom(), 1.15);
    QVERIFY(std::abs(g->longitude() - (lon - 10 * g->panScale())) < 1e-9);
    QVERIFY(g->turnBack() && !g->turnBack()->isCancelled());
    // A pinch zooms by 1 + its value; a smart zoom is a double click.
    QNativeGestureEvent pinch(Qt::ZoomNativeGesture, QPointingDevice::primaryPointingDevice(), 2, QPointF(200, 140),
                              QPointF(200, 140), g.view()->mapToGlobal(QPointF(200, 140)), 1.0, {});
    QCoreApplication::sendEvent(g.view(), &pinch);
    QCOMPARE(g->zoom(), 2.3);
    QNativeGestureEvent smart(Qt::SmartZoomNativeGesture, QPointingDevice::primaryPointingDevice(), 2, QPointF(200, 140),
                              QPointF(200, 140), g.view()->mapToGlobal(QPointF(200, 140)), 0, {});
    QCoreApplication::sendEvent(g.view(), &smart);
    QCOMPARE(g->zoom(), 2.3 * 2.5);
}

void TestGlobeInteraction::contextMenu()
{
    Globe g(QStringLiteral("de.test"), rows({QStringLiteral("jp.test")}), {dedicatedAt(40.4, -3.7)});
    g->aim(GlobeVector::fromCoordinate(45, 0));
    QVERIFY(!g->menu(QPointF(200, 295))); // no place: no menu
    // A dedicated IP: its title and a separator only.
    const std::unique_ptr<QMenu> dedicated(g->menu(*g.markAt(QStringLiteral("es.personal.test"))));
    QCOMPARE(dedicated->actions().size(), 2);
    QCOMPARE(dedicated->actions().at(0)->text(), GlobePlaces::place(QStringLiteral("es.personal.test"), g->places())->row.server.country());
    QVERIFY(!dedicated->actions().at(0)->isEnabled());
    QVERIFY(dedicated->actions().at(1)->isSeparator());
    // A server: a third item adds it to the favourites with the row as it was.
    const std::unique_ptr<QMenu> paris(g->menu(g.at(QStringLiteral("fr.test"))));
    QCOMPARE(paris->actions().size(), 3);
    QCOMPARE(paris->actions().at(2)->text(), L10n(QStringLiteral("favouriteHelp")));
    paris->actions().at(2)->trigger();
    QCOMPARE(g.toggled.size(), 1);
    QCOMPARE(g.toggled.first().server.address(), QStringLiteral("fr.test"));
    g->aim(GlobeVector::fromCoordinate(35, 139));
    const std::unique_ptr<QMenu> tokyo(g->menu(g.at(QStringLiteral("jp.test"))));
    QCOMPARE(tokyo->actions().at(2)->text(), L10n(QStringLiteral("unfavouriteHelp")));
    // A right press shows the menu through the overlay.
    g.mouse(QEvent::MouseButtonPress, g.at(QStringLiteral("jp.test")), 10, Qt::RightButton);
    QVERIFY(g.view()->shownMenu());
    g.view()->shownMenu()->close();
}

void TestGlobeInteraction::hoverAndCursor()
{
    Globe g;
    g->aim(GlobeVector::fromCoordinate(50, 8));
    const QPointF frankfurt = g.at(QStringLiteral("de.test"));
    g.mouse(QEvent::MouseMove, frankfurt, 5, Qt::NoButton);
    QCOMPARE(g->hovered(), std::optional(QStringLiteral("de.test")));
    QCOMPARE(g->scene()->inputs().hovered, std::optional(QStringLiteral("de.test")));
    QCOMPARE(g.view()->cursor().shape(), Qt::PointingHandCursor);
    // The surface moving under a still pointer takes the hover along.
    g->pan(40, 0, true);
    QVERIFY(!g->hovered());
    QCOMPARE(g.view()->cursor().shape(), Qt::OpenHandCursor);
    g.mouse(QEvent::MouseMove, QPointF(395, 5), 6, Qt::NoButton);
    QCOMPARE(g.view()->cursor().shape(), Qt::ArrowCursor);
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(g.view(), &leave);
    QVERIFY(!g->pointer());
}

// Placed below the top of its window as on the main screen, the globe draws a pin where the
// pointer finds it: the window's own pixels (its backing store) show the pin at the point that
// hovers it.
void TestGlobeInteraction::drawnWhereItAnswersInItsWindow()
{
    Globe g;
    const QPoint offset(0, 40);
    g.page.resize(400, 740);
    g->setGeometry(QRect(offset, QSize(400, 700)));
    QVERIFY(QTest::qWaitForWindowExposed(&g.page));
    g->aim(GlobeVector::fromCoordinate(35.7, 139.7));
    const QPointF tokyo = g.at(QStringLiteral("jp.test"));
    const auto green = [](const QColor& c) { return c.green() > c.red() + 60 && c.green() > c.blue() + 20; };
    QImage shown;
    QTRY_VERIFY_WITH_TIMEOUT((shown = g.page.screen()->grabWindow(g.page.winId()).toImage(), green(shown.pixelColor((tokyo + offset).toPoint()))),
                             60000);
    QVERIFY(!green(shown.pixelColor(tokyo.toPoint())));
    g.mouse(QEvent::MouseMove, tokyo, 5, Qt::NoButton);
    QCOMPARE(g->hovered(), std::optional(QStringLiteral("jp.test")));
}

void TestGlobeInteraction::disabledTakesNothing()
{
    Globe g;
    g->aim(GlobeVector::fromCoordinate(50, 8));
    g->hover(g.at(QStringLiteral("de.test")));
    QVERIFY(g->hovered());
    g->setEnabled(false);
    QVERIFY(!g->hovered() && !g->pointer());
    QCOMPARE(g.view()->cursor().shape(), Qt::ArrowCursor);
    const GlobeInput& input = g.view()->input();
    const double lon = g->longitude();
    input.onPan(50, 0, true);
    input.onZoom(2, std::nullopt);
    input.onClick(g.at(QStringLiteral("de.test")), 1);
    QCOMPARE(std::tuple(g->longitude(), g->zoom(), g.chosen.size()), std::tuple(lon, 1.0, qsizetype(0)));
    QVERIFY(!input.onMenu(g.at(QStringLiteral("de.test"))));
    QVERIFY(!input.onKey(GlobeKey::left));
    QVERIFY(!input.claims(QPointF(200, 140)));
}

void TestGlobeInteraction::favouritesTour()
{
    const QStringList favourites {QStringLiteral("us.test"), QStringLiteral("jp.test")};
    {
        // With the flag unset nothing happens, however many favourites.
        Globe g(QStringLiteral("de.test"), rows(favourites));
        g.advance(20000);
        QVERIFY(!g->tour() || !g->touring());
        QCOMPARE(g->zoom(), 1.0);
    }
    {
        // No selected place: no tour, and the flag stays for a later globe.
        Globe g(QString(), rows(favourites), {}, true);
        g.advance(20000);
        QVERIFY(!g->touring());
        QCOMPARE(platform::UserDefaults::standard().boolean(ServerGlobe::tourPendingKey), std::optional(true));
    }
    Globe g(QStringLiteral("de.test"), rows(favourites), {}, true);
    ServerGlobe& tour = *g;
    // The window is ready: 1.2 s, then the tour shows and clears the flag.
    g.advance(1199);
    QVERIFY(!tour.touring());
    g.advance(1);
    QVERIFY(tour.touring());
    QVERIFY(tour.hidesHomeFlag());
    QVERIFY(tour.scene()->inputs().touring);
    // The home flag fades out over 0.4 s as the tour sets off.
    g.advance(200);
    QVERIFY2(tour.homeFlag() > 0.05 && tour.homeFlag() < 0.95, qPrintable(QString::number(tour.homeFlag())));
    g.advance(250);
    QCOMPARE(tour.homeFlag(), 0.0);
    QCOMPARE(platform::UserDefaults::standard().boolean(ServerGlobe::tourPendingKey), std::optional(false));
    // The favourites in the order of the places, each faced and greeted on arrival.
    QStringList order;
    for (const GlobePlace& place : tour.places()) {
        if (place.pin.isFavorite)
            order << place.id();
    }
    QCOMPARE(order.size(), 2);
    for (const QString& id : order) {
        QVERIFY(g.until([&] { return tour.liked().contains(id); }));
        QVERIFY(tour.greeting() < 1); // the mark fades in
        const GlobeVector v = GlobePlaces::place(id, tour.places())->pin.place;
        QVERIFY(std::abs(tour.latitude() - latitudeOf(v)) < 1e-9); // the tour faces it fully
        QVERIFY(tour.zoom() >= 2.8);
    }
    QCOMPARE(tour.scene()->inputs().liked, order);
    // Home (not a favourite) is reached without a greeting; the way back zooms out, turns and fades.
    QVERIFY(g.until([&] { return !tour.hidesHomeFlag(); }));
    QVERIFY(tour.homeFlag() < 1); // back over 0.3 s
    g.advance(350);
    QCOMPARE(tour.homeFlag(), 1.0);
    QCOMPARE(tour.greeting(), 1.0);
    QCOMPARE(tour.liked(), order);
    QCOMPARE(tour.zoom(), 1.7);
    g.advance(2000);
    QCOMPARE(tour.zoom(), 1.0);
    g.advance(1250);
    QVERIFY(tour.touring());
    QCOMPARE(tour.tourFade(), 0.0);
    g.advance(650);
    QVERIFY(!tour.touring());
    QVERIFY(tour.liked().isEmpty());
    QCOMPARE(tour.zoom(), 1.0);
    QCOMPARE(tour.tourFade(), 1.0);
    QCOMPARE(tour.latitude(), 0.8 * latitudeOf(tour.selectedPlace()->pin.place));
    // One tour a globe.
    platform::UserDefaults::standard().set(ServerGlobe::tourPendingKey, true);
    tour.startTourIfNeeded();
    g.advance(5000);
    QVERIFY(!tour.touring());

    // The zooms: 43.4 points to the nearest other stop, 2.8 alone; travel spans 0.8 of the disc.
    const GlobeVector a = GlobeVector::fromCoordinate(0, 0);
    QVERIFY(std::abs(ServerGlobe::fitZoom(a, {a, GlobeVector::fromCoordinate(0, 0.1 * 180 / std::numbers::pi)}, 100) - 4.34) < 1e-9);
    QCOMPARE(ServerGlobe::fitZoom(a, {a, GlobeVector::fromCoordinate(0, 1)}, 100), 12.0);
    QCOMPARE(ServerGlobe::fitZoom(a, {a}, 100), 2.8);
    QCOMPARE(ServerGlobe::travelZoom(2.0, 100), 1.0);
    QCOMPARE(ServerGlobe::travelZoom(0.4, 100), 4.0);
}

void TestGlobeInteraction::tourWaitsAndCanBeCut()
{
    // The window still opening and the sign-in confetti falling for 5 s more: the tour waits.
    Globe g(QStringLiteral("de.test"), rows({QStringLiteral("jp.test")}), {}, true, false);
    ui::LoginConfettiOverlay::runningUntil = g.clock.clock.now().addSecs(7);
    g.advance(2000);
    QVERIFY(!g->touring());
    ServerGlobe::Inputs in = g->inputs();
    in.startReady = true;
    g->setInputs(in);
    g.advance(200 + 1300 + 1200); // the next look, then 1.3 s and 1.2 s
    QVERIFY(!g->touring());        // the confetti falls until 7 s
    g.advance(2400);
    QVERIFY(g->touring());
    ui::LoginConfettiOverlay::runningUntil.reset();
    // Any input cuts it short: the decorations go and the fade is back at 1.
    g.advance(500);
    g->pan(10, 0, true);
    QVERIFY(g->tour()->isCancelled());
    g.advance(1);
    QVERIFY(!g->touring());
    QVERIFY(g->liked().isEmpty());
    QCOMPARE(g->tourFade(), 1.0);
    QCOMPARE(platform::UserDefaults::standard().boolean(ServerGlobe::tourPendingKey), std::optional(false));
}

void TestGlobeInteraction::nothingRunsAfterTheGlobeWent()
{
    // The tour waiting for its moment, coasting and a turn back pending as the globe goes.
    Globe g(QStringLiteral("de.test"), rows({QStringLiteral("jp.test")}), {}, true);
    g->fling(3000, 0);
    const platform::TaskHandle coasting = *g->coasting();
    const platform::TaskHandle tour = *g->tour();
    g->scheduleTurnBack();
    const platform::TaskHandle turnBack = *g->turnBack();
    g.globe.reset();
    QVERIFY(coasting.isCancelled() && tour.isCancelled() && turnBack.isCancelled());
    g.advance(20000); // every task wakes, sees the cancel and touches nothing
    QCOMPARE(g.clock.clock.pendingCount(), 0);
}

QTEST_MAIN(TestGlobeInteraction)
#include "tst_globe_interaction.moc"
