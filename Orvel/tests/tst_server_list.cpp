// The server list page and its rows: the colour rules of the rows and the heart, the dedicated
// row's spoken label, the search (case, accents, blanks, dedicated names, nothing found), the
// sections, picking and marking rows, the catalogue's load states with refresh and retry, the
// hover look held back while the list scrolls and following rows that move under a still
// pointer, a list of any length scrolled through to its last row in the main window, Escape,
// every control named for assistive technology, keyboard focus shown on every control, and
// renders of the page in light and dark (build/Orvel/renders/serverlist-*.png).
#include <QtTest>

#include "main/MainScreen.h"
#include "main/MainWindow.h"
#include "main/RootView.h"
#include "servers/DedicatedRowView.h"
#include "servers/IPChangeButton.h"
#include "servers/ServerListScroll.h"
#include "servers/ServerListScreen.h"
#include "servers/ServerRowStack.h"
#include "servers/ServerRowView.h"
#include "resources/L10n.h"
#include "main/WindowRouting.h"
#include "ui/AlertPresenter.h"
#include "ui/MacSearchField.h"
#include "ui/StyledButton.h"

#include "support/AppModelFixture.h"
#include "support/KitThemes.h"
#include "support/RecordingAlertPresenter.h"
#include "support/ScreenRender.h"

#include <QAccessible>
#include <QScrollBar>
#include <QLabel>
#include <QMessageBox>

using namespace appmodeltest;

namespace {

QString t(const QString& key, const QStringList& args = {})
{
    return L10n(key, l10n::localizable, args);
}

ServerDescriptor flagged(const QString& country, const QString& address, const QString& flagName)
{
    return ServerDescriptor(country, address, QStringLiteral("https://flags.test/%1.png").arg(flagName), address, false,
                            QStringLiteral("key"));
}

QList<ServerDescriptor> catalogue()
{
    return {flagged(QStringLiteral("Austria"), QStringLiteral("at.test"), QStringLiteral("Austria")),
            flagged(QStringLiteral("Germany"), QStringLiteral("de.test"), QStringLiteral("Germany")),
            flagged(QStringLiteral("Côte d'Ivoire"), QStringLiteral("ci.test"), QStringLiteral("Ivory_Coast")),
            flagged(QStringLiteral("United  Kingdom"), QStringLiteral("uk.test"), QStringLiteral("United_Kingdom")),
            flagged(QStringLiteral("Japan"), QStringLiteral("jp.test"), QStringLiteral("Japan"))};
}

DedicatedIP entry(const QString& id, const QString& title, const QString& hostname, bool pending = false,
                  const std::optional<QString>& serverName = std::nullopt, const QString& ip = QStringLiteral("198.51.100.4"))
{
    return DedicatedIP({.id = id, .title = title, .countryCode = QStringLiteral("DE"), .hostname = pending ? QString() : hostname,
                        .ip = ip, .isPending = pending, .serverName = serverName});
}

QList<ServerDescriptor> numbered(int count)
{
    QList<ServerDescriptor> servers;
    for (int i = 0; i < count; ++i)
        servers << server(QStringLiteral("Country %1").arg(i), QStringLiteral("s%1.test").arg(i));
    return servers;
}

QStringList countries(const QList<ServerRowView*>& rows)
{
    QStringList out;
    for (const ServerRowView* row : rows)
        out << row->row().server.country();
    return out;
}

QStringList ids(const QList<DedicatedRowView*>& rows)
{
    QStringList out;
    for (const DedicatedRowView* row : rows)
        out << row->entry().id();
    return out;
}

// A catalogue whose load state the test sets, counting the refreshes it is asked for.
class ScriptedRefresher final : public QObject, public ServerListRefreshing {
public:
    ServerListLoadState state = ServerListLoadState::idle;
    QList<bool> refreshes; // the force flag of each
    std::function<void(ServerListLoadState)> observer;

    void set(ServerListLoadState next)
    {
        state = next;
        if (observer)
            observer(next);
    }
    ServerListLoadState serverListLoadState() const override { return state; }
    QMetaObject::Connection observeServerListLoadState(QObject*, std::function<void(ServerListLoadState)> fn) override
    {
        observer = std::move(fn);
        observer(state);
        return {};
    }
    QCoro::Task<bool> refreshServerList(bool force) override
    {
        refreshes << force;
        co_return false;
    }
};

// The page over a fixture's model, with the alerts and links it would show recorded.
struct Page {
    RecordingAlertPresenter alerts;
    QList<QUrl> opened;
    int closes = 0;
    std::unique_ptr<ServerListScreen> screen;

    Page(AppModel& model, MacTheme& theme, ui::AlertPresenter* presenter = nullptr)
    {
        screen = std::make_unique<ServerListScreen>(model, theme, presenter ? *presenter : alerts,
                                                    [this](const QUrl& url) { opened << url; }, [this] { ++closes; });
        screen->resize(400, 700);
    }
    ServerListScreen* operator->() const { return screen.get(); }
};

// The page as the app shows it: opened in the main window's root view, over the window's
// background, at the window's size.
struct InWindow {
    RecordingAlertPresenter alerts;
    MainWindow window;
    RootView* root = nullptr;
    ServerListScreen* page = nullptr;

