// The main screen's globe layout: when it applies (the setting and the catalogue's rows), where
// the parts go, the globe fed from the model (places, selection, state, scheme) and turning to a
// new selection on the app's clock, nothing animating while the page is hidden, and renders of the
// page with the globe in light and dark (build/Orvel/renders/main-globe-*.png).
#include "support/AppModelFixture.h"
#include "support/KitThemes.h"
#include "support/RecordingAlertPresenter.h"
#include "support/ScreenRender.h"

#include "globe/GlobeScene.h"
#include "globe/ServerGlobe.h"
#include "main/MainScreen.h"
#include "resources/L10n.h"
#include "main/ConnectShield.h"
#include "ui/StyledButton.h"

#include <DriftingMeshBackground.h>

#include "platform/UserDefaults.h"

#include <QAccessible>
#include <QLabel>
#include <QtTest>

#include <cmath>
#include <numbers>

using namespace appmodeltest;

namespace {

ServerDescriptor city(const QString& title, const QString& address, const QString& flag)
{
    return ServerDescriptor(title, address, QStringLiteral("https://flags.test/%1.png").arg(flag), address, false,
                            QStringLiteral("key"));
}

// A small catalogue spread over the world, as the service lists it.
QList<ServerDescriptor> worldServers()
{
    return {city(QStringLiteral("Germany - Frankfurt"), QStringLiteral("de.test"), QStringLiteral("Germany")),
            city(QStringLiteral("United States - New York"), QStringLiteral("us.test"), QStringLiteral("United_States")),
            city(QStringLiteral("Japan - Tokyo"), QStringLiteral("jp.test"), QStringLiteral("Japan")),
            city(QStringLiteral("France - Paris"), QStringLiteral("fr.test"), QStringLiteral("France")),
            city(QStringLiteral("United Kingdom - London"), QStringLiteral("uk.test"), QStringLiteral("United_Kingdom")),
            city(QStringLiteral("Brazil - Sao Paulo"), QStringLiteral("br.test"), QStringLiteral("Brazil")),
            city(QStringLiteral("Australia - Sydney"), QStringLiteral("au.test"), QStringLiteral("Australia"))};
}

double degrees(double radians)
{
    return radians * 180 / std::numbers::pi;
}

struct Page {
    Fixture f;
    RecordingAlertPresenter alerts;
    AppModel* model = nullptr;
    std::unique_ptr<MainScreen> screen;

    explicit Page(QList<ServerDescriptor> servers = worldServers(), MacTheme* theme = nullptr)
    {
        f.catalogue.list = std::move(servers);
        model = &f.make();
        model->setIsLoggedIn(true);
        screen = std::make_unique<MainScreen>(*model, theme ? *theme : f.theme, alerts, MainScreen::Callbacks {[] {}, [] {}, [] {}},
                                              nullptr);
        screen->resize(400, 700);
    }
    ServerGlobe* globe() const { return screen->globe(); }
    const GlobeScene::Inputs& scene() const { return globe()->scene()->inputs(); }
    void select(const QString& address)
    {
        model->setSelectedServer(*f.catalogue.getServerByAddress(address));
        f.settle();
    }
};

// The first and last rows of a widget's own drawing that differ from its background; -1 for none.
std::pair<int, int> inkRows(QWidget* widget)
{
    const QImage image = widget->grab().toImage();
    const QRgb background = image.pixel(0, 0);
    int first = -1;
    int last = -1;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (image.pixel(x, y) != background) {
                first = first < 0 ? y : first;
                last = y;
                break;
            }
        }
    }
    return {first, last};
}

} // namespace

class TestMainScreenGlobe : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void firstFrameShowsTheRememberedServer_data();
    void firstFrameShowsTheRememberedServer();
    void layoutFollowsTheSettingAndTheRows();
    void globeIsFedFromTheModel();
    void globeIsHiddenFromAssistiveTechnology();
    void turnsToANewSelection();
    void nothingMovesWhileHidden();
    void renders();
};

void TestMainScreenGlobe::firstFrameShowsTheRememberedServer_data()
{
    QTest::addColumn<bool>("kept");
    QTest::addColumn<QString>("pill");
    QTest::addColumn<bool>("connects");
    QTest::newRow("remembered server") << true << QStringLiteral("Japan - Tokyo") << true;
    QTest::newRow("nothing remembered") << false << L10n(QStringLiteral("serverNotSelected")) << false;
}

