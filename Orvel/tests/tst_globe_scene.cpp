// The globe scene: land, coasts and pins where the geography puts them, badges laid out, faded and
// grown as they should be, the hover label, both schemes, the mask below the globe's area, and
// frames only while visible and moving. Renders of the globe at three turns and two zooms, light
// and dark, with the cord connecting and connected, go to build/Orvel/renders/globe-*.png.
#include "support/ScreenRender.h"

#include "world/GlobeGeography.h"
#include "globe/GlobeScene.h"
#include "globe/PlaceFlag.h"
#include "globe/PlaceLabel.h"
#include "platform/Clock.h"
#include "platform/LowPowerMode.h"
#include "ui/Environment.h"

#include <DesktopSettings.h>

#include <QPainter>
#include <QPaintEvent>
#include <QtTest>

#include <algorithm>
#include <cmath>
#include <ranges>

namespace {

const QString flagBase = QStringLiteral("https://cdn.example.com/flags/");

GlobePlace placeAt(const QString& address, double latitude, double longitude, bool favourite = false,
                   bool dedicated = false, const QString& title = QStringLiteral("France - Paris"),
                   const QString& flag = QStringLiteral("France"))
{
    const ServerDescriptor server(title, address, flagBase + flag + ".png", address, false);
    return {ServerPin {server, GlobeVector::fromCoordinate(latitude, longitude), favourite, dedicated},
            ServerRow {server, favourite}, {address}};
}

GlobeScene::Inputs sceneAt(double latitude, double longitude, double zoom = 1, bool dark = true)
{
    GlobeScene::Inputs in;
    in.latitude = latitude;
    in.longitude = longitude;
    in.zoom = zoom;
    in.area = QRectF(0, 0, 400, 520);
    in.centre = QPointF(200, 260);
    in.radius = 150;
    in.shield = QRectF(160, 560, 80, 80);
    in.isDark = dark;
    return in;
}

QImage render(const GlobeScene::Inputs& in, double t = 0, qreal dpr = 1, GlobeScene::Motion* motion = nullptr)
{
    QImage image(QSize(400, 700) * dpr, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(dpr);
    image.fill(Qt::black);
    GlobeScene::Motion fresh;
    QPainter painter(&image);
    GlobeScene::draw(painter, in, QSizeF(400, 700), t, motion ? *motion : fresh);
    return image;
}

QColor at(const QImage& image, QPointF p)
{
    const qreal dpr = image.devicePixelRatio();
    return image.pixelColor(int(p.x() * dpr), int(p.y() * dpr));
}

// Pixels of a square around a point brighter than the dark sphere can be: the land dots.
int brightPixels(const QImage& image, QPointF centre, int half)
{
    int count = 0;
    for (int y = int(centre.y()) - half; y <= int(centre.y()) + half; ++y) {
        for (int x = int(centre.x()) - half; x <= int(centre.x()) + half; ++x) {
            if (image.pixelColor(x, y).lightness() > 110)
                ++count;
        }
    }
    return count;
}

double nearestDot(const QList<GlobeVector>& dots, double latitude, double longitude)
{
    const GlobeVector v = GlobeVector::fromCoordinate(latitude, longitude);
    double best = -1;
    for (const GlobeVector& dot : dots)
        best = std::max(best, dot.dot(v));
    return std::acos(std::min(1.0, best)) * 180 / M_PI;
}

// The badge's white ring: the lightest pixel above the centre between radius 9 and 12.
int ringLightness(const QImage& image, QPointF centre)
{
    int best = 0;
    for (double r = 9; r <= 12; r += 0.5)
        best = std::max(best, image.pixelColor(int(centre.x()), int(centre.y() - r)).lightness());
    return best;
}

// A scene filling a shown window of the main screen's size, on a fake clock.
struct ShownScene {
    platform::FakeClock clock;
    QWidget window;
    GlobeScene* scene = new GlobeScene(&window, &clock);

    ShownScene()
    {
        window.resize(400, 700);
        scene->resize(400, 700);
        window.show();
    }

    // The scene with a cord to a place straight above the globe's middle, in that state.
    GlobeScene::Inputs showCord(ConnectionState state)
    {
        GlobeScene::Inputs in = sceneAt(0, 0, 1);
        in.places = {placeAt("paris.example", 30, 0)};
        in.selected = "paris.example";
        in.state = state;
        scene->setInputs(in);
        return in;
    }
};

// The rectangles a widget is asked to paint.
class PaintSpy final : public QObject {
public:
    explicit PaintSpy(QWidget* widget) { widget->installEventFilter(this); }
    QList<QRect> painted;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            painted.append(static_cast<QPaintEvent*>(event)->rect());
        return false;
    }
};

bool isGreen(const QColor& c) { return c.green() > c.red() + 40 && c.green() > c.blue() + 10; }

// A catalogue spread over the world, placed as the globe places it, with two favourites and a
// dedicated IP of the account.
QList<GlobePlace> worldPlaces()
{
    const auto server = [](const char* title, const char* address, const char* flag) {
        return ServerDescriptor(title, address, flagBase + flag + ".png", address, false);
    };
    const QList<ServerRow> rows {
        {server("Germany", "de.example", "Germany"), true},
        {server("France - Paris", "paris.example", "France")},
        {server("United Kingdom - London", "london.example", "United_Kingdom")},
        {server("Netherlands", "nl.example", "Netherlands")},
        {server("Sweden", "se.example", "Sweden")},
        {server("Italy", "it.example", "Italy")},
        {server("United States - New York", "newyork.example", "United_States"), true},
        {server("United States - Los Angeles", "losangeles.example", "United_States")},
        {server("United States - Miami", "miami.example", "United_States")},
        {server("Canada", "ca.example", "Canada")},
        {server("Brazil", "br.example", "Brazil")},
        {server("Japan", "jp.example", "Japan")},
        {server("Singapore", "sg.example", "Singapore")},
        {server("Australia", "au.example", "Australia")},
        {server("New Zealand", "nz.example", "New_Zealand")},
        {server("Fiji", "fj.example", "Fiji")},
        {server("South Africa", "za.example", "South_Africa")},
        {server("India", "in.example", "India")},
    };
    QList<GlobePlace> places = GlobePlaces::places(rows, {});
    const ServerDescriptor mine("Sweden - Stockholm", "mine.example", flagBase + "Sweden.png", "mine.example", false);
    places.prepend({ServerPin {mine, GlobeVector::fromCoordinate(59.33, 18.07), false, true}, ServerRow {mine}, {"mine.example"}});
    return places;
}

} // namespace