    InWindow(AppModel& model, MacTheme& theme) : window(theme)
    {
        model.setIsLoggedIn(true);
        RootView::Pages pages;
        pages.serverList = [this, &model, &theme](RootView::Action onClose) {
            auto* screen = new ServerListScreen(model, theme, alerts, [](const QUrl&) {}, std::move(onClose));
            screen->setCornerInsets(window.cornerInsets());
            QObject::connect(&window, &MainWindow::cornerInsetsChanged, screen, &ServerListScreen::setCornerInsets);
            return screen;
        };
        root = new RootView(model, theme, pages, {&alerts, nullptr, [] { return true; }, nullptr});
        window.setRootView(root);
    }
    bool open()
    {
        window.show();
        if (!QTest::qWaitForWindowExposed(&window))
            return false;
        platform::NotificationCenter::defaultCenter().post(WindowRouting::openServers);
        page = qobject_cast<ServerListScreen*>(root->layer(RootView::Layer::servers));
        return page;
    }
    // Where a widget stands in the window.
    QRect at(const QWidget* widget) const { return QRect(widget->mapTo(&window, QPoint()), widget->size()); }
};

// The numbered rows ("Country 17") in view, each with its number.
QList<std::pair<ServerRowView*, int>> numberedInView(ServerListScreen& page)
{
    QList<std::pair<ServerRowView*, int>> out;
    QWidget* viewport = page.scrollView()->viewport();
    for (ServerRowView* row : page.shownServerRows()) {
        if (viewport->rect().intersects(QRect(row->mapTo(viewport, QPoint()), row->size())))
            out.append({row, row->row().server.country().section(QLatin1Char(' '), 1).toInt()});
    }
    return out;
}

} // namespace

class TestServerList : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void rowColours_data();
    void rowColours();
    void heart_data();
    void heart();
    void dedicatedRow();
    void search_data();
    void search();
    void sectionsFollowTheModel();
    void picking();
    void loadStates();
    void scrollingHoldsBackHover();
    void rowsFollowAStillPointer();
    void onlyRowsNearTheViewAreBuilt();
    void everyRowOfALongListIsDrawn();
    void lastRowComesFullyIntoView_data();
    void lastRowComesFullyIntoView();
    void largeSearchRunsOffTheGuiThread();
    void escapeCloses();
    void pickFromTheWindow();
    void everyControlIsNamed();
    void keyboardFocusShows();
    void renders();

private:
    QuietRelease m_release;
};

// The first rule that applies: hot, pinned, current, otherwise.
void TestServerList::rowColours_data()
{
    QTest::addColumn<bool>("dark");
    QTest::addColumn<bool>("hot");
    QTest::addColumn<bool>("pinned");
    QTest::addColumn<bool>("current");
    QTest::addColumn<QColor>("fill");
    QTest::addColumn<QColor>("text");
    QTest::addColumn<QColor>("edge"); // invalid: clear
    QColor periwinkle = MacTheme::periwinkle();
    periwinkle.setAlphaF(0.55f);
    QTest::newRow("light plain") << false << false << false << false << MacTheme::snow() << MacTheme::charcoal() << MacTheme::haze();
    QTest::newRow("dark plain") << true << false << false << false << MacTheme::midnight() << MacTheme::frost() << MacTheme::indigo();
    QTest::newRow("hot") << false << true << true << true << MacTheme::skyBlue() << MacTheme::snow() << QColor();
    QTest::newRow("light pinned current") << false << false << true << true << MacTheme::mint() << MacTheme::charcoal() << QColor();
    QTest::newRow("dark pinned") << true << false << true << false << MacTheme::midnight() << MacTheme::frost() << periwinkle;
    QTest::newRow("current in all servers") << true << false << false << true << MacTheme::skyBlue() << MacTheme::snow() << QColor();
}

void TestServerList::rowColours()
{
    QFETCH(bool, dark);
    QFETCH(bool, hot);
    QFETCH(bool, pinned);
    QFETCH(bool, current);
    QFETCH(QColor, fill);
    QFETCH(QColor, text);
    QFETCH(QColor, edge);
    const ServerRowView::Colors c = ServerRowView::colors({dark, hot, pinned, current});
    QCOMPARE(c.fill, fill);
    QCOMPARE(c.text, text);
    QCOMPARE(c.edge.value_or(QColor()), edge);

    // Drawn: the fill in the capsule's middle, left of the name.
    KitThemes themes;
    ServerRowView row(themes(dark), {catalogue().at(0), false}, pinned, current, [] {}, [] {});
    QImage image = kitCanvas(ServerRowView::kSize);
    row.setScrolling(!hot);
    if (hot) {
        QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
        QCoreApplication::sendEvent(&row, &enter);
    }
    row.render(&image);
    QVERIFY(kitNear(kitPixel(image, {36, 22}), fill));
}

// The heart's glyph and colour; shown for favourites and under the pointer only.
void TestServerList::heart_data()
{
    QTest::addColumn<bool>("dark");
    QTest::addColumn<bool>("hot");
    QTest::addColumn<bool>("pinned");
    QTest::addColumn<bool>("current");
    QTest::addColumn<bool>("favourite");
    QTest::addColumn<bool>("onHeart");
    QTest::addColumn<bool>("scrolling");
    QTest::addColumn<bool>("shown");
    QTest::addColumn<QString>("symbol");
    QTest::addColumn<QColor>("color");
    QTest::newRow("light favourite, pointer away") << false << false << false << false << true << false << false << true << "heart"
                                                   << MacTheme::charcoal();
    QTest::newRow("dark favourite, pointer away") << true << false << false << false << true << false << false << true
                                                  << "heart.fill" << MacTheme::periwinkle();
    QTest::newRow("dark current favourite in all servers") << true << false << false << true << true << false << false << true
                                                           << "heart.fill" << MacTheme::snow();
    QTest::newRow("dark pinned current favourite") << true << false << true << true << true << false << false << true
                                                   << "heart.fill" << MacTheme::periwinkle();
    QTest::newRow("not a favourite") << false << false << false << false << false << false << false << false << "heart"
                                     << MacTheme::charcoal();
    QTest::newRow("not a favourite, hot") << false << true << false << false << false << false << false << true << "heart"
                                          << MacTheme::snow();
    QTest::newRow("pointer on the heart") << false << true << false << false << false << true << false << true << "heart.fill"
                                          << MacTheme::snow();
    QTest::newRow("pointer on the heart, scrolling") << false << false << false << false << true << true << true << true << "heart"
                                                     << MacTheme::charcoal();
}

