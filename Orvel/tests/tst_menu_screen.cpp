// The menu panel's frame: the tabs offered and their order, reading a stored tab, the tab shown
// (fixed, stored, default, protection when the stored one is not offered), storing a choice, the
// Ctrl+number shortcuts over the visible tabs, Escape, the covered header, sub-pages, the switcher's
// four layouts and the breach badge, and the home's refreshes and sheet cover.
#include <QtTest>

#include "breach/BreachCard.h"
#include "breach/BreachScannerPage.h"
#include "breach/BreachScannerService.h"
#include "breach/BreachScannerStore.h"
#include "breach/BreachText.h"
#include "menu/MenuHome.h"
#include "menu/MenuScreen.h"
#include "menu/MenuTab.h"
#include "menu/MenuTabSwitcher.h"
#include "resources/L10n.h"
#include "ui/IconButtons.h"
#include "ui/Segmented.h"
#include "ui/SnapshotScroll.h"

#include "support/AppModelFixture.h"
#include "support/KitThemes.h"
#include "support/RecordingAlertPresenter.h"
#include "support/ScreenRender.h"

#include <QFrame>
#include <QJsonArray>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QJsonDocument>
#include <QJsonObject>

using namespace appmodeltest;

namespace {

// A page standing in for a hosted tab, counting how often one was made.
struct Made {
    // The factories in allTabs raise these when they run, so a page that is dropped and built
    // again counts twice. After the home has been rebuilt in choosingTabs, for example, account
    // stands at 2.
    int myServer = 0;
    int breach = 0;
    int account = 0;
};

// The factories hold made by reference, so the Made has to outlive the options and the screen they
// are moved into. Membership is false here: myServer has a factory but stays out of the tabs until
// a test replaces hasMembership.
MenuScreen::Options allTabs(Made& made)
{
    MenuScreen::Options options;
    options.hasMembership = [] { return false; };
    options.myServerPage = [&made](MenuScreen&) {
        ++made.myServer;
        auto* page = new QWidget;
        page->setObjectName(QStringLiteral("test.myServer"));
        return page;
    };
    options.breachPage = [&made](MenuScreen&) {
        ++made.breach;
        auto* page = new QWidget;
        page->setObjectName(QStringLiteral("test.breach"));
        return page;
    };
    options.accountTab = [&made](MenuScreen&, MenuHome&) {
        ++made.account;
        auto* cards = new QWidget;
        cards->setObjectName(QStringLiteral("test.account"));
        // A plain widget without a layout has no size hint, so it needs a minimum height to take
        // up room in a column.
        cards->setMinimumHeight(200);
        return cards;
    };
    return options;
}

// A solid card of a height, plainly not the background.
QWidget* solidCard(int height)
{
    auto* card = new QFrame;
    card->setMinimumHeight(height);
    // A child widget paints no background of its own by default. Without this the palette's colour
    // would not be drawn, and the header test could not tell the card from bare background.
    card->setAutoFillBackground(true);
    QPalette palette = card->palette();
    palette.setColor(QPalette::Window, QColor(200, 30, 60));
    card->setPalette(palette);
    return card;
}

// A hosted tab as tall as a long page: a scroll of one solid card under the header's room.
QWidget* scrollingPage(const QString& name)
{
    auto* page = new QWidget;
    page->setObjectName(name);
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    // The top margin keeps the card below the header while the page is unscrolled. The card
    // reaches the header's band only once the page is scrolled.
    column->setContentsMargins(16, MenuHome::kTopPadding, 16, 24);
    column->addWidget(solidCard(1500));
    auto* layout = new QVBoxLayout(page);
    // No margins, so the scroll area fills the page and its content can move through the strip the
    // header lies over.
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new ui::SnapshotScroll(content));
    return page;
}

// Both pictures compared in contentPassesUnderTheHeader are made here on equal canvases, so a
// difference between them comes from what the view draws.
QImage picture(QWidget& view)
{
    QImage image = kitCanvas(view.size(), 1, Qt::black);
    view.render(&image);
    return image;
}

// The panel at the window's size, shown and active so its shortcuts work.
struct Panel {
    // The close callback given to the screen captures this Panel to count in closes, so a Panel
    // has to stay where it was built while its screen lives.
    std::unique_ptr<MenuScreen> screen;
    int closes = 0;

