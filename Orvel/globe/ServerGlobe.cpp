/*
 * Keeps one viewpoint of latitude, longitude and zoom, and turns pointer, key, selection and timer
 * events into changes of it. Such changes go through setViewpoint, which sets or animates the
 * values and calls updateScene; that passes the scene a complete snapshot and keeps the ticker
 * active while a value eases. Coasting, the delayed turn back and the favourites tour are
 * coroutines that sleep on the clock. Each holds a cancellable handle and must check it after
 * waking, before it touches the globe. Large place lists are built on a pool thread and taken over
 * when finished.
 */
#include "globe/ServerGlobe.h"

#include "MacTheme.h"
#include "globe/GlobeScene.h"
#include "resources/L10n.h"
#include "ui/Accessibility.h"
#include "ui/Environment.h"
#include "ui/LoginConfettiOverlay.h"
#include "ui/Tween.h"

#include "platform/Clock.h"
#include "platform/UserDefaults.h"

#include <QFutureWatcher>
#include <QMenu>
#include <QMetaObject>
#include <QPointer>

#include <algorithm>
#include <cmath>
#include <numbers>

#include <QtConcurrent/QtConcurrentRun>

namespace {

constexpr double kDegrees = 180 / std::numbers::pi;

double latitudeOf(const GlobeVector& v)
{
    // Rounding can push z just past 1, where asin would give NaN.
    return std::asin(std::clamp(v.z, -1.0, 1.0)) * kDegrees;
}

double longitudeOf(const GlobeVector& v)
{
    // The result lies between -180 and 180, while the stored longitude may have gone round several
    // times; nearestLongitude brings the two together.
    return std::atan2(v.y, v.x) * kDegrees;
}

std::optional<QString> addressOf(const std::optional<ServerDescriptor>& server)
{
    return server ? std::optional(server->address()) : std::nullopt;
}

std::chrono::milliseconds ms(double seconds)
{
    return std::chrono::milliseconds(qRound64(seconds * 1000));
}

} // namespace

// Chooses a zoom from the distance to the nearest other place, so that close neighbours are pulled
// apart. A radius of 300 and a neighbour at 0.05 radians give 43.4 / 15, about 2.89. With no
// neighbour, or no usable radius, the result is 2.8.
double ServerGlobe::fitZoom(const GlobeVector& stop, const QList<GlobeVector>& among, double radius)
{
    std::optional<double> nearest;
    for (const GlobeVector& other : among) {
        const double angle = std::acos(std::clamp(stop.dot(other), -1.0, 1.0));
        // Skips the stop itself, which is in the list, and places at the same spot; a zero angle
        // would otherwise be the nearest and divide by zero.
        if (angle > 1e-6 && (!nearest || angle < *nearest))
            nearest = angle;
    }
    if (!nearest || !(radius > 0))
        return 2.8;
    return std::clamp(43.4 / (*nearest * radius), 2.8, kMaxZoom);
}

// The longer the way, the further out: 0.5 radians give 3.2, and 2 radians give 0.8, raised to 1.
// For no distance at all it returns the largest zoom, which makes the tour's comparison choose the
// direct move.
double ServerGlobe::travelZoom(double angle, double radius)
{
    if (radius > 0 && angle > 1e-6)
        return std::max(1.0, 1.6 / angle);
    return kMaxZoom;
}

std::pair<double, double> ServerGlobe::startViewpoint(const std::optional<ServerDescriptor>& selected,
                                                      const QList<GlobePlace>& places)
{
    if (selected) {
        // The latitude is reduced as in aim at low zoom, so a place at 50 degrees starts with the
        // view at 40.
        if (const auto place = GlobePlaces::place(selected->address(), places))
            return {0.8 * latitudeOf(place->pin.place), longitudeOf(place->pin.place)};
    }
    return {30, 10};
}