// A signed-in start builds the page while the stored list is still read: the pill names the server
// the list will select (the catalogue keeps it at hand) and Connect is enabled only with a server.
void TestMainScreenGlobe::firstFrameShowsTheRememberedServer()
{
    QFETCH(bool, kept);
    QFETCH(QString, pill);
    QFETCH(bool, connects);
    Fixture f;
    f.catalogue.list = worldServers();
    const QList<ServerDescriptor> stored = f.catalogue.holdBack();
    if (kept)
        f.catalogue.start = {stored.at(0), stored.at(2)};
    platform::UserDefaults::standard().set(AppModel::recentServersKey, QVariant(QStringList {QStringLiteral("jp.test")}));
    RecordingAlertPresenter alerts;
    AppModel& model = f.make(true);
    model.setIsLoggedIn(true);
    MainScreen screen(model, f.theme, alerts, MainScreen::Callbacks {[] {}, [] {}, [] {}}, nullptr);
    screen.resize(400, 700);
    screen.show();
    QVERIFY(model.serversPending());
    QCOMPARE(screen.pill()->text(), pill);
    QCOMPARE(screen.connectButton()->isEnabled(), connects);
    // The globe stands turned towards the remembered server's pin.
    QVERIFY(screen.globe());
    QCOMPARE(screen.globe()->selectedPlace().has_value(), kept);
    if (kept)
        QCOMPARE(std::pair(screen.globe()->latitude(), screen.globe()->longitude()),
                 ServerGlobe::startViewpoint(model.selectedServer(), screen.globe()->places()));

    // The list comes and selects the same server.
    f.catalogue.publish(stored);
    f.settle();
    QCOMPARE(screen.pill()->text(), QStringLiteral("Japan - Tokyo"));
    QVERIFY(screen.connectButton()->isEnabled());
}

void TestMainScreenGlobe::layoutFollowsTheSettingAndTheRows()
{
    // No rows yet: the plain layout, even with the globe wanted.
    Page page(QList<ServerDescriptor> {});
    MainScreen& screen = *page.screen;
    screen.show();
    QVERIFY(MainScreen::globeShown());
    QVERIFY(!screen.globeLayout());
    QVERIFY(!page.globe());
    QCOMPARE(screen.shieldButton()->geometry(), QRect(100, 131, 200, 200));
    QVERIFY(screen.mesh()->animating());

    // The rows come: the globe layout, the smaller shield beside the globe, and the band still.
    page.f.catalogue.publish(worldServers());
    page.f.settle();
    QVERIFY(screen.globeLayout());
    QVERIFY(page.globe());
    QCOMPARE(page.globe()->geometry(), screen.rect());
    const MainScreen::Frames f = MainScreen::frames(QSizeF(400, 700), true);
    QCOMPARE(screen.shieldButton()->geometry(), QRect(110, 291, 180, 180));
    QCOMPARE(screen.shield()->inputs().size, 180.0);
    QVERIFY(screen.shield()->inputs().besideGlobe);
    QCOMPARE(screen.statusLabel()->geometry(), f.status.toRect());
    QCOMPARE(screen.pill()->geometry(), f.pill.toRect());
    QCOMPARE(screen.connectButton()->geometry(), f.connect.toRect());
    QVERIFY(!screen.mesh()->animating());
    // The globe lies behind the column: the shield and its button are over it.
    QCOMPARE(screen.childAt(200, 380), static_cast<QWidget*>(screen.shieldButton()));

    // The switch off (written while the menu covers the page): the plain layout when it comes back.
    platform::UserDefaults::standard().set(ServerGlobe::shownKey, false);
    screen.setEnabled(false);
    screen.setEnabled(true);
    QVERIFY(!page.globe());
    QCOMPARE(screen.shieldButton()->geometry(), QRect(100, 131, 200, 200));
    QCOMPARE(screen.shield()->inputs().size, 200.0);
    QVERIFY(!screen.shield()->inputs().besideGlobe);
    QVERIFY(screen.mesh()->animating());
}

// A screen reader meets no part of the globe (its places are all in the server list); the page's
// controls over it stay.
void TestMainScreenGlobe::globeIsHiddenFromAssistiveTechnology()
{
    Page page;
    page.screen->show();
    page.f.settle();
    QVERIFY(page.globe());
    QVERIFY(page.globe()->inputView());
    for (QWidget* part : {static_cast<QWidget*>(page.globe()), static_cast<QWidget*>(page.globe()->scene()),
                          static_cast<QWidget*>(page.globe()->inputView())}) {
        QAccessibleInterface* face = QAccessible::queryAccessibleInterface(part);
        QVERIFY2(face->state().invisible, part->metaObject()->className());
        QCOMPARE(face->role(), QAccessible::NoRole);
    }
    QAccessibleInterface* shield = QAccessible::queryAccessibleInterface(page.screen->shieldButton());
    QVERIFY(!shield->state().invisible);
    QVERIFY(!shield->text(QAccessible::Name).isEmpty());
}