    Panel(AppModel& model, MacTheme& theme, MenuScreen::Options options)
    {
        screen = std::make_unique<MenuScreen>(model, theme, [this] { ++closes; }, std::move(options));
        screen->resize(400, 700);
        screen->show();
        QApplication::setActiveWindow(screen.get());
        // Activation comes from the window system and may take a while. A key sent before it
        // arrives would not reach the window's shortcuts.
        QVERIFY(QTest::qWaitForWindowActive(screen.get()));
    }
};

// Builds the JSON of a report with count breaches named B0, B1 and so on, none carrying a mark of
// having been reviewed. A count of 3 therefore gives a badge of "3", and 0 gives an empty list and
// no badge.
QByteArray reportWithUnreviewed(int count)
{
    QJsonArray breaches;
    for (int i = 0; i < count; ++i)
        breaches << QJsonObject {{"name", QStringLiteral("B%1").arg(i)}};
    return QJsonDocument(QJsonObject {{"eligible", true}, {"watch", QJsonObject {}}, {"breaches", breaches}}).toJson();
}

} // namespace

// Qt Test runs the private slots in the order they are declared, and a slot whose name ends in
// _data supplies the rows for its namesake. Tests that depend on the stored tab write it to
// UserDefaults::standard() themselves before they check it.
class TestMenuScreen : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void tabsAndRawValues()
    {
        QCOMPARE(menuTab::visibleTabs(false), (QList<MenuTab> {MenuTab::protection, MenuTab::breach, MenuTab::account}));
        // With membership myServer comes in second place rather than at the end, which moves
        // breach and account one place on.
        QCOMPARE(menuTab::visibleTabs(true),
                 (QList<MenuTab> {MenuTab::protection, MenuTab::myServer, MenuTab::breach, MenuTab::account}));
        // The raw value is what gets stored as the chosen tab, so reading it back has to give the
        // same tab.
        for (MenuTab tab : menuTab::all)
            QCOMPARE(menuTab::fromRawValue(menuTab::rawValue(tab)), tab);
        QCOMPARE(menuTab::rawValue(MenuTab::myServer), QStringLiteral("myServer"));
        // Reading is exact: a capital letter, a space inside or at the end, and the empty string
        // are refused rather than mended.
        for (const QString& text : {QStringLiteral("Breach"), QStringLiteral("my Server"), QString(), QStringLiteral("breach ")})
            QVERIFY2(!menuTab::fromRawValue(text), qPrintable(text));
        QCOMPARE(menuTab::title(MenuTab::protection), L10n(QStringLiteral("tabVPN"), l10n::menuLocalizable));
        // Looks the title keys up directly, so a key absent from the menu's table fails here and
        // is named in the message.
        for (const char* key : {"tabVPN", "tabPersonal", "tabBreach", "tabAccount"})
            QVERIFY2(l10n::lookup(QString::fromLatin1(key), l10n::menuLocalizable), key);
    }

    void shortcutsCountVisibleTabs()
    {
        const QList<MenuTab> three = menuTab::visibleTabs(false);
        QCOMPARE(menuTab::shortcut(MenuTab::protection, three), QKeySequence(QStringLiteral("Ctrl+1")));
        QCOMPARE(menuTab::shortcut(MenuTab::breach, three), QKeySequence(QStringLiteral("Ctrl+2")));
        QCOMPARE(menuTab::shortcut(MenuTab::account, three), QKeySequence(QStringLiteral("Ctrl+3")));
        // A tab missing from the list gets the first number, so asking for the shortcut of a tab
        // that is not offered still gives a usable key sequence.
        QCOMPARE(menuTab::shortcut(MenuTab::myServer, three), QKeySequence(QStringLiteral("Ctrl+1")));
        const QList<MenuTab> four = menuTab::visibleTabs(true);
        // The number is the tab's place among the visible ones, not fixed to the tab: account is
        // Ctrl+3 of three tabs and Ctrl+4 of four.
        QCOMPARE(menuTab::shortcut(MenuTab::account, four), QKeySequence(QStringLiteral("Ctrl+4")));
    }

    // The tab shown: stored, default, fixed; one not offered shows protection and the stored
    // value stays; a personal server added later brings the stored tab back.
    void visibleTabRules()
    {
        Fixture f;
        AppModel& model = f.make();
        Made made;
        platform::UserDefaults& defaults = platform::UserDefaults::standard();

        // Stored before the panel is built, and naming a tab that exists but is not offered
        // without membership.
        defaults.set(MenuScreen::storedTabKey, QStringLiteral("myServer"));
        Panel panel(model, f.theme, allTabs(made));
        MenuScreen& screen = *panel.screen;
        QCOMPARE(screen.tabs(), menuTab::visibleTabs(false));
        QCOMPARE(screen.visibleTab(), MenuTab::protection);
        QVERIFY(screen.home());
        // Falling back to protection changes only what is shown. If it were stored too, the user's
        // choice would be lost before the tab could come back.
        QCOMPARE(defaults.string(MenuScreen::storedTabKey), QStringLiteral("myServer"));

        Q_EMIT model.dedicatedIPsChanged(); // still none
        QCOMPARE(screen.visibleTab(), MenuTab::protection);

        // A value that names no tab is a different case from a tab that is not offered: "nonsense"
        // leads to defaultTab, while "myServer" above led to protection.
        defaults.set(MenuScreen::storedTabKey, QStringLiteral("nonsense"));
        Made more;
        MenuScreen::Options options = allTabs(more);
        options.defaultTab = MenuTab::account;
        Panel second(model, f.theme, std::move(options));
        QCOMPARE(second.screen->visibleTab(), MenuTab::account);

        Made fixed;
        MenuScreen::Options fixedOptions = allTabs(fixed);
        fixedOptions.fixedTab = MenuTab::breach;
        Panel third(model, f.theme, std::move(fixedOptions));
        QCOMPARE(third.screen->visibleTab(), MenuTab::breach);
        // With a fixed tab, select neither changes the page nor writes the default, which is why
        // the stored value is still "nonsense" two lines on.
        third.screen->select(MenuTab::account);
        QCOMPARE(third.screen->visibleTab(), MenuTab::breach);
        QCOMPARE(defaults.string(MenuScreen::storedTabKey), QStringLiteral("nonsense"));
    }

    void personalServerTabFollowsMembership()
    {
        Fixture f;
        AppModel& model = f.make();
        Made made;
        bool member = false;
        MenuScreen::Options options = allTabs(made);
        // Captured by reference, so turning member on later changes the answer the screen gets the
        // next time it asks.
        options.hasMembership = [&member] { return member; };
        platform::UserDefaults::standard().set(MenuScreen::storedTabKey, QStringLiteral("myServer"));
        Panel panel(model, f.theme, std::move(options));
        QCOMPARE(panel.screen->visibleTab(), MenuTab::protection);
        QVERIFY(!panel.screen->switcher()->fills());

        member = true;
        // The signal has to come after the flip, because it is what makes the screen work out its
        // tabs again.
        Q_EMIT model.dedicatedIPsChanged();
        QCOMPARE(panel.screen->tabs(), menuTab::visibleTabs(true));
        // Nobody selected this tab. It appears because the stored "myServer" outlived the fallback
        // to protection and is now among the tabs offered.
        QCOMPARE(panel.screen->visibleTab(), MenuTab::myServer);
        QCOMPARE(panel.screen->tabView()->objectName(), QStringLiteral("test.myServer"));
        // In this test the switcher leaves its width unfilled with three tabs and fills it once
        // there are four.
        QVERIFY(panel.screen->switcher()->fills());
    }

    // A tab without its factory is not offered.
    void unbuiltTabsAreNotOffered()
    {
        Fixture f;
        AppModel& model = f.make();
        MenuScreen::Options options;
        // Membership is true, so only the missing factory can keep myServer out. Protection needs
        // no factory, as the screen makes its home itself.
        options.hasMembership = [] { return true; };
        Panel panel(model, f.theme, std::move(options));
        QCOMPARE(panel.screen->tabs(), QList<MenuTab> {MenuTab::protection});
        // "account" is a valid raw value, but with no accountTab factory it is not in tabs(), so
        // protection stays.
        platform::UserDefaults::standard().set(MenuScreen::storedTabKey, QStringLiteral("account"));
        QCOMPARE(panel.screen->visibleTab(), MenuTab::protection);
    }

    // Choosing stores the tab; the home stays between protection and account and goes for the
    // hosted pages; Ctrl+number counts the visible tabs.
    void choosingTabs()
    {
        Fixture f;
        AppModel& model = f.make();
        Made made;
        Panel panel(model, f.theme, allTabs(made));
        MenuScreen& screen = *panel.screen;
        // A QPointer turns null when its widget is deleted, which lets the test see both that the
        // home survives the move to account and that it goes for breach.
        QPointer<MenuHome> home = screen.home();
        QVERIFY(home);

        screen.switcher()->button(MenuTab::account)->click();
        QCOMPARE(screen.visibleTab(), MenuTab::account);
        QCOMPARE(platform::UserDefaults::standard().string(MenuScreen::storedTabKey), QStringLiteral("account"));
        // The same MenuHome object serves protection and account; only its tab changes and the
        // account cards are put into it.
        QCOMPARE(screen.home(), home.data());
        QCOMPARE(home->tab(), MenuTab::account);
        QCOMPARE(made.account, 1);
        QVERIFY(home->findChild<QWidget*>(QStringLiteral("test.account")));
        QVERIFY(screen.switcher()->button(MenuTab::account)->isSelected());
        QVERIFY(!screen.switcher()->button(MenuTab::protection)->isSelected());

        QTest::keyClick(&screen, Qt::Key_2, Qt::ControlModifier);
        QCOMPARE(screen.visibleTab(), MenuTab::breach);
        QCOMPARE(screen.tabView()->objectName(), QStringLiteral("test.breach"));
        // The deletion may wait for the event loop, so this retries instead of checking once.
        QTRY_VERIFY(!home);

        QTest::keyClick(&screen, Qt::Key_1, Qt::ControlModifier);
        QCOMPARE(screen.visibleTab(), MenuTab::protection);
        QVERIFY(screen.home());
        QTest::keyClick(&screen, Qt::Key_3, Qt::ControlModifier);
        QCOMPARE(screen.visibleTab(), MenuTab::account);
        // The first home took its account cards with it when breach replaced it. Ctrl+1 made a new
        // home, so opening account there runs the factory a second time.
        QCOMPARE(made.account, 2);
        QCOMPARE(screen.switcher()->button(MenuTab::breach)->objectName(), QStringLiteral("menu.tab.breach"));
    }

    // Escape and the close button close the panel; while covered the header is gone, and with it
    // Escape and the tab shortcuts. A new tab view starts uncovered.
    void closeAndCover()
    {
        Fixture f;
        AppModel& model = f.make();
        Made made;
        Panel panel(model, f.theme, allTabs(made));
        MenuScreen& screen = *panel.screen;
        QTest::keyClick(&screen, Qt::Key_Escape);
        QCOMPARE(panel.closes, 1);
        screen.closeButton()->click();
        QCOMPARE(panel.closes, 2);

        screen.setCovered(true);
        QVERIFY(!screen.header()->isVisible());
        QTest::keyClick(&screen, Qt::Key_Escape);
        QTest::keyClick(&screen, Qt::Key_3, Qt::ControlModifier);
        // Still 2, one from Escape and one from the button: the Escape sent while covered was not
        // counted.
        QCOMPARE(panel.closes, 2);
        QCOMPARE(screen.visibleTab(), MenuTab::protection);

        // The home's sheet covers the panel until it is dismissed.
        auto* sheet = new QWidget;
        screen.home()->presentSheet(sheet);
        QVERIFY(screen.isCovered());
        // The cover is reported at once, but the scroll view under the sheet may be hidden only
        // later, hence the retry.
        QTRY_VERIFY(!screen.home()->scrollView()->isVisible());
        QVERIFY(!screen.home()->scrollView()->isEnabled());
        QCOMPARE(sheet->geometry(), screen.home()->rect());
        // The home takes over the sheet and deletes it after dismissal, so the raw pointer must
        // not be used past dismissSheet; the QPointer watches it go.
        QPointer<QWidget> gone = sheet;
        screen.home()->dismissSheet();
        QVERIFY(!screen.isCovered());
        QVERIFY(screen.header()->isVisible());
        QVERIFY(screen.home()->scrollView()->isVisible());
        QTRY_VERIFY(!gone);

        // The cover belongs to the tab view on show. Choosing breach replaces that view, and the
        // cover is lifted without a call to setCovered(false).
        screen.setCovered(true);
        screen.select(MenuTab::breach);
        QVERIFY(!screen.isCovered());
    }

    // A sub-page takes the place of the tabs, slides in from the trailing edge, and goes when the
    // tabs come back or another tab is chosen.
    void subPages()
    {
        Fixture f;
        AppModel& model = f.make();
        Made made;
        Panel panel(model, f.theme, allTabs(made));
        MenuScreen& screen = *panel.screen;
        // The screen takes the page over: it is handed in without a parent and is deleted by the
        // screen after it leaves, as the QPointer below confirms.
        auto* language = new QWidget;
        screen.showPage(MenuScreen::Page::language, language);
        QCOMPARE(screen.page(), MenuScreen::Page::language);
        // Checked straight after showPage, before the event loop can move the slide on. The page
        // then still stands to the right of its final place, and the retry below waits for it to
        // arrive.
        QVERIFY(language->x() > 0);
        QTRY_COMPARE(language->geometry(), screen.rect());
        QVERIFY(!screen.tabView()->isVisible());
        QTRY_VERIFY(screen.header()->isVisible());

        QPointer<QWidget> leaving = language;
        screen.closePage();
        QVERIFY(!screen.page());
        QVERIFY(screen.tabView()->isVisible());
        QTRY_VERIFY(!leaving);

        auto* tvs = new QWidget;
        QPointer<QWidget> tvsPage = tvs;
        screen.showPage(MenuScreen::Page::yourTVs, tvs);
        // Selecting a tab closes the sub-page by itself, with no closePage before it.
        screen.select(MenuTab::account);
        QVERIFY(!screen.page());
        QTRY_VERIFY(!tvsPage);

        // Right to left, the trailing edge is the left one.
        screen.setLayoutDirection(Qt::RightToLeft);
        auto* mirrored = new QWidget;
        screen.showPage(MenuScreen::Page::language, mirrored);
        QVERIFY(mirrored->x() < 0);
        QTRY_COMPARE(mirrored->geometry(), screen.rect());
    }

    void switcherLayouts_data()
    {
        QTest::addColumn<QList<qreal>>("widths");
        QTest::addColumn<qreal>("available");
        QTest::addColumn<int>("chosen");
        // Widths run from the roomiest layout to the tightest, and the chosen index counts in that
        // order.
        const QList<qreal> widths {300, 260, 220, 200};
        QTest::newRow("roomy") << widths << qreal(400) << 0;
        // An exact fit counts as fitting: 300 in 300 gives 0, while 299 is too little for 300 and
        // takes 260, index 1.
        QTest::newRow("exactly the first") << widths << qreal(300) << 0;
        QTest::newRow("second") << widths << qreal(299) << 1;
        QTest::newRow("third") << widths << qreal(230) << 2;
        QTest::newRow("fourth") << widths << qreal(200) << 3;
        // Nothing fits in 50, so the last and tightest layout is used even though it is too wide;
        // the result is a valid index either way.
        QTest::newRow("none fits: the last") << widths << qreal(50) << 3;
    }
    void switcherLayouts()
    {
        QFETCH(QList<qreal>, widths);
        QFETCH(qreal, available);
        QFETCH(int, chosen);
        QCOMPARE(MenuTabSwitcher::firstFitting(widths, available), chosen);
    }

    // A narrower switcher takes a smaller layout; filling, the tabs share the capsule.
    void switcherFitsItsWidth()
    {
        Fixture f;
        f.make();
        MenuTabSwitcher switcher(f.theme, nullptr);
        switcher.setTabs(menuTab::visibleTabs(true), MenuTab::breach);
        switcher.setFills(true);
        switcher.show();
        QVERIFY(switcher.naturalWidth(0) > switcher.naturalWidth(1));
        QVERIFY(switcher.naturalWidth(2) > switcher.naturalWidth(3));
        // The 40 spare pixels give the tabs something to share out, so the edge checks below show
        // that they fill the width and do not merely sit at their natural size.
        switcher.resize(int(switcher.naturalWidth(0)) + 40, 44);
        QCOMPARE(switcher.candidate(), 0);
        const QRect first = switcher.button(MenuTab::protection)->geometry();
        const QRect last = switcher.button(MenuTab::account)->geometry();
        QCOMPARE(first.left(), 4);
        // QRect::right() is one less than the true edge, hence the + 1. The last tab should end 4
        // pixels before the switcher's end, with 2 pixels allowed for rounding when the width is
        // shared out.
        QVERIFY(std::abs(last.right() + 1 - (switcher.width() - 4)) <= 2);
        // The height left in 44 after the same inset of 4 above and below: 44 - 2 * 4 = 36.
        QCOMPARE(first.height(), 36);
        switcher.resize(int(switcher.naturalWidth(2)), 44);
        QCOMPARE(switcher.candidate(), 2);
        // Ten pixels are too few for any layout, so the last one is kept, as firstFitting does
        // when nothing fits.
        switcher.resize(10, 44);
        QCOMPARE(switcher.candidate(), 3);

        switcher.setFills(false);
        switcher.resize(int(switcher.naturalWidth(0)) + 100, 44);
        // When not filling, the surface keeps its natural width and is centred: about 100 spare
        // pixels leave about 50 on either side.
        QCOMPARE(switcher.surfaceRect().width(), switcher.naturalWidth(0));
        QCOMPARE(switcher.surfaceRect().center().x(), switcher.width() / 2.0);
    }

    // The badge shows the count of breaches left to review at the breach tab's top trailing
    // corner, at least 16 x 16 and wider with more digits; none at 0.
    void breachBadge()
    {
        Fixture f;
        f.make();
        BreachScannerStore store(std::make_shared<VPNAPIBreachService>(), f.spy);
        QWidget host;
        auto* switcher = new MenuTabSwitcher(f.theme, &store, &host);
        switcher->setTabs(menuTab::visibleTabs(false), MenuTab::protection);
        // The switcher stands away from the host's origin on purpose of the check below: a badge
        // placed without regard to the switcher's position would be off by 10 and 20 pixels.
        switcher->setGeometry(10, 20, 300, 44);
        host.show();
        QVERIFY(!switcher->badge()->isVisible());

        store.apply(*BreachReport::fromJson(reportWithUnreviewed(3)));
        QVERIFY(switcher->badge()->isVisible());
        QCOMPARE(switcher->badgeText(), QStringLiteral("3"));
        QCOMPARE(switcher->badge()->accessibleName(), BreachText::notReviewedCount(3));
        QCOMPARE(switcher->badge()->size(), QSize(16, 16));
        // The button's geometry is relative to the switcher and the badge's to the host, so the
        // button's is moved by the switcher's position before the two are compared.
        const QRect breach = switcher->button(MenuTab::breach)->geometry().translated(switcher->pos());
        const QPointF centre = QRectF(switcher->badge()->geometry()).center();
        // The badge is centred on the corner rather than tucked inside it: its centre lies 1 pixel
        // in from the tab's right edge and 3 below its top, so part of it hangs over.
        QVERIFY(std::abs(centre.x() - (breach.right() + 1 - 1)) <= 1);
        QVERIFY(std::abs(centre.y() - (breach.top() + 3)) <= 1);

        store.apply(*BreachReport::fromJson(reportWithUnreviewed(120)));
        QCOMPARE(switcher->badgeText(), QStringLiteral("120"));
        QVERIFY(switcher->badge()->width() > 16);

        // A new report replaces the previous one, so a report with no breaches takes the count
        // from 120 to nothing and hides the badge.
        store.apply(*BreachReport::fromJson(reportWithUnreviewed(0)));
        QVERIFY(!switcher->badge()->isVisible());
    }

    // Shown, the home refreshes the address and asks for the plan; the address again 1.0 s after
    // the connection comes up or goes down, never for connecting.
    void homeRefreshes()
    {
        Fixture f;
        AppModel& model = f.make();
        // Taken after the model is made, so any lookup it did while being set up is not put down
        // to the home.
        const int before = f.geolocations;
        MenuHome home(model, f.theme, MenuTab::protection, {});
        home.resize(400, 700);
        home.show();
        f.settle();
        QCOMPARE(f.geolocations, before + 1);

        model.toggleConnection(analytics::ConnectSource::button);
        f.settle();
        QCOMPARE(model.state(), ConnectionState::connecting);
        // Two seconds is well past the 1.0 s delay, so a refresh wrongly started by connecting
        // would have shown up by now.
        f.advance(2000);
        QCOMPARE(f.geolocations, before + 1);
        f.succeed();
        QCOMPARE(model.state(), ConnectionState::connected);
        const int connected = f.geolocations; // the model's own refresh as it connects
        f.advance(999);
        QCOMPARE(f.geolocations, connected);
        // Together with the 999 ms before it this makes exactly 1000 ms, which pins the delay from
        // both sides.
        f.advance(1);
        QCOMPARE(f.geolocations, connected + 1);
    }

    // On every tab, scrolled so the content would pass under the header, nothing of it shows
    // beside the switcher or behind it: the band down to the header's foot is drawn exactly as
    // over no content at all, in light and dark, while below it the content shows. Renders:
    // build/Orvel/renders/menu-scrolled-<tab>-<scheme>.png.
    void contentPassesUnderTheHeader_data()
    {
        QTest::addColumn<MenuTab>("tab");
        QTest::addColumn<bool>("dark");
        // Four tabs in two schemes give eight rows, named for example "breach dark".
        for (const MenuTab tab : {MenuTab::protection, MenuTab::myServer, MenuTab::breach, MenuTab::account}) {
            for (const bool dark : {false, true}) {
                const QString row = menuTab::rawValue(tab) + (dark ? QStringLiteral(" dark") : QStringLiteral(" light"));
                QTest::newRow(qPrintable(row)) << tab << dark;
            }
        }
    }
    void contentPassesUnderTheHeader()
    {
        QFETCH(MenuTab, tab);
        QFETCH(bool, dark);
        KitThemes themes;
        Fixture f;
        AppModel& model = f.make();
        Made made;
        MenuScreen::Options options = allTabs(made);
        options.hasMembership = [] { return true; };
        options.myServerPage = [](MenuScreen&) { return scrollingPage(QStringLiteral("test.myServer")); };
        options.breachPage = [](MenuScreen&) { return scrollingPage(QStringLiteral("test.breach")); };
        options.accountTab = [](MenuScreen&, MenuHome&) { return solidCard(900); };
        // Fixing the tab makes the result independent of the stored one. Membership is true above
        // so that myServer is among the tabs offered as well.
        options.fixedTab = tab;
        MenuScreen screen(model, themes(dark), [] {}, std::move(options));
        screen.resize(400, 560);
        screen.show();
        f.settle();
        auto* scroll = screen.tabView()->findChild<QScrollArea*>();
        QVERIFY(scroll);
        // QRect::bottom() is the last row inside the header, so one more gives the first row below
        // it, which is also the height of the band.
        const int headerFoot = screen.header()->geometry().bottom() + 1;
        // Guards the comparison: with too short a scroll range the content would never get under
        // the header, and the bands would match without proving anything.
        QVERIFY(scroll->verticalScrollBar()->maximum() > 2 * headerFoot);
        scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
        const QImage scrolled = picture(screen);
        // With the tab view hidden, the screen draws only its own background and header. That
        // picture is what the band has to equal, pixel for pixel.
        screen.tabView()->hide();
        const QImage bare = picture(screen);
        screen.tabView()->show();

        const QRect band(0, 0, screen.width(), headerFoot);
        QCOMPARE(scrolled.copy(band), bare.copy(band));
        const QRect below(0, headerFoot, screen.width(), screen.height() - headerFoot);
        // The counterpart of the check above: if the content were not drawn at all, the bands
        // would match too, but then this would fail.
        QVERIFY(scrolled.copy(below) != bare.copy(below));

        ui::Environment::setSnapshotScrollOffset(&screen, scroll->verticalScrollBar()->maximum());
        saveRender(screen, QStringLiteral("menu-scrolled-%1-%2").arg(menuTab::rawValue(tab), dark ? "dark" : "light"));
    }

    // The breach page in the panel keeps the panel's width less its margins however long its
    // column grows, as the other tabs do: no scroll bar takes room from its cards.
    void breachCardsKeepThePanelsWidth_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::newRow("light") << false;
        QTest::newRow("dark") << true;
    }
    void breachCardsKeepThePanelsWidth()
    {
        QFETCH(bool, dark);
        KitThemes themes;
        Fixture f;
        AppModel& model = f.make();
        BreachScannerStore store(std::make_shared<VPNAPIBreachService>(), f.spy);
        QJsonArray breaches;
        // Six breaches make the column longer than the panel's 700 pixels, so the page really has
        // something to scroll.
        for (int i = 0; i < 6; ++i)
            breaches << QJsonObject {{"name", QStringLiteral("B%1").arg(i)}, {"title", QStringLiteral("Breach %1").arg(i)},
                                     {"data_classes", QJsonArray {"Email addresses", "Passwords"}}};
        store.apply(*BreachReport::fromJson(QJsonDocument(QJsonObject {{"eligible", true}, {"email", "a@example.com"},
                                                                        {"watch", QJsonObject {{"enabled", true}, {"status", "found"}}},
                                                                        {"breaches", breaches}})
                                                .toJson()));
        RecordingAlertPresenter alerts;
        BreachScannerPage* page = nullptr;
        Made made;
        MenuScreen::Options options = allTabs(made);
        options.breaches = &store;
        options.fixedTab = MenuTab::breach;
        // The factory runs while the screen is built or shown and leaves the page in the local
        // pointer. It captures the locals by reference, and the screen is declared after them so
        // that it is destroyed first.
        options.breachPage = [&](MenuScreen&) { return page = new BreachScannerPage(store, themes(dark), alerts); };
        MenuScreen screen(model, themes(dark), [] {}, std::move(options));
        screen.resize(400, 700);
        screen.show();
        f.settle();
        QVERIFY(page && page->column());
        auto* scroll = page->findChild<ui::SnapshotScroll*>();
        QVERIFY(scroll && scroll->isVisible());
        QTRY_VERIFY(scroll->verticalScrollBar()->maximum() > 0); // longer than the panel
        // The range above shows that the page can scroll. The bar itself must stay hidden, as a
        // visible one could take width from the cards.
        QVERIFY(!scroll->verticalScrollBar()->isVisible());
        int cards = 0;
        // Walks up the parents to find whether a card sits inside another BreachCard. Nested cards
        // are narrower by their outer card's padding, so they are left out of the margin check.
        const auto inCard = [](QWidget* w) {
            for (QWidget* up = w->parentWidget(); up; up = up->parentWidget()) {
                if (qobject_cast<BreachCard*>(up))
                    return true;
            }
            return false;
        };
        for (BreachCard* card : page->column()->findChildren<BreachCard*>()) {
            if (!card->isVisible() || inCard(card))
                continue;
            ++cards;
            // The card's position is relative to its parent, so it is mapped to the screen before
            // being held against the panel's edges.
            const QRect box(card->mapTo(&screen, QPoint()), card->size());
            QCOMPARE(box.left(), 16);
            // The panel's 400 less a margin of 16 gives 384, so a card is 368 wide.
            QCOMPARE(box.right() + 1, 384);
        }
        // The loop passes if it finds no cards, so this makes sure that at least three were
        // measured.
        QVERIFY(cards >= 3);
        saveRender(screen, QStringLiteral("menu-breach-%1").arg(dark ? "dark" : "light"));
    }

    // The panel with four tabs, three breaches to review, on the protection tab while
    // disconnected, and on a narrow window where the switcher takes a smaller layout.
    void renders_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::newRow("light") << false;
        QTest::newRow("dark") << true;
    }
    void renders()
    {
        QFETCH(bool, dark);
        KitThemes themes;
        Fixture f;
        AppModel& model = f.make();
        BreachScannerStore store(std::make_shared<VPNAPIBreachService>(), f.spy);
        store.apply(*BreachReport::fromJson(reportWithUnreviewed(3)));
        Made made;
        MenuScreen::Options options = allTabs(made);
        options.hasMembership = [] { return true; };
        // The screen keeps a pointer to the store, which is declared first and therefore outlives
        // it.
        options.breaches = &store;
        MenuScreen screen(model, themes(dark), [] {}, std::move(options));
        screen.resize(400, 700);
        screen.show();
        f.settle();
        const QString scheme = dark ? QStringLiteral("dark") : QStringLiteral("light");
        saveRender(screen, QStringLiteral("menu-home-") + scheme);
        screen.resize(330, 700);
        // Makes sure the 330 pixel window has left the roomiest layout, index 0; otherwise the
        // narrow picture would not show what it is for.
        QVERIFY(screen.switcher()->candidate() > 0);
        saveRender(screen, QStringLiteral("menu-narrow-") + scheme);
    }
};

// Supplies main with a QApplication, which the widgets need. The moc file is included below
// because a Q_OBJECT class defined in a .cpp file has its generated code compiled in the same
// file.
QTEST_MAIN(TestMenuScreen)
#include "tst_menu_screen.moc"