ServerGlobe::ServerGlobe(MacTheme& theme, Inputs inputs, QWidget* parent, platform::Clock* clock)
    : QWidget(parent)
    , m_theme(theme)
    , m_clock(clock ? *clock : platform::Clock::shared())
    , m_inputs(std::move(inputs))
    , m_scene(new GlobeScene(this, &m_clock))
    , m_input(ui::Environment::isSnapshotting(parent) ? nullptr : new GlobeInputView(this))
    , m_ticker(this)
{
    setObjectName(QStringLiteral("main.globe"));
    // A picture to a screen reader: every place is reached through the server list.
    ui::hideFromAccessibility(this);
    setAttribute(Qt::WA_NoSystemBackground);
    // Built here on the calling thread whatever the number of rows, because the starting viewpoint
    // needs the places at once.
    m_places = GlobePlaces::places(m_inputs.rows, m_inputs.dedicated);
    m_homeAddress = addressOf(m_inputs.selected);
    const auto [latitude, longitude] = startViewpoint(m_inputs.selected, m_places);
    m_latitude.set(latitude);
    m_longitude.set(longitude);

    connect(&m_ticker, &design::Ticker::tick, this, &ServerGlobe::updateScene);
    // Under reduce motion or low power no frames come: what is shown jumps to the state.
    connect(&m_ticker, &design::Ticker::tickingChanged, this, &ServerGlobe::updateScene);
    // Reported a turn of the event loop later, as the window's own notices are.
    connect(&m_ticker, &design::Ticker::hiddenChanged, this, [this](bool hidden) {
        QMetaObject::invokeMethod(this, [this, hidden] { windowVisibilityChanged(!hidden); }, Qt::QueuedConnection);
    });
    theme.follow(this, [this](design::OrvelColorScheme) { updateScene(); });
    updateInput();
    updateScene();
    // Comes last: the coroutine starts running inside this call and reads the inputs, up to its
    // first sleep.
    startTourIfNeeded();
}

ServerGlobe::~ServerGlobe()
{
    // A sleeping coroutine can wake after the globe is gone. The cancelled handle is what then
    // stops it from using the globe's members.
    cancelTasks();
}

double ServerGlobe::now() const
{
    return double(m_clock.monotonicMs()) / 1000;
}

// Both comparisons must be made before the inputs are moved over the old ones. Places are rebuilt
// before the selection is handled, since selectionChanged looks the new address up in them; when
// the build goes to the pool, its finished handler makes the turn instead.
void ServerGlobe::setInputs(Inputs inputs)
{
    const bool placesChanged = inputs.rows != m_inputs.rows || inputs.dedicated != m_inputs.dedicated;
    const std::optional<QString> address = addressOf(inputs.selected);
    const bool selectionMoved = address != addressOf(m_inputs.selected);
    m_inputs = std::move(inputs);
    if (placesChanged)
        rebuildPlaces();
    if (selectionMoved)
        selectionChanged(address);
    updateInput();
    updateScene();
}

std::optional<GlobePlace> ServerGlobe::selectedPlace() const
{
    if (!m_homeAddress)
        return std::nullopt;
    return GlobePlaces::place(*m_homeAddress, m_places);
}

GlobeProjection ServerGlobe::projection() const
{
    return {latitude(), longitude(), m_inputs.radius * zoom(), m_inputs.centre};
}

// Degrees of turn per point of movement at the middle of the globe. A drawn radius of 300 gives
// about 0.19 degrees. The floor of 1 avoids a division by zero before a radius is known.
double ServerGlobe::panScale() const
{
    return 180 / (std::numbers::pi * std::max(1.0, zoom() * m_inputs.radius));
}

// Picks the equivalent of x within half a turn of the current longitude, so an animation takes the
// short way. From 350, a target of -20 becomes 340 and the globe turns by 10 degrees, not 370.
double ServerGlobe::nearestLongitude(double x) const
{
    const double current = longitude();
    while (x - current > 180)
        x -= 360;
    while (x - current < -180)
        x += 360;
    return x;
}

QPointF ServerGlobe::toGlobe(QPointF overlayPoint) const
{
    return overlayPoint + m_inputs.area.topLeft();
}

std::optional<ServerGlobe::Transition> ServerGlobe::whileVisible(double seconds, const QEasingCurve& curve) const
{
    // Without a transition setViewpoint writes the value directly, so a hidden window jumps to the
    // end state.
    if (!m_windowVisible)
        return std::nullopt;
    return Transition {seconds, curve};
}

void ServerGlobe::pan(double dx, double dy, bool dragging)
{
    stopMotion();
    // The surface follows the pointer: right lowers the longitude, down raises the latitude.
    const double k = panScale();
    setViewpoint(std::clamp(latitude() + k * dy, -kMaxLatitude, kMaxLatitude), longitude() - k * dx, std::nullopt, std::nullopt);
    // The surface has moved under a resting pointer, so the place below it may be another one.
    // m_pointer is in the overlay's coordinates, as hover expects.
    if (m_pointer)
        hover(m_pointer);
    // A mouse drag ends with a fling, which decides; a touchpad scroll has no end of its own.
    if (!dragging)
        scheduleTurnBack();
}

