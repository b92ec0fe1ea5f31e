// The main window's pages: the root view's page flags as a truth table (what shows, what is
// disabled and hidden beneath), pending requests with and without a window, the sign-in hand-over
// and the sign-out reset, the one notice of settings that could not be saved; the main screen's
// layout, colours, ripple, error alert and personal-server notices; the IP test page's refreshes;
// the lifecycle sheets; and renders of the main screen in its four looks in light and dark
// (build/Orvel/renders/main-*.png).
#include "support/AppModelFixture.h"
#include "support/KitThemes.h"
#include "support/RecordingAlertPresenter.h"
#include "support/ScriptedExtensionManager.h"
#include "support/ScreenRender.h"
#include "support/ShownToolTip.h"

#include "extension/SystemExtensionActivator.h"
#include "main/MainScreen.h"
#include "main/RootView.h"
#include "main/TestIPScreen.h"
#include "resources/L10n.h"
#include "main/WindowRouting.h"
#include "main/ConnectShield.h"
#include "ui/FlagView.h"
#include "ui/IconButtons.h"
#include "ui/LoginConfettiOverlay.h"
#include "ui/Spinner.h"
#include "ui/StyledButton.h"
#include "ui/Tween.h"
#include "ultra/PersonalVPNIPChange.h"
#include "ultra/PersonalVPNSheets.h"

#include <ConnectionWave.h>
#include <DriftingMeshBackground.h>

#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"
#include "settings/EnvironmentController.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QMessageBox>
#include <QPainter>
#include <QScreen>
#include <QScopeGuard>
#include <QtTest>

using namespace appmodeltest;
using Layer = RootView::Layer;

namespace {

DedicatedIP personal(const QString& id, bool pending = false)
{
    DedicatedIP::Fields fields;
    fields.id = id;
    fields.title = QStringLiteral("Germany - Berlin");
    fields.flag = QStringLiteral("https://flags.test/de.png");
    fields.hostname = pending ? QString() : QStringLiteral("de%1.personal.test").arg(id);
    fields.ip = QStringLiteral("198.51.100.%1").arg(id);
    fields.isPending = pending;
    return DedicatedIP(fields);
}

// Pages other issues build, stood in for by plain widgets that record their callbacks.
struct FakePages {
    RootView::Action loggedIn, back, login, closeServers, closeMenu, confetti, openedOn, closeQuantumSafe;
    int built = 0;

    RootView::Pages pages(bool withStories = true)
    {
        RootView::Pages p;
        auto page = [this](const QString& name) {
            ++built;
            auto* w = new QWidget;
            w->setObjectName(name);
            return w;
        };
        p.login = [this, page](RootView::Action onLoggedIn, RootView::Action onBack) {
            loggedIn = onLoggedIn;
            back = onBack;
            return page(QStringLiteral("login"));
        };
        if (withStories) {
            p.stories = [this, page](RootView::Action onLogin) {
                login = onLogin;
                return page(QStringLiteral("stories"));
            };
        }
        p.serverList = [this, page](RootView::Action onClose) {
            closeServers = onClose;
            return page(QStringLiteral("servers"));
        };
        p.menu = [this, page](RootView::Action onClose) {
            closeMenu = onClose;
            return page(QStringLiteral("menu"));
        };
        p.quantumSafe = [this, page](analytics::AnalyticsQuantumSafeSource, RootView::Action onConfetti,
                                     RootView::Action onOpenedOn, RootView::Action onClose) {
            confetti = onConfetti;
            openedOn = onOpenedOn;
            closeQuantumSafe = onClose;
            return page(QStringLiteral("quantumSafe"));
        };
        return p;
    }
};

// Options of a root view in a test: recorded alerts, no approval panel, no breach store.
RootView::Options quiet(RecordingAlertPresenter& alerts, bool reduceMotion = true)
{
    return {&alerts, nullptr, [reduceMotion] { return reduceMotion; }, nullptr};
}

void post(const QString& name)
{
    platform::NotificationCenter::defaultCenter().post(name);
}

// Lets fades run out (real time: they are widget animations), however slowly frames come.
void settleFades()
{
    const auto fading = [] {
        const QWidgetList widgets = QApplication::allWidgets();
        return std::any_of(widgets.begin(), widgets.end(), [](QWidget* widget) {
            const auto* tween = widget->findChild<ui::Tween*>(QStringLiteral("root.fade"), Qt::FindDirectChildrenOnly);
            return tween && tween->isRunning();
        });
    };
    QTRY_VERIFY_WITH_TIMEOUT(!fading(), 60000);
    QTest::qWait(20); // the page that went is deleted
}

} // namespace

class TestMainWindowPages : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init()
    {
        WindowRouting::pendingMenu = false;
        WindowRouting::pendingQuantumSafe = false;
    }

    void pageFlagsTruthTable_data();
    void pageFlagsTruthTable();
    void pendingRequestsReachTheirPage();
    void signInHandsOverAndSignOutResets();
    void closingPageFadesOverTheMainPage();
    void pageFadesShowTheirSteps();
    void reduceMotionFiresNoConfetti();
    void preparingSheetFollowsTheModel();
    void approvalPanelComesWhenTheExtensionWaits();
    void unsavedSettingsAreToldOnce();

    void mainScreenLayouts();
    void connectButtonColours_data();
    void connectButtonColours();
    void mainScreenFollowsTheModel();
    void rippleOnlyAfterConnecting();
    void errorAlertAndNotices();

    void testIPRefreshes();
    void lifecycleSheets();
    void everyControlHasAName();
    void keyboardFocusShows();
    void renders();

private:
    QuietRelease m_release;
};