void TestServerList::heart()
{
    QFETCH(bool, dark);
    QFETCH(bool, hot);
    QFETCH(bool, pinned);
    QFETCH(bool, current);
    QFETCH(bool, favourite);
    QFETCH(bool, onHeart);
    QFETCH(bool, scrolling);
    QFETCH(bool, shown);
    QFETCH(QString, symbol);
    QFETCH(QColor, color);
    const ServerRowView::Heart h = ServerRowView::heart({dark, hot, pinned, current}, favourite, onHeart, scrolling);
    QCOMPARE(h.shown, shown);
    QCOMPARE(h.symbol, symbol);
    QCOMPARE(h.color, color);
}

void TestServerList::dedicatedRow()
{
    Fixture f;
    const QString pending = t("dedicatedPending");
    const QDateTime now = platform::Clock::shared().now();
    // Named as shown: the server's own name over the place it stands in.
    QCOMPARE(DedicatedRowView::accessibleLabel(entry("1", "Japan - Tokyo", "h", false, QStringLiteral("Dana's server"))),
             QStringLiteral("Dana's server"));
    QCOMPARE(DedicatedRowView::accessibleLabel(entry("1", "Germany - Berlin", "h")), QStringLiteral("DE 198.51.100.4"));
    QCOMPARE(DedicatedRowView::accessibleLabel(entry("1", "Germany - Berlin", "h", true)), QStringLiteral("Germany - Berlin"));
    // A pending entry reads as pending even with an address; so does one without an address.
    QCOMPARE(DedicatedRowView::accessibleDetail(entry("1", "Germany - Berlin", "h", true), now), pending);
    QCOMPARE(DedicatedRowView::accessibleDetail(entry("2", "Germany - Berlin", "h", false, std::nullopt, QString()), now), pending);
    QCOMPARE(DedicatedRowView::accessibleDetail(entry("3", "Germany - Berlin", "h"), now), QStringLiteral("198.51.100.4"));
    // A note follows after a comma.
    DedicatedIP ending({.id = "4", .title = "Germany - Berlin", .hostname = "h", .ip = "198.51.100.4", .isEnding = true,
                        .expires = now.toLocalTime().date().toString(Qt::ISODate)});
    QVERIFY(DedicatedRowView::accessibleDetail(ending, now).startsWith(QStringLiteral("198.51.100.4, ")));
    // The fill: pale while pending, lighter under the pointer.
    QVERIFY(qAbs(DedicatedRowView::fill(true, true, true).alphaF() - 0.35) < 0.005);
    QVERIFY(qAbs(DedicatedRowView::fill(false, true, false).alphaF() - 0.55) < 0.005);
    QVERIFY(qAbs(DedicatedRowView::fill(false, false, true).alphaF() - 0.85) < 0.005);
    QCOMPARE(DedicatedRowView::fill(true, false, false), QColor(52, 70, 143));
}

// The search is a case-insensitive substring test, accents and blanks included, over the
// countries, and over the dedicated entries' titles and shown names; favourites hide during it.
void TestServerList::search_data()
{
    QTest::addColumn<QString>("query");
    QTest::addColumn<QStringList>("servers");
    QTest::addColumn<QStringList>("dedicated");
    QTest::addColumn<bool>("nothingFound");
    const QStringList all {"Austria", "Germany", "Côte d'Ivoire", "United  Kingdom", "Japan"};
    QTest::newRow("empty") << "" << all << QStringList {"7", "9"} << false;
    QTest::newRow("capitals") << "GERM" << QStringList {"Germany"} << QStringList {"7"} << false;
    QTest::newRow("lower case") << "japan" << QStringList {"Japan"} << QStringList {"9"} << false;
    QTest::newRow("without the accent") << "cote" << QStringList() << QStringList() << true;
    QTest::newRow("with the accent, other case") << "CÔTE" << QStringList {"Côte d'Ivoire"} << QStringList() << false;
    QTest::newRow("two blanks") << "  " << QStringList {"United  Kingdom"} << QStringList() << false;
    QTest::newRow("one blank") << " " << QStringList {"Côte d'Ivoire", "United  Kingdom"} << QStringList {"7", "9"} << false;
    QTest::newRow("dedicated by title") << "berlin" << QStringList() << QStringList {"7"} << false;
    QTest::newRow("dedicated by shown name") << "work" << QStringList() << QStringList {"9"} << false;
    QTest::newRow("nothing") << "zzz" << QStringList() << QStringList() << true;
}