void ServerGlobe::fling(double vx, double vy)
{
    stopMotion();
    // The negated comparison also sends a speed that is not a number this way.
    if (!m_windowVisible || !(std::hypot(vx, vy) > kFlingThreshold)) {
        scheduleTurnBack();
        return;
    }
    // The limit is in degrees per second and shrinks with the zoom: at zoom 4 it is 100. The signs
    // below match pan, so the motion goes on in the direction of the drag.
    const double cap = 400 / zoom();
    const double k = panScale();
    const platform::TaskHandle task;
    // The member and the coroutine hold copies of one handle, so a cancel through the member is
    // seen by the loop. Storing it first matters, as the coroutine starts running within the call.
    m_coasting = task;
    coast(task, std::clamp(vy * k, -cap, cap), std::clamp(-vx * k, -cap, cap));
}

// Moves the view in steps of about 16 ms until the speed drops to 3 / zoom degrees per second,
// then arranges the turn back. If it is cancelled or the window is hidden it ends without
// arranging one.
QCoro::Task<> ServerGlobe::coast(platform::TaskHandle task, double latitudeSpeed, double longitudeSpeed)
{
    double last = now();
    const auto moving = [&] { return std::hypot(latitudeSpeed, longitudeSpeed) > 3 / zoom(); };
    if (!moving()) {
        scheduleTurnBack();
        co_return;
    }
    while (true) {
        auto nap = task.sleep(m_clock, std::chrono::milliseconds(16));
        co_await nap;
        // Cancelled also when the globe went: nothing of it may be touched then.
        if (task.isCancelled() || !m_windowVisible)
            co_return;
        const double t = now();
        // A late step advances at most 0.05 s of motion.
        const double dt = std::min(0.05, t - last);
        last = t;
        setViewpoint(std::clamp(latitude() + latitudeSpeed * dt, -kMaxLatitude, kMaxLatitude),
                     longitude() + longitudeSpeed * dt, std::nullopt, std::nullopt);
        // The speed falls to about 37 % in each 0.35 s, whatever the length of the steps. At zoom
        // 1, a start at 100 degrees per second comes to rest after about 1.2 s.
        const double decay = std::exp(-dt / 0.35);
        latitudeSpeed *= decay;
        longitudeSpeed *= decay;
        if (!moving()) {
            scheduleTurnBack();
            co_return;
        }
    }
}

// Multiplies the zoom within its limits and, given an anchor on the globe, moves the centre as
// well. The anchor is in the globe's coordinates, not the overlay's. An anchor off the sphere has
// no surface point, and then only the zoom changes.
void ServerGlobe::zoom(double factor, std::optional<QPointF> anchor, bool animated)
{
    stopMotion();
    const double current = zoom();
    const double next = std::clamp(factor * current, kMinZoom, kMaxZoom);
    if (std::abs(next - current) > 1e-6) {
        std::optional<double> lat;
        std::optional<double> lon;
        // The surface point under the anchor stays near it: the centre slides along the great
        // circle towards it when zooming in, away from it when zooming out.
        if (const std::optional<GlobeVector> a = anchor ? projection().unproject(*anchor) : std::nullopt) {
            const GlobeVector centre = GlobeVector::fromCoordinate(latitude(), longitude());
            // Going from zoom 2 to 4 the fraction is 0.5, half the way to the anchor. Going from 4
            // to 2 it is -1, as far again on the other side.
            const GlobeVector v = centre.slerp(*a, 1 - current / next);
            lat = std::clamp(latitudeOf(v), -kMaxLatitude, kMaxLatitude);
            lon = nearestLongitude(longitudeOf(v));
        }
        setViewpoint(lat, lon, next, animated ? whileVisible(ui::kDefaultDurationMs / 1000.0, ui::Curve::easeInOut()) : std::nullopt);
    }
    // Also needed when the zoom was already at its limit, because stopMotion has cancelled the
    // pending turn back.
    scheduleTurnBack();
}

// Called first by each user movement, so that no earlier motion writes over it. The tour is
// cancelled only once it is under way: input during its opening wait does not call it off. A
// cancelled tour tidies up after its current sleep.
void ServerGlobe::stopMotion()
{
    if (m_coasting)
        m_coasting->cancel();
    if (m_turnBack)
        m_turnBack->cancel();
    if (m_touring && m_tour)
        m_tour->cancel();
}

void ServerGlobe::scheduleTurnBack()
{
    // Each call restarts the wait. Without the cancel, an earlier timer would turn the globe while
    // the user is still moving it.
    if (m_turnBack)
        m_turnBack->cancel();
    const platform::TaskHandle task;
    m_turnBack = task;
    turnBackLater(task);
}

QCoro::Task<> ServerGlobe::turnBackLater(platform::TaskHandle task)
{
    auto nap = task.sleep(m_clock, ms(kTurnBackSeconds));
    co_await nap;
    if (task.isCancelled())
        co_return;
    // The place is looked up after the wait, so places rebuilt in the meantime are taken into
    // account.
    turn(selectedPlace(), true);
}