// Rows: signed in, which requests came in order, then what shows. "S"=servers, "T"=test IP,
// "M"=menu (pending), "Q"=quantum-safe (pending); lower case closes the page through its own callback.
void TestMainWindowPages::pageFlagsTruthTable_data()
{
    QTest::addColumn<bool>("signedIn");
    QTest::addColumn<QString>("requests");
    QTest::addColumn<QList<Layer>>("stack");
    QTest::addColumn<bool>("mainEnabled");

    const QList<Layer> outStories {Layer::stories};
    QTest::newRow("signed out: stories") << false << "" << outStories << false;
    QTest::newRow("signed out: requests dropped") << false << "STMQ" << outStories << false;
    QTest::newRow("signed in: main") << true << "" << QList<Layer> {Layer::main} << true;
    QTest::newRow("servers") << true << "S" << QList<Layer> {Layer::main, Layer::servers} << false;
    QTest::newRow("test IP") << true << "T" << QList<Layer> {Layer::main, Layer::testIP} << false;
    QTest::newRow("menu") << true << "M" << QList<Layer> {Layer::main, Layer::menu} << false;
    QTest::newRow("servers then test IP") << true << "ST" << QList<Layer> {Layer::main, Layer::testIP} << false;
    QTest::newRow("menu then servers") << true << "MS" << QList<Layer> {Layer::main, Layer::servers} << false;
    QTest::newRow("servers then menu") << true << "SM" << QList<Layer> {Layer::main, Layer::menu} << false;
    QTest::newRow("quantum-safe over a page") << true << "SQ"
                                              << QList<Layer> {Layer::main, Layer::servers, Layer::quantumSafe} << false;
    QTest::newRow("servers closed") << true << "Ss" << QList<Layer> {Layer::main} << true;
    QTest::newRow("menu closed") << true << "Mm" << QList<Layer> {Layer::main} << true;
    QTest::newRow("quantum-safe closed") << true << "Qq" << QList<Layer> {Layer::main} << true;
}

void TestMainWindowPages::pageFlagsTruthTable()
{
    QFETCH(bool, signedIn);
    QFETCH(QString, requests);
    QFETCH(QList<Layer>, stack);
    QFETCH(bool, mainEnabled);

    Fixture f;
    AppModel& model = f.make();
    model.setIsLoggedIn(signedIn);
    FakePages fake;
    RecordingAlertPresenter alerts;
    RootView root(model, f.theme, fake.pages(), quiet(alerts));
    root.resize(400, 700);
    root.show();
    for (const QChar request : requests) {
        switch (request.unicode()) {
        case 'S': post(WindowRouting::openServers); break;
        case 'T': post(WindowRouting::openTestIP); break;
        case 'M': WindowRouting::pendingMenu = true; post(WindowRouting::openMenu); break;
        case 'Q': WindowRouting::pendingQuantumSafe = true; post(WindowRouting::openQuantumSafe); break;
        case 's': fake.closeServers(); break;
        case 'm': fake.closeMenu(); break;
        case 'q': fake.closeQuantumSafe(); break;
        }
    }
    settleFades();
    QCOMPARE(root.stack(), stack);
    QVERIFY(!WindowRouting::pendingMenu); // consumed, signed in or not
    QCOMPARE(WindowRouting::pendingQuantumSafe, !signedIn && requests.contains(QLatin1Char('Q')));
    if (QWidget* main = root.layer(Layer::main)) {
        QCOMPARE(main->isEnabled(), mainEnabled);
        // Beneath a page the main screen is hidden, so assistive technology no longer finds it.
        QTRY_COMPARE(main->isVisible(), mainEnabled);
    }
    QCOMPARE(root.anyPageOpen(), signedIn && stack.size() > 1);
}

void TestMainWindowPages::pendingRequestsReachTheirPage()
{
    Fixture f;
    AppModel& model = f.make();
    model.setIsLoggedIn(true);
    FakePages fake;
    RecordingAlertPresenter alerts;

    // Asked for before the window existed: the window takes it when it is shown, once.
    WindowRouting::pendingMenu = true;
    WindowRouting::pendingQuantumSafe = true;
    RootView root(model, f.theme, fake.pages(), quiet(alerts));
    QVERIFY(!root.showingMenu() && !root.showingQuantumSafe());
    root.show();
    QVERIFY(root.showingMenu());
    QVERIFY(root.showingQuantumSafe());
    QCOMPARE(root.quantumSafeSource(), analytics::AnalyticsQuantumSafeSource::eventLink);
    QVERIFY(!WindowRouting::pendingMenu && !WindowRouting::pendingQuantumSafe);
    post(WindowRouting::openMenu); // the notification that follows finds the flag cleared
    QVERIFY(root.showingMenu());

    // Ctrl+L while the menu is open: the menu closes, the server list opens.
    post(WindowRouting::openServers);
    QVERIFY(root.showingServers() && !root.showingMenu() && !root.showingTestIP());

    // A pending quantum-safe link waits through sign-out and opens at the next sign-in.
    fake.closeQuantumSafe();
    model.setIsLoggedIn(false);
    WindowRouting::pendingQuantumSafe = true;
    post(WindowRouting::openQuantumSafe);
    QVERIFY(!root.showingQuantumSafe());
    fake.login();
    fake.loggedIn();
    QVERIFY(root.showingQuantumSafe());
    QVERIFY(!WindowRouting::pendingQuantumSafe);

    // Without a page to show, a request is dropped rather than leaving the main screen covered.
    FakePages none;
    RootView::Pages bare;
    bare.login = none.pages().login;
    RootView plain(model, f.theme, bare, quiet(alerts));
    post(WindowRouting::openServers);
    WindowRouting::pendingMenu = true;
    post(WindowRouting::openMenu);
    QVERIFY(!plain.anyPageOpen());
    QVERIFY(plain.layer(Layer::main)->isEnabled());
    post(WindowRouting::openTestIP); // the IP test page is the root view's own
    QVERIFY(plain.showingTestIP());
}