void TestServerList::search()
{
    QFETCH(QString, query);
    QFETCH(QStringList, servers);
    QFETCH(QStringList, dedicated);
    QFETCH(bool, nothingFound);
    Fixture f;
    f.catalogue.list = catalogue();
    f.dedicated.apply({entry("7", "Germany - Berlin", "ber.test"), entry("9", "Japan - Tokyo", "tyo.test", false, QStringLiteral("Work box"))});
    AppModel& model = f.make();
    model.toggleFavourite(model.servers().at(0));
    Page page(model, f.theme);
    page->show();

    // Typed into the field, as a user does.
    QTest::keyClicks(page->searchField(), query);
    QCOMPARE(page->query(), query);
    QCOMPARE(countries(page->shownServerRows()), servers);
    QCOMPARE(ids(page->shownDedicatedRows()), dedicated);
    QCOMPARE(countries(page->shownFavouriteRows()), query.isEmpty() ? QStringList {"Austria"} : QStringList());
    QCOMPARE(page->closingLine()->isVisibleTo(page.screen.get()), nothingFound);
    if (!dedicated.isEmpty())
        QCOMPARE(page->dedicatedTitle()->accessibleName(), t(dedicated.size() > 1 ? "dedicatedSectionMany" : "dedicatedSectionOne"));
    // The static lists agree with the page.
    QCOMPARE(ServerListScreen::shownServers(model.servers(), query).size(), servers.size());
    QCOMPARE(ServerListScreen::shownDedicated(model.dedicatedIPs(), query).size(), dedicated.size());

    // The clear button empties the query.
    auto* clear = page->findChild<QAbstractButton*>(QStringLiteral("serverList.clearSearch"));
    QCOMPARE(clear->isVisibleTo(page.screen.get()), !query.isEmpty());
    if (!query.isEmpty()) {
        clear->click();
        QCOMPARE(page->query(), QString());
        QCOMPARE(page->searchField()->text(), QString());
        QCOMPARE(page->shownServerRows().size(), 5);
    }
}

// Rows follow the model's lists and the selection without being built again. A heart reports
// the row it was on, also when the click's rebuild has freed the page's row list and its memory
// was taken again (by lists built as the model builds its rows).
void TestServerList::sectionsFollowTheModel()
{
    Fixture f;
    f.catalogue.list = catalogue();
    AppModel& model = f.make();
    Page page(model, f.theme);
    page->show();
    std::vector<AppModel::Rows> reused;
    QObject::connect(&model, &AppModel::rowsRebuilt, page.screen.get(), [&] {
        const ServerRow decoy {flagged(QStringLiteral("Decoy"), QStringLiteral("decoy.test"), QStringLiteral("Decoy")), true};
        for (int i = 0; i < 64; ++i) {
            AppModel::Rows rows;
            for (qsizetype n = 0; n < model.servers().size(); ++n)
                rows << decoy;
            reused.push_back(rows);
        }
    });
    QVERIFY(page->shownFavouriteRows().isEmpty());
    ServerRowView* japan = page->shownServerRows().at(4);
    QVERIFY(!japan->heartButton()->isVisibleTo(japan)); // no heart until the pointer comes
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QCoreApplication::sendEvent(japan, &enter);
    QVERIFY(japan->heartButton()->isVisible());
    japan->heartButton()->click();
    const auto reported = f.last(analytics::AnalyticsEvent::favoriteToggled);
    QCOMPARE(reported->value(QStringLiteral("server")).stringValue(), QStringLiteral("jp.test"));
    QCOMPARE(reported->value(QStringLiteral("on")).boolValue(), std::optional(true));
    QCOMPARE(countries(page->shownFavouriteRows()), QStringList {"Japan"});
    QCOMPARE(page->shownServerRows().at(4), japan); // the same row, now a favourite
    QVERIFY(japan->row().isFavourite);
    QCOMPARE(japan->heartButton()->accessibleName(), t("unfavouriteHelp"));
    QCOMPARE(page.closes, 0);

    model.setSelectedServer(model.servers().at(1).server);
    QVERIFY(page->shownServerRows().at(1)->isCurrent());
    QVERIFY(page->shownServerRows().at(1)->isChecked());
    QVERIFY(!page->shownServerRows().at(0)->isCurrent());

    f.catalogue.publish(catalogue().mid(0, 2));
    f.settle();
    QCOMPARE(countries(page->shownServerRows()), (QStringList {"Austria", "Germany"}));
    QVERIFY(page->shownServerRows().at(1)->isCurrent());
}

// A row picked selects its server and closes the page; a pending entry asks for its explanation.
void TestServerList::picking()
{
    Fixture f;
    f.catalogue.list = catalogue();
    const DedicatedIP pending = entry("3", "Germany - Berlin", "", true);
    f.dedicated.apply({entry("7", "Germany - Frankfurt", "fra.test"), pending});
    AppModel& model = f.make();
    model.toggleFavourite(model.servers().at(4));
    Page page(model, f.theme);
    page->show();

    QTest::mouseClick(page->shownServerRows().at(2), Qt::LeftButton, {}, QPoint(125, 22));
    QCOMPARE(model.selectedServer()->address(), QStringLiteral("ci.test"));
    QCOMPARE(page.closes, 1);
    QTest::mouseClick(page->shownFavouriteRows().at(0), Qt::LeftButton, {}, QPoint(125, 22));
    QCOMPARE(model.selectedServer()->address(), QStringLiteral("jp.test"));
    QCOMPARE(page.closes, 2);
    // The capsule's corners take no clicks.
    QTest::mouseClick(page->shownServerRows().at(0), Qt::LeftButton, {}, QPoint(1, 1));
    QCOMPARE(page.closes, 2);

    const QList<DedicatedRowView*> dedicated = page->shownDedicatedRows();
    QCOMPARE(dedicated.size(), 2);
    QVERIFY(page->changeButton("7"));
    QVERIFY(!page->changeButton("3")); // no change while pending
    dedicated.at(1)->click();
    QCOMPARE(model.pendingExplanation(), std::optional(pending));
    QCOMPARE(page.closes, 2);
    dedicated.at(0)->click();
    QCOMPARE(model.selectedServer()->address(), QStringLiteral("fra.test"));
    QCOMPARE(page.closes, 3);
    QVERIFY(page->shownDedicatedRows().at(0)->isChecked());
}