void ServerGlobe::turn(const std::optional<GlobePlace>& place, bool animated)
{
    // A coast still running would overwrite the longitude and latitude on its next step.
    if (m_coasting)
        m_coasting->cancel();
    if (!place)
        return;
    if (animated && m_windowVisible)
        aim(place->pin.place, Transition {kTurnSeconds, ui::Curve::easeInOut()});
    else
        aim(place->pin.place);
}

// Centres on a place without changing the zoom. Up to zoom 1.05 the latitude is taken at 0.8,
// which keeps the whole globe less tilted: 50 degrees become 40.
void ServerGlobe::aim(const GlobeVector& v, const std::optional<Transition>& transition)
{
    double lat = latitudeOf(v);
    if (!(1.05 < zoom()))
        lat *= 0.8;
    setViewpoint(std::clamp(lat, -kMaxLatitude, kMaxLatitude), nearestLongitude(longitudeOf(v)), std::nullopt, transition);
}

void ServerGlobe::windowVisibilityChanged(bool visible)
{
    m_windowVisible = visible;
    // Hiding ends the coast and the pending turn back, and showing the window again does not bring
    // them back. The tour is left running.
    if (!visible) {
        if (m_coasting)
            m_coasting->cancel();
        if (m_turnBack)
            m_turnBack->cancel();
    }
    updateScene();
}

// Unlike stopMotion, this also cancels a tour that is still waiting to begin.
void ServerGlobe::cancelTasks()
{
    for (const auto& task : {m_coasting, m_turnBack, m_tour}) {
        if (task)
            task->cancel();
    }
}

// Finds the nearest place whose own reach covers the point, given in the globe's coordinates. Uses
// the same flagMarks call to learn which badges are drawn and where. On equal distances the
// earlier place in the list wins.
std::optional<GlobePlace> ServerGlobe::hitTest(QPointF point) const
{
    const GlobeProjection camera = projection();
    const GlobeProjection::Frame frame = camera.frame();
    const std::optional<GlobePlace> home = selectedPlace();
    const std::optional<QString> homeId = home ? std::optional(home->id()) : std::nullopt;
    QHash<QString, QPointF> marked;
    for (const GlobeScene::FlagMark& mark : GlobeScene::flagMarks(m_places, homeId, camera, zoom()))
        marked.insert(mark.place.id(), mark.point);

    const GlobePlace* best = nullptr;
    double bestDistance = 0;
    for (const GlobePlace& place : m_places) {
        const GlobeProjection::Point p = frame.project(place.pin.place);
        // Leaves out places on the far side and those right at the rim.
        if (!(p.depth > 0.05))
            continue;
        const auto mark = marked.constFind(place.id());
        // A badge moved aside is hit where it is drawn, not at its pin.
        const QPointF at = mark != marked.cend() ? *mark : QPointF(p.x, p.y);
        const double reach = place.id() == homeId ? kSelectedReach : mark != marked.cend() ? kMarkReach : kPinReach;
        const double d = std::hypot(point.x() - at.x(), point.y() - at.y());
        if (d <= reach && (!best || d < bestDistance)) {
            best = &place;
            bestDistance = d;
        }
    }
    return best ? std::optional(*best) : std::nullopt;
}

// Tells whether at least two pins lie within 33 points, measured at the pins themselves. From
// kResetZoomBelow on it is false, so a click on empty surface there does not zoom further.
bool ServerGlobe::crowded(QPointF point) const
{
    if (zoom() >= kResetZoomBelow)
        return false;
    const GlobeProjection::Frame frame = projection().frame();
    int near = 0;
    for (const GlobePlace& place : m_places) {
        const GlobeProjection::Point p = frame.project(place.pin.place);
        if (p.depth > 0.05 && std::hypot(point.x() - p.x, point.y() - p.y) < 33)
            ++near;
    }
    return near >= 2;
}

bool ServerGlobe::claimsPoint(QPointF point) const
{
    const QPointF c = m_inputs.centre;
    // The disc with a 4 point border is tested first, as it is cheap. The search through the
    // places is left for points outside it, where a badge can stick out past the rim.
    if (std::hypot(point.x() - c.x(), point.y() - c.y()) <= m_inputs.radius * zoom() + 4)
        return true;
    return hitTest(point).has_value();
}