// A page closing over the main page fades out on top of it; the restack that follows the close
// does not put the main page over it.
void TestMainWindowPages::closingPageFadesOverTheMainPage()
{
    Fixture f;
    AppModel& model = f.make();
    model.setIsLoggedIn(true);
    FakePages fake;
    RecordingAlertPresenter alerts;
    RootView root(model, f.theme, fake.pages(), quiet(alerts, false));
    root.resize(400, 700);
    root.show();
    QVERIFY(QTest::qWaitForWindowExposed(&root));
    post(WindowRouting::openTestIP);
    settleFades();
    const QPointer<QWidget> page = root.layer(Layer::testIP);
    QVERIFY(page);
    auto topmost = [&root]() -> QWidget* {
        const QObjectList children = root.children();
        for (auto it = children.crbegin(); it != children.crend(); ++it) {
            auto* widget = qobject_cast<QWidget*>(*it);
            if (widget && widget->isVisible())
                return widget;
        }
        return nullptr;
    };
    QCOMPARE(topmost(), page.data());
    static_cast<QAbstractButton*>(page->findChild<QWidget*>(QStringLiteral("testIP.close")))->click();
    QVERIFY(!root.showingTestIP());
    QTRY_VERIFY(page && page->isVisible());
    QCOMPARE(topmost(), page.data());
    post(WindowRouting::openServers); // another restack while it fades
    QCOMPARE(topmost(), page.data());
    settleFades();
    QTRY_VERIFY(!page || !page->isVisible());
}

// Counts the paints of a page's own views.
class PaintCounter : public QObject {
public:
    explicit PaintCounter(QWidget* page)
    {
        for (QWidget* view : page->findChildren<QWidget*>())
            view->installEventFilter(this);
    }
    int paints = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        paints += event->type() == QEvent::Paint;
        return false;
    }
};

// Opening and closing, the IP test page's fade puts its steps on the screen, each nearer the end
// than the one before, drawn from one picture of the page: its views are not drawn again for
// every step.
void TestMainWindowPages::pageFadesShowTheirSteps()
{
    Fixture f;
    AppModel& model = f.make();
    model.setIsLoggedIn(true);
    FakePages fake;
    RecordingAlertPresenter alerts;
    RootView root(model, f.theme, fake.pages(), quiet(alerts, false));
    root.resize(400, 700);
    root.show();
    QVERIFY(QTest::qWaitForWindowExposed(&root));
    const auto onScreen = [&root] { return root.screen()->grabWindow(root.winId()).toImage().convertToFormat(QImage::Format_RGB32); };
    // Two looks a while apart, so what moves by itself is left out.
    const auto twice = [&onScreen] {
        const QImage first = onScreen();
        QTest::qWait(300);
        return std::pair {first, onScreen()};
    };
    const auto [mainOnly, mainLater] = twice();
    post(WindowRouting::openTestIP);
    settleFades();
    QPointer<QWidget> page = root.layer(Layer::testIP);
    QVERIFY(page);
    const auto [pageOnly, pageLater] = twice();
    // The still pixel where the page differs most from the main page beneath it.
    QPoint spot;
    int most = 0;
    const auto distance = [](QRgb a, QRgb b) {
        return std::abs(qRed(a) - qRed(b)) + std::abs(qGreen(a) - qGreen(b)) + std::abs(qBlue(a) - qBlue(b));
    };
    for (int y = 0; y < mainOnly.height(); y += 4) {
        for (int x = 0; x < mainOnly.width(); x += 4) {
            if (mainOnly.pixel(x, y) != mainLater.pixel(x, y) || pageOnly.pixel(x, y) != pageLater.pixel(x, y))
                continue;
            if (const int d = distance(mainOnly.pixel(x, y), pageOnly.pixel(x, y)); d > most) {
                most = d;
                spot = {x, y};
            }
        }
    }
    QVERIFY(most > 90);
    static_cast<QAbstractButton*>(page->findChild<QWidget*>(QStringLiteral("testIP.close")))->click();
    settleFades();

    for (const bool opening : {true, false}) {
        const QByteArray way = opening ? "opening" : "closing";
        if (opening) {
            post(WindowRouting::openTestIP);
            page = root.layer(Layer::testIP);
        } else {
            QTRY_VERIFY(!page->graphicsEffect()); // fully in, drawn plainly
            static_cast<QAbstractButton*>(page->findChild<QWidget*>(QStringLiteral("testIP.close")))->click();
        }
        auto* tween = page->findChild<ui::Tween*>(QStringLiteral("root.fade"), Qt::FindDirectChildrenOnly);
        QVERIFY2(tween && tween->isRunning(), way.constData());
        tween->animation().pause();
        const QRgb from = (opening ? mainOnly : pageOnly).pixel(spot);
        const QRgb to = (opening ? pageOnly : mainOnly).pixel(spot);
        int left = distance(from, to);
        std::optional<PaintCounter> counter;
        for (const int ms : {40, 80, 120, 160}) {
            tween->animation().setCurrentTime(ms);
            // Each step reaches the screen, nearer the end and short of it.
            const auto leftNow = [&] { return distance(onScreen().pixel(spot), to); };
            QTRY_VERIFY2(leftNow() < left - 3, (way + " at " + QByteArray::number(ms)).constData());
            left = leftNow();
            QVERIFY2(left > 3, (way + " at " + QByteArray::number(ms)).constData());
            if (!counter)
                counter.emplace(page);
        }
        QVERIFY2(counter->paints == 0, (way + ": " + QByteArray::number(counter->paints) + " paints").constData());
        tween->animation().resume();
        settleFades();
    }
    QVERIFY(!page || !page->isVisible());
}