void TestMainScreenGlobe::globeIsFedFromTheModel()
{
    KitThemes themes;
    Page page(worldServers(), &themes.dark);
    page.select(QStringLiteral("jp.test"));
    page.screen->show();
    ServerGlobe& globe = *page.globe();

    const MainScreen::Frames f = MainScreen::frames(QSizeF(400, 700), true);
    QCOMPARE(page.scene().area, f.globeArea);
    QCOMPARE(page.scene().centre, f.globeCentre);
    QCOMPARE(page.scene().radius, 106.0);
    QCOMPARE(page.scene().shield, f.shield);
    QVERIFY(page.scene().isDark);
    QCOMPARE(globe.places(), GlobePlaces::places(page.model->servers(), page.model->dedicatedIPs()));
    QCOMPARE(page.scene().places.size(), worldServers().size());
    QCOMPARE(page.scene().selected, std::optional(QStringLiteral("jp.test")));
    QCOMPARE(globe.homeAddress(), std::optional(QStringLiteral("jp.test")));

    // The page came with Tokyo selected: the globe starts facing it (80 % of its latitude).
    const GlobeVector tokyo = globe.selectedPlace()->pin.place;
    QCOMPARE(globe.latitude(), 0.8 * degrees(std::asin(tokyo.z)));
    QCOMPARE(globe.longitude(), degrees(std::atan2(tokyo.y, tokyo.x)));
    QCOMPARE(globe.zoom(), 1.0);

    // The connection's state, the page's use, the favourites and dedicated IPs reach the scene.
    page.f.connectNow();
    QCOMPARE(page.scene().state, ConnectionState::connected);
    QVERIFY(page.scene().moves);
    page.screen->setEnabled(false);
    QVERIFY(!globe.inputs().takesKeys);
    QVERIFY(!page.scene().moves);
    page.screen->setEnabled(true);
    QVERIFY(page.scene().moves);
    page.model->toggleFavourite(page.model->servers().at(0));
    page.f.settle();
    QCOMPARE(globe.places(), GlobePlaces::places(page.model->servers(), page.model->dedicatedIPs()));

    // A choice on the globe goes to the model as a pick from the server list does.
    globe.inputs().onSelect(page.model->servers().at(3));
    page.f.settle();
    QCOMPARE(page.model->selectedServer()->address(), QStringLiteral("fr.test"));
    QCOMPARE(page.f.catalogue.selections.last(), QStringLiteral("fr.test"));
    QCOMPARE(page.scene().selected, std::optional(QStringLiteral("fr.test")));
}

void TestMainScreenGlobe::turnsToANewSelection()
{
    Page page;
    page.select(QStringLiteral("de.test"));
    page.screen->show();
    QVERIFY(QTest::qWaitForWindowExposed(page.screen.get()));
    ServerGlobe& globe = *page.globe();
    const double startLongitude = globe.longitude();

    // Selecting New York turns the globe to it in 1.2 s; the state holds the end at once.
    page.select(QStringLiteral("us.test"));
    const GlobeVector newYork = globe.selectedPlace()->pin.place;
    const double endLongitude = degrees(std::atan2(newYork.y, newYork.x));
    QCOMPARE(globe.longitude(), endLongitude);
    QCOMPARE(globe.latitude(), 0.8 * degrees(std::asin(newYork.z)));
    QCOMPARE(page.scene().longitude, startLongitude);
    page.f.advance(600);
    QCOMPARE(globe.scene()->inputs().longitude, startLongitude); // shown on the next frame
    QTRY_VERIFY(page.scene().longitude < startLongitude && page.scene().longitude > endLongitude);
    page.f.advance(600);
    QTRY_COMPARE(page.scene().longitude, endLongitude);

    // Turns take the shorter way: from New York (-74) to 170 is 116 degrees west, and from there
    // to -170 is 20 degrees east, not 340 west; the longitude is never wrapped.
    globe.aim(GlobeVector::fromCoordinate(0, 170));
    QCOMPARE(globe.longitude(), -190.0);
    globe.aim(GlobeVector::fromCoordinate(0, -170));
    QCOMPARE(globe.longitude(), -170.0);

    // No selection: nothing to turn to, the viewpoint stays.
    const double latitude = globe.latitude();
    page.model->setSelectedServer(std::nullopt);
    page.f.settle();
    QVERIFY(!globe.selectedPlace());
    QCOMPARE(globe.latitude(), latitude);
}