class TestGlobeScene : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    // A land point facing the viewer carries dots; open ocean at the centre carries none, although
    // the land point's antipode lies right behind it: the far side is culled.
    void landWhereTheGeographyPutsIt()
    {
        const double landLat = 35, landLon = 60;    // Iran
        const double seaLat = -35, seaLon = -120;   // the South Pacific, near its antipode
        QVERIFY(nearestDot(GlobeGeography::coarseLand(), landLat, landLon) < 2);
        QVERIFY(nearestDot(GlobeGeography::coarseLand(), seaLat, seaLon) > 8);

        const QImage land = render(sceneAt(landLat, landLon));
        QVERIFY2(brightPixels(land, QPointF(200, 260), 8) > 8, "no land dots over land");
        const QImage sea = render(sceneAt(seaLat, seaLon));
        QCOMPARE(brightPixels(sea, QPointF(200, 260), 12), 0);
        // Also at the fine level of detail, with coasts, on a high-density display.
        const QImage fine = render(sceneAt(landLat, landLon, 2.6), 0, 2);
        QVERIFY(brightPixels(fine, QPointF(400, 520), 10) > 20);
        QCOMPARE(brightPixels(render(sceneAt(seaLat, seaLon, 2.6), 0, 2), QPointF(400, 520), 20), 0);
    }

    // Every known land point that faces the viewer carries dots and no open ocean does, at both
    // levels of detail, for turns that put the date line, the far south Pacific and the high north
    // in front: a ring that crosses the date line (Fiji, Chukotka, Wrangel Island) must neither
    // paint a band of land round the world nor turn its rows inside out.
    void dotSetsFollowTheWorld_data()
    {
        QTest::addColumn<double>("latitude");
        QTest::addColumn<double>("longitude");
        QTest::addColumn<double>("zoom");
        for (double zoom : {1.0, GlobeScene::kFineDotsZoom + 0.4}) {
            const char* level = zoom < GlobeScene::kFineDotsZoom ? "coarse" : "fine";
            QTest::addRow("date line south, %s", level) << -17.0 << 180.0 << zoom;
            QTest::addRow("date line north, %s", level) << 67.0 << -178.0 << zoom;
            QTest::addRow("north Atlantic, %s", level) << 68.0 << 10.0 << zoom;
            QTest::addRow("Siberia, %s", level) << 68.0 << 100.0 << zoom;
            QTest::addRow("south Atlantic, %s", level) << -17.0 << -40.0 << zoom;
            QTest::addRow("Indian Ocean, %s", level) << -17.0 << 60.0 << zoom;
            QTest::addRow("Australia, %s", level) << -17.0 << 130.0 << zoom;
        }
    }
    void dotSetsFollowTheWorld()
    {
        QFETCH(double, latitude);
        QFETCH(double, longitude);
        QFETCH(double, zoom);
        struct Probe {
            double latitude, longitude;
            bool land;
        };
        static constexpr Probe probes[] = {
            {-17.8, 178.0, true},  {67.5, 178.0, true},   {66.0, -155.0, true}, {66.0, -110.0, true},
            {72.0, -40.0, true},   {66.0, 22.0, true},    {68.0, 100.0, true},  {66.0, 130.0, true},
            {-16.0, -50.0, true},  {-16.0, 30.0, true},   {-19.0, 46.5, true},  {-20.0, 135.0, true},
            {-17.0, -165.0, false}, {-17.0, 160.0, false}, {-17.0, -100.0, false}, {-17.0, -20.0, false},
            {-17.0, 70.0, false},  {-17.0, 95.0, false},  {58.0, -178.0, false}, {80.0, -150.0, false},
            {67.0, -3.0, false},   {70.0, 5.0, false},
        };
        const GlobeScene::Inputs in = sceneAt(latitude, longitude, zoom);
        const QImage image = render(in);
        const GlobeProjection camera = GlobeScene::camera(in);
        int land = 0, sea = 0;
        for (const Probe& probe : probes) {
            const auto p = camera.project(GlobeVector::fromCoordinate(probe.latitude, probe.longitude));
            if (p.depth < 0.5 || p.x < 10 || p.x > 390 || p.y < 10 || p.y > 690)
                continue;
            const int dots = brightPixels(image, QPointF(p.x, p.y), 6);
            const QString where = QStringLiteral("%1 %2: %3 bright pixels").arg(probe.latitude).arg(probe.longitude).arg(dots);
            if (probe.land)
                QVERIFY2(dots > 2, qPrintable(where));
            else
                QVERIFY2(dots == 0, qPrintable(where));
            ++(probe.land ? land : sea);
        }
        QVERIFY(land > 0 && sea > 0);
    }

    // The land changes its level of detail at zoom 2.2: just below, the coarse dots, far apart and
    // up to 3 points across; from it, the fine dots, small and close. Centred on a coarse dot over
    // the Sahara: the big dot covers 2 points round the centre, and nothing lies 6 to 9 points away
    // until the fine dots fill the land there.
    void landLevelOfDetail()
    {
        const GlobeVector sahara = GlobeVector::fromCoordinate(23, 15);
        GlobeVector dot = GlobeGeography::coarseLand().first();
        for (const GlobeVector& v : GlobeGeography::coarseLand())
            dot = v.dot(sahara) > dot.dot(sahara) ? v : dot;
        const double latitude = std::asin(dot.z) * 180 / M_PI;
        const double longitude = std::atan2(dot.y, dot.x) * 180 / M_PI;
        const auto ring = [&](double zoom, double from, double to) {
            const QImage image = render(sceneAt(latitude, longitude, zoom), 0, 2);
            int bright = 0, all = 0;
            for (int y = -20; y <= 20; ++y) {
                for (int x = -20; x <= 20; ++x) {
                    const double r = std::hypot(x, y) / 2; // points
                    if (r < from || r > to)
                        continue;
                    ++all;
                    bright += image.pixelColor(400 + x, 520 + y).lightness() > 110;
                }
            }
            return double(bright) / all;
        };
        const double coarseZoom = GlobeScene::kFineDotsZoom - 0.01;
        QCOMPARE(ring(coarseZoom, 0, 2), 1.0);
        QVERIFY(ring(coarseZoom, 6, 9) < 0.02); // a border's hairline may cross
        QVERIFY(ring(GlobeScene::kFineDotsZoom, 0, 2) < 1);
        QVERIFY(ring(GlobeScene::kFineDotsZoom, 6, 9) > 0.1);
    }

    // Coasts come in from zoom 1.8, at nothing there and fully drawn from 2.6. Looked at over an
    // island too small for any land cell, where only its coast can show.
    void coastsFadeInWithTheZoom()
    {
        const auto clear = [](const QList<GlobeVector>& dots, const GlobeVector& at, double degrees) {
            return std::ranges::none_of(dots, [&](const GlobeVector& v) { return v.dot(at) > std::cos(degrees * M_PI / 180); });
        };
        std::optional<GlobeVector> island;
        for (const GlobePolyline& line : GlobeGeography::coasts()) {
            if (line.size() >= 4 && line.first() == line.last() && clear(GlobeGeography::fineLand(), line.first(), 1.5)
                && clear(GlobeGeography::coarseLand(), line.first(), 2)) {
                island = line.first();
                break;
            }
        }
        QVERIFY2(island, "every island has land dots");
        const double latitude = std::asin(island->z) * 180 / M_PI;
        const double longitude = std::atan2(island->y, island->x) * 180 / M_PI;
        const auto lightest = [&](double zoom) {
            const QImage image = render(sceneAt(latitude, longitude, zoom), 0, 2);
            int best = 0;
            for (int y = 517; y <= 523; ++y)
                for (int x = 397; x <= 403; ++x)
                    best = std::max(best, image.pixelColor(x, y).lightness());
            return best;
        };
        const int sea = lightest(GlobeScene::kCoastsZoom - 0.01);
        QVERIFY(std::abs(lightest(GlobeScene::kCoastsZoom) - sea) <= 3);
        QVERIFY2(lightest(GlobeScene::kCoastsZoom + 0.8) > sea + 20, qPrintable(QString::number(sea)));
    }

    void bothSchemes()
    {
        const QColor dark = at(render(sceneAt(-35, -120, 1, true)), QPointF(200, 260));
        const QColor light = at(render(sceneAt(-35, -120, 1, false)), QPointF(200, 260));
        QVERIFY2(dark.lightness() < 80 && dark.blue() > dark.red(), qPrintable(dark.name()));
        QVERIFY2(light.lightness() > 190 && light.blue() >= light.red(), qPrintable(light.name()));
        // The light scheme's dots are navy on the pale sphere.
        const QImage lightLand = render(sceneAt(35, 60, 1, false));
        int darkPixels = 0;
        for (int y = 252; y <= 268; ++y)
            for (int x = 192; x <= 208; ++x)
                darkPixels += lightLand.pixelColor(x, y).lightness() < 170;
        QVERIFY(darkPixels > 8);
    }

    void maskFadesBelowTheArea()
    {
        QCOMPARE(GlobeScene::maskOpacity(100, 500, 700), 1.0);
        QCOMPARE(GlobeScene::maskOpacity(500, 500, 700), 1.0);
        QCOMPARE(GlobeScene::maskOpacity(545, 500, 700), 1 - 0.88 * 0.5);
        QCOMPARE(GlobeScene::maskOpacity(650, 500, 700), 0.12);
        // A globe that reaches below its area: the glow there is faint.
        GlobeScene::Inputs in = sceneAt(-35, -120, 1.6);
        in.area = QRectF(0, 0, 400, 300);
        const QImage image = render(in);
        GlobeScene::Inputs unmasked = in;
        unmasked.area = QRectF(0, 0, 400, 700);
        const QImage full = render(unmasked);
        const QPointF inside(200, 500); // on the sphere, 200 points below the area
        QVERIFY(at(image, inside).lightness() * 3 < at(full, inside).lightness());
        QCOMPARE(at(image, QPointF(200, 200)), at(full, QPointF(200, 200)));
    }

    void pinsAndBadges()
    {
        GlobeScene::Inputs in = sceneAt(0, 0, 1);
        in.places = {placeAt("paris.example", 0, 0)};
        // At zoom 1 a server place has a pin dot and no badge.
        QVERIFY(isGreen(at(render(in), QPointF(200, 260))));
        QVERIFY(GlobeScene::marks(in, GlobeScene::camera(in)).isEmpty());

        // At 1.3 it wears a badge at full fade: the white ring replaces the green dot.
        in.zoom = 1.3;
        const auto marks = GlobeScene::marks(in, GlobeScene::camera(in));
        QCOMPARE(marks.size(), 1);
        QCOMPARE(marks[0].point, QPointF(200, 260));
        const QImage badge = render(in);
        const int ring = ringLightness(badge, QPointF(200, 260));
        QVERIFY2(ring > 200, qPrintable(QString::number(ring)));
        QVERIFY(!isGreen(at(badge, QPointF(200, 260))));
        // Just above 1.05 the badge is faint.
        in.zoom = 1.1;
        QVERIFY(ringLightness(render(in), QPointF(200, 260)) < ring - 60);

        // The selected place has neither dot nor badge, only its big flag (ring at radius 30/2).
        in.zoom = 1.3;
        in.selected = "paris.example";
        QVERIFY(GlobeScene::marks(in, GlobeScene::camera(in)).isEmpty());
        const QColor bigRing = at(render(in), QPointF(200, 260 - 14));
        QVERIFY2(bigRing.lightness() > 200, qPrintable(bigRing.name()));
    }

    void flagMarkLayout_data()
    {
        QTest::addColumn<double>("apart");
        QTest::addColumn<int>("marks");
        QTest::addColumn<double>("secondAlpha");
        QTest::newRow("20 points apart") << 20.0 << 1 << 0.0;
        QTest::newRow("32 points apart") << 32.0 << 2 << 0.5;
        QTest::newRow("40 points apart") << 40.0 << 2 << 1.0;
    }
    void flagMarkLayout()
    {
        QFETCH(double, apart);
        QFETCH(int, marks);
        QFETCH(double, secondAlpha);
        const GlobeProjection camera {0, 0, 100, QPointF(200, 200)};
        const double longitude = std::asin(apart / 100) * 180 / M_PI;
        const QList<GlobePlace> places {placeAt("a.example", 0, 0, true), placeAt("b.example", 0, longitude, true)};
        QVERIFY(GlobeScene::flagMarks(places, std::nullopt, camera, 1.05).isEmpty());
        const auto result = GlobeScene::flagMarks(places, std::nullopt, camera, 1.3);
        QCOMPARE(result.size(), marks);
        QCOMPARE(result[0].alpha, 1.0);
        if (marks == 2)
            QVERIFY(std::abs(result[1].alpha - secondAlpha) < 1e-9);
    }

    void dedicatedBadgesMoveOffPins()
    {
        const GlobeProjection camera {0, 0, 100, QPointF(200, 200)};
        const double tenPoints = std::asin(0.1) * 180 / M_PI;
        const QList<GlobePlace> places {placeAt("server.example", 0, 0), placeAt("mine.example", 0, tenPoints, false, true)};
        const auto marks = GlobeScene::flagMarks(places, std::nullopt, camera, 1.0);
        QCOMPARE(marks.size(), 1);
        QCOMPARE(marks[0].place.id(), QString("mine.example"));
        QVERIFY(std::abs(marks[0].point.x() - (200 + 11 + 13.64 + 4)) < 1e-9);
        QVERIFY(std::abs(marks[0].point.y() - 200) < 1e-9);

        QCOMPARE(GlobeScene::freeSpot(QPointF(5, 5), 10, {}), QPointF(5, 5));
        // Right blocked, above left free.
        const QList<GlobeScene::Disc> discs {{QPointF(0, 0), 10}, {QPointF(24, 0), 10}};
        const QPointF spot = GlobeScene::freeSpot(QPointF(1, 0), 10, discs);
        QVERIFY(std::abs(spot.x() + 24 / std::sqrt(2.0)) < 1e-9 && std::abs(spot.y() + 24 / std::sqrt(2.0)) < 1e-9);
    }

    // Towards the rim a personal server's badge fades with its pin's depth and is gone at 0.15.
    void dedicatedBadgesFadeTowardsTheRim()
    {
        const GlobeProjection camera {0, 0, 100, QPointF(200, 200)};
        QList<GlobePlace> places {placeAt("mine.example", 0, std::acos(0.25) * 180 / M_PI, false, true)};
        const auto marks = GlobeScene::flagMarks(places, std::nullopt, camera, 1.0);
        QCOMPARE(marks.size(), 1);
        QVERIFY(std::abs(marks[0].alpha - 0.5) < 1e-9);
        places = {placeAt("mine.example", 0, std::acos(0.14) * 180 / M_PI, false, true)};
        QVERIFY(GlobeScene::flagMarks(places, std::nullopt, camera, 1.0).isEmpty());
    }

    void tourMarksOnlyLikedFacingPlaces()
    {
        GlobeScene::Inputs in = sceneAt(0, 0, 1);
        in.places = {placeAt("a.example", 0, 0), placeAt("b.example", 0, 120), placeAt("c.example", 10, 10)};
        in.touring = true;
        in.liked = {"a.example", "b.example"};
        const auto marks = GlobeScene::marks(in, GlobeScene::camera(in));
        QCOMPARE(marks.size(), 1);
        QCOMPARE(marks[0].place.id(), QString("a.example"));
        QCOMPARE(marks[0].alpha, 1.0);
    }

    void hoverLabel()
    {
        QCOMPARE(GlobeScene::labelCentre(QPointF(50, 40), 400), QPointF(110, 74));
        QCOMPARE(GlobeScene::labelCentre(QPointF(395, 200), 400), QPointF(290, 166));
        QCOMPARE(GlobeScene::labelCentre(QPointF(100, 200), 150), QPointF(40, 166));

        const GlobePlace place = placeAt("lyon.example", 0, 0, false, false, "<b>France</b> - Lyon");
        QCOMPARE(PlaceLabel::text(place), QString("<B>FRANCE</B> - LYON"));
        GlobeScene::Inputs in = sceneAt(0, 0, 1);
        in.places = {place};
        in.hovered = "lyon.example";
        const QImage image = render(in);
        const QSizeF size = PlaceLabel::size(place);
        const QPointF centre(200, 260 - 34);
        const QColor capsule = at(image, centre - QPointF(size.width() / 2 - 3, 0));
        QVERIFY2(std::abs(capsule.red() - 107) < 12 && std::abs(capsule.blue() - 252) < 12, qPrintable(capsule.name()));
        // A place on the far side has no label.
        in.longitude = 180;
        QVERIFY(at(render(in), centre - QPointF(size.width() / 2 - 3, 0)) != capsule);


        // A personal server's label stands over its pin, also when its badge was moved aside.
        const auto east = [](double points) { return std::asin(points / 150) * 180 / M_PI; };
        GlobeScene::Inputs mine = sceneAt(0, 0, 1);
        mine.places = {placeAt("server.example", 0, 0), placeAt("mine.example", 0, east(10), false, true, "Japan - Tokyo", "Japan")};
        mine.hovered = "mine.example";
        const QSizeF mineSize = PlaceLabel::size(mine.places[1]);
        const QPointF over = GlobeScene::labelCentre(QPointF(210, 260), 400);
        QCOMPARE(over, QPointF(210, 226));
        const QColor left = at(render(mine), over - QPointF(mineSize.width() / 2 - 3, 0));
        QVERIFY2(std::abs(left.red() - 107) < 12 && std::abs(left.blue() - 252) < 12, qPrintable(left.name()));
    }

    void badgeLooks()
    {
        QCOMPARE(PlaceFlag::ringWidth(24, false), 1.5);
        QCOMPARE(PlaceFlag::ringWidth(25, false), 2.0);
        QCOMPARE(PlaceFlag::shadowRadius(24), 2.0);
        QCOMPARE(PlaceFlag::shadowRadius(25), 3.0);
        QCOMPARE(PlaceFlag::ringWidth(12, true), 2.0);
        QCOMPARE(PlaceFlag::ringWidth(30, true), 3.0);
        QCOMPARE(PlaceFlag::hoverScale(true, 0, 0), 1.0);
        QCOMPARE(PlaceFlag::hoverScale(true, 0, 0.12), 1.25);
        QCOMPARE(PlaceFlag::hoverScale(false, 0, 0.12), 1.0);
        const qreal mid = PlaceFlag::hoverScale(true, 0, 0.06);
        QVERIFY(mid > 1.125 && mid < 1.25); // ease-out: past halfway at half time
    }

    void stillCordAndAnimatedCord()
    {
        GlobeScene::Inputs in = sceneAt(0, 0, 1);
        in.places = {placeAt("paris.example", 30, 0)};
        in.selected = "paris.example";
        in.state = ConnectionState::connected;
        in.homeFlag = 0;
        in.moves = false;
        const GlobeProjection::Point pin = GlobeScene::camera(in).project(in.places[0].pin.place);
        const QPointF middle = (in.shield.center() + QPointF(pin.x, pin.y)) / 2;
        QVERIFY(isGreen(at(render(in), middle)));
        in.state = ConnectionState::connecting;
        QVERIFY(!isGreen(at(render(in), middle)));

        // The animated cord standing still bows by 6 % of its length when connected.
        in.moves = true;
        in.state = ConnectionState::connected;
        GlobeScene::Motion motion;
        motion.still = true;
        const QPointF chord = QPointF(pin.x, pin.y) - in.shield.center();
        const double length = std::hypot(chord.x(), chord.y());
        const QPointF belly = middle + TunnelCordView::bowNormal(chord) * 0.06 * length;
        const QImage image = render(in, 0, 1, &motion);
        QVERIFY(isGreen(at(image, belly)));
        QVERIFY(!isGreen(at(image, middle - TunnelCordView::bowNormal(chord) * 8)));
        // Touring: no cord.
        in.touring = true;
        QVERIFY(!isGreen(at(render(in, 0, 1, &motion), belly)));
    }

    // Frames only while something moves and the window shows it; none while hidden, in low
    // power or under reduce motion.
    void framesOnlyWhileVisibleAndMoving()
    {
        ShownScene shown;
        QVERIFY(QTest::qWaitForWindowExposed(&shown.window));
        GlobeScene* scene = shown.scene;
        QWidget& window = shown.window;
        platform::FakeClock& clock = shown.clock;
        QVERIFY(!scene->ticker().isTicking()); // nothing to move

        GlobeScene::Inputs in = sceneAt(0, 0, 1);
        in.places = {placeAt("paris.example", 30, 0)};
        in.selected = "paris.example";
        scene->setInputs(in);
        QVERIFY(scene->ticker().isTicking()); // the cord lives
        QVERIFY(scene->ticker().intervalMs() >= 1000 / 30);

        window.hide();
        QVERIFY(!scene->ticker().isTicking());
        int paints = 0;
        QObject counter;
        scene->installEventFilter(&counter);
        connect(&scene->ticker(), &design::Ticker::tick, &counter, [&] { ++paints; });
        QTest::qWait(150);
        QCOMPARE(paints, 0);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QVERIFY(scene->ticker().isTicking());

        scene->setLowPower(true);
        QVERIFY(!scene->ticker().isTicking());
        scene->setLowPower(false);
        QVERIFY(scene->ticker().isTicking());

        design::DesktopSettings::shared().setReduceMotionOverride(true);
        QVERIFY(!scene->ticker().isTicking());
        design::DesktopSettings::shared().setReduceMotionOverride(std::nullopt);

        // A hover change animates for its 0.12 s, then frames stop again without a cord.
        in.selected.reset();
        scene->setInputs(in);
        QVERIFY(!scene->ticker().isTicking());
        in.hovered = "paris.example";
        scene->setInputs(in);
        QVERIFY(scene->ticker().isTicking());
        clock.advance(std::chrono::milliseconds(200));
        QTRY_VERIFY(!scene->ticker().isTicking());
    }

    // In a window that draws aside, the first layer is drawn on a pool thread, from the moment the
    // scene is shown: until it comes the view shows what lies behind the globe, then the globe
    // exactly as drawn at once; a layer for inputs that changed meanwhile is dropped. Badges are
    // drawn at once.
    void firstLayerDrawnAside()
    {
        const auto sized = [](GlobeScene& scene, const GlobeScene::Inputs& in) {
            scene.resize(400, 700);
            scene.setInputs(in);
        };
        const auto centre = [](GlobeScene& scene) { return scene.grab().toImage().pixelColor(200, 260); };
        platform::FakeClock clock;
        QWidget window;
        ui::Environment::setDrawsAside(&window, true);
        GlobeScene aside(&window, &clock);
        QWidget plainWindow;
        GlobeScene atOnce(&plainWindow, &clock);
        sized(aside, sceneAt(35, 60));
        sized(atOnce, sceneAt(35, 60));

        const QColor behind = centre(aside);
        QVERIFY(behind != centre(atOnce));
        // The layer on its way is for the old inputs.
        const GlobeScene::Inputs turned = sceneAt(-35, -120);
        aside.setInputs(turned);
        atOnce.setInputs(turned);
        QTRY_VERIFY(centre(aside) != behind);
        QCOMPARE(aside.grab().toImage(), atOnce.grab().toImage());

        // A scene shown in its window gets its globe the same way.
        QWidget shownWindow;
        ui::Environment::setDrawsAside(&shownWindow, true);
        shownWindow.resize(400, 700);
        auto* early = new GlobeScene(&shownWindow, &clock);
        sized(*early, sceneAt(35, 60));
        shownWindow.show();
        QTRY_VERIFY(centre(*early) != behind);

        GlobeScene badged(&window, &clock);
        GlobeScene::Inputs withBadges = sceneAt(0, 0, 1.3);
        withBadges.places = worldPlaces();
        QVERIFY(!GlobeScene::marks(withBadges, GlobeScene::camera(withBadges)).isEmpty());
        sized(badged, withBadges);
        QVERIFY(centre(badged) != behind);
    }

    // Between frames of the cord the globe layer is kept, and the cord is drawn again only where it
    // looks different by a visible amount: nothing while the clock stands or the breath has moved
    // the root by less than half a pixel, the root's area as it breathes, the cord as its strength
    // pulses once connected. A turn of the globe redraws the view, and inputs handed
    // again unchanged redraw nothing.
    void cordFramesRedrawOnlyTheCord()
    {
        ShownScene shown;
        QVERIFY(QTest::qWaitForWindowExposed(&shown.window));
        GlobeScene* scene = shown.scene;
        GlobeScene::Inputs in = shown.showCord(ConnectionState::disconnected);
        PaintSpy spy(scene);
        QTRY_VERIFY(!spy.painted.isEmpty());
        // A frame may wait for as long as the cord was due to look the same.
        const auto paintsAfter = [&](int ms, bool expected) {
            spy.painted.clear();
            shown.clock.advance(std::chrono::milliseconds(ms));
            if (expected)
                (void)QTest::qWaitFor([&] { return !spy.painted.isEmpty(); }, testbed::kPatienceMs);
            else
                QTest::qWait(150);
            return spy.painted;
        };
        QVERIFY(paintsAfter(0, false).isEmpty());

        // Near the bottom of a breath the root hardly moves, and the ticker rests rather than
        // ticking at the full rate; a quarter into the breath the root widens fastest.
        QSignalSpy ticks(&scene->ticker(), &design::Ticker::tick);
        QVERIFY(paintsAfter(100, false).isEmpty());
        QTest::qWait(350);
        QVERIFY2(ticks.count() <= 4, qPrintable(QString::number(ticks.count())));
        QList<QRect> painted = paintsAfter(1000, true);
        TunnelCordView::Pose pose = GlobeScene::cordPose(in, scene->now(), scene->motion());
        QVERIFY(!painted.isEmpty());
        QVERIFY(pose.root.height() * 2 < pose.bounds.height());
        for (const QRect& rect : painted)
            QVERIFY(pose.root.toAlignedRect().adjusted(-3, -3, 3, 3).contains(rect));
        QVERIFY(paintsAfter(100, false).isEmpty());
        QVERIFY(!paintsAfter(700, true).isEmpty());

        in.state = ConnectionState::connected;
        spy.painted.clear();
        scene->setInputs(in);
        QTRY_VERIFY(spy.painted.contains(scene->rect()));
        painted = paintsAfter(200, true);
        pose = GlobeScene::cordPose(in, scene->now(), scene->motion());
        QVERIFY(!painted.isEmpty());
        QVERIFY(painted.last().height() >= pose.bounds.height() - 4);
        QVERIFY(painted.last().width() * painted.last().height() < scene->width() * scene->height() / 2);

        spy.painted.clear();
        in.longitude = 4;
        scene->setInputs(in);
        QTRY_VERIFY(spy.painted.contains(scene->rect()));

        // With the cord gone and nothing moving, the same inputs again ask for no frame.
        in.selected.reset();
        scene->setInputs(in);
        QTRY_VERIFY(!scene->ticker().isTicking());
        QTest::qWait(50);
        spy.painted.clear();
        scene->setInputs(in);
        QTest::qWait(100);
        QVERIFY(spy.painted.isEmpty());
    }

    // Connected and settled, the pulse changes only the strength of the cord's own pixels: its
    // frames repaint a part of the cord's area around them, and what shows (each frame's repaint
    // over the picture before) stays within a strength step of the scene drawn afresh. The breathing
    // root is left out: its edge may lag by less than kRootStep.
    void pulseFramesRepaintTheCordsPixels()
    {
        ShownScene shown;
        QVERIFY(QTest::qWaitForWindowExposed(&shown.window));
        GlobeScene* scene = shown.scene;
        const GlobeScene::Inputs in = shown.showCord(ConnectionState::connected);
        for (int i = 0; i < 180; ++i) { // the fill runs out and the spring settles, a frame at a time
            shown.clock.advance(std::chrono::milliseconds(33));
            scene->grab();
        }
        QTest::qWait(100); // the badges' fade-in is over
        const auto drawn = [&](const QRegion& region, QImage* into) {
            if (into->isNull()) {
                *into = QImage(scene->size(), QImage::Format_ARGB32_Premultiplied);
                into->fill(Qt::black);
            }
            scene->render(into, region.isEmpty() ? QPoint() : region.boundingRect().topLeft(), region);
        };
        QImage shownImage;
        drawn({}, &shownImage);
        PaintSpy spy(scene);
        const int tolerance = int(std::ceil(TunnelCordView::Pose::kStrengthStep * 255)) + 1;
        int frames = 0, small = 0;
        // The clock keeps pace with the ticker's timer, so the frames come when they are due.
        for (int ms = 0; ms < 2000 && frames < 8; ms += 10) {
            spy.painted.clear();
            QTest::qWait(10);
            shown.clock.advance(std::chrono::milliseconds(10));
            if (spy.painted.isEmpty())
                continue;
            QRegion repainted;
            for (const QRect& rect : std::as_const(spy.painted))
                repainted += rect;
            drawn(repainted, &shownImage);
            QImage fresh;
            drawn({}, &fresh);
            const TunnelCordView::Pose pose = GlobeScene::cordPose(in, scene->now(), scene->motion());
            const QRect root = pose.root.toAlignedRect().adjusted(-3, -3, 3, 3);
            for (int y = 0; y < fresh.height(); ++y) {
                for (int x = 0; x < fresh.width(); ++x) {
                    const QRgb a = shownImage.pixel(x, y), b = fresh.pixel(x, y);
                    const int off = std::max({std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)), std::abs(qBlue(a) - qBlue(b))});
                    if (off > tolerance && !root.contains(x, y))
                        QFAIL(qPrintable(QStringLiteral("%1,%2 is off by %3 after %4 frames").arg(x).arg(y).arg(off).arg(frames)));
                }
            }
            ++frames;
            const QRect area = repainted.boundingRect();
            small += area.width() * area.height() * 2 < pose.bounds.width() * pose.bounds.height();
        }
        QVERIFY(frames >= 5);
        QVERIFY(small >= 1);
    }

    void renders_data()
    {
        QTest::addColumn<QString>("turn");
        QTest::addColumn<double>("latitude");
        QTest::addColumn<double>("longitude");
        QTest::addColumn<QString>("home");
        QTest::newRow("europe") << "europe" << 40.0 << 10.0 << "de.example";
        QTest::newRow("americas") << "americas" << 25.0 << -85.0 << "newyork.example";
        QTest::newRow("pacific") << "pacific" << -5.0 << 160.0 << "jp.example";
    }
    // Each turn at the widest view and zoomed to the fine dots and coasts, light and dark: the cord
    // pulsing blue while connecting, green and bowed once connected, and (at the widest view) the
    // green fill with its bright head running out as the tunnel comes up.
    void renders()
    {
        QFETCH(QString, turn);
        QFETCH(double, latitude);
        QFETCH(double, longitude);
        QFETCH(QString, home);
        enum class Cord { connecting, filling, connected };
        const QList<GlobePlace> places = worldPlaces();
        for (const double zoom : {1.0, 2.6}) {
            for (const bool dark : {false, true}) {
                for (const Cord cord : {Cord::connecting, Cord::filling, Cord::connected}) {
                    if (cord == Cord::filling && zoom > 1)
                        continue;
                    // In the main screen's globe layout.
                    GlobeScene::Inputs in = sceneAt(latitude, longitude, zoom, dark);
                    in.area = QRectF(0, 0, 400, 303);
                    in.centre = QPointF(200, 140);
                    in.radius = 106;
                    in.shield = QRectF(110, 291, 180, 180);
                    in.places = places;
                    in.selected = home;
                    in.hovered = turn == "europe" ? std::optional<QString>("paris.example") : std::nullopt;
                    in.state = cord == Cord::connecting ? ConnectionState::connecting : ConnectionState::connected;
                    GlobeScene::Motion motion;
                    const double t = 10;
                    if (cord == Cord::filling) {
                        // Seen connecting, then up: half a second into the 0.9 s fill.
                        QImage scratch(400, 700, QImage::Format_ARGB32_Premultiplied);
                        QPainter warm(&scratch);
                        GlobeScene::Inputs before = in;
                        before.state = ConnectionState::connecting;
                        GlobeScene::draw(warm, before, QSizeF(400, 700), t - 0.5, motion);
                        GlobeScene::draw(warm, in, QSizeF(400, 700), t - 0.45, motion);
                    }
                    // Connected and settled: the cord at rest in its full bow, as a still frame.
                    motion.still = cord == Cord::connected;
                    QImage image = kitCanvas(QSizeF(400, 700), 2, dark ? QColor(0x0B, 0x10, 0x30) : QColor(0xF4, 0xF6, 0xFB));
                    QPainter painter(&image);
                    GlobeScene::draw(painter, in, QSizeF(400, 700), t, motion);
                    painter.end();
                    const char* cordName = cord == Cord::connecting ? "connecting" : cord == Cord::filling ? "filling" : "connected";
                    const QString name = QStringLiteral("globe-%1-z%2-%3-%4").arg(turn, zoom > 1 ? "2.6" : "1", dark ? "dark" : "light", cordName);
                    QVERIFY(saveRenderImage(image, name));
                }
            }
        }
    }

    void badgesFadeAndScaleInAndOut()
    {
        platform::FakeClock clock;
        GlobeScene scene(nullptr, &clock);
        GlobeScene::Inputs in = sceneAt(0, 0, 1.3);
        in.places = {placeAt("paris.example", 0, 0)};
        scene.setInputs(in);
        QVERIFY(scene.motion().markAddedAt.contains("paris.example"));
        in.zoom = 1.0;
        scene.setInputs(in);
        QVERIFY(scene.motion().markRemoved.contains("paris.example"));
        QVERIFY(!scene.motion().markAddedAt.contains("paris.example"));
        // On its way out the badge, smaller and fainter, still covers the pin dot; then it is gone.
        GlobeScene::Motion motion = scene.motion();
        const double since = motion.markRemoved.value("paris.example").second;
        const QColor leaving = at(render(in, since + 0.1, 1, &motion), QPointF(200, 260));
        const QColor gone = at(render(in, since + 0.4, 1, &motion), QPointF(200, 260));
        QVERIFY2(leaving.lightness() > 150 && !isGreen(leaving), qPrintable(leaving.name()));
        QVERIFY2(isGreen(gone), qPrintable(gone.name()));
    }
};

QTEST_MAIN(TestGlobeScene)
#include "tst_globe_scene.moc"