void TestMainWindowPages::signInHandsOverAndSignOutResets()
{
    Fixture f;
    AppModel& model = f.make();
    FakePages fake;
    RecordingAlertPresenter alerts;
    RootView root(model, f.theme, fake.pages(), quiet(alerts, false));
    root.resize(400, 700);
    root.show();
    QCOMPARE(root.stack(), QList<Layer> {Layer::stories});
    fake.login();
    QCOMPARE(root.stack(), QList<Layer> {Layer::login});
    fake.back();
    QCOMPARE(root.stack(), QList<Layer> {Layer::stories});
    fake.login();

    ui::LoginConfettiOverlay::runningUntil.reset();
    fake.loggedIn();
    QVERIFY(model.isLoggedIn());
    QVERIFY(!root.showingLogin());
    QCOMPARE(platform::UserDefaults::standard().boolean(RootView::globeFavoritesTourPendingKey), std::optional<bool>(true));
    QCOMPARE(root.stack(), (QList<Layer> {Layer::main, Layer::confetti}));
    QVERIFY(ui::LoginConfettiOverlay::runningUntil.has_value());

    post(WindowRouting::openTestIP);
    WindowRouting::pendingQuantumSafe = true;
    post(WindowRouting::openQuantumSafe);
    QVERIFY(root.showingTestIP() && root.showingQuantumSafe());
    model.setIsLoggedIn(false);
    // Back to the stories, not the sign-in page; no page flag left set; the confetti finishes alone.
    QVERIFY(!root.anyPageOpen() && !root.showingLogin());
    QCOMPARE(root.stack(), (QList<Layer> {Layer::stories, Layer::confetti}));

    // Without stories the sign-in page stands in for them.
    RootView noStories(model, f.theme, fake.pages(false), quiet(alerts));
    QCOMPARE(noStories.stack(), QList<Layer> {Layer::login});
}

void TestMainWindowPages::reduceMotionFiresNoConfetti()
{
    Fixture f;
    AppModel& model = f.make();
    FakePages fake;
    RecordingAlertPresenter alerts;
    RootView root(model, f.theme, fake.pages(false), quiet(alerts));
    const QDateTime before = QDateTime::fromSecsSinceEpoch(1000);
    ui::LoginConfettiOverlay::runningUntil = before;
    fake.loggedIn();
    QVERIFY(model.isLoggedIn());
    QVERIFY(!root.hasConfetti());
    QCOMPARE(ui::LoginConfettiOverlay::runningUntil, std::optional<QDateTime>(before));
}

void TestMainWindowPages::preparingSheetFollowsTheModel()
{
    Fixture f;
    AppModel& model = f.make();
    model.setIsLoggedIn(true);
    RecordingAlertPresenter alerts;
    RootView root(model, f.theme, {}, quiet(alerts));
    root.show();
    model.setPendingExplanation(personal(QStringLiteral("7"), true));
    QVERIFY(root.preparingSheet());
    auto* sheet = root.preparingSheet()->findChild<PersonalVPNPreparingSheet*>();
    QVERIFY(sheet);
    QCOMPARE(sheet->objectName(), QStringLiteral("dedicatedPreparing"));
    QTest::keyClick(sheet, Qt::Key_Return); // Return is OK
    QVERIFY(!model.pendingExplanation());
    QTRY_VERIFY(!root.preparingSheet());

    // Dismissed any other way, the explanation is cleared too.
    model.setPendingExplanation(personal(QStringLiteral("7"), true));
    QVERIFY(root.preparingSheet());
    root.preparingSheet()->reject();
    QVERIFY(!model.pendingExplanation());
}

// The approval panel is there, on top, from the moment the extension waits for the user: whether
// it waited before the window was built or began to later.
void TestMainWindowPages::approvalPanelComesWhenTheExtensionWaits()
{
    Fixture f;
    AppModel& model = f.make();
    model.setIsLoggedIn(true);
    RecordingAlertPresenter alerts;
    RootView::Options options = quiet(alerts);
    ScriptedExtensionManager manager;
    SystemExtensionActivator activator(manager);
    options.activator = &activator;
    auto waitForApproval = [&] {
        [](SystemExtensionActivator& a) -> QCoro::Task<> { co_await a.activate(); }(activator);
        manager.approvalNeeded(manager.requests.size() - 1);
    };

    RootView root(model, f.theme, {}, options);
    root.resize(400, 700);
    root.show();
    QVERIFY(!root.stack().contains(Layer::approval));
    waitForApproval();
    QCOMPARE(root.stack().last(), Layer::approval);
    QVERIFY(root.layer(Layer::approval)->isVisible());

    RootView later(model, f.theme, {}, options);
    later.show();
    QCOMPARE(later.stack().last(), Layer::approval);
    QVERIFY(later.layer(Layer::approval)->isVisible());
}

// Settings the disk will not take are told once, however many more fail, and still apply.
void TestMainWindowPages::unsavedSettingsAreToldOnce()
{
    Fixture f;
    AppModel& model = f.make();
    model.setIsLoggedIn(true);
    RecordingAlertPresenter alerts;
    RootView root(model, f.theme, {}, quiet(alerts));
    const auto suite = EnvironmentController::commonDefaults();
    QVERIFY(suite);
    // A file where the suite's folder was: no write gets in.
    const QString folder = QFileInfo(suite->filePath()).path();
    const QString away = folder + QStringLiteral(".away");
    QVERIFY(QDir().rename(folder, away));
    const auto restore = qScopeGuard([&] {
        QFile::remove(folder);
        QDir().rename(away, folder);
    });
    QFile blocker(folder);
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();

    model.setAdBlocker(true);
    model.setThreatProtection(true);
    QTRY_COMPARE(alerts.shown().size(), 1);
    QCOMPARE(alerts.last().title, L10n(QStringLiteral("settingsNotSaved_title")));
    QCOMPARE(alerts.last().message, L10n(QStringLiteral("settingsNotSaved_body")));
    model.setBypassLocalNetworks(true);
    f.settle();
    QCOMPARE(alerts.shown().size(), 1);
    QVERIFY(EnvironmentController::adBlockerStatus());
    QVERIFY(EnvironmentController::malwareProtectionStatus());
}