void TestMainScreenGlobe::nothingMovesWhileHidden()
{
    Page page;
    page.select(QStringLiteral("de.test"));
    page.screen->show();
    QVERIFY(QTest::qWaitForWindowExposed(page.screen.get()));
    page.f.connectNow();
    GlobeScene& scene = *page.globe()->scene();
    // Connected with the cord on screen: frames come.
    QTRY_VERIFY(scene.ticker().isTicking());
    QVERIFY(page.globe()->windowVisible());

    page.screen->hide();
    QVERIFY(!scene.ticker().isTicking());
    QTRY_VERIFY(!page.globe()->windowVisible());
    // A turn asked for while hidden jumps: nothing is left to animate when the page comes back.
    page.select(QStringLiteral("au.test"));
    QVERIFY(!scene.ticker().isTicking());
    page.screen->show();
    QTRY_VERIFY(page.globe()->windowVisible());
    QCOMPARE(page.scene().longitude, page.globe()->longitude());
    QTRY_VERIFY(scene.ticker().isTicking());
}

void TestMainScreenGlobe::renders()
{
    for (const bool dark : {false, true}) {
        KitThemes themes;
        Page page(worldServers(), &themes(dark));
        page.select(QStringLiteral("de.test"));
        page.model->toggleFavourite(page.model->servers().at(3));
        page.screen->show();
        QVERIFY(QTest::qWaitForWindowExposed(page.screen.get()));
        const QString scheme = dark ? QStringLiteral("dark") : QStringLiteral("light");
        auto shoot = [&](const QString& name) {
            QTest::qWait(600); // the status word's cross-fade and the shield's change have run
            page.f.advance(2000); // the cord's fill and spring have settled
            QTest::qWait(80);
            QTRY_COMPARE(page.screen->statusLabel()->text(), L10n(MainScreen::statusKey(page.model->state())));
            const QImage image = page.screen->grab().toImage();
            QVERIFY(saveRenderImage(image, QStringLiteral("main-globe-%1-%2").arg(name, scheme)));
            // The page's colour at the bottom corner; the sphere's lit face at the disc's centre.
            QCOMPARE(image.pixelColor(2, 690), dark ? MacTheme::deepNavy() : QColor(Qt::white));
            QVERIFY(image.pixelColor(200, 140) != image.pixelColor(2, 140));
        };
        shoot(QStringLiteral("disconnected"));
        // The keyring keeps a request waiting: a line under the status word, clear of the pill.
        page.model->setWaitsForKeychain(true);
        auto* line = page.screen->findChild<QLabel*>(QStringLiteral("main.keychainWait"));
        const auto* pill = page.screen->findChild<QWidget*>(QStringLiteral("main.serverPill"));
        QVERIFY(line && pill && line->isVisible());
        QCOMPARE(line->text(), L10n(QStringLiteral("keychainWaiting")));
        QVERIFY(line->geometry().bottom() < pill->geometry().top());
        QVERIFY(line->fontMetrics().horizontalAdvance(line->text()) <= line->width());
        // The line's letters keep clear of the word's, as drawn.
        QLabel* word = page.screen->statusLabel();
        const int wordFoot = inkRows(word).second;
        const int lineHead = inkRows(line).first;
        QVERIFY(wordFoot >= 0 && lineHead >= 0);
        const int gap = line->y() + lineHead - (word->y() + wordFoot) - 1;
        QVERIFY2(gap >= 4, qPrintable(QStringLiteral("%1 px between the word and the line").arg(gap)));
        shoot(QStringLiteral("keychain-wait"));
        // The service went away: the wait ends and the line says what happens now.
        page.model->setWaitsForKeychain(false);
        page.model->setKeychainGone(true);
        QVERIFY(line->isVisible());
        QCOMPARE(line->text(), L10n(QStringLiteral("keychainGone")));
        QVERIFY(line->fontMetrics().horizontalAdvance(line->text()) <= line->width());
        page.model->setKeychainGone(false);
        QVERIFY(!line->isVisible());
        page.f.connectNow();
        shoot(QStringLiteral("connected"));
    }
}

QTEST_MAIN(TestMainScreenGlobe)
#include "tst_main_screen_globe.moc"