void ServerGlobe::hover(std::optional<QPointF> point)
{
    // Kept as it came, so pan can pass it in again after the surface has moved.
    m_pointer = point;
    std::optional<QPointF> p;
    std::optional<QString> hit;
    if (point) {
        p = toGlobe(*point);
        if (const std::optional<GlobePlace> place = hitTest(*p))
            hit = place->id();
    }
    const auto show = [this](Qt::CursorShape shape) {
        if (m_input)
            m_input->setCursor(shape);
    };
    // Moving about within one badge changes nothing in the scene, so no update is made.
    if (hit && hit == m_hovered) {
        show(Qt::PointingHandCursor);
        return;
    }
    // False only when nothing was hovered before and nothing is now; crossing bare surface then
    // costs no scene update.
    if (hit || m_hovered) {
        m_hovered = hit;
        updateScene();
    }
    if (hit) {
        show(Qt::PointingHandCursor);
        return;
    }
    if (!p)
        return; // the overlay shows the arrow once the pointer has left
    show(claimsPoint(*p) ? Qt::OpenHandCursor : Qt::ArrowCursor);
}

void ServerGlobe::enabledChanged(bool enabled)
{
    if (enabled)
        return;
    // While the globe is disabled its handlers drop what they receive, including the pointer
    // leaving, so the hover has to be cleared here.
    m_pointer.reset();
    m_hovered.reset();
    if (m_input)
        m_input->setCursor(Qt::ArrowCursor);
    updateScene();
}

void ServerGlobe::click(QPointF point, int count)
{
    const QPointF p = toGlobe(point);
    // A single click selects a place or zooms into a crowd. From the second click on, the zoom
    // decides: closer below kResetZoomBelow, otherwise back to the whole globe.
    if (count < 2) {
        if (const std::optional<GlobePlace> place = hitTest(p)) {
            if (m_inputs.onSelect)
                m_inputs.onSelect(place->row);
        } else if (crowded(p)) {
            // Places too close to pick apart: closer first.
            zoom(kClickZoom, p, true);
        }
        return;
    }
    if (zoom() < kResetZoomBelow)
        zoom(kClickZoom, p, true);
    else
        resetView(0.6);
}

void ServerGlobe::resetView(double seconds)
{
    stopMotion();
    setViewpoint(std::nullopt, std::nullopt, 1.0, whileVisible(seconds, ui::Curve::easeInOut()));
    // Turns after the zoom has been set, since aim chooses the latitude by the zoom.
    turn(selectedPlace(), true);
}

QMenu* ServerGlobe::menu(QPointF point)
{
    const std::optional<GlobePlace> place = hitTest(toGlobe(point));
    if (!place)
        return nullptr;
    // The globe is the parent, so the menu is deleted with it at the latest.
    auto* menu = new QMenu(this);
    // The catalogue's title as it is: an ampersand is no mnemonic.
    QString title = place->row.server.country();
    menu->addAction(title.replace(QLatin1Char('&'), QLatin1String("&&")))->setEnabled(false);
    menu->addSeparator();
    if (place->pin.isDedicated)
        return menu;
    // Copied for the handler below: the list of places can be replaced while the menu is open.
    const ServerRow row = place->row;
    QAction* favourite = menu->addAction(L10n(row.isFavourite ? QStringLiteral("unfavouriteHelp") : QStringLiteral("favouriteHelp")));
    connect(favourite, &QAction::triggered, this, [this, row] {
        if (m_inputs.onToggleFavourite)
            m_inputs.onToggleFavourite(row);
    });
    return menu;
}

// Returns true when the key was used. Choosing with no place hovered returns false, so the key can
// be handled elsewhere. Arrow steps shrink with the zoom, from 12 degrees at zoom 1 to 4 at zoom
// 3; the latitude stops at its limit, while the longitude runs on freely.
bool ServerGlobe::handleKey(GlobeKey key)
{
    const double step = 12 / zoom();
    const auto arrow = [&](std::optional<double> lat, std::optional<double> lon) {
        stopMotion();
        setViewpoint(lat, lon, std::nullopt, whileVisible(0.2, ui::Curve::easeOut()));
        scheduleTurnBack();
        return true;
    };
    switch (key) {
    case GlobeKey::left: return arrow(std::nullopt, longitude() - step);
    case GlobeKey::right: return arrow(std::nullopt, longitude() + step);
    case GlobeKey::up: return arrow(std::min(latitude() + step, kMaxLatitude), std::nullopt);
    case GlobeKey::down: return arrow(std::max(latitude() - step, -kMaxLatitude), std::nullopt);
    case GlobeKey::zoomIn: zoom(kKeyZoom, std::nullopt, true); return true;
    case GlobeKey::zoomOut: zoom(1 / kKeyZoom, std::nullopt, true); return true;
    case GlobeKey::home: resetView(0.5); return true;
    case GlobeKey::choose: break;
    }
    if (!m_hovered)
        return false;
    for (const GlobePlace& place : std::as_const(m_places)) {
        if (place.id() == *m_hovered) {
            if (m_inputs.onSelect)
                m_inputs.onSelect(place.row);
            return true;
        }
    }
    return false;
}