void TestMainWindowPages::mainScreenLayouts()
{
    const QSizeF page(400, 700);
    const MainScreen::Frames plain = MainScreen::frames(page, false);
    QCOMPARE(plain.shield, QRectF(100, 131, 200, 200));
    QCOMPARE(plain.status, QRectF(0, 341, 400, 39));
    QCOMPARE(plain.pill, QRectF(50, 410, 300, 50));
    QCOMPARE(plain.connect, QRectF(50, 575, 300, 50));
    QCOMPARE(plain.menuButton.topLeft(), QPointF(15.5, 18.5));
    // The breach dot: on the 44-point button's top-trailing corner, moved out by 8 each way.
    QCOMPARE(plain.breachBadge, QRectF(15.5 + 44 - 15 + 8, 18.5 - 8, 15, 15));
    QCOMPARE(plain.testIPButton.right(), 400 - 15.5);
    QCOMPARE(plain.meshBand, QRectF(0, 0, 400, 231));
    QVERIFY(plain.globeArea.isNull());

    const MainScreen::Frames globe = MainScreen::frames(page, true, 12);
    QCOMPARE(globe.shield, QRectF(110, 291, 180, 180));
    QCOMPARE(globe.status.top(), 291 + 180 + 2.5);
    QCOMPARE(globe.pill.top(), globe.status.bottom() + 10);
    QCOMPARE(globe.connect.bottom(), 700 - 40.0);
    QCOMPARE(globe.globeArea, QRectF(0, 0, 400, 315));
    QCOMPARE(globe.globeCentre, QPointF(200, 152));
    QCOMPARE(globe.globeRadius, 106.0);

    // The globe needs both the setting and servers; the setting is on by default.
    QVERIFY(!MainScreen::isGlobeLayout(true, false));
    QVERIFY(MainScreen::isGlobeLayout(true, true));
    QVERIFY(!MainScreen::isGlobeLayout(false, true));
    Fixture f;
    QVERIFY(MainScreen::globeShown());
}

void TestMainWindowPages::connectButtonColours_data()
{
    QTest::addColumn<int>("state");
    QTest::addColumn<bool>("dark");
    QTest::addColumn<QColor>("fill");
    QTest::addColumn<QColor>("label");
    QTest::addColumn<bool>("outlined");
    QTest::addColumn<bool>("edged");
    QColor tint = MacTheme::green();
    tint.setAlphaF(0.16);
    QTest::newRow("dark disconnected") << int(ConnectionState::disconnected) << true << tint << MacTheme::jade() << false << true;
    QTest::newRow("light disconnected") << int(ConnectionState::disconnected) << false << MacTheme::green() << MacTheme::snow()
                                        << false << false;
    QTest::newRow("dark connecting") << int(ConnectionState::connecting) << true << QColor(Qt::transparent) << MacTheme::snow()
                                     << true << false;
    QTest::newRow("dark connected") << int(ConnectionState::connected) << true << QColor(Qt::transparent) << MacTheme::snow()
                                    << true << false;
    QTest::newRow("light connected") << int(ConnectionState::connected) << false << MacTheme::rose() << MacTheme::snow()
                                     << false << false;
}

void TestMainWindowPages::connectButtonColours()
{
    QFETCH(int, state);
    QFETCH(bool, dark);
    QFETCH(QColor, fill);
    QFETCH(QColor, label);
    QFETCH(bool, outlined);
    QFETCH(bool, edged);
    const ui::ActionButtonStyle style = MainScreen::connectStyle(ConnectionState(state), dark);
    if (!outlined)
        QCOMPARE(style.fill, fill);
    QCOMPARE(style.label, label);
    QCOMPARE(style.outline.has_value(), outlined);
    QCOMPARE(style.edge.has_value(), edged);
    QCOMPARE(QSizeF(style.width, style.height), QSizeF(300, 50));
    QCOMPARE(style.fontSize, 20.0);
    QVERIFY(style.fadesWhenDisabled);
}

void TestMainWindowPages::mainScreenFollowsTheModel()
{
    Fixture f;
    AppModel& model = f.make();
    model.setIsLoggedIn(true);
    model.setSelectedServer(std::nullopt);
    platform::UserDefaults::standard().set(ServerGlobe::shownKey, false); // the plain layout
    RecordingAlertPresenter alerts;
    int servers = 0, testIP = 0, settings = 0;
    MainScreen screen(model, f.theme, alerts, {[&] { ++servers; }, [&] { ++testIP; }, [&] { ++settings; }}, nullptr);
    screen.show();

    // No selection: the pill asks for one, the connect button is off, the shield still answers.
    QCOMPARE(screen.pill()->text(), L10n(QStringLiteral("serverNotSelected")));
    QVERIFY(!screen.pillFlag()->assetName());
    QVERIFY(!screen.connectButton()->isEnabled());
    screen.shieldButton()->click();
    QVERIFY(f.connector->connects.empty());

    model.setSelectedServer(f.catalogue.list.at(2));
    QCOMPARE(screen.pill()->text(), QStringLiteral("Japan"));
    QVERIFY(screen.connectButton()->isEnabled());
    QCOMPARE(screen.connectButton()->text(), L10n(QStringLiteral("actionConnect")));
    QCOMPARE(screen.statusLabel()->text(), L10n(QStringLiteral("statusDisconnected")));
    QCOMPARE(screen.shieldButton()->accessibleName(), L10n(QStringLiteral("statusDisconnected")));
    QCOMPARE(screen.shieldButton()->accessibleDescription(), L10n(QStringLiteral("actionToggleHint")));

    // The connect button connects; the page follows the model.
    screen.connectButton()->click();
    f.settle();
    QCOMPARE(f.connector->connects.size(), std::size_t(1));
    QCOMPARE(f.connector->connects.back().address, QStringLiteral("jp.test"));
    QCOMPARE(screen.statusLabel()->text(), L10n(QStringLiteral("statusConnecting")));
    QCOMPARE(screen.connectButton()->text(), L10n(QStringLiteral("actionDisconnect")));
    QCOMPARE(screen.shield()->inputs().state, ConnectionState::connecting);

    screen.pill()->click();
    screen.menuButton()->click();
    screen.testIPButton()->click();
    QCOMPARE(std::tuple(servers, testIP, settings), std::tuple(1, 1, 1));

    // Disabled beneath a page: the band stops drifting and the shield stops breathing.
    QVERIFY(screen.mesh()->animating());
    screen.setEnabled(false);
    QVERIFY(!screen.mesh()->animating());
    QVERIFY(!screen.shield()->inputs().breathes);
}