// With no servers the page tells the catalogue's state and offers a forced retry; it asks for
// a refresh each time it is shown. A list still being read at start is not "no servers".
void TestServerList::loadStates()
{
    {
        Fixture f;
        f.catalogue.list = catalogue();
        const QList<ServerDescriptor> stored = f.catalogue.holdBack();
        Page page(f.make(), f.theme);
        page->show();
        f.settle();
        QVERIFY(!page->loadStateLine()->isVisibleTo(page.screen.get()));
        QVERIFY(!page->closingLine()->isVisibleTo(page.screen.get()));
        f.catalogue.publish(stored);
        f.settle();
        QCOMPARE(page->shownServerRows().size(), stored.size());
        QVERIFY(!page->loadStateLine()->isVisibleTo(page.screen.get()));
    }
    Fixture f;
    f.catalogue.list.clear();
    f.dedicated.apply({entry("7", "Germany - Berlin", "ber.test"), entry("9", "Japan - Tokyo", "tyo.test")});
    ScriptedRefresher refresher;
    auto owned = std::make_unique<FakeConnector>();
    f.connector = owned.get();
    f.model = std::make_unique<AppModel>(std::move(owned), f.catalogue, nullptr, &refresher, f.theme, f.spy, f.services());
    f.settle();
    AppModel& model = *f.model;
    Page page(model, f.theme);
    page->show();
    f.settle();
    QCOMPARE(refresher.refreshes, QList<bool> {false});
    // Dedicated entries and the load state together.
    QCOMPARE(page->shownDedicatedRows().size(), 2);
    QCOMPARE(page->dedicatedTitle()->accessibleName(), t("dedicatedSectionMany"));
    QVERIFY(!page->closingLine()->isVisibleTo(page.screen.get()));
    QVERIFY(page->loadStateLine()->isVisibleTo(page.screen.get()));
    QCOMPARE(page->loadStateLine()->accessibleName(), t("serverListUnavailable"));
    QVERIFY(page->retryButton()->isEnabled());
    QCOMPARE(page->retryButton()->accessibleName(), t("serverListRetry"));

    page->retryButton()->click();
    f.settle();
    QCOMPARE(refresher.refreshes, (QList<bool> {false, true}));
    refresher.set(ServerListLoadState::loading);
    QCOMPARE(page->loadStateLine()->accessibleName(), t("serverListLoading"));
    QVERIFY(!page->retryButton()->isEnabled());
    QCOMPARE(page->retryButton()->accessibleName(), t("serverListLoading"));
    refresher.set(ServerListLoadState::failed);
    QVERIFY(page->retryButton()->isEnabled());

    // Shown again: asked again.
    page->hide();
    page->show();
    f.settle();
    QCOMPARE(refresher.refreshes, (QList<bool> {false, true, false}));

    // A search that leaves one of the two entries names the section for one.
    page->setQuery(QStringLiteral("tokyo"));
    QCOMPARE(page->dedicatedTitle()->accessibleName(), t("dedicatedSectionOne"));
    QVERIFY(page->loadStateLine()->isVisibleTo(page.screen.get()));
}