void ServerGlobe::startTourIfNeeded()
{
    // One tour at most for a globe, however it ended.
    if (m_tour)
        return;
    const platform::TaskHandle task;
    m_tour = task;
    runFavouritesTour(task);
}

void ServerGlobe::aimTour(const GlobeVector& v, double longitude, double zoom, const std::optional<Transition>& transition)
{
    // The full latitude is used here, without the reduction that aim makes, so each stop ends in
    // the middle unless it lies beyond the limit.
    setViewpoint(std::clamp(latitudeOf(v), -kMaxLatitude, kMaxLatitude), longitude, zoom, transition);
}

// Ends the tour both after its last step and after a cancel, from whatever stage it had reached.
// The liked marks are cleared before the fade goes back to 1, and the scene is updated after both,
// so they do not flash up again.
void ServerGlobe::finishTour()
{
    m_touring = false;
    showHomeFlag(0.6, ui::Curve::easeInOut());
    m_liked.clear();
    m_tourFade.set(1);
    updateScene();
}

void ServerGlobe::showHomeFlag(double seconds, const QEasingCurve& curve)
{
    // Only the first call after hiding has an effect. finishTour can therefore call this even if
    // the tour has already brought the flag back.
    if (!std::exchange(m_hidesHomeFlag, false))
        return;
    m_homeFlag.animate(1, now(), seconds, curve);
}

// Waits for the window and the confetti, then visits the favourites with the selected place last,
// and ends on the whole globe. Before m_touring is set a cancel simply returns; afterwards it has
// to go through finishTour to restore the flag and the marks.
QCoro::Task<> ServerGlobe::runFavouritesTour(platform::TaskHandle task)
{
    platform::UserDefaults& defaults = platform::UserDefaults::standard();
    if (!defaults.boolean(tourPendingKey).value_or(false))
        co_return;
    // A globe that goes cancels the task and is gone by the time a sleep ends: `self` tells that
    // apart from a cancel by the user's input, which finishes the tour.
    const QPointer<ServerGlobe> self(this);
    const auto gone = [&] { return !self || task.isCancelled(); };
    const auto sleep = [&](double seconds) { return task.sleep(m_clock, ms(seconds)); };

    // The window's opening, then the sign-in confetti.
    bool waited = false;
    // Looks every 0.2 s, 75 times at most, so it gives up after about 15 s. The longer pause
    // further down is made only if there was something to wait for.
    for (int i = 0; i < 75 && !m_inputs.startReady; ++i) {
        auto nap = sleep(0.2);
        co_await nap;
        if (gone())
            co_return;
        waited = true;
    }
    if (waited) {
        auto nap = sleep(1.3);
        co_await nap;
        if (gone())
            co_return;
    }
    {
        auto nap = sleep(1.2);
        co_await nap;
        if (gone())
            co_return;
    }
    for (int i = 0; i < 75; ++i) {
        const std::optional<QDateTime> until = ui::LoginConfettiOverlay::runningUntil;
        if (!until || *until <= m_clock.now())
            break;
        auto nap = sleep(0.2);
        co_await nap;
        if (gone())
            co_return;
    }
    // Looked up only now, because the selection and the places may have changed during the waits.
    const std::optional<GlobePlace> home = selectedPlace();
    if (task.isCancelled() || !m_inputs.startReady || !home)
        co_return;
    QList<GlobePlace> stops;
    for (const GlobePlace& place : std::as_const(m_places)) {
        if (place.pin.isFavorite && place.id() != home->id())
            stops.append(place);
    }
    // With no favourite at all there is nothing to show. The pending setting stays as it is on
    // this and the earlier exits, so a later globe can still run the tour.
    if (stops.isEmpty() && !home->pin.isFavorite)
        co_return;
    stops.append(*home);
    QList<GlobeVector> vectors;
    for (const GlobePlace& stop : std::as_const(stops))
        vectors.append(stop.pin.place);
    const double radius = m_inputs.radius;

    // Cleared as the tour begins and not at its end, so a tour that is cut short is not repeated.
    defaults.set(tourPendingKey, false);
    m_touring = true;
    m_hidesHomeFlag = true;
    m_homeFlag.animate(0, now(), 0.4, ui::Curve::easeInOut());
    updateScene();
    // Tells whether to stop. If the globe is gone nothing of it is touched; if only the task was
    // cancelled the tour is tidied up first.
    const auto cut = [&] {
        if (!self)
            return true;
        if (!task.isCancelled())
            return false;
        finishTour();
        return true;
    };

    for (const GlobePlace& stop : std::as_const(stops)) {
        const GlobeVector v = stop.pin.place;
        const double fit = fitZoom(v, vectors, radius);
        const GlobeVector centre = GlobeVector::fromCoordinate(latitude(), longitude());
        const double travel = travelZoom(std::acos(std::clamp(centre.dot(v), -1.0, 1.0)), radius);
        const double targetLongitude = nearestLongitude(longitudeOf(v));
        // Goes out first only if that is clearly wider than both ends. For 1 radian the travel
        // zoom is 1.6: from zoom 4 to a fit of 4 the limit is 3.6, so it goes out. From zoom 1 the
        // limit is at most 0.9, which is below any travel zoom, so the move is direct.
        if (travel < 0.9 * std::min(fit, zoom())) {
            // Out on the way, then in at the stop.
            aimTour(v, targetLongitude, travel, whileVisible(1.1, ui::Curve::easeInOut()));
            auto out = sleep(1.1);
            co_await out;
            if (cut())
                co_return;
            setViewpoint(std::nullopt, std::nullopt, fit, Transition {0.9, ui::Curve::easeInOut()});
            auto in = sleep(0.95);
            co_await in;
        } else {
            aimTour(v, targetLongitude, fit, whileVisible(1.3, ui::Curve::easeInOut()));
            // Slightly longer than the 1.3 s move, so the globe has come to rest before the
            // greeting starts.
            auto move = sleep(1.35);
            co_await move;
        }
        if (cut())
            co_return;
        // The selected place's flag was hidden at the start and returns on arrival here, the last
        // stop.
        if (stop.id() == home->id()) {
            showHomeFlag(0.3, ui::Curve::easeOut());
            updateScene();
        }
        if (stop.id() != home->id() || home->pin.isFavorite) {
            m_liked.append(stop.id());
            // Restarts from 0, as the one value serves each stop in turn.
            m_greeting.set(0);
            m_greeting.animate(1, now(), 0.3, ui::Curve::easeOut());
            updateScene();
            auto greet = sleep(1.0);
            co_await greet;
            if (cut())
                co_return;
        }
    }

    setViewpoint(std::nullopt, std::nullopt, 1.7, Transition {1.2, ui::Curve::easeInOut()});
    {
        auto nap = sleep(2);
        co_await nap;
        if (cut())
            co_return;
    }
    setViewpoint(std::nullopt, std::nullopt, 1.0, Transition {1.0, ui::Curve::easeInOut()});
    // The zoom is now set to 1, so aim uses its reduced latitude and the tour ends in the usual
    // resting view.
    turn(selectedPlace(), true);
    {
        auto nap = sleep(1.25);
        co_await nap;
        if (cut())
            co_return;
    }
    m_tourFade.animate(0, now(), 0.6, ui::Curve::easeInOut());
    updateScene();
    {
        auto nap = sleep(0.65);
        co_await nap;
        // A cancel needs no test of its own here, since finishTour is the next step either way.
        if (!self)
            co_return;
    }
    finishTour();
}