void TestMainWindowPages::rippleOnlyAfterConnecting()
{
    Fixture f;
    AppModel& model = f.make();
    model.setIsLoggedIn(true);
    model.setSelectedServer(f.catalogue.list.at(0));
    RecordingAlertPresenter alerts;
    MainScreen screen(model, f.theme, alerts, {[] {}, [] {}, [] {}}, nullptr);

    // Already up when the page came: no ripple.
    f.connectNow();
    QCOMPARE(screen.waveTrigger(), 1); // connecting, then connected on this page
    model.disconnect(analytics::DisconnectReason::user);
    f.settle();
    QCOMPARE(screen.waveTrigger(), 1);
    // Straight from disconnected to connected (a tunnel found up): none.
    f.report(VPNConnectionStatus::connected);
    model.syncState();
    f.settle();
    QCOMPARE(model.state(), ConnectionState::connected);
    QCOMPARE(screen.waveTrigger(), 1);
    model.disconnect(analytics::DisconnectReason::user);
    f.settle();
    f.connectNow();
    QCOMPARE(screen.waveTrigger(), 2);
}

void TestMainWindowPages::errorAlertAndNotices()
{
    Fixture f;
    AppModel& model = f.make();
    model.setIsLoggedIn(true);
    RecordingAlertPresenter alerts;
    MainScreen screen(model, f.theme, alerts, {[] {}, [] {}, [] {}}, nullptr);
    screen.show();
    const QString long_ = QStringLiteral("The <b>tunnel</b> could not start. ").repeated(20);
    model.setConnectionError(long_);
    QVERIFY(alerts.isOpen());
    QCOMPARE(alerts.last().title, L10n(QStringLiteral("errorTitle")));
    QCOMPARE(alerts.last().message, long_); // as stored, even when long
    QCOMPARE(alerts.role(L10n(QStringLiteral("okAction"))), std::optional(ui::AlertButton::Role::cancel));
    QVERIFY(alerts.tap(L10n(QStringLiteral("okAction"))));
    QVERIFY(!model.connectionError());

    // Both notices: the ended one first, then the ready one after its OK.
    model.setReadyDedicatedIP(personal(QStringLiteral("3")));
    model.setEndedDedicatedIP(personal(QStringLiteral("4")));
    QTRY_VERIFY(screen.endedSheet());
    QVERIFY(!screen.readySheet());
    auto* ended = screen.endedSheet()->findChild<PersonalVPNEndedSheet*>();
    ended->okButton()->click();
    QVERIFY(!model.endedDedicatedIP());
    QTRY_VERIFY(screen.readySheet());
    // Escape on the ready sheet is Later: cleared and acknowledged once.
    auto* ready = screen.readySheet()->findChild<PersonalVPNReadySheet*>();
    QTest::keyClick(ready, Qt::Key_Escape);
    QVERIFY(!model.readyDedicatedIP());
    QTRY_VERIFY(!screen.readySheet());
}

void TestMainWindowPages::testIPRefreshes()
{
    Fixture f;
    AppModel& model = f.make();
    model.setIsLoggedIn(true);
    model.setSelectedServer(f.catalogue.list.at(0));
    f.geolocationDelayMs = 500;
    int closed = 0;
    const int before = f.geolocations;
    {
        TestIPScreen page(model, f.theme, [&] { ++closed; });
        page.resize(400, 700);
        page.show();
        page.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&page));
        f.settle();
        QCOMPARE(f.geolocations, before + 1); // shown: one lookup
        // While loading, each value gives way to a spinner (a short cross-fade).
        for (TestIPScreen::Row row : TestIPScreen::rows)
            QTRY_VERIFY(page.spinner(row)->isVisibleTo(&page) && !page.value(row)->isVisibleTo(&page));
        f.advance(500);
        QCOMPARE(page.value(TestIPScreen::Row::ipAddress)->accessibleName(), QStringLiteral("203.0.113.7"));
        QCOMPARE(page.value(TestIPScreen::Row::geolocation)->text(), QStringLiteral("Vienna"));
        QTRY_VERIFY(page.value(TestIPScreen::Row::ipAddress)->isVisibleTo(&page));
        QTRY_VERIFY(!page.spinner(TestIPScreen::Row::ipAddress)->isVisibleTo(&page));

        // Connecting asks nothing; connected asks once more than the model does, a second later.
        model.toggleConnection(analytics::ConnectSource::button);
        f.settle();
        int n = f.geolocations;
        f.advance(1000);
        QCOMPARE(f.geolocations, n);
        f.succeed();
        n = f.geolocations;
        f.advance(999);
        QCOMPARE(f.geolocations, n);
        f.advance(1);
        QCOMPARE(f.geolocations, n + 1);

        QTest::keyClick(&page, Qt::Key_Escape);
        QCOMPARE(closed, 1);
        f.advance(600);
        // Disconnecting schedules one more, which runs even after the page has gone.
        model.disconnect(analytics::DisconnectReason::user);
        f.advance(600);
    }
    const int n = f.geolocations;
    f.advance(400);
    QCOMPARE(f.geolocations, n + 1);

    // A failed lookup keeps the last values.
    f.geolocation = Response<GeolocationData>::noConnection();
    TestIPScreen again(model, f.theme, [] {});
    again.show();
    f.advance(600);
    QCOMPARE(again.value(TestIPScreen::Row::ipAddress)->accessibleName(), QStringLiteral("203.0.113.7"));

    // A value cut short keeps it whole in its tooltip, as written.
    const QString provider = QStringLiteral("<b style=\"color:red\">Unprotected</b><img src=\"/tmp/orvel-test.png\"> "
                                            "A very long internet service provider name that cannot fit on one line at all");
    f.geolocation = Response<GeolocationData>::success(
        GeolocationData {QStringLiteral("203.0.113.7"), QStringLiteral("Vienna"), provider, QStringLiteral("ok")});
    TestIPScreen third(model, f.theme, [] {});
    third.resize(400, 700);
    third.show();
    f.advance(600);
    QVERIFY(third.value(TestIPScreen::Row::provider)->text() != provider);
    QCOMPARE(shownToolTip(*third.value(TestIPScreen::Row::provider)), provider);
}