// Wheel events hold back the rows' hover look until 0.25 s after the last one; leaving the page
// ends it at once.
void TestServerList::scrollingHoldsBackHover()
{
    Fixture f;
    f.catalogue.list = catalogue();
    AppModel& model = f.make();
    Page page(model, f.theme);
    page->show();
    ServerRowView* row = page->shownServerRows().at(0);
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QCoreApplication::sendEvent(row, &enter);
    QVERIFY(row->look().hot);

    auto wheel = [&] {
        QWheelEvent event(QPointF(125, 22), row->mapToGlobal(QPointF(125, 22)), QPoint(), QPoint(0, -120), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(row, &event);
    };
    wheel();
    QVERIFY(page->isScrolling());
    QVERIFY(!row->look().hot);
    QVERIFY(row->hoveringPointer()); // kept for when the scroll ends
    f.advance(200);
    wheel();
    f.advance(200);
    QVERIFY(page->isScrolling());
    f.advance(60);
    QVERIFY(!page->isScrolling());
    QVERIFY(row->look().hot);

    wheel();
    page->hide();
    QVERIFY(!page->isScrolling());
    // Off screen, the monitor is gone.
    wheel();
    QVERIFY(!page->isScrolling());
    page->show();
    wheel();
    QVERIFY(page->isScrolling());
}

// A row that moves away under a still pointer loses its hover look and the row now under the
// pointer takes it, whether the list moved by the scroll bar or the wheel.
void TestServerList::rowsFollowAStillPointer()
{
    Fixture f;
    f.catalogue.list = numbered(100);
    AppModel& model = f.make();
    Page page(model, f.theme);
    page->show();
    QVERIFY(QTest::qWaitForWindowExposed(page.screen.get()));
    ServerRowView* first = page->shownServerRows().at(3);
    const QPoint spot = first->mapTo(page.screen.get(), QPoint(125, 22));
    QTest::mouseMove(page.screen.get(), spot);
    QTRY_VERIFY(first->look().hot);

    const auto hotRows = [&] {
        QStringList hot;
        for (const ServerRowView* row : page->shownServerRows()) {
            if (row->look().hot)
                hot << row->row().server.country();
        }
        return hot;
    };
    const auto underPointer = [&] {
        for (ServerRowView* row : page->shownServerRows()) {
            if (QRect(row->mapTo(page.screen.get(), QPoint()), row->size()).contains(spot))
                return QStringList {row->row().server.country()};
        }
        return QStringList();
    };
    QScrollBar* bar = page->scrollView()->verticalScrollBar();
    bar->setValue(bar->value() + 2 * ServerRowStack::kPitch);
    QCOMPARE(underPointer(), QStringList {QStringLiteral("Country 5")});
    QCOMPARE(hotRows(), underPointer());

    // Through the wheel: no hover look while the list moves, the row under the pointer's once still.
    QWheelEvent wheel(QPointF(spot), page->mapToGlobal(QPointF(spot)), QPoint(), QPoint(0, -120), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(page->scrollView()->viewport(), &wheel);
    QVERIFY(page->isScrolling());
    QCOMPARE(hotRows(), QStringList());
    f.advance(ServerListScreen::kScrollEndMs + 10);
    QVERIFY(underPointer() != QStringList {QStringLiteral("Country 5")});
    QCOMPARE(hotRows(), underPointer());
    QTest::mouseMove(page.screen.get(), QPoint(399, 699)); // away, for the pages of the tests after
}

// A long list has views only near the part in view; scrolling, Tab and a click reach any row,
// each view showing the row where it stands.
void TestServerList::onlyRowsNearTheViewAreBuilt()
{
    Fixture f;
    f.catalogue.list = numbered(2000);
    AppModel& model = f.make();
    Page page(model, f.theme);
    page->show();
    f.settle();
    QCOMPARE(page->shownServerList().size(), 2000);
    const auto check = [&](const char* where) {
        const QList<ServerRowView*> rows = page->shownServerRows();
        QVERIFY2(!rows.isEmpty() && rows.size() <= (700 + 2 * ServerRowStack::kOverscan) / 64 + 2, where);
        QWidget* viewport = page->scrollView()->viewport();
        bool inView = false;
        for (ServerRowView* row : rows) {
            // Each view stands where its row belongs.
            const int index = int(page->shownServerList().indexOf(row->row()));
            QVERIFY2(index >= 0, where);
            QCOMPARE(row->mapTo(viewport, QPoint()).y(),
                     page->scrollView()->rowsTop() + index * (ServerRowView::kSize.height() + 20)
                         - page->scrollView()->verticalScrollBar()->value());
            inView = inView || viewport->rect().intersects(QRect(row->mapTo(viewport, QPoint()), row->size()));
        }
        QVERIFY2(inView, where);
    };
    check("at the top");
    QScrollBar* bar = page->scrollView()->verticalScrollBar();
    bar->setValue(bar->maximum() / 2);
    f.settle();
    check("in the middle");
    ServerRowView* middle = page->shownServerRows().at(20);
    const ServerRow picked = middle->row();
    QVERIFY(picked.server.country() != QStringLiteral("Country 20"));

    // Tab from a row goes to its heart, then to the next row, built as the focus comes near it.
    page->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(page.screen.get()));
    middle->setFocus(Qt::TabFocusReason);
    for (int i = 0; i < 40; ++i) {
        QWidget* focus = QApplication::focusWidget();
        QTest::keyClick(focus, Qt::Key_Tab);
        f.settle();
    }
    auto* focused = qobject_cast<ServerRowView*>(QApplication::focusWidget());
    QVERIFY(focused);
    QCOMPARE(page->shownServerList().indexOf(focused->row()), page->shownServerList().indexOf(picked) + 20);
    QVERIFY(page->scrollView()->viewport()->rect().contains(
        QRect(focused->mapTo(page->scrollView()->viewport(), QPoint()), focused->size())));

    const ServerRow target = focused->row();
    QTest::mouseClick(focused, Qt::LeftButton, {}, QPoint(125, 22));
    QCOMPARE(model.selectedServer()->address(), target.server.address());
    QCOMPARE(page.closes, 1);
}

// Fifty thousand rows, 3.2 million points of list: at the middle and at the end the rows in view
// are drawn in the window where they belong, and no part of the page is taller than the view needs.
void TestServerList::everyRowOfALongListIsDrawn()
{
    Fixture f;
    f.catalogue.list = numbered(50000);
    AppModel& model = f.make();
    InWindow shown(model, f.theme);
    QVERIFY(shown.open());
    f.settle();
    ServerListScreen& page = *shown.page;
    ServerListScroll* scroll = page.scrollView();
    QScrollBar* bar = scroll->verticalScrollBar();
    QVERIFY(bar->maximum() > 50000 * ServerRowStack::kPitch - 700);
    for (const int position : {bar->maximum() / 2, bar->maximum()}) {
        bar->setValue(position);
        f.settle();
        for (const QWidget* part : page.findChildren<QWidget*>())
            QVERIFY2(part->height() <= 700 + 4 * ServerRowStack::kOverscan, part->metaObject()->className());
        const QImage picture = shown.window.grab().toImage();
        const auto rows = numberedInView(page);
        QVERIFY(rows.size() >= 700 / ServerRowStack::kPitch);
        for (const auto& [row, number] : rows) {
            QCOMPARE(row->mapTo(scroll->viewport(), QPoint()).y(),
                     scroll->rowsTop() + number * ServerRowStack::kPitch - bar->value());
            // The capsule's fill above the name.
            const QPoint inside = row->mapTo(&shown.window, QPoint(125, 6));
            if (shown.window.centralWidget()->geometry().contains(inside))
                QCOMPARE(picture.pixelColor(inside), ServerRowView::colors(row->look()).fill);
        }
    }
    QCOMPARE(numberedInView(page).last().second, 49999);
}

void TestServerList::lastRowComesFullyIntoView_data()
{
    QTest::addColumn<int>("servers");
    QTest::addColumn<bool>("dark");
    QTest::newRow("a page and a half, light") << 16 << false;
    QTest::newRow("2,000, dark") << 2000 << true;
}

// Scrolled to the end, by the thumb or the wheel, the last row stands whole in the window with the
// column's 20 points below it, at the foot of the window's content.
void TestServerList::lastRowComesFullyIntoView()
{
    QFETCH(int, servers);
    QFETCH(bool, dark);
    Fixture f;
    KitThemes themes;
    f.catalogue.list = numbered(servers);
    AppModel& model = f.make();
    InWindow shown(model, themes(dark));
    QVERIFY(shown.open());
    f.settle();
    ServerListScreen& page = *shown.page;
    QScrollBar* bar = page.scrollView()->verticalScrollBar();
    const QRect content = shown.window.centralWidget()->geometry();
    QCOMPARE(shown.at(&page), content);
    const auto checkEnd = [&](const char* how) {
        f.settle();
        const auto rows = numberedInView(page);
        QVERIFY2(!rows.isEmpty() && rows.last().second == servers - 1, how);
        const QRect last = shown.at(rows.last().first);
        QVERIFY2(content.contains(last), how);
        QCOMPARE(content.bottom() - last.bottom(), 20);
        const QImage picture = shown.window.grab().toImage();
        QCOMPARE(picture.pixelColor(last.left() + 125, last.bottom() - 5), dark ? MacTheme::midnight() : MacTheme::snow());
    };
    bar->setValue(bar->maximum());
    checkEnd("by the thumb");
    bar->setValue(0);
    for (int i = 0; i < 1000 && bar->value() < bar->maximum(); ++i) {
        const QPointF at(200, 400);
        QWheelEvent wheel(at, page.mapToGlobal(at), QPoint(), QPoint(0, -1200), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        QApplication::sendEvent(page.scrollView()->viewport(), &wheel);
    }
    checkEnd("by the wheel");
}

// From a few thousand servers a keystroke's search runs on a pool thread; the rows of a query
// that a newer one overtook never show.
void TestServerList::largeSearchRunsOffTheGuiThread()
{
    Fixture f;
    f.catalogue.list = numbered(ServerListScreen::kOffThreadRows + 1000);
    AppModel& model = f.make();
    Page page(model, f.theme);
    page->show();
    QCOMPARE(page->shownServerList().size(), model.servers().size()); // opened with its rows

    page->setQuery(QStringLiteral("Country 1"));
    page->setQuery(QStringLiteral("Country 12"));
    QVERIFY(page->isSearching());
    QCOMPARE(page->shownServerList().size(), model.servers().size()); // still the rows of before
    QTRY_VERIFY(!page->isSearching());
    QCOMPARE(page->shownServerList().size(), qsizetype(111)); // 12, 120-129, 1200-1299
    QTest::qWait(50); // the overtaken search has ended too, its rows dropped
    QCOMPARE(page->shownServerList().size(), qsizetype(111));
    QCOMPARE(page->shownServerRows().at(0)->row().server.country(), QStringLiteral("Country 12"));
    page->setQuery(QStringLiteral("zzz"));
    QTRY_VERIFY(page->closingLine()->isVisibleTo(page.screen.get()));
    QVERIFY(page->shownServerRows().isEmpty());
}

void TestServerList::escapeCloses()
{
    Fixture f;
    AppModel& model = f.make();
    Page page(model, f.theme);
    page->show();
    QApplication::setActiveWindow(page.screen.get());
    QVERIFY(QTest::qWaitForWindowActive(page.screen.get()));
    QTest::keyClick(page->searchField(), Qt::Key_Escape);
    QCOMPARE(page.closes, 1);
    page->findChild<QAbstractButton*>(QStringLiteral("serverList.close"))->click();
    QCOMPARE(page.closes, 2);
}

// Opened by the request from outside, a row picked in the window's page selects its server and
// brings the main page back.
void TestServerList::pickFromTheWindow()
{
    Fixture f;
    f.catalogue.list = catalogue();
    AppModel& model = f.make();
    model.setIsLoggedIn(true);
    RecordingAlertPresenter alerts;
    RootView::Pages pages;
    pages.serverList = [&](RootView::Action onClose) {
        return new ServerListScreen(model, f.theme, alerts, [](const QUrl&) {}, std::move(onClose));
    };
    RootView root(model, f.theme, pages, {&alerts, nullptr, [] { return true; }, nullptr});
    root.resize(400, 700);
    root.show();
    platform::NotificationCenter::defaultCenter().post(WindowRouting::openServers);
    QVERIFY(root.showingServers());
    auto* page = qobject_cast<ServerListScreen*>(root.layer(RootView::Layer::servers));
    QVERIFY(page);
    QTest::keyClicks(page->searchField(), QStringLiteral("jap"));
    QCOMPARE(page->shownServerRows().size(), 1);
    page->shownServerRows().at(0)->click();
    QCOMPARE(model.selectedServer()->address(), QStringLiteral("jp.test"));
    QVERIFY(!root.showingServers());
    QTRY_VERIFY(!root.layer(RootView::Layer::servers));
    QVERIFY(root.mainScreen()->isEnabled());
}

// Every control the keyboard reaches shows that it has the focus (the search bar rings itself
// while its field has it), and Tab reaches the heart of a row that shows none.
void TestServerList::keyboardFocusShows()
{
    Fixture f;
    f.catalogue.list = catalogue();
    f.dedicated.apply({entry("7", "Germany - Berlin", "ber.test")});
    AppModel& model = f.make();
    Page page(model, f.theme);
    page->show();
    page->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(page.screen.get()));
    page->searchField()->setText(QStringLiteral("e")); // the clear button shows
    QCOMPARE(page->shownServerRows().size(), 3);

    ServerRowView* row = page->shownServerRows().at(1);
    QVERIFY(!row->row().isFavourite);
    QVERIFY(row->heartButton()->isHidden());
    auto* clear = page->findChild<QWidget*>(QStringLiteral("serverList.clearSearch"));
    QVERIFY(clear && clear->isVisible());
    struct Probe {
        const char* name;
        QWidget* focus;
        QWidget* shows; // the view whose picture changes
    };
    const QList<Probe> probes {
        {"search field", page->searchField(), page->searchField()->parentWidget()},
        {"clear button", clear, clear},
        {"dedicated row", page->shownDedicatedRows().at(0), page->shownDedicatedRows().at(0)},
        {"address change", page->changeButton(QStringLiteral("7")), page->changeButton(QStringLiteral("7"))},
        {"server row", row, row},
    };
    for (const Probe& probe : probes) {
        page->setFocus(Qt::OtherFocusReason);
        const QImage before = probe.shows->grab().toImage();
        probe.focus->setFocus(Qt::TabFocusReason);
        QVERIFY2(probe.focus->hasFocus(), probe.name);
        QVERIFY2(probe.shows->grab().toImage() != before, probe.name);
    }

    // From the focused row Tab goes to its heart, which keeps showing and takes the ring.
    QVERIFY(row->hasFocus());
    QVERIFY(row->heartButton()->isVisible());
    const QImage rowFocused = row->grab().toImage();
    QTest::keyClick(row, Qt::Key_Tab);
    QVERIFY(row->heartButton()->hasFocus());
    QVERIFY(row->heartButton()->isVisible());
    QVERIFY(row->grab().toImage() != rowFocused);
    QTest::keyClick(row->heartButton(), Qt::Key_Space);
    QTRY_COMPARE(model.favourites().size(), 1);
}

void TestServerList::everyControlIsNamed()
{
    Fixture f;
    f.catalogue.list = catalogue();
    f.dedicated.apply({entry("7", "Germany - Berlin", "ber.test"), entry("3", "Germany - Berlin", "", true)});
    AppModel& model = f.make();
    model.toggleFavourite(model.servers().at(0));
    Page page(model, f.theme);
    page->show();
    page->setQuery(QStringLiteral("a")); // the clear button too
    for (QAbstractButton* button : page->findChildren<QAbstractButton*>())
        QVERIFY2(!button->accessibleName().isEmpty(), qPrintable(button->objectName()));
    // Every Tab stop is named for a screen reader; the scroll pane is none.
    for (QWidget* widget : page->findChildren<QWidget*>()) {
        if (widget->focusPolicy() & Qt::TabFocus)
            QVERIFY2(!QAccessible::queryAccessibleInterface(widget)->text(QAccessible::Name).isEmpty(),
                     widget->metaObject()->className());
    }
    QCOMPARE(page->searchField()->accessibleName(), t("searchPlaceholder"));
    // The change control names the row it acts on; its identifier stays for tests alone.
    IPChangeButton* change = page->changeButton("7");
    QCOMPARE(change->objectName(), QStringLiteral("serverList.dedicated.7.changeIP"));
    QVERIFY(change->accessibleDescription().isEmpty());
    QCOMPARE(change->accessibleName(), QStringLiteral("Change IP address of DE 198.51.100.4"));
    QCOMPARE(page->shownDedicatedRows().at(0)->accessibleName(), QStringLiteral("DE 198.51.100.4"));
    QCOMPARE(page->shownDedicatedRows().at(0)->accessibleDescription(), QStringLiteral("198.51.100.4"));
    QCOMPARE(page->shownServerRows().at(0)->accessibleName(), QStringLiteral("Austria"));
    QCOMPARE(page->shownServerRows().at(0)->accessibleDescription(), QStringLiteral("at.test"));
}

void TestServerList::renders()
{
    for (const bool dark : {false, true}) {
        const QString scheme = dark ? QStringLiteral("dark") : QStringLiteral("light");
        Fixture f;
        KitThemes themes;
        QList<ServerDescriptor> servers = catalogue();
        for (const char* name : {"Belgium", "Brazil", "Canada", "Denmark", "Finland", "France", "Ireland", "Italy"})
            servers << flagged(QString::fromLatin1(name), QString::fromLatin1(name).toLower() + ".test", QString::fromLatin1(name));
        f.catalogue.list = servers;
        f.dedicated.apply({entry("7", "Germany - Frankfurt", "fra.test", false, QStringLiteral("Office")),
                           entry("3", "Germany - Berlin", "", true)});
        AppModel& model = f.make();
        model.toggleFavourite(model.servers().at(4));
        model.setSelectedServer(model.servers().at(1).server);
        ui::DialogAlertPresenter dialogs;
        Page page(model, themes(dark), &dialogs);
        page->setCornerInsets({});
        page->show();
        const auto shoot = [&](const QString& name) {
            f.settle(); // laid out as before a frame, the scroll bar settled
            f.settle();
            QVERIFY(saveRenderImage(page->grab().toImage(), QStringLiteral("serverlist-%1-%2").arg(name, scheme)));
        };
        shoot(QStringLiteral("full"));
        QTest::keyClicks(page->searchField(), QStringLiteral("an"));
        shoot(QStringLiteral("search"));
        page->setQuery(QStringLiteral("xyz"));
        shoot(QStringLiteral("nothing"));
        page->setQuery(QString());
        f.settle();

        // A refusal: without stored credentials nothing is sent and the change fails.
        page->changeButton("7")->click();
        QTRY_VERIFY(page->findChild<QMessageBox*>());
        auto* box = page->findChild<QMessageBox*>();
        QTRY_VERIFY(box->isVisible());
        QImage image = page->grab().toImage();
        {
            QPainter painter(&image);
            const QImage dialog = box->grab().toImage();
            painter.drawImage(QPointF((400 - dialog.width()) / 2.0, (700 - dialog.height()) / 2.0), dialog);
        }
        QVERIFY(saveRenderImage(image, QStringLiteral("serverlist-notice-%1").arg(scheme)));
        QCOMPARE(box->text(), t("ipChangeFailed"));
        box->close();

        // The catalogue unavailable.
        f.catalogue.publish({});
        shoot(QStringLiteral("unavailable"));
    }
}

QTEST_MAIN(TestServerList)
#include "tst_server_list.moc"