// From this many rows the places are built on a pool thread: tens of thousands of rows would hold
// the GUI thread for frames; fewer take less than the hop.
constexpr qsizetype kPlacesAsideFrom = 2000;

void ServerGlobe::rebuildPlaces()
{
    // Marks this build as the newest. Builds on the pool can overlap, and one that finishes with
    // an older number is dropped; a small list built directly raises the number too, so it also
    // replaces a build still running.
    const quint64 generation = ++m_placesGeneration;
    if (m_inputs.rows.size() < kPlacesAsideFrom) {
        placesBuilt(GlobePlaces::places(m_inputs.rows, m_inputs.dedicated));
        return;
    }
    auto* watcher = new QFutureWatcher<QList<GlobePlace>>(this);
    // Connected before the future is set, so a quick finish is not missed. The watcher is a child
    // of the globe, and its handler does not run once the globe is gone.
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, generation] {
        watcher->deleteLater();
        if (generation != m_placesGeneration)
            return;
        // The selection's place may only now be known: the globe turns to it.
        const bool homeWasPlaced = selectedPlace().has_value();
        placesBuilt(watcher->result());
        if (!homeWasPlaced && !m_touring && selectedPlace())
            turn(selectedPlace(), true);
        updateInput();
        updateScene();
    });
    // The rows are captured by value, so the pool thread does not read m_inputs while it may be
    // replaced.
    watcher->setFuture(QtConcurrent::run([rows = m_inputs.rows, dedicated = m_inputs.dedicated] {
        return GlobePlaces::places(rows, dedicated);
    }));
}

