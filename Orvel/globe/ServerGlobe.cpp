#include "globe/ServerGlobe.h"

#include "MacTheme.h"
#include "globe/GlobeScene.h"
#include "ui/Tween.h"

#include "platform/Clock.h"

#include <QMetaObject>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

constexpr double kDegrees = 180 / std::numbers::pi;

double latitudeOf(const GlobeVector& v)
{
    return std::asin(std::clamp(v.z, -1.0, 1.0)) * kDegrees;
}

double longitudeOf(const GlobeVector& v)
{
    return std::atan2(v.y, v.x) * kDegrees;
}

std::optional<QString> addressOf(const std::optional<ServerDescriptor>& server)
{
    return server ? std::optional(server->address()) : std::nullopt;
}

} // namespace

std::pair<double, double> ServerGlobe::startViewpoint(const std::optional<ServerDescriptor>& selected,
                                                      const QList<GlobePlace>& places)
{
    if (selected) {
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
    , m_ticker(this)
{
    setObjectName(QStringLiteral("main.globe"));
    setAttribute(Qt::WA_NoSystemBackground);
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
    updateScene();
}

ServerGlobe::~ServerGlobe()
{
    cancelTasks();
}

double ServerGlobe::now() const
{
    return double(m_clock.monotonicMs()) / 1000;
}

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

double ServerGlobe::panScale() const
{
    return 180 / (std::numbers::pi * std::max(1.0, zoom() * m_inputs.radius));
}

double ServerGlobe::nearestLongitude(double x) const
{
    const double current = longitude();
    while (x - current > 180)
        x -= 360;
    while (x - current < -180)
        x += 360;
    return x;
}

void ServerGlobe::turn(const std::optional<GlobePlace>& place, bool animated)
{
    if (m_coasting)
        m_coasting->cancel();
    if (!place)
        return;
    if (animated && m_windowVisible)
        aim(place->pin.place, Transition {kTurnSeconds, ui::Curve::easeInOut()});
    else
        aim(place->pin.place);
}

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
    if (!visible) {
        if (m_coasting)
            m_coasting->cancel();
        if (m_turnBack)
            m_turnBack->cancel();
    }
    updateScene();
}

void ServerGlobe::cancelTasks()
{
    for (const auto& task : {m_coasting, m_turnBack, m_tour}) {
        if (task)
            task->cancel();
    }
}

void ServerGlobe::rebuildPlaces()
{
    m_places = GlobePlaces::places(m_inputs.rows, m_inputs.dedicated);
    if (m_hovered && std::none_of(m_places.cbegin(), m_places.cend(), [&](const GlobePlace& p) { return p.id() == *m_hovered; }))
        m_hovered.reset();
}

void ServerGlobe::selectionChanged(const std::optional<QString>& address)
{
    m_homeAddress = address;
    if (m_turnBack)
        m_turnBack->cancel();
    turn(address ? GlobePlaces::place(*address, m_places) : std::nullopt, true);
}

void ServerGlobe::setViewpoint(std::optional<double> latitude, std::optional<double> longitude, std::optional<double> zoom,
                               const std::optional<Transition>& transition)
{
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
    const bool eases = m_latitude.settle(t) | m_longitude.settle(t) | m_zoom.settle(t);
    m_ticker.setActive(eases);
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
    m_scene->setInputs(in);
}

void ServerGlobe::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    m_scene->setGeometry(rect());
}