void TestMainWindowPages::lifecycleSheets()
{
    Fixture f;
    const DedicatedIP entry = personal(QStringLiteral("5"));
    QStringList calls;
    PersonalVPNEndedSheet ended(f.theme, entry, std::nullopt, false, [&] { calls << QStringLiteral("ok"); },
                                [&](const QUrl& url) { calls << url.toString(); });
    // The way back opens the page before the sheet is acknowledged; it has no key.
    ended.getBackButton()->click();
    QCOMPARE(calls, (QStringList {PersonalVPNIPChange::defaultPaymentPage().toString(), QStringLiteral("ok")}));
    QVERIFY(PersonalVPNIPChange::defaultPaymentPage().scheme() == QLatin1String("https"));
    QTest::keyClick(&ended, Qt::Key_Return);
    QCOMPARE(calls.size(), 3);
    QCOMPARE(ended.width(), 340);

    const QString city = L10n(QStringLiteral("dedicatedEndedPaidLine %@"), l10n::localizable, {entry.city()});
    const QString back = L10n(QStringLiteral("dedicatedEndedBackLine %@"), l10n::localizable, {QStringLiteral("Japan")});
    QCOMPARE(PersonalVPNEndedSheet::bodyLine(entry, std::nullopt, QStringLiteral("en")), city);
    QCOMPARE(PersonalVPNEndedSheet::bodyLine(entry, QStringLiteral("Japan"), QStringLiteral("de")), city + QStringLiteral(" ") + back);
    QCOMPARE(PersonalVPNEndedSheet::bodyLine(entry, QStringLiteral("Japan"), QStringLiteral("ja")), city + back);
    QCOMPARE(PersonalVPNEndedSheet::bodyLine(entry, QStringLiteral("Japan"), QStringLiteral("zh-Hans")), city + back);
    QCOMPARE(PersonalVPNEndedSheet::bodyLine(entry, QStringLiteral("Japan"), QString()), city + QStringLiteral(" ") + back);

    // Return on the ready sheet connects; the names come through as plain text.
    DedicatedIP::Fields fields;
    fields.id = QStringLiteral("9");
    fields.title = QStringLiteral("<b>Bold</b> - Town");
    fields.flag = QStringLiteral("Germany");
    fields.hostname = QStringLiteral("x.test");
    fields.ip = QStringLiteral("198.51.100.9");
    int connects = 0, laters = 0;
    PersonalVPNReadySheet ready(f.theme, DedicatedIP(fields), true, [&] { ++connects; }, [&] { ++laters; });
    QTest::keyClick(&ready, Qt::Key_Return);
    QCOMPARE(std::pair(connects, laters), std::pair(1, 0));
    QVERIFY(ready.title()->text().contains(QStringLiteral("<b>Bold</b>")));
    QCOMPARE(ready.title()->textFormat(), Qt::PlainText);
    QCOMPARE(ready.width(), 380);
    QCOMPARE(PersonalVPNSheet::background(true), QColor(26, 35, 80));
    QCOMPARE(PersonalVPNSheet::background(true, true), QColor(28, 33, 71));
}

// Every control of the main screen that Tab reaches shows a ring while it has the focus, in both
// schemes; a sheet of each control focused is saved as main-focus-<scheme>.png.
void TestMainWindowPages::keyboardFocusShows()
{
    for (const bool dark : {false, true}) {
        Fixture f;
        KitThemes themes;
        AppModel& model = f.make();
        model.setIsLoggedIn(true);
        model.setSelectedServer(f.catalogue.list.at(1));
        platform::UserDefaults::standard().set(ServerGlobe::shownKey, false); // the plain layout
        RecordingAlertPresenter alerts;
        MainScreen screen(model, themes(dark), alerts, {[] {}, [] {}, [] {}}, nullptr);
        screen.resize(400, 700);
        screen.show();
        screen.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&screen));

        QList<QWidget*> controls;
        for (QWidget* child : screen.findChildren<QWidget*>()) {
            if ((child->focusPolicy() & Qt::TabFocus) && child->isVisibleTo(&screen) && child->isEnabled())
                controls << child;
        }
        const QList<QWidget*> expected {screen.shieldButton(), screen.pill(), screen.connectButton()};
        for (QWidget* control : expected)
            QVERIFY2(controls.contains(control), qPrintable(control->objectName()));
        QCOMPARE(controls.size(), 5); // and the menu and IP test buttons

        QImage sheet(QSize(400 * int(controls.size()), 700), QImage::Format_ARGB32_Premultiplied);
        QPainter painter(&sheet);
        for (int i = 0; i < controls.size(); ++i) {
            QWidget* control = controls.at(i);
            screen.setFocus(Qt::OtherFocusReason);
            const QImage before = control->grab().toImage();
            control->setFocus(Qt::TabFocusReason);
            QVERIFY2(control->hasFocus(), qPrintable(control->objectName()));
            // The ring's colour appears along the control's edge where it was not before.
            const QColor ring = dark ? MacTheme::periwinkle() : MacTheme::skyBlue();
            auto ringPixels = [&ring](const QImage& image) {
                int count = 0;
                for (int y = 0; y < image.height(); ++y) {
                    for (int x = 0; x < image.width(); ++x) {
                        const QColor c = image.pixelColor(x, y);
                        count += std::abs(c.red() - ring.red()) + std::abs(c.green() - ring.green())
                                + std::abs(c.blue() - ring.blue()) < 30 && c.alpha() > 200;
                    }
                }
                return count;
            };
            const QImage after = control->grab().toImage();
            QVERIFY2(ringPixels(after) > ringPixels(before) + control->width(), qPrintable(control->objectName()));
            painter.drawImage(QPoint(400 * i, 0), screen.grab().toImage());
        }
        painter.end();
        QVERIFY(saveRenderImage(sheet, QStringLiteral("main-focus-%1").arg(dark ? QStringLiteral("dark") : QStringLiteral("light"))));
    }
}