void ServerGlobe::placesBuilt(QList<GlobePlace> places)
{
    m_places = std::move(places);
    // A hovered place that is no longer in the list would otherwise stay highlighted by its id and
    // keep taking the choose key without finding it.
    if (m_hovered && std::none_of(m_places.cbegin(), m_places.cend(), [&](const GlobePlace& p) { return p.id() == *m_hovered; }))
        m_hovered.reset();
}

void ServerGlobe::selectionChanged(const std::optional<QString>& address)
{
    m_homeAddress = address;
    // The turn back was set for the previous selection; the turn below takes its place.
    if (m_turnBack)
        m_turnBack->cancel();
    // The tour shows its own stops; it turns home at its end.
    if (m_touring)
        return;
    turn(address ? GlobePlaces::place(*address, m_places) : std::nullopt, true);
}

void ServerGlobe::setViewpoint(std::optional<double> latitude, std::optional<double> longitude, std::optional<double> zoom,
                               const std::optional<Transition>& transition)
{
    // One time for all three values, so they start and end together. A missing value leaves that
    // one as it is, including an animation it is already in.
    const double t = now();
    const auto write = [&](ui::AnimatedValue& value, std::optional<double> to) {
        if (!to)
            return;
        if (transition)
            value.animate(*to, t, transition->seconds, transition->curve);
        else
            value.set(*to);
    };
    write(m_latitude, latitude);
    write(m_longitude, longitude);
    write(m_zoom, zoom);
    updateScene();
}

void ServerGlobe::updateScene()
{
    const double t = now();
    // Frames are wanted while an animation runs; when none can come the state shows as it is.
    const bool eases = m_latitude.settle(t) | m_longitude.settle(t) | m_zoom.settle(t) | m_tourFade.settle(t)
        | m_homeFlag.settle(t) | m_greeting.settle(t);
    m_ticker.setActive(eases);
    // Eased values are shown only when frames really come. Otherwise the scene would stay on a
    // half-way value that nothing moves on.
    const bool shows = eases && m_ticker.isTicking();

    GlobeScene::Inputs in;
    in.latitude = shows ? m_latitude.shown(t) : latitude();
    in.longitude = shows ? m_longitude.shown(t) : longitude();
    in.zoom = shows ? m_zoom.shown(t) : zoom();
    in.area = m_inputs.area;
    in.centre = m_inputs.centre;
    in.radius = m_inputs.radius;
    in.shield = m_inputs.shield;
    in.places = m_places;
    if (const auto home = selectedPlace())
        in.selected = home->id();
    in.hovered = m_hovered;
    in.state = m_inputs.state;
    in.isDark = m_theme.isDark();
    in.moves = m_windowVisible && m_inputs.takesKeys;
    in.touring = m_touring;
    in.liked = m_liked;
    in.homeFlag = shows ? m_homeFlag.shown(t) : m_homeFlag.value();
    in.greeting = shows ? m_greeting.shown(t) : m_greeting.value();
    in.tourFade = shows ? m_tourFade.shown(t) : tourFade();
    m_scene->setInputs(in);
}

void ServerGlobe::updateInput()
{
    if (!m_input)
        return;
    m_input->setGeometry(m_inputs.area.toAlignedRect());
    // Every handler does nothing while the globe is disabled (a page covers it).
    const auto on = [this] { return isEnabled(); };
    GlobeInput input;
    input.takesKeys = m_inputs.takesKeys;
    // The view's points are in overlay coordinates. Hover, click and menu convert them themselves,
    // so only the zoom and claims handlers do it here.
    input.onPan = [this, on](double dx, double dy, bool dragging) {
        if (on())
            pan(dx, dy, dragging);
    };
    input.onFling = [this, on](double vx, double vy) {
        if (on())
            fling(vx, vy);
    };
    input.onZoom = [this, on](double factor, std::optional<QPointF> anchor) {
        if (on())
            zoom(factor, anchor ? std::optional(toGlobe(*anchor)) : std::nullopt, false);
    };
    input.onHover = [this, on](std::optional<QPointF> point) {
        if (on())
            hover(point);
    };
    input.onClick = [this, on](QPointF point, int count) {
        if (on())
            click(point, count);
    };
    input.onMenu = [this, on](QPointF point) { return on() ? menu(point) : nullptr; };
    input.onKey = [this, on](GlobeKey key) { return on() && handleKey(key); };
    input.claims = [this, on](QPointF point) { return on() && claimsPoint(toGlobe(point)); };
    m_input->setInput(std::move(input));
}

void ServerGlobe::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::EnabledChange)
        enabledChanged(isEnabled());
}

void ServerGlobe::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // Only the scene fills the whole widget; the input view takes its place from the area in the
    // inputs, through updateInput.
    m_scene->setGeometry(rect());
}