void TestMainWindowPages::everyControlHasAName()
{
    Fixture f;
    AppModel& model = f.make();
    model.setIsLoggedIn(true);
    RecordingAlertPresenter alerts;
    RootView root(model, f.theme, {}, quiet(alerts));
    root.show();
    post(WindowRouting::openTestIP);
    QList<QWidget*> pages {root.layer(Layer::main), root.layer(Layer::testIP)};
    PersonalVPNEndedSheet ended(f.theme, personal(QStringLiteral("1")), std::nullopt, false, [] {}, [](const QUrl&) {});
    PersonalVPNReadySheet ready(f.theme, personal(QStringLiteral("1")), false, [] {}, [] {});
    PersonalVPNPreparingSheet preparing(f.theme, false, [] {});
    pages << &ended << &ready << &preparing;
    for (QWidget* page : pages) {
        for (QAbstractButton* button : page->findChildren<QAbstractButton*>()) {
            const QString name = button->accessibleName().isEmpty() ? button->text() : button->accessibleName();
            QVERIFY2(!name.isEmpty(), qPrintable(button->objectName()));
        }
    }
}

void TestMainWindowPages::renders()
{
    for (const bool dark : {false, true}) {
        Fixture f;
        KitThemes themes;
        AppModel& model = f.make();
        model.setIsLoggedIn(true);
        model.setSelectedServer(f.catalogue.list.at(1));
        platform::UserDefaults::standard().set(ServerGlobe::shownKey, false); // the plain layout
        RecordingAlertPresenter alerts;
        MainScreen screen(model, themes(dark), alerts, {[] {}, [] {}, [] {}}, nullptr);
        screen.resize(400, 700);
        screen.show();
        auto shoot = [&](const QString& name) {
            QTest::qWait(600); // the status word's cross-fade and the shield's change have run
            QTRY_COMPARE(screen.statusLabel()->text(), L10n(MainScreen::statusKey(model.state())));
            const QImage image = screen.grab().toImage();
            QVERIFY(saveRenderImage(image, QStringLiteral("main-%1-%2").arg(name, dark ? QStringLiteral("dark") : QStringLiteral("light"))));
            // The page's own colour at the bottom corner, the band at the top.
            QCOMPARE(image.pixelColor(2, 690), dark ? MacTheme::deepNavy() : QColor(Qt::white));
        };
        shoot(QStringLiteral("disconnected"));
        model.toggleConnection(analytics::ConnectSource::button);
        f.settle();
        shoot(QStringLiteral("connecting"));
        f.succeed();
        shoot(QStringLiteral("connected"));
        model.disconnect(analytics::DisconnectReason::user);
        f.settle();
        // The error look: the page with the app's own alert over it.
        ui::DialogAlertPresenter dialogs;
        MainScreen withAlert(model, themes(dark), dialogs, {[] {}, [] {}, [] {}}, nullptr);
        withAlert.resize(400, 700);
        withAlert.show();
        model.setConnectionError(L10n(AppModel::errorTimeoutKey));
        QTRY_VERIFY(withAlert.findChild<QMessageBox*>());
        auto* box = withAlert.findChild<QMessageBox*>();
        QTRY_VERIFY(box->isVisible());
        QImage image = withAlert.grab().toImage();
        {
            QPainter painter(&image);
            const QImage dialog = box->grab().toImage();
            painter.drawImage(QPointF((400 - dialog.width()) / 2.0, (700 - dialog.height()) / 2.0), dialog);
        }
        QVERIFY(saveRenderImage(image, QStringLiteral("main-error-%1").arg(dark ? QStringLiteral("dark") : QStringLiteral("light"))));
        box->close();

        // The IP test page with a result, and the three notices.
        const QString scheme = dark ? QStringLiteral("dark") : QStringLiteral("light");
        TestIPScreen testIP(model, themes(dark), [] {});
        testIP.resize(400, 700);
        testIP.show();
        f.settle();
        QTRY_VERIFY(testIP.value(TestIPScreen::Row::ipAddress)->isVisible());
        QTRY_VERIFY(!testIP.spinner(TestIPScreen::Row::ipAddress)->isVisible());
        QVERIFY(saveRenderImage(testIP.grab().toImage(), QStringLiteral("testip-%1").arg(scheme)));
        PersonalVPNPreparingSheet preparing(themes(dark), dark, [] {});
        PersonalVPNReadySheet ready(themes(dark), personal(QStringLiteral("2")), dark, [] {}, [] {});
        PersonalVPNEndedSheet ended(themes(dark), personal(QStringLiteral("3")), QStringLiteral("Germany"), dark, [] {},
                                    [](const QUrl&) {});
        for (auto [name, sheet] : {std::pair {"preparing", static_cast<QWidget*>(&preparing)},
                                   std::pair {"ready", static_cast<QWidget*>(&ready)},
                                   std::pair {"ended", static_cast<QWidget*>(&ended)}}) {
            sheet->show();
            QVERIFY(saveRenderImage(sheet->grab().toImage(), QStringLiteral("sheet-%1-%2").arg(QLatin1String(name), scheme)));
        }
    }
}

QTEST_MAIN(TestMainWindowPages)
#include "tst_main_window_pages.moc"
